// Stage-level checks of the H.264 decoder: code tables, bit reading, NAL unit
// compaction and restoration, CAVLC blocks, edge emulation and the interpolation
// kernels against direct formulas of ITU-T H.264 clause 8.4.2.2.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/video/dsp/mp4v_edge_emulation.h"
#include "engine/video/h264/h264_bits.h"
#include "engine/video/h264/h264_cavlc.h"
#include "engine/video/h264/h264_cavlc_tables.h"
#include "engine/video/h264/h264_kernels.h"

namespace {

// Bits written most significant first, from a string of '0' and '1'.
std::vector<uint8_t> BitsFrom(const std::string& s) {
    std::vector<uint8_t> out((s.size() + 7) / 8 + 8, 0);
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '1') {
            out[i / 8] |= static_cast<uint8_t>(0x80 >> (i % 8));
        }
    }
    return out;
}

bool PrefixFree(const std::vector<std::string>& codes) {
    for (size_t i = 0; i < codes.size(); ++i) {
        for (size_t j = 0; j < codes.size(); ++j) {
            if (i != j && codes[j].compare(0, codes[i].size(), codes[i]) == 0) {
                return false;
            }
        }
    }
    return true;
}

double Kraft(const std::vector<std::string>& codes) {
    double sum = 0;
    for (const auto& c : codes) {
        sum += 1.0 / static_cast<double>(1ull << c.size());
    }
    return sum;
}

TEST(H264Tables, CodesArePrefixFree) {
    for (int c = 0; c < 3; ++c) {
        std::vector<std::string> codes;
        for (int tc = 0; tc <= 16; ++tc) {
            for (int t1 = 0; t1 < 4; ++t1) {
                std::string code = kH264CoeffTokenCodes[c][tc][t1];
                EXPECT_EQ(code.empty(), t1 > tc || (t1 > 0 && tc == 0)) << c << " " << tc << " " << t1;
                if (!code.empty()) {
                    codes.push_back(code);
                }
            }
        }
        EXPECT_EQ(codes.size(), 62u);
        EXPECT_TRUE(PrefixFree(codes)) << "coeff_token class " << c;
        EXPECT_LE(Kraft(codes), 1.0);
    }
    for (int tc = 0; tc < 15; ++tc) {
        std::vector<std::string> codes;
        for (int tz = 0; tz <= 15 - tc; ++tz) {
            ASSERT_NE(kH264TotalZerosCodes[tc][tz], nullptr);
            codes.push_back(kH264TotalZerosCodes[tc][tz]);
        }
        EXPECT_TRUE(PrefixFree(codes)) << "total_zeros " << tc + 1;
        EXPECT_LE(Kraft(codes), 1.0) << "total_zeros " << tc + 1;
    }
    for (int zl = 0; zl < 7; ++zl) {
        std::vector<std::string> codes;
        for (int run = 0; run < 15 && kH264RunBeforeCodes[zl][run] != nullptr; ++run) {
            codes.push_back(kH264RunBeforeCodes[zl][run]);
        }
        EXPECT_EQ(codes.size(), zl < 6 ? static_cast<size_t>(zl + 2) : 15u);
        EXPECT_TRUE(PrefixFree(codes)) << "run_before " << zl + 1;
    }
    // Coded block pattern mapping: both columns are permutations of 0-47.
    for (int col = 0; col < 2; ++col) {
        std::vector<int> seen(48, 0);
        for (int i = 0; i < 48; ++i) {
            ++seen[kH264CbpMap[i][col]];
        }
        for (int v : seen) {
            EXPECT_EQ(v, 1);
        }
    }
}

