// CAVLC residual block reading for the macroblock residual parser and the single-block
// entry points of h264_cavlc.h (ITU-T H.264 clause 9.2). A BlockBits window may span
// all blocks of a macroblock, so the stream is loaded once per 32 or more bits rather
// than at every block; BlockEnd hands the position back to the stream reader. The code tables are turned into lookup tables once (see
// h264_cavlc.cpp): coeff_token by (leading zeros, next three bits), total_zeros by a
// direct peek of its longest code, run_before by a three-bit peek with the long codes
// of zerosLeft > 6 counted by leading zeros. Entries are kept small so the tables stay
// in the first-level cache.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "engine/video/h264/h264_bits.h"
#include "engine/video/h264/h264_cavlc.h"
#include "engine/video/h264/h264_cavlc_tables.h"

// coeff_token entry: code length in bits 0-4 (0 = no code), value above.
using H264VlcEntry = uint16_t;
// Short entry: code length in bits 0-3 (0 = no code), value in bits 4-7.
using H264ShortEntry = uint8_t;

struct H264CavlcLuts {
    // coeff_token per nC class: index z x 8 + the three bits after the leading one.
    // Entry: length | TrailingOnes << 5 | TotalCoeff << 7.
    H264VlcEntry coeffToken[3][16 * 8];
    H264VlcEntry chromaDcToken[256];        // peek 8 bits
    H264ShortEntry totalZeros[15][512];     // peek 9 bits
    H264ShortEntry chromaDcTotalZeros[3][8];  // peek 3 bits
    H264ShortEntry runBefore[7][8];         // peek 3 bits; zerosLeft > 6 with 000: see ReadRun
};

constexpr int kH264TokenShiftT1 = 5;
constexpr int kH264TokenShiftTc = 7;

// Built during static initialisation (the code strings it reads are constants, set
// before any dynamic initialiser runs), so readers use it without a first-use check.
extern const H264CavlcLuts gH264CavlcLuts;

