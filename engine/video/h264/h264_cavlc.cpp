// CAVLC residual block parsing. The code tables of h264_cavlc_tables.cpp are turned
// into lookup tables once: coeff_token by (leading zeros, next three bits), total_zeros
// by a direct peek of its longest code, run_before by a three-bit peek with the long
// codes of zerosLeft > 6 (a one after three or more zeros) counted by leading zeros.
// The tables are kept small (one byte per entry where the values fit) so they stay
// in the first-level cache.
#include "engine/video/h264/h264_cavlc.h"

#include <cstring>

#include "engine/video/h264/h264_cavlc_tables.h"

namespace {

// coeff_token entry: code length in bits 0-4 (0 = no code), value above.
using VlcEntry = uint16_t;
// Short entry: code length in bits 0-3 (0 = no code), value in bits 4-7.
using ShortEntry = uint8_t;

struct CavlcLuts {
    // coeff_token per nC class: index z x 8 + the three bits after the leading one.
    // Entry: length | TrailingOnes << 5 | TotalCoeff << 7.
    VlcEntry coeffToken[3][16 * 8];
    VlcEntry chromaDcToken[256];        // peek 8 bits
    ShortEntry totalZeros[15][512];     // peek 9 bits
    ShortEntry chromaDcTotalZeros[3][8];  // peek 3 bits
    ShortEntry runBefore[7][8];         // peek 3 bits; zerosLeft > 6 with 000: see ReadRun
};

constexpr int kTokenShiftT1 = 5;
constexpr int kTokenShiftTc = 7;

// Fills every table index that starts with `code` in a table peeking `peekBits` bits
// (codes longer than that are left out); `valueShift` places the value above the length.
template <typename Entry>
void AddDirect(Entry* table, int peekBits, const char* code, int value, int valueShift) {
    int len = static_cast<int>(std::strlen(code));
    if (len == 0 || len > peekBits) {
        return;
    }
    int prefix = 0;
    for (int i = 0; i < len; ++i) {
        prefix = (prefix << 1) | (code[i] - '0');
    }
    int fill = peekBits - len;
    for (int i = 0; i < (1 << fill); ++i) {
        table[(prefix << fill) | i] = static_cast<Entry>(len | (value << valueShift));
    }
}

void AddToken(VlcEntry* table, const char* code, int trailingOnes, int totalCoeff) {
    int len = static_cast<int>(std::strlen(code));
    if (len == 0) {
        return;
    }
    int z = 0;
    while (z < len && code[z] == '0') {
        ++z;
    }
    // Bits after the leading one (at most three in Table 9-5).
    int rest = len - z - 1;
    int bits = 0;
    for (int i = z + 1; i < len; ++i) {
        bits = (bits << 1) | (code[i] - '0');
    }
    int fill = 3 - rest;
    for (int i = 0; i < (1 << fill); ++i) {
        table[z * 8 + ((bits << fill) | i)] =
            static_cast<VlcEntry>(len | (trailingOnes << kTokenShiftT1) | (totalCoeff << kTokenShiftTc));
    }
}

CavlcLuts BuildLuts() {
    CavlcLuts luts{};
    for (int c = 0; c < 3; ++c) {
        for (int tc = 0; tc <= 16; ++tc) {
            for (int t1 = 0; t1 < 4; ++t1) {
                AddToken(luts.coeffToken[c], kH264CoeffTokenCodes[c][tc][t1], t1, tc);
            }
        }
    }
    for (int tc = 0; tc <= 4; ++tc) {
        for (int t1 = 0; t1 < 4; ++t1) {
            AddDirect(luts.chromaDcToken, 8, kH264ChromaDcCoeffTokenCodes[tc][t1], t1 | (tc << 2), 5);
        }
    }
    for (int tc = 0; tc < 15; ++tc) {
        for (int tz = 0; tz < 16; ++tz) {
            const char* code = kH264TotalZerosCodes[tc][tz];
            if (code != nullptr) {
                AddDirect(luts.totalZeros[tc], 9, code, tz, 4);
            }
        }
    }
    for (int tc = 0; tc < 3; ++tc) {
        for (int tz = 0; tz < 4; ++tz) {
            AddDirect(luts.chromaDcTotalZeros[tc], 3, kH264ChromaDcTotalZerosCodes[tc][tz], tz, 4);
        }
    }
    for (int zl = 0; zl < 7; ++zl) {
        for (int run = 0; run < 15; ++run) {
            const char* code = kH264RunBeforeCodes[zl][run];
            if (code != nullptr) {
                AddDirect(luts.runBefore[zl], 3, code, run, 4);
            }
        }
    }
    return luts;
}

// Built during static initialisation (the code strings it reads are constants, set
// before any dynamic initialiser runs), so the readers use it without a first-use
// check on every block.
const CavlcLuts gLuts = BuildLuts();

inline const CavlcLuts& Luts() {
    return gLuts;
}

// Reader of one block: a 64-bit window over the stream, reloaded when fewer than 32 of
// its bits are left, so most reads are register shifts. Every skip follows a peek and
// is at most 32 bits. The position goes back to the stream reader, bounded as
// H264SkipBits bounds it, when the block is done; reads past the end give zero bits.
struct BlockBits {
    H264Bits* src;
    uint64_t window;    // bits from `pos` on, most significant first
    uint32_t pos;
    int valid;          // bits of `window` that come from the stream
};

inline void BlockLoad(BlockBits* b) {
    const H264Bits* s = b->src;
    const uint8_t* p = s->data + (b->pos >> 3);
    uint64_t v = 0;
    if (p + 8 <= s->end) {
        std::memcpy(&v, p, 8);
        v = __builtin_bswap64(v);
    } else {
        for (int i = 0; i < 8; ++i) {
            v = (v << 8) | (p + i < s->end ? p[i] : 0u);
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

inline int PeekVlc(BlockBits* bits, const VlcEntry* table, int peekBits, int* value) {
    VlcEntry e = table[BlockPeek32(bits) >> (32 - peekBits)];
    int len = e & 31;
    if (len == 0) {
        return -1;
    }
    BlockSkip(bits, len);
    *value = e >> 5;
    return 0;
}

inline int PeekShort(BlockBits* bits, const ShortEntry* table, int peekBits, int* value) {
    ShortEntry e = table[BlockPeek32(bits) >> (32 - peekBits)];
    int len = e & 15;
    if (len == 0) {
        return -1;
    }
    BlockSkip(bits, len);
    *value = e >> 4;
    return 0;
}

// run_before with `zerosLeft` > 0 zeros left; -1 for a code that does not exist.
inline int ReadRun(BlockBits* bits, const CavlcLuts& luts, int zerosLeft) {
    const uint32_t w = BlockPeek32(bits);
    const int table = zerosLeft > 6 ? 6 : zerosLeft - 1;
    const ShortEntry e = luts.runBefore[table][w >> 29];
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
int PlaceRuns(BlockBits* bits, int totalCoeff, int totalZeros, int startIndex, int maxCoeff, Sink& sink) {
    if (totalCoeff + totalZeros > maxCoeff) {
        return -1;
    }
    const CavlcLuts& luts = Luts();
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

}  // namespace

namespace {

template <typename Sink>
int ReadBlock(BlockBits* bits, int nC, int startIndex, int32_t* level, Sink& sink) {
    const CavlcLuts& luts = Luts();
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
        VlcEntry e = luts.coeffToken[cls][z * 8 + next];
        int len = e & 31;
        if (len == 0) {
            return -1;
        }
        BlockSkip(bits, len);
        trailingOnes = (e >> kTokenShiftT1) & 3;
        totalCoeff = e >> kTokenShiftTc;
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

}  // namespace

int H264ReadCoeffBlock(H264Bits* bits, int nC, int startIndex, H264CoeffList* out) {
    ListSink sink{out};
    BlockBits b = BlockBegin(bits);
    const int count = ReadBlock(&b, nC, startIndex, out->level, sink);
    BlockEnd(&b);
    return count;
}

int H264ReadCoeffBlockScaled(H264Bits* bits, int nC, int startIndex, int16_t* block, const int32_t* scale,
                             bool* dcOnly) {
    int32_t level[16];
    ScaledSink sink{level, block, scale, 0};
    BlockBits b = BlockBegin(bits);
    const int count = ReadBlock(&b, nC, startIndex, level, sink);
    BlockEnd(&b);
    *dcOnly = sink.rasterOr == 0;
    return count;
}

namespace {

int ReadChromaDc(BlockBits* bits, H264CoeffList* out) {
    const CavlcLuts& luts = Luts();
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

int H264ReadChromaDcBlock(H264Bits* bits, H264CoeffList* out) {
    BlockBits b = BlockBegin(bits);
    const int count = ReadChromaDc(&b, out);
    BlockEnd(&b);
    return count;
}