TEST(H264Bits, ExpGolombCodes) {
    // ue: 1 -> 0, 010 -> 1, 011 -> 2, 00100 -> 3; se: 010 -> +1, 011 -> -1.
    auto data = BitsFrom("1" "010" "011" "00100" "010" "011" "0001000" "1");
    H264Bits bits;
    H264BitsInit(&bits, data.data(), 4);
    EXPECT_EQ(H264ReadUe(&bits), 0u);
    EXPECT_EQ(H264ReadUe(&bits), 1u);
    EXPECT_EQ(H264ReadUe(&bits), 2u);
    EXPECT_EQ(H264ReadUe(&bits), 3u);
    EXPECT_EQ(H264ReadSe(&bits), 1);
    EXPECT_EQ(H264ReadSe(&bits), -1);
    EXPECT_EQ(H264ReadSe(&bits), 4);    // codeNum 7 -> +4
    // Long codes: 20 leading zeros.
    std::string longCode = std::string(20, '0') + "1" + std::string(20, '1');
    auto data2 = BitsFrom(longCode);
    H264BitsInit(&bits, data2.data(), 8);
    EXPECT_EQ(H264ReadUe(&bits), (1u << 21) - 2);
    // 32 or more leading zeros: no value.
    auto zeros = BitsFrom(std::string(40, '0') + "1");
    H264BitsInit(&bits, zeros.data(), 6);
    EXPECT_EQ(H264ReadUe(&bits), 0xFFFFFFFFu);
    H264BitsInit(&bits, zeros.data(), 6);
    EXPECT_EQ(H264ReadSe(&bits), INT32_MIN);
}

TEST(H264Bits, MoreRbspDataAndOverrun) {
    // 3 payload bits, then the stop bit and alignment zeros, then a trailing zero byte.
    std::vector<uint8_t> data = {0xB0, 0x00};  // 101 1 0000
    H264Bits bits;
    H264BitsInit(&bits, data.data(), data.size());
    EXPECT_TRUE(H264MoreRbspData(&bits));
    H264ReadBits(&bits, 3);
    EXPECT_FALSE(H264MoreRbspData(&bits));
    EXPECT_FALSE(H264BitsOverrun(&bits));
    H264ReadBits(&bits, 20);
    EXPECT_TRUE(H264BitsOverrun(&bits));
}

struct NalCase {
    std::vector<uint8_t> unit;      // without the terminating start code
    std::vector<uint8_t> compacted;
};

TEST(H264Nal, CompactAndRestore) {
    const NalCase cases[] = {
        {{0x65, 0, 0, 3, 0, 0, 3, 1, 0x80}, {0x65, 0, 0, 0, 0, 1, 0x80}},
        {{0x41, 0x12, 0, 0, 3, 2, 0x80}, {0x41, 0x12, 0, 0, 2, 0x80}},
        // 03 before a byte above 3 (not allowed by clause 7.4.1) is removed as well.
        {{0x41, 0, 0, 3, 0x44, 0x80}, {0x41, 0, 0, 0x44, 0x80}},
        // cabac_zero_word-like tail: 00 00 03 at the end of the unit.
        {{0x41, 0x80, 0, 0, 3}, {0x41, 0x80, 0, 0}},
        {{0x09, 0xF0}, {0x09, 0xF0}},
    };
    for (const NalCase& c : cases) {
        std::vector<uint8_t> buf = c.unit;
        buf.insert(buf.end(), {0, 0, 1, 0x67});
        const std::vector<uint8_t> original = buf;
        uint32_t positions[8];
        H264NalUnit unit;
        H264NalCompact(buf.data(), positions, 8, &unit);
        EXPECT_EQ(unit.originalLength, c.unit.size());
        ASSERT_EQ(unit.compactedLength, c.compacted.size());
        EXPECT_EQ(0, std::memcmp(buf.data(), c.compacted.data(), c.compacted.size()));
        EXPECT_EQ(unit.overflow, 0);
        H264NalRestore(&unit, positions);
        EXPECT_EQ(buf, original);
    }
}

TEST(H264Nal, PositionOverflowKeepsBufferExact) {
    // More emulation-prevention bytes than recorded positions: the unit is flagged and the
    // bytes beyond the capacity stay in place; restoring still gives the original back.
    std::vector<uint8_t> buf = {0x41};
    for (int i = 0; i < 6; ++i) {
        buf.insert(buf.end(), {0, 0, 3});
    }
    buf.insert(buf.end(), {0x80, 0, 0, 1});
    const std::vector<uint8_t> original = buf;
    uint32_t positions[2];
    H264NalUnit unit;
    H264NalCompact(buf.data(), positions, 2, &unit);
    EXPECT_EQ(unit.overflow, 1);
    EXPECT_EQ(unit.epbCount, 2u);
    H264NalRestore(&unit, positions);
    EXPECT_EQ(buf, original);
}