// The readers have internal linkage: each including file inlines its own copy.
namespace {

// A 64-bit window over the stream, reloaded when fewer than 32 of its bits are left, so
// most reads are register shifts. Every skip follows a peek and is at most 32 bits. The
// position goes back to the stream reader, bounded as H264SkipBits bounds it, at
// BlockEnd; reads past the end give zero bits.
struct BlockBits {
    H264Bits* src;
    uint64_t window;    // bits from `pos` on, most significant first
    uint32_t pos;
    int valid;          // bits of `window` that come from the stream
};

inline void BlockLoad(BlockBits* b) {
    const H264Bits* s = b->src;
    const size_t size = static_cast<size_t>(s->end - s->data);
    const size_t at = b->pos >> 3;
    uint64_t v = 0;
    if (at + 8 <= size) {
        std::memcpy(&v, s->data + at, 8);
        v = __builtin_bswap64(v);
    } else {
        // Near or past the end (a damaged block may read on): indices, never a pointer
        // beyond the unit.
        for (size_t i = 0; i < 8; ++i) {
            v = (v << 8) | (at + i < size ? s->data[at + i] : 0u);
        }
    }
    b->window = v << (b->pos & 7);
    b->valid = 64 - static_cast<int>(b->pos & 7);
}

inline BlockBits BlockBegin(H264Bits* src) {
    BlockBits b{src, 0, src->pos, 0};
    BlockLoad(&b);
    return b;
}

inline void BlockEnd(const BlockBits* b) {
    H264Bits* s = b->src;
    s->pos = b->pos > s->sizeBits + 64 ? s->sizeBits + 64 : b->pos;
}

inline uint32_t BlockPeek32(BlockBits* b) {
    if (b->valid < 32) {
        BlockLoad(b);
    }
    return static_cast<uint32_t>(b->window >> 32);
}

inline void BlockSkip(BlockBits* b, uint32_t n) {
    b->window <<= n;
    b->valid -= static_cast<int>(n);
    b->pos += n;
}

// 1 to 32 bits.
inline uint32_t BlockRead(BlockBits* b, uint32_t n) {
    const uint32_t v = BlockPeek32(b) >> (32 - n);
    BlockSkip(b, n);
    return v;
}

inline int PeekVlc(BlockBits* bits, const H264VlcEntry* table, int peekBits, int* value) {
    H264VlcEntry e = table[BlockPeek32(bits) >> (32 - peekBits)];
    int len = e & 31;
    if (len == 0) {
        return -1;
    }
    BlockSkip(bits, len);
    *value = e >> 5;
    return 0;
}

inline int PeekShort(BlockBits* bits, const H264ShortEntry* table, int peekBits, int* value) {
    H264ShortEntry e = table[BlockPeek32(bits) >> (32 - peekBits)];
    int len = e & 15;
    if (len == 0) {
        return -1;
    }
    BlockSkip(bits, len);
    *value = e >> 4;
    return 0;
}

// run_before with `zerosLeft` > 0 zeros left; -1 for a code that does not exist.
inline int ReadRun(BlockBits* bits, const H264CavlcLuts& luts, int zerosLeft) {
    const uint32_t w = BlockPeek32(bits);
    const int table = zerosLeft > 6 ? 6 : zerosLeft - 1;
    const H264ShortEntry e = luts.runBefore[table][w >> 29];
    if (e != 0) {
        BlockSkip(bits, e & 15);
        return e >> 4;
    }
    if (table != 6) {
        return -1;
    }
    // 0001 is run 7, each further leading zero adds one, up to 14 (ten zeros).
    const int z = __builtin_clz(w | 1u);
    if (z > 10) {
        return -1;
    }
    BlockSkip(bits, static_cast<uint32_t>(z + 1));
    return z + 4;
}

// Magnitude above which suffixLength grows, by suffixLength (never beyond 6).
constexpr int kSuffixGrowth[7] = {0, 3, 6, 12, 24, 48, 1 << 30};

// Levels (clause 9.2.2), highest frequency first, into out->level. The common case is
// kept free of data-dependent branches: a level_prefix below 14 and its suffix (at most
// 6 bits) come from one 32-bit peek, and sign and suffixLength are arithmetic.
inline __attribute__((always_inline)) int ReadLevels(BlockBits* bits, int totalCoeff, int trailingOnes,
                                                     int32_t* level) {
    // Trailing ones: up to three sign bits; all three entries are written (the array
    // holds 16) and those beyond trailingOnes are overwritten below.
    const uint32_t signs = BlockPeek32(bits);
    BlockSkip(bits, static_cast<uint32_t>(trailingOnes));
    for (int k = 0; k < 3; ++k) {
        level[k] = 1 - static_cast<int32_t>(((signs >> (31 - k)) & 1) << 1);
    }
    int suffixLength = (totalCoeff > 10 && trailingOnes < 3) ? 1 : 0;
    // The first level after fewer than three trailing ones cannot be +-1: its code is
    // offset by 2.
    int offset = trailingOnes < 3 ? 2 : 0;
    for (int i = trailingOnes; i < totalCoeff; ++i) {
        const uint32_t w = BlockPeek32(bits);
        if (w < 0x10000u) {      // level_prefix above 15 (not allowed in Baseline)
            return -1;
        }
        const int prefix = __builtin_clz(w);
        int levelCode;
        if (__builtin_expect(prefix < 14, 1)) {
            // prefix + 1 + suffixLength <= 20 bits, all inside w; a zero suffixLength
            // shifts the suffix out entirely.
            const uint32_t suffix = ((w << (prefix + 1)) >> 1) >> (31 - suffixLength);
            levelCode = (prefix << suffixLength) + static_cast<int>(suffix);
            BlockSkip(bits, static_cast<uint32_t>(prefix + 1 + suffixLength));
        } else if (prefix == 14) {
            BlockSkip(bits, 15);
            if (suffixLength == 0) {
                levelCode = 14 + static_cast<int>(BlockRead(bits, 4));
            } else {
                levelCode = (14 << suffixLength) +
                            static_cast<int>(BlockRead(bits, static_cast<uint32_t>(suffixLength)));
            }
        } else {    // prefix 15: 12-bit suffix
            BlockSkip(bits, 16);
            levelCode = (15 << suffixLength) + static_cast<int>(BlockRead(bits, 12));
            if (suffixLength == 0) {
                levelCode += 15;
            }
        }
        levelCode += offset;
        offset = 0;
        // Even codes are positive, odd ones negative: value = +-((levelCode + 2) >> 1).
        const int negative = -(levelCode & 1);
        const int magnitude = (levelCode + 2) >> 1;
        level[i] = (magnitude ^ negative) - negative;
        suffixLength += suffixLength == 0;
        suffixLength += magnitude > kSuffixGrowth[suffixLength];
    }
    return 0;
}

// Receivers of the scan position of coefficient i: a coefficient list, or the block
// itself with the level scaled and placed in raster order.
struct ListSink {
    H264CoeffList* out;
    void Put(int i, int pos) {
        out->scanIndex[i] = static_cast<uint8_t>(pos);
    }
};

struct ScaledSink {
    const int32_t* level;
    int16_t* block;
    const int32_t* scale;
    int rasterOr;       // OR of the raster positions written: 0 when only DC
    void Put(int i, int pos) {
        const int raster = kH264ZigZag4x4[pos];
        block[raster] = static_cast<int16_t>(level[i] * scale[kH264ScaleClass[raster]]);
        rasterOr |= raster;
    }
};

// Runs (clause 9.2.3) and scan positions, given total_zeros.
template <typename Sink>
inline __attribute__((always_inline)) int PlaceRuns(BlockBits* bits, int totalCoeff, int totalZeros, int startIndex, int maxCoeff, Sink& sink) {
    if (totalCoeff + totalZeros > maxCoeff) {
        return -1;
    }
    const H264CavlcLuts& luts = gH264CavlcLuts;
    int pos = startIndex + totalCoeff - 1 + totalZeros;
    int zerosLeft = totalZeros;
    int i = 0;
    // A run_before precedes every coefficient but the last while zeros are left.
    for (; i < totalCoeff - 1 && zerosLeft > 0; ++i) {
        sink.Put(i, pos);
        const int run = ReadRun(bits, luts, zerosLeft);
        if (run < 0 || run > zerosLeft) {
            return -1;
        }
        zerosLeft -= run;
        pos -= 1 + run;
    }
    // The rest are consecutive.
    for (; i < totalCoeff; ++i) {
        sink.Put(i, pos--);
    }
    return totalCoeff;
}


template <typename Sink>
inline __attribute__((always_inline)) int ReadBlock(BlockBits* bits, int nC, int startIndex, int32_t* level, Sink& sink) {
    const H264CavlcLuts& luts = gH264CavlcLuts;
    const int maxCoeff = 16 - startIndex;
    int totalCoeff;
    int trailingOnes;
    if (nC >= 8) {
        uint32_t code = BlockRead(bits, 6);
        if (code == 3) {
            totalCoeff = 0;
            trailingOnes = 0;
        } else {
            totalCoeff = static_cast<int>(code >> 2) + 1;
            trailingOnes = static_cast<int>(code & 3);
            if (trailingOnes > totalCoeff) {
                return -1;
            }
        }
    } else {
        int cls = nC < 2 ? 0 : (nC < 4 ? 1 : 2);
        uint32_t w = BlockPeek32(bits);
        int z = __builtin_clz(w | 1u);
        if (z > 15) {
            return -1;
        }
        uint32_t next = (z < 29) ? ((w << (z + 1)) >> 29) : 0;
        H264VlcEntry e = luts.coeffToken[cls][z * 8 + next];
        int len = e & 31;
        if (len == 0) {
            return -1;
        }
        BlockSkip(bits, len);
        trailingOnes = (e >> kH264TokenShiftT1) & 3;
        totalCoeff = e >> kH264TokenShiftTc;
    }
    if (totalCoeff == 0) {
        return 0;
    }
    if (totalCoeff > maxCoeff) {
        return -1;
    }
    if (ReadLevels(bits, totalCoeff, trailingOnes, level) < 0) {
        return -1;
    }
    int totalZeros = 0;
    if (totalCoeff < maxCoeff) {
        // Tables 9-7 and 9-8 hold the codes of 4x4 blocks with maxNumCoeff 15 and 16 alike.
        if (PeekShort(bits, luts.totalZeros[totalCoeff - 1], 9, &totalZeros) < 0) {
            return -1;
        }
    }
    return PlaceRuns(bits, totalCoeff, totalZeros, startIndex, maxCoeff, sink);
}

inline int ReadChromaDc(BlockBits* bits, H264CoeffList* out) {
    const H264CavlcLuts& luts = gH264CavlcLuts;
    int token = 0;
    if (PeekVlc(bits, luts.chromaDcToken, 8, &token) < 0) {
        return -1;
    }
    int trailingOnes = token & 3;
    int totalCoeff = token >> 2;
    if (totalCoeff == 0) {
        return 0;
    }
    if (ReadLevels(bits, totalCoeff, trailingOnes, out->level) < 0) {
        return -1;
    }
    int totalZeros = 0;
    if (totalCoeff < 4) {
        if (PeekShort(bits, luts.chromaDcTotalZeros[totalCoeff - 1], 3, &totalZeros) < 0) {
            return -1;
        }
    }
    ListSink sink{out};
    return PlaceRuns(bits, totalCoeff, totalZeros, 0, 4, sink);
}

}  // namespace
