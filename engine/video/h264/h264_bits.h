// H.264 NAL units and bit reading (ITU-T H.264 clauses 7.2 and 9.1).
//
// NAL units are read in the caller's buffer. H264NalCompact removes the
// emulation-prevention bytes of one unit by moving its payload down in place and
// records where each removed byte was; H264NalRestore moves the bytes back, so that
// the caller gets its buffer back byte for byte whatever the input holds. Every unit
// must end with a start code 00 00 01: the caller places a temporary one after the
// data (start-code form) or after each unit (length-prefixed form).
//
// H264Bits reads the compacted payload most significant bit first. Reads past the end
// of the unit return zero bits and set `overrun`, which callers check once per
// syntax structure rather than after every read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

struct H264Bits {
    const uint8_t* data;    // first payload byte (after the NAL header)
    const uint8_t* end;     // one past the last payload byte
    uint32_t pos;           // bits consumed
    uint32_t sizeBits;      // (end - data) x 8
    uint32_t stopBit;       // position of the rbsp_stop_one_bit (sizeBits when none)
};

// One NAL unit in the caller's buffer.
struct H264NalUnit {
    uint8_t* start;             // first byte (the NAL header)
    uint32_t compactedLength;   // bytes after removal, up to the terminating start code
    uint32_t originalLength;    // bytes before removal
    uint32_t epbCount;          // emulation-prevention bytes removed
    int32_t overflow;           // 1 when more bytes had to be removed than positions fit
    int32_t startCodeLength;    // 3 or 4: length of the start code that ends the unit
};

// Length of the start code at the buffer start: 4 for 00 00 00 01, 3 for 00 00 01, else 0.
int H264StartCodeLength(const uint8_t* buffer, size_t length);

// Finds the end of the unit that begins at `start` (the terminating 00 00 01 must exist),
// compacts it in place and records the removed positions (at most `capacity`).
void H264NalCompact(uint8_t* start, uint32_t* positions, uint32_t capacity, H264NalUnit* unit);

// Puts the removed emulation-prevention bytes back.
void H264NalRestore(H264NalUnit* unit, const uint32_t* positions);

// Sets up the reader over the unit's payload (after the one-byte header).
void H264BitsInit(H264Bits* bits, const uint8_t* data, size_t length);

inline uint32_t H264PeekBits32(const H264Bits* bits) {
    const uint8_t* p = bits->data + (bits->pos >> 3);
    uint64_t v = 0;
    if (p + 8 <= bits->end) {
        std::memcpy(&v, p, 8);
        v = __builtin_bswap64(v);   // big-endian load (the engine targets little-endian x86-64)
    } else {
        for (int i = 0; i < 8; ++i) {
            v = (v << 8) | (p + i < bits->end ? p[i] : 0u);
        }
    }
    return static_cast<uint32_t>((v << (bits->pos & 7)) >> 32);
}

inline void H264SkipBits(H264Bits* bits, uint32_t n) {
    bits->pos += n;
    if (bits->pos > bits->sizeBits + 64) {
        bits->pos = bits->sizeBits + 64;   // keeps the read pointer bounded
    }
}

// u(n), n from 1 to 32.
inline uint32_t H264ReadBits(H264Bits* bits, uint32_t n) {
    uint32_t v = H264PeekBits32(bits) >> (32 - n);
    H264SkipBits(bits, n);
    return v;
}

inline uint32_t H264ReadBit(H264Bits* bits) {
    return H264ReadBits(bits, 1);
}

// ue(v) for codes of up to 63 bits; 0xFFFFFFFF when 32 or more leading zeros occur.
inline uint32_t H264ReadUe(H264Bits* bits) {
    uint32_t w = H264PeekBits32(bits);
    if (w >= 0x10000u) {    // up to 15 leading zeros: the whole code is in w
        int z = __builtin_clz(w);
        H264SkipBits(bits, 2 * z + 1);
        return (w >> (31 - 2 * z)) - 1;
    }
    if (w == 0) {
        H264SkipBits(bits, 32);
        return 0xFFFFFFFFu;
    }
    int z = __builtin_clz(w);
    H264SkipBits(bits, z);
    uint64_t v = H264ReadBits(bits, z + 1);
    return static_cast<uint32_t>(v - 1);
}

// se(v); codes whose magnitude does not fit 31 bits give INT32_MIN.
inline int32_t H264ReadSe(H264Bits* bits) {
    uint32_t k = H264ReadUe(bits);
    if (k == 0xFFFFFFFFu) {
        return INT32_MIN;
    }
    uint32_t m = (k >> 1) + (k & 1);
    return (k & 1) ? static_cast<int32_t>(m) : -static_cast<int32_t>(m);
}

inline bool H264BitsOverrun(const H264Bits* bits) {
    return bits->pos > bits->sizeBits;
}

// more_rbsp_data(): 1 while bits remain before the rbsp_stop_one_bit.
inline bool H264MoreRbspData(const H264Bits* bits) {
    return bits->pos < bits->stopBit;
}

// Skips to the next byte boundary.
inline void H264AlignBits(H264Bits* bits) {
    bits->pos = (bits->pos + 7) & ~7u;
}
