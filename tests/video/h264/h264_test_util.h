// Test helpers for the H.264 decoder core: an Annex B splitter that hands the core one
// access unit at a time, and a harness that decodes a whole stream and hashes the
// shown pictures (cropped to the SPS window, or the full coded size).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/video/h264/h264_decoder.h"

namespace h264test {

std::vector<uint8_t> ReadFile(const std::string& path);

// Splits an Annex B byte stream into access units (each keeps its start codes). A new
// unit begins at an access unit delimiter, SEI, SPS or PPS that follows a slice, and at
// a slice with first_mb_in_slice 0 that follows a slice.
std::vector<std::vector<uint8_t>> SplitAccessUnits(const std::vector<uint8_t>& stream);

struct DecodeOptions {
    bool crop = true;           // hash only the SPS crop window
    int errorMode = 2;
    uint32_t maxWidth = 0;      // 0: the first SPS's coded size
    uint32_t maxHeight = 0;
    uint32_t refFrames = 16;
    uint32_t highestSpsSlot = 31;
    uint32_t highestPpsSlot = 255;
};

struct DecodeSummary {
    bool initOk = false;
    std::string md5;                // of every picture with result 0
    int shown = 0;                  // pictures with result 0
    std::vector<int> results;       // AvcDecFrame result of each access unit
    bool buffersIntact = true;      // every input came back byte for byte
};

// Decodes access units in order with a fresh decoder.
DecodeSummary DecodeAccessUnits(const std::vector<std::vector<uint8_t>>& units, const DecodeOptions& options);

// Convenience: read, split and decode a file.
DecodeSummary DecodeFile(const std::string& path, const DecodeOptions& options = DecodeOptions());

// Reference md5 of a stream listed in a file of "md5  name ..." lines; "" when absent.
std::string LookupMd5(const std::string& listPath, const std::string& name);

}  // namespace h264test
