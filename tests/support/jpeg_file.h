// A JPEG file decoded with libjpeg, for tests that check the pictures the engine saves.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace rrtest {

// The density fields of the file's JFIF header as libjpeg reads them.
struct JpegDensity {
    int unit = -1, x = 0, y = 0;
};

// The file's pixels as libjpeg gives them (RGB triples, or grey bytes for a one-component
// file), rows top to bottom, and its density when asked; false when the file cannot be
// opened.
bool DecodeJpeg(const std::string& path, std::vector<uint8_t>* pixels, uint32_t* width, uint32_t* height,
                int* components, JpegDensity* density = nullptr);

}  // namespace rrtest
