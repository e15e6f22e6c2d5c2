// Crafted bit strings for the SBR and parametric-stereo parser tests: bits written most
// significant first, read back through an AacBitReader whose budget is the bits written.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/audio/aac/aac_bitreader.h"

struct SbrTestBits {
    std::vector<uint8_t> bytes = std::vector<uint8_t>(256, 0);
    int pos = 0;
    SbrTestBits& Put(unsigned value, int bits) {
        for (int b = bits - 1; b >= 0; --b, ++pos)
            if ((value >> b) & 1) bytes[static_cast<size_t>(pos >> 3)] |= static_cast<uint8_t>(0x80 >> (pos & 7));
        return *this;
    }
    // Each value as its codeword: code.at(value) is (length, codeword).
    template <class Code>
    SbrTestBits& PutValues(const Code& code, const std::vector<int>& values) {
        for (int v : values) Put(code.at(v).second, code.at(v).first);
        return *this;
    }
    AacBitReader Reader() const {
        AacBitReader r;
        AacBitReaderInit(&r, bytes.data(), static_cast<uint32_t>(bytes.size()));
        r.bits_left = pos;
        return r;
    }
};
