// ps_data parsing and parameter decoding on crafted bit strings coded with the
// standard's codebooks: every codeword of the IID and ICC trees, the 10-, 20- and
// 34-band modes, reserved modes, fixed and variable borders with the added envelope,
// the IPD/OPD extension read past by its size, and time-differential decoding.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "engine/audio/sbr/ps_bitstream.h"
#include "engine/audio/sbr/ps_params.h"
#include "tests/audio/sbr/sbr_test_bits.h"
#include "tests/support/test_data.h"

namespace {

using Code = std::map<int, std::pair<int, unsigned>>;  // value -> (length, codeword)

Code LoadCode(const std::string& name) {
    Code code;
    std::string path = rrtest::DataDir() + "/../../engine/audio/aac/tablegen/ps_codebooks/" + name + ".txt";
    FILE* f = fopen(path.c_str(), "r");
    EXPECT_NE(f, nullptr) << path;
    if (f == nullptr) return code;
    int value, length;
    unsigned word;
    while (fscanf(f, "%d %d %x", &value, &length, &word) == 3) code[value] = {length, word};
    fclose(f);
    return code;
}

using Stream = SbrTestBits;

// Reads the stream into a fresh state (or the given one) and decodes the parameters.
int32_t ReadAndDecode(AacPsState* ps, const Stream& s) {
    AacBitReader r = s.Reader();
    int32_t read = AacPsReadData(ps, &r, s.pos);
    AacPsDecodeParameters(ps);
    return read;
}

std::vector<int> Row(const int8_t* row, int n = 20) {
    return std::vector<int>(row, row + n);
}

// Header: enable_iid with mode, enable_icc with mode, enable_ext.
void PutHeader(Stream& s, int iid_mode, int icc_mode, int ext) {
    s.Put(1, 1);
    if (iid_mode >= 0) s.Put(1, 1).Put(static_cast<unsigned>(iid_mode), 3); else s.Put(0, 1);
    if (icc_mode >= 0) s.Put(1, 1).Put(static_cast<unsigned>(icc_mode), 3); else s.Put(0, 1);
    s.Put(static_cast<unsigned>(ext), 1);
}

TEST(PsBitstreamTest, EveryCodewordOfTheIidAndIccTrees) {
    const struct {
        const char* name;
        SbrHuffmanTree tree;
    } cases[] = {
        {"huff_iid_dt_coarse", kAacPsHuffmanTrees.iid_coarse[0]}, {"huff_iid_df_coarse", kAacPsHuffmanTrees.iid_coarse[1]},
        {"huff_iid_dt_fine", kAacPsHuffmanTrees.iid_fine[0]},     {"huff_iid_df_fine", kAacPsHuffmanTrees.iid_fine[1]},
        {"huff_icc_dt", kAacPsHuffmanTrees.icc[0]},               {"huff_icc_df", kAacPsHuffmanTrees.icc[1]},
    };
    for (const auto& c : cases) {
        Code code = LoadCode(c.name);
        ASSERT_FALSE(code.empty()) << c.name;
        for (const auto& [value, lc] : code) {
            Stream s;
            s.Put(lc.second, lc.first).Put(0x5, 3);
            AacBitReader r = s.Reader();
            EXPECT_EQ(SbrHuffmanDecode(c.tree, &r), value) << c.name;
            EXPECT_EQ(r.pos, static_cast<uint32_t>(lc.first)) << c.name << " value " << value;
        }
    }
}

// The three parameter resolutions in frequency-differential coding.
TEST(PsBitstreamTest, TenTwentyAndThirtyFourBandModes) {
    Code iid_df = LoadCode("huff_iid_df_coarse");
    Code icc_df = LoadCode("huff_icc_df");
    {
        // 10 bands: deltas 1, 1, ... give 1, 2, 3, ..., each value covering two bands.
        AacPsState ps;
        AacPsInit(&ps);
        Stream s;
        PutHeader(s, 0, 0, 0);
        s.Put(0, 1).Put(1, 2);  // fixed borders, one envelope
        s.Put(0, 1).PutValues(iid_df, std::vector<int>(10, 1));
        s.Put(0, 1).PutValues(icc_df, {3, 0, 0, 0, 0, 0, 0, 0, 0, 1});
        EXPECT_EQ(ReadAndDecode(&ps, s), s.pos);
        EXPECT_EQ(Row(ps.iid[0]), (std::vector<int>{1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 7, 7, 7, 7, 7, 7}));
        EXPECT_EQ(Row(ps.icc[0]), (std::vector<int>{3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 4, 4}));
        EXPECT_EQ(ps.num_env, 1);
        EXPECT_EQ(ps.border[0], 0);
        EXPECT_EQ(ps.border[1], 32);
    }
    {
        // 20 bands, ICC given in bitstream mode 4 (decoded as mode 1), IID absent.
        AacPsState ps;
        AacPsInit(&ps);
        Stream s;
        PutHeader(s, -1, 4, 0);
        s.Put(0, 1).Put(2, 2);  // two envelopes
        std::vector<int> first(20, 0), second(20, 0);
        first[0] = 2;
        first[19] = -1;
        second[5] = 5;
        s.Put(0, 1).PutValues(icc_df, first).Put(0, 1).PutValues(icc_df, second);
        EXPECT_EQ(ReadAndDecode(&ps, s), s.pos);
        EXPECT_EQ(ps.icc_mode, 1);
        std::vector<int> want0(20, 2), want1(20, 0);
        want0[19] = 1;
        for (int b = 5; b < 20; ++b) want1[b] = 5;
        EXPECT_EQ(Row(ps.icc[0]), want0);
        EXPECT_EQ(Row(ps.icc[1]), want1);
        EXPECT_EQ(Row(ps.iid[1]), std::vector<int>(20, 0));
        EXPECT_EQ(ps.num_env, 2);
        EXPECT_EQ(ps.border[1], 16);
        EXPECT_EQ(ps.border[2], 32);
    }
    {
        // 34 bands mapped to 20: -1, -1 at the first two give D3(-3) = -1.
        AacPsState ps;
        AacPsInit(&ps);
        Stream s;
        PutHeader(s, 2, -1, 0);
        s.Put(0, 1).Put(1, 2);
        std::vector<int> deltas(34, 0);
        deltas[0] = -1;
        deltas[2] = 1;  // back to 0 from band 2 on
        deltas[16] = 3;
        deltas[17] = -3;
        deltas[28] = 4;
        deltas[32] = -4;
        s.Put(0, 1).PutValues(iid_df, deltas);
        EXPECT_EQ(ReadAndDecode(&ps, s), s.pos);
        std::vector<int> want(20, 0);
        want[0] = -1;  // D3(2 (-1) + (-1))
        want[10] = 3;  // band 16 kept
        want[18] = 4;  // D2(D2(4 x 4))
        EXPECT_EQ(Row(ps.iid[0]), want);
        // The previous-frame values keep the 34-band form.
        EXPECT_EQ(ps.prev_iid[17], 0);
        EXPECT_EQ(ps.prev_iid[16], 3);
    }
}

TEST(PsBitstreamTest, ThirtyFourToTwentyMap) {
    int8_t row[34];
    for (int i = 0; i < 34; ++i) row[i] = static_cast<int8_t>(i % 2 ? -(i % 8) : i % 8);
    int8_t v[34];
    memcpy(v, row, sizeof(v));
    AacPsMap34To20(v);
    auto d = [](int x, int n) { return x < 0 ? -(-x / n) : x / n; };
    const int want[20] = {d(2 * row[0] + row[1], 3), d(row[1] + 2 * row[2], 3), d(2 * row[3] + row[4], 3),
                          d(row[4] + 2 * row[5], 3), d(row[6] + row[7], 2),     d(row[8] + row[9], 2),
                          row[10], row[11], d(row[12] + row[13], 2), d(row[14] + row[15], 2),
                          row[16], row[17], row[18], row[19], d(row[20] + row[21], 2), d(row[22] + row[23], 2),
                          d(row[24] + row[25], 2), d(row[26] + row[27], 2),
                          d(d(row[28] + row[29] + row[30] + row[31], 2), 2), d(row[32] + row[33], 2)};
    for (int i = 0; i < 20; ++i) EXPECT_EQ(v[i], want[i]) << i;
}

// Bitstream modes 6 and 7 are reserved: the frame's data is void, the rest of the
// extension is skipped, and the previous values carry on.
TEST(PsBitstreamTest, ReservedModesVoidTheFrame) {
    Code iid_df = LoadCode("huff_iid_df_coarse");
    for (int reserved : {6, 7}) {
        for (int which = 0; which < 2; ++which) {
            AacPsState ps;
            AacPsInit(&ps);
            Stream good;
            PutHeader(good, 1, -1, 0);
            good.Put(0, 1).Put(1, 2).Put(0, 1).PutValues(iid_df, std::vector<int>(20, 1));
            ReadAndDecode(&ps, good);
            const std::vector<int> before = Row(ps.iid[0]);

            Stream s;
            PutHeader(s, which == 0 ? reserved : 1, which == 1 ? reserved : -1, 0);
            s.Put(0xABCD, 16).Put(0x3, 5);
            AacBitReader r = s.Reader();
            const int32_t available = s.pos + 3;
            EXPECT_EQ(AacPsReadData(&ps, &r, available), available);
            EXPECT_EQ(r.pos, static_cast<uint32_t>(available));
            EXPECT_EQ(ps.data_valid, 0);
            AacPsDecodeParameters(&ps);
            EXPECT_EQ(ps.num_env, 1);
            EXPECT_EQ(ps.border[1], 32);
            if (which == 1) {
                EXPECT_EQ(Row(ps.iid[0]), before) << "mode " << reserved;
            }
        }
    }
}

TEST(PsBitstreamTest, VariableBordersAndTheAddedEnvelope) {
    Code icc_df = LoadCode("huff_icc_df");
    struct Case {
        std::vector<unsigned> borders;  // as read (value - 1 in the stream)
        std::vector<int> want;          // borders after decoding
    };
    const Case cases[] = {
        {{20}, {0, 20, 32}},             // one envelope ending at 20: another to 32 is added
        {{32, 32}, {0, 31, 32}},         // a border that leaves no room is lowered
        {{4, 4, 32}, {0, 4, 5, 32}},     // a border not above the one before is raised
        {{8, 16, 24, 30}, {0, 8, 16, 24, 30, 32}},  // four read, a fifth added
    };
    for (const Case& c : cases) {
        AacPsState ps;
        AacPsInit(&ps);
        Stream s;
        PutHeader(s, -1, 1, 0);
        s.Put(1, 1).Put(static_cast<unsigned>(c.borders.size() - 1), 2);
        for (unsigned b : c.borders) s.Put(b - 1, 5);
        for (size_t e = 0; e < c.borders.size(); ++e) {
            std::vector<int> v(20, 0);
            v[0] = static_cast<int>(e) + 1;
            s.Put(0, 1).PutValues(icc_df, v);
        }
        EXPECT_EQ(ReadAndDecode(&ps, s), s.pos);
        ASSERT_EQ(ps.num_env + 1u, c.want.size());
        for (size_t e = 0; e < c.want.size(); ++e) EXPECT_EQ(ps.border[e], c.want[e]) << e;
        const int last_read = static_cast<int>(c.borders.size()) - 1;
        EXPECT_EQ(ps.icc[ps.num_env - 1][0], ps.icc[last_read][0]);
        EXPECT_EQ(ps.prev_icc[0], last_read + 1);
    }
}

// enable_ext: the IPD/OPD data is skipped by its byte count (4 bits, 15 + 8 more bits).
TEST(PsBitstreamTest, ExtensionReadPast) {
    Code ipd_df = LoadCode("huff_ipd_df");
    Code opd_df = LoadCode("huff_opd_df");
    for (int bytes : {0, 3, 14, 15, 40}) {
        AacPsState ps;
        AacPsInit(&ps);
        Stream s;
        PutHeader(s, 1, -1, 1);
        s.Put(0, 1).Put(0, 2);  // no envelopes: the previous values go on
        if (bytes >= 15) {
            s.Put(15, 4).Put(static_cast<unsigned>(bytes - 15), 8);
        } else {
            s.Put(static_cast<unsigned>(bytes), 4);
        }
        const int ext_start = s.pos;
        if (bytes > 0) {
            // ps_extension_id 0 (IPD/OPD), enable flag, one envelope of IPD and OPD values.
            s.Put(0, 2).Put(1, 1).Put(0, 1).PutValues(ipd_df, {1, 2, 3, 4, 5, 6, 7, 0, 1, 2, 3});
            s.Put(0, 1).PutValues(opd_df, {7, 6, 5, 4, 3, 2, 1, 0, 7, 6, 5});
        }
        s.pos = ext_start + 8 * bytes;
        const int total = s.pos;
        s.Put(0x1, 1);  // a bit that must not be read
        AacBitReader r = s.Reader();
        EXPECT_EQ(AacPsReadData(&ps, &r, total), total) << bytes;
        EXPECT_EQ(ps.data_valid, 1);
        AacPsDecodeParameters(&ps);
        EXPECT_EQ(ps.num_env, 1);
        EXPECT_EQ(Row(ps.iid[0]), std::vector<int>(20, 0));
    }
}

TEST(PsBitstreamTest, TimeDifferentialAndClamping) {
    Code fine_df = LoadCode("huff_iid_df_fine");
    Code fine_dt = LoadCode("huff_iid_dt_fine");
    AacPsState ps;
    AacPsInit(&ps);
    Stream a;
    PutHeader(a, 4, -1, 0);  // fine IID, 20 bands
    a.Put(0, 1).Put(1, 2).Put(0, 1).PutValues(fine_df, std::vector<int>{9, 9, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                                                       0, 0, 0, 0, -30, 0});
    ReadAndDecode(&ps, a);
    EXPECT_EQ(ps.iid_fine, 1);
    std::vector<int> first(20, 15);
    first[0] = 9;
    first[18] = first[19] = -15;
    EXPECT_EQ(Row(ps.iid[0]), first);
    // Next frame, no header: time-differential against the last envelope.
    Stream b;
    b.Put(0, 1).Put(0, 1).Put(1, 2).Put(1, 1);
    std::vector<int> deltas(20, 0);
    deltas[0] = 10;
    deltas[19] = -2;
    b.PutValues(fine_dt, deltas);
    ReadAndDecode(&ps, b);
    std::vector<int> second = first;
    second[0] = 15;
    second[19] = -15;
    EXPECT_EQ(Row(ps.iid[0]), second);
    // A frame without ps_data repeats the last values.
    AacPsDecodeParameters(&ps);
    EXPECT_EQ(Row(ps.iid[0]), second);
    EXPECT_EQ(ps.num_env, 1);
}

// Random payloads: whatever is read, the decoded frame has 1 to 5 envelopes with rising
// borders from 0 to 32 and indices inside their ranges.
TEST(PsBitstreamTest, RandomPayloadsDecodeToValidFrames) {
    AacPsState ps;
    AacPsInit(&ps);
    uint32_t seed = 1;
    for (int n = 0; n < 3000; ++n) {
        Stream s;
        const int bits = 1 + static_cast<int>(seed % 600);
        for (int i = 0; i < bits; i += 8) {
            seed = seed * 1664525u + 1013904223u;
            s.Put(seed >> 24, 8);
        }
        s.pos = bits;
        AacBitReader r = s.Reader();
        AacPsReadData(&ps, &r, bits);
        AacPsDecodeParameters(&ps);
        ASSERT_GE(ps.num_env, 1);
        ASSERT_LE(ps.num_env, kAacPsMaxEnvelopes);
        ASSERT_EQ(ps.border[0], 0);
        ASSERT_EQ(ps.border[ps.num_env], kAacPsSlots);
        for (int e = 0; e < ps.num_env; ++e) {
            ASSERT_LT(ps.border[e], ps.border[e + 1]) << "payload " << n;
            for (int b = 0; b < kAacPsStereoBands; ++b) {
                ASSERT_LE(std::abs(ps.iid[e][b]), ps.iid_fine ? 15 : 7);
                ASSERT_GE(ps.icc[e][b], 0);
                ASSERT_LE(ps.icc[e][b], 7);
            }
        }
    }
}

TEST(PsBitstreamTest, NoStateReadsNothing) {
    Stream s;
    s.Put(0xFF, 8);
    AacBitReader r = s.Reader();
    EXPECT_EQ(AacPsReadData(nullptr, &r, 8), 0);
    EXPECT_EQ(r.pos, 0u);
}

}  // namespace