// Random units rich in zeros, ones and threes against a byte-by-byte removal: every 03
// after two zeros (counted from the last removal) goes while positions are left, and
// the unit ends at the first 00 00 01. Catches faults of the compaction's skipping scan.
TEST(H264Nal, CompactMatchesBytewiseRemoval) {
    const uint8_t alphabet[] = {0, 0, 0, 0, 1, 2, 3, 3, 0x44, 0x80};
    uint32_t seed = 12345;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return seed >> 16;
    };
    for (int round = 0; round < 2000; ++round) {
        std::vector<uint8_t> buf = {0x41};
        const int length = static_cast<int>(next() % 48);
        for (int i = 0; i < length; ++i) {
            buf.push_back(alphabet[next() % sizeof(alphabet)]);
        }
        buf.insert(buf.end(), {0, 0, 1, 0x67});
        const uint32_t capacity = next() % 5;

        std::vector<uint8_t> expected;
        uint32_t removed = 0;
        int zeros = 0;
        bool overflow = false;
        size_t r = 0;
        for (;; ++r) {
            const uint8_t b = buf[r];
            if (zeros >= 2 && b == 1) {
                break;
            }
            if (zeros >= 2 && b == 3) {
                if (removed < capacity) {
                    ++removed;
                    zeros = 0;
                    continue;
                }
                overflow = true;
            }
            expected.push_back(b);
            zeros = b == 0 ? zeros + 1 : 0;
        }
        expected.resize(expected.size() - 2);   // the start code's zeros

        const std::vector<uint8_t> original = buf;
        uint32_t positions[4];
        H264NalUnit unit;
        H264NalCompact(buf.data(), positions, capacity, &unit);
        ASSERT_EQ(unit.compactedLength, expected.size()) << round;
        EXPECT_EQ(0, std::memcmp(buf.data(), expected.data(), expected.size())) << round;
        EXPECT_EQ(unit.originalLength, r - 2) << round;
        EXPECT_EQ(unit.epbCount, removed) << round;
        EXPECT_EQ(unit.overflow != 0, overflow) << round;
        H264NalRestore(&unit, positions);
        ASSERT_EQ(buf, original) << round;
    }
}

TEST(H264Cavlc, ReadsStandardExampleBlock) {
    // Coefficients in zig-zag order 0, 3, 0, 1, -1, -1, 0, 1 with nC 0: coeff_token 0000100
    // (TotalCoeff 5, TrailingOnes 3), signs 011, levels 1 and 0010, total_zeros 111,
    // run_before 10 1 1 01.
    auto data = BitsFrom("0000100" "011" "1" "0010" "111" "10" "1" "1" "01");
    H264Bits bits;
    H264BitsInit(&bits, data.data(), data.size());
    H264CoeffList list;
    ASSERT_EQ(H264ReadCoeffBlock(&bits, 0, 0, &list), 5);
    int block[16] = {};
    for (int i = 0; i < 5; ++i) {
        block[list.scanIndex[i]] = list.level[i];
    }
    const int expected[16] = {0, 3, 0, 1, -1, -1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0};
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(block[i], expected[i]) << i;
    }
    EXPECT_EQ(bits.pos, 24u);
}

TEST(H264Cavlc, TotalZerosOfSingleCoefficient) {
    // TotalCoeff 1 (coeff_token 01 with nC 0: TrailingOnes 1), sign +, total_zeros 15 is
    // the 9-bit code 000000001: the coefficient is the last of the block.
    auto data = BitsFrom("01" "0" "000000001");
    H264Bits bits;
    H264BitsInit(&bits, data.data(), data.size());
    H264CoeffList list;
    ASSERT_EQ(H264ReadCoeffBlock(&bits, 0, 0, &list), 1);
    EXPECT_EQ(list.level[0], 1);
    EXPECT_EQ(list.scanIndex[0], 15);
    EXPECT_EQ(bits.pos, 12u);
    // In an AC block (15 coefficients) total_zeros 15 does not fit: refused.
    H264BitsInit(&bits, data.data(), data.size());
    EXPECT_EQ(H264ReadCoeffBlock(&bits, 0, 1, &list), -1);
}

