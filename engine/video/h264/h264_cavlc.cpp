// CAVLC residual block parsing: the lookup tables of h264_cavlc_reader.h are built here
// from the code tables of h264_cavlc_tables.cpp, and the single-block entry points wrap
// the inline readers.
#include "engine/video/h264/h264_cavlc.h"

#include <cstring>

#include "engine/video/h264/h264_cavlc_reader.h"
#include "engine/video/h264/h264_cavlc_tables.h"

namespace {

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

void AddToken(H264VlcEntry* table, const char* code, int trailingOnes, int totalCoeff) {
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
            static_cast<H264VlcEntry>(len | (trailingOnes << kH264TokenShiftT1) | (totalCoeff << kH264TokenShiftTc));
    }
}

H264CavlcLuts BuildLuts() {
    H264CavlcLuts luts{};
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

}  // namespace

const H264CavlcLuts gH264CavlcLuts = BuildLuts();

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

int H264ReadChromaDcBlock(H264Bits* bits, H264CoeffList* out) {
    BlockBits b = BlockBegin(bits);
    const int count = ReadChromaDc(&b, out);
    BlockEnd(&b);
    return count;
}
