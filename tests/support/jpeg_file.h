// A JPEG file decoded with libjpeg, for tests that check the pictures the engine saves.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace rrtest {

// The file's pixels as libjpeg gives them (RGB triples, or grey bytes for a one-component
// file), rows top to bottom; false when the file cannot be opened.
bool DecodeJpeg(const std::string& path, std::vector<uint8_t>* pixels, uint32_t* width, uint32_t* height,
                int* components);

}  // namespace rrtest