TEST(H264Cavlc, LevelEscapeAndFixedLengthToken) {
    // nC >= 8: 6-bit token; 000100 = TotalCoeff 2, TrailingOnes 0. First level with
    // suffixLength 0 and level_prefix 15: 12-bit suffix, levelCode 30 + 5 + 2 -> -19.
    // Second level: suffixLength 1 after the first level, raised to 2 by |-19| > 3; prefix 0
    // and suffix 01 -> levelCode 1 -> -1. total_zeros 0 (TotalCoeff 2: 111).
    auto data = BitsFrom("000100" "0000000000000001" "000000000101" "1" "01" "111");
    H264Bits bits;
    H264BitsInit(&bits, data.data(), data.size());
    H264CoeffList list;
    ASSERT_EQ(H264ReadCoeffBlock(&bits, 8, 0, &list), 2);
    EXPECT_EQ(list.level[0], -19);
    EXPECT_EQ(list.level[1], -1);
    EXPECT_EQ(list.scanIndex[0], 1);
    EXPECT_EQ(list.scanIndex[1], 0);
    // level_prefix 16 is not Baseline syntax.
    auto bad = BitsFrom("000100" "00000000000000001" "000000000000");
    H264BitsInit(&bits, bad.data(), bad.size());
    EXPECT_EQ(H264ReadCoeffBlock(&bits, 8, 0, &list), -1);
}

TEST(H264Cavlc, ScaledReadMatchesListRead) {
    // Random bit strings (mostly short codes, so many parse) read both ways: the same
    // count, end position and coefficients, with the list placed and scaled by hand.
    const int32_t scale[3] = {10, 13, 16};
    uint32_t state = 12345;
    auto next = [&]() {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    };
    int parsed = 0;
    for (int round = 0; round < 20000; ++round) {
        std::vector<uint8_t> data(48);
        for (auto& b : data) {
            // Bias towards ones so level prefixes stay short.
            b = static_cast<uint8_t>(next() | (round % 3 == 0 ? 0 : next()));
        }
        const int nC = static_cast<int>(next() % 17);
        const int start = static_cast<int>(next() & 1);
        H264Bits a;
        H264Bits b;
        H264BitsInit(&a, data.data(), data.size());
        H264BitsInit(&b, data.data(), data.size());
        H264CoeffList list;
        const int countA = H264ReadCoeffBlock(&a, nC, start, &list);
        int16_t block[16] = {};
        bool dcOnly = false;
        const int countB = H264ReadCoeffBlockScaled(&b, nC, start, block, scale, &dcOnly);
        ASSERT_EQ(countA, countB) << round;
        if (countA <= 0) {
            continue;
        }
        ++parsed;
        ASSERT_EQ(a.pos, b.pos) << round;
        int16_t expected[16] = {};
        bool expectDc = true;
        for (int i = 0; i < countA; ++i) {
            const int raster = kH264ZigZag4x4[list.scanIndex[i]];
            expected[raster] = static_cast<int16_t>(list.level[i] * scale[kH264ScaleClass[raster]]);
            expectDc = expectDc && raster == 0;
        }
        ASSERT_EQ(std::memcmp(block, expected, sizeof(block)), 0) << round;
        ASSERT_EQ(dcOnly, expectDc) << round;
    }
    EXPECT_GT(parsed, 1000);
}

