// Test helpers for the H.264 decoder core: an Annex B splitter that hands the core one
// access unit at a time, and a harness that decodes a whole stream and hashes the
// shown pictures (cropped to the SPS window, or the full coded size).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/video/h264/h264_decoder.h"

namespace h264test {

// Writes H.264 syntax bit by bit for crafted streams: fixed-length fields, Exp-Golomb
// codes, and NAL units with their start code and emulation-prevention bytes.
class BitWriter {
public:
    void Bits(uint32_t value, int n) {
        for (int i = n - 1; i >= 0; --i) {
            bits_.push_back(((value >> i) & 1) != 0);
        }
    }
    void Ue(uint32_t v) {
        uint32_t code = v + 1;
        int len = 0;
        while ((code >> len) > 1) {
            ++len;
        }
        Bits(0, len);
        Bits(code, len + 1);
    }
    void Se(int32_t v) { Ue(v > 0 ? static_cast<uint32_t>(2 * v - 1) : static_cast<uint32_t>(-2 * v)); }
    void AlignZero() {
        while (bits_.size() % 8) {
            bits_.push_back(false);
        }
    }
    void Trailing() {
        bits_.push_back(true);
        AlignZero();
    }
    // NAL unit with start code and emulation prevention.
    std::vector<uint8_t> Nal(uint8_t header) const {
        std::vector<uint8_t> rbsp;
        for (size_t i = 0; i < bits_.size(); i += 8) {
            uint8_t b = 0;
            for (size_t k = 0; k < 8; ++k) {
                b = static_cast<uint8_t>((b << 1) | (i + k < bits_.size() && bits_[i + k] ? 1 : 0));
            }
            rbsp.push_back(b);
        }
        std::vector<uint8_t> out = {0, 0, 0, 1, header};
        int zeros = 0;
        for (uint8_t b : rbsp) {
            if (zeros >= 2 && b <= 3) {
                out.push_back(3);
                zeros = 0;
            }
            out.push_back(b);
            zeros = b == 0 ? zeros + 1 : 0;
        }
        return out;
    }

private:
    std::vector<bool> bits_;
};

// An SPS (Baseline, pic_order_cnt_type 2, no cropping) of the given size in macroblocks
// and reference frame count, and a PPS (CAVLC, QP 26, deblocking control present).
std::vector<uint8_t> Sps(int mbWidth, int mbHeight, uint32_t refFrames = 1);
std::vector<uint8_t> Pps();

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