TEST(H264EdgeEmulation, ClampsToPlane) {
    // 16x4 plane with value 10 x row + column.
    const int stride = 16;
    const int height = 4;
    uint8_t plane[stride * height];
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < stride; ++x) {
            plane[y * stride + x] = static_cast<uint8_t>(10 * y + x);
        }
    }
    struct Area {
        int x0, x1, y0, y1;
    };
    const Area areas[] = {
        {-3, 9, -2, 5},     // left, top and bottom
        {40, 44, 9, 11},    // entirely below and right
        {-9, -5, 1, 3},     // entirely left
        {5, 15, -3, 2},     // columns inside up to the last word, rows above
        {1, 11, 2, 7},      // columns inside, rows below
        {9, 18, 0, 4},      // right only
    };
    for (const Area& a : areas) {
        uint8_t scratch[kMp4vEdgeScratchPitch * 12];
        std::memset(scratch, 0xEE, sizeof(scratch));
        Mp4vEmulateEdges(scratch, plane, a.x0, a.x1, stride, a.y0, a.y1, height);
        // Scratch column 0 is plane column floor(x0 / 4) x 4; whole words are copied.
        const int colStart = a.x0 & ~3;
        const int colEnd = (a.x1 + 3) & ~3;
        for (int y = a.y0; y < a.y1; ++y) {
            const int row = y < 0 ? 0 : (y > height - 1 ? height - 1 : y);
            for (int x = colStart; x < colEnd; ++x) {
                const int col = x < 0 ? 0 : (x > stride - 1 ? stride - 1 : x);
                EXPECT_EQ(scratch[(y - a.y0) * kMp4vEdgeScratchPitch + x - colStart], 10 * row + col)
                    << a.x0 << "," << a.y0 << " at " << x << "," << y;
            }
        }
    }
}

// Direct formulas of clause 8.4.2.2.1 for one luma sample at quarter position (fx, fy).
int RefLuma(const uint8_t* p, int stride, int fx, int fy) {
    auto at = [&](int x, int y) { return static_cast<int>(p[y * stride + x]); };
    auto clip = [](int v) { return v < 0 ? 0 : (v > 255 ? 255 : v); };
    auto tap = [](int a, int b, int c, int d, int e, int f) { return a - 5 * b + 20 * c + 20 * d - 5 * e + f; };
    auto b1 = [&](int x, int y) { return tap(at(x - 2, y), at(x - 1, y), at(x, y), at(x + 1, y), at(x + 2, y), at(x + 3, y)); };
    auto h1 = [&](int x, int y) { return tap(at(x, y - 2), at(x, y - 1), at(x, y), at(x, y + 1), at(x, y + 2), at(x, y + 3)); };
    auto b = [&](int x, int y) { return clip((b1(x, y) + 16) >> 5); };
    auto h = [&](int x, int y) { return clip((h1(x, y) + 16) >> 5); };
    auto j = [&](int x, int y) {
        int j1 = tap(b1(x, y - 2), b1(x, y - 1), b1(x, y), b1(x, y + 1), b1(x, y + 2), b1(x, y + 3));
        return clip((j1 + 512) >> 10);
    };
    auto avg = [](int a, int c) { return (a + c + 1) >> 1; };
    const int G = at(0, 0);
    switch (fx + 4 * fy) {
        case 0: return G;
        case 1: return avg(G, b(0, 0));
        case 2: return b(0, 0);
        case 3: return avg(b(0, 0), at(1, 0));
        case 4: return avg(G, h(0, 0));
        case 5: return avg(b(0, 0), h(0, 0));
        case 6: return avg(b(0, 0), j(0, 0));
        case 7: return avg(b(0, 0), h(1, 0));
        case 8: return h(0, 0);
        case 9: return avg(h(0, 0), j(0, 0));
        case 10: return j(0, 0);
        case 11: return avg(j(0, 0), h(1, 0));
        case 12: return avg(h(0, 0), at(0, 1));
        case 13: return avg(h(0, 0), b(0, 1));
        case 14: return avg(j(0, 0), b(0, 1));
        default: return avg(h(1, 0), b(0, 1));
    }
}

TEST(H264Kernels, LumaInterpolationMatchesStandard) {
    const H264KernelTable* k = H264GetKernels();
    const int stride = 40;
    std::vector<uint8_t> src(stride * 40);
    uint32_t state = 7;
    for (auto& v : src) {
        state = state * 1103515245u + 12345u;
        v = static_cast<uint8_t>((state >> 16) & 1 ? 255 - (state >> 24) % 20 : (state >> 24) % 20);
    }
    const int sizes[][2] = {{16, 16}, {16, 8}, {8, 16}, {8, 8}, {8, 4}, {4, 8}, {4, 4}};
    for (int frac = 0; frac < 16; ++frac) {
        for (const auto& sz : sizes) {
            uint8_t dst[16 * 24];
            std::memset(dst, 0xCD, sizeof(dst));
            const uint8_t* origin = src.data() + 8 * stride + 8;
            k->lumaMc[kH264LumaMcKind[frac]](dst, 24, origin, stride, sz[0], sz[1], frac);
            for (int y = 0; y < sz[1]; ++y) {
                for (int x = 0; x < 24; ++x) {
                    if (x < sz[0]) {
                        ASSERT_EQ(dst[y * 24 + x], RefLuma(origin + y * stride + x, stride, frac & 3, frac >> 2))
                            << "frac " << frac << " at " << x << "," << y;
                    } else {
                        ASSERT_EQ(dst[y * 24 + x], 0xCD);   // nothing written beyond the block
                    }
                }
            }
        }
    }
}

TEST(H264Kernels, ChromaInterpolationMatchesStandard) {
    const H264KernelTable* k = H264GetKernels();
    const int stride = 20;
    std::vector<uint8_t> src(stride * 20);
    for (size_t i = 0; i < src.size(); ++i) {
        src[i] = static_cast<uint8_t>((i * 37 + (i >> 3) * 91) & 255);
    }
    for (int fy = 0; fy < 8; ++fy) {
        for (int fx = 0; fx < 8; ++fx) {
            uint8_t dst[8 * 8];
            int kind = (fx ? 1 : 0) | (fy ? 2 : 0);
            k->chromaMc[kind](dst, 8, src.data() + 2 * stride + 2, stride, 8, 8, fx, fy);
            for (int y = 0; y < 8; ++y) {
                for (int x = 0; x < 8; ++x) {
                    const uint8_t* p = src.data() + (2 + y) * stride + 2 + x;
                    int v = ((8 - fx) * (8 - fy) * p[0] + fx * (8 - fy) * p[1] + (8 - fx) * fy * p[stride] +
                             fx * fy * p[stride + 1] + 32) >>
                            6;
                    ASSERT_EQ(dst[y * 8 + x], v) << fx << "," << fy;
                }
            }
        }
    }
}

TEST(H264Kernels, IntraDcAvailability) {
    const H264KernelTable* k = H264GetKernels();
    uint8_t topBuf[17];
    uint8_t left[16];
    std::memset(topBuf, 40, sizeof(topBuf));
    std::memset(left, 80, sizeof(left));
    const uint8_t* top = topBuf + 1;
    uint8_t dst[16 * 16];
    struct Case {
        int avail;
        int dc4;
        int dc16;
    };
    const Case cases[] = {{0, 128, 128}, {kH264AvailLeft, 80, 80}, {kH264AvailTop, 40, 40}, {3, 60, 60}};
    for (const Case& c : cases) {
        k->intra4x4[2](dst, 16, top, left, c.avail);
        EXPECT_EQ(dst[3 * 16 + 3], c.dc4);
        k->intra16x16[2](dst, 16, top, left, c.avail);
        EXPECT_EQ(dst[15 * 16 + 15], c.dc16);
    }
    // Chroma DC with only the left samples: every quadrant takes the left of its own rows.
    for (int i = 0; i < 8; ++i) {
        left[i] = static_cast<uint8_t>(i < 4 ? 20 : 100);
    }
    k->intraChroma[0](dst, 8, top, left, kH264AvailLeft);
    EXPECT_EQ(dst[0], 20);
    EXPECT_EQ(dst[7], 20);
    EXPECT_EQ(dst[7 * 8], 100);
    EXPECT_EQ(dst[7 * 8 + 7], 100);
}

}  // namespace
