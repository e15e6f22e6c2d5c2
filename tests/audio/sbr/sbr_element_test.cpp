// SBR element data with a small stand-in Huffman tree ('0' 0, '10' +1, '11' -1): field
// order of the single channel and the coupled channel pair element, the 1.5 dB start
// values of one-envelope FIXFIX frames, doubled balance values, sinusoid flags, and
// extended data (ps_data) read past within its size.
#include <gtest/gtest.h>

#include <cstdio>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "engine/audio/sbr/sbr_element.h"
#include "tests/audio/sbr/sbr_test_bits.h"
#include "tests/support/test_data.h"

namespace {

const int8_t kTree[2][2] = {{-64, 1}, {-63, -65}};

SbrHuffmanTrees Trees() {
    SbrHuffmanTrees t;
    for (SbrHuffmanTree* p : {&t.env_1_5dB[0], &t.env_1_5dB[1], &t.env_bal_1_5dB[0], &t.env_bal_1_5dB[1],
                              &t.env_3_0dB[0], &t.env_3_0dB[1], &t.env_bal_3_0dB[0], &t.env_bal_3_0dB[1],
                              &t.noise_3_0dB, &t.noise_bal_3_0dB})
        *p = kTree;
    return t;
}

using Stream = SbrTestBits;

struct Fixture {
    SbrHeaderData h = {};
    SbrFreqBandData fb = {};
    SbrHuffmanTrees trees = Trees();
    Fixture() {
        h.amp_res = 1;
        h.element_mode = 1;
        fb.n_high = 4;
        fb.n_low = 2;
        fb.n_noise = 1;
    }
};

TEST(SbrElementTest, SingleChannelElement) {
    Fixture f;
    f.h.error = 1;
    Stream s;
    s.Put(0, 1).Put(0, 2).Put(0, 2).Put(1, 1);         // no extra data; FIXFIX, 1 envelope, high resolution
    s.Put(0, 1).Put(0, 1);                              // both coded in frequency
    s.Put(3, 2);                                        // bs_invf_mode
    s.Put(20, 7).Put(2, 2).Put(0, 1).Put(3, 2);         // start 20 (7 bits at 1.5 dB), +1, 0, -1
    s.Put(7, 5);                                        // noise start value
    s.Put(1, 1).Put(0b1010, 4);                         // sinusoids
    s.Put(0, 1);                                        // no extended data
    AacBitReader r = s.Reader();
    SbrFrameData fd = {};
    ASSERT_EQ(SbrReadSingleChannelElement(&f.h, &f.fb, &f.trees, &fd, &r), 1);
    EXPECT_EQ(r.bits_left, 0);
    EXPECT_EQ(f.h.error, 0);  // a frequency-coded first envelope ends concealment
    EXPECT_EQ(fd.amp_res, 0);
    EXPECT_EQ(fd.num_values, 4);
    const int16_t env[4] = {20, 1, 0, -1};
    for (int k = 0; k < 4; ++k) EXPECT_EQ(fd.env[k], env[k]);
    EXPECT_EQ(fd.noise[0], 7);
    EXPECT_EQ(fd.invf[0], 3);
    const uint8_t harmonics[4] = {1, 0, 1, 0};
    for (int k = 0; k < 4; ++k) EXPECT_EQ(fd.add_harmonic[k], harmonics[k]);
}

TEST(SbrElementTest, ExtendedDataIsReadPastWithinItsSize) {
    for (int mode : {1, 2}) {
        Fixture f;
        f.h.element_mode = mode;
        Stream s;
        s.Put(0, 1).Put(0, 2).Put(0, 2).Put(0, 1).Put(1, 1).Put(1, 1).Put(0, 2);  // grid, time coded
        s.Put(0, 1).Put(0, 1).Put(0, 1);  // two low-resolution deltas and the noise delta, all 0
        s.Put(0, 1);                      // no sinusoids
        s.Put(1, 1).Put(3, 4).Put(2, 2).Put(0x3F, 6).Put(0xABCD, 16);  // ps_data in 3 bytes
        AacBitReader r = s.Reader();
        SbrFrameData fd = {};
        EXPECT_EQ(SbrReadSingleChannelElement(&f.h, &f.fb, &f.trees, &fd, &r), mode == 1 ? 1 : 0) << mode;
        if (mode == 1) {
            EXPECT_EQ(r.bits_left, 0);
        }
    }
}

TEST(SbrElementTest, CoupledPairStoresBalanceValuesDoubled) {
    Fixture f;
    f.h.element_mode = 2;
    Stream s;
    s.Put(0, 1).Put(1, 1);                      // no extra data, coupled
    s.Put(0, 2).Put(0, 2).Put(1, 1);            // one grid for both
    s.Put(0, 1).Put(0, 1).Put(0, 1).Put(0, 1);  // dtdf of both channels
    s.Put(1, 2);                                // invf, shared
    s.Put(20, 7).Put(0, 1).Put(0, 1).Put(0, 1).Put(3, 5);  // level channel
    s.Put(12, 6).Put(2, 2).Put(0, 1).Put(0, 1).Put(6, 5);  // balance channel: 6-bit start at 1.5 dB
    s.Put(0, 1).Put(0, 1).Put(0, 1);            // no sinusoids, no extended data
    AacBitReader r = s.Reader();
    SbrFrameData l = {}, b = {};
    ASSERT_EQ(SbrReadChannelPairElement(&f.h, &f.fb, &f.trees, &l, &b, &r), 1);
    EXPECT_EQ(r.bits_left, 0);
    EXPECT_EQ(l.coupling, 1);
    EXPECT_EQ(b.coupling, 2);
    EXPECT_EQ(l.env[0], 20);
    EXPECT_EQ(b.env[0], 24);
    EXPECT_EQ(b.env[1], 2);
    EXPECT_EQ(l.noise[0], 3);
    EXPECT_EQ(b.noise[0], 12);
    EXPECT_EQ(b.invf[0], 1);
    // A channel pair under a single-channel header drops to pass-through.
    f.h.element_mode = 1;
    f.h.status = 2;
    r = s.Reader();
    EXPECT_EQ(SbrReadChannelPairElement(&f.h, &f.fb, &f.trees, &l, &b, &r), 0);
    EXPECT_EQ(f.h.status, 1);
}

}  // namespace

namespace {

// Every codeword of the standard's ten SBR codebooks (the generator's inputs) decodes
// through the generated trees to its own value and length.
TEST(SbrHuffmanTreesTest, EveryCodewordDecodesToItsValue) {
    struct Book {
        const char* name;
        SbrHuffmanTree tree;
    };
    const SbrHuffmanTrees& t = kSbrHuffmanTrees;
    const Book books[] = {
        {"t_huffman_env_1_5dB", t.env_1_5dB[0]},         {"f_huffman_env_1_5dB", t.env_1_5dB[1]},
        {"t_huffman_env_bal_1_5dB", t.env_bal_1_5dB[0]}, {"f_huffman_env_bal_1_5dB", t.env_bal_1_5dB[1]},
        {"t_huffman_env_3_0dB", t.env_3_0dB[0]},         {"f_huffman_env_3_0dB", t.env_3_0dB[1]},
        {"t_huffman_env_bal_3_0dB", t.env_bal_3_0dB[0]}, {"f_huffman_env_bal_3_0dB", t.env_bal_3_0dB[1]},
        {"t_huffman_noise_3_0dB", t.noise_3_0dB},        {"t_huffman_noise_bal_3_0dB", t.noise_bal_3_0dB},
    };
    for (const Book& b : books) {
        const std::string path =
            rrtest::DataDir() + "/../../engine/audio/aac/tablegen/sbr_codebooks/" + b.name + ".txt";
        FILE* f = fopen(path.c_str(), "r");
        ASSERT_NE(f, nullptr) << path;
        int value, length;
        unsigned code;
        int count = 0;
        while (fscanf(f, "%d %d %x", &value, &length, &code) == 3) {
            uint8_t bytes[8] = {};
            const uint64_t bits = static_cast<uint64_t>(code) << (64 - length);
            for (int i = 0; i < 8; ++i) bytes[i] = static_cast<uint8_t>(bits >> (56 - 8 * i));
            AacBitReader r;
            AacBitReaderInit(&r, bytes, sizeof(bytes));
            EXPECT_EQ(SbrHuffmanDecode(b.tree, &r), value) << b.name;
            EXPECT_EQ(r.pos, static_cast<uint32_t>(length)) << b.name << " value " << value;
            ++count;
        }
        fclose(f);
        EXPECT_GT(count, 24) << b.name;
    }
}

// ps_data of a single channel element goes to the parametric-stereo state, which sets
// the element mode to 4; ps_data that reads beyond its extension, a second ps_data, or
// ps_data under a channel pair header fails the element.
TEST(SbrElementTest, PsDataGoesToTheParametricStereoState) {
    // ps_data: no header, fixed borders with one envelope (index 1), nothing enabled:
    // 0, 0, 01 = 4 bits.
    auto element = [](int size_bytes, int ps_count) {
        Stream s;
        s.Put(0, 1).Put(0, 2).Put(0, 2).Put(0, 1).Put(1, 1).Put(1, 1).Put(0, 2);
        s.Put(0, 1).Put(0, 1).Put(0, 1);
        s.Put(0, 1);
        s.Put(1, 1).Put(static_cast<unsigned>(size_bytes), 4);
        const int start = s.pos;
        for (int i = 0; i < ps_count; ++i) s.Put(2, 2).Put(0x1, 4);
        s.pos = start + 8 * size_bytes;
        return s;
    };
    const struct {
        int size_bytes, ps_count, mode;
        int ok;
    } cases[] = {
        {1, 1, 1, 1},  // 2 + 4 bits in a byte: read, mode 4
        {1, 1, 4, 1},  // already in parametric stereo
        {2, 2, 1, 0},  // a second ps_data
        {1, 1, 2, 0},  // under a channel pair header
    };
    for (const auto& c : cases) {
        Fixture f;
        f.h.element_mode = c.mode;
        AacPsState ps;
        AacPsInit(&ps);
        Stream s = element(c.size_bytes, c.ps_count);
        AacBitReader r = s.Reader();
        SbrFrameData fd = {};
        EXPECT_EQ(SbrReadSingleChannelElement(&f.h, &f.fb, &f.trees, &fd, &r, &ps), c.ok) << c.size_bytes << c.mode;
        if (c.ok) {
            EXPECT_EQ(f.h.element_mode, 4);
            EXPECT_EQ(ps.data_valid, 1);
            EXPECT_EQ(r.bits_left, 0);
        }
    }
    // ps_data that needs more than its extension holds: a header with 20-band IID and one
    // envelope of 20 codewords in an extension of 1 byte.
    Fixture f;
    AacPsState ps;
    AacPsInit(&ps);
    Stream s = element(1, 0);
    s.pos -= 8;
    s.Put(2, 2).Put(1, 1).Put(1, 1).Put(1, 3).Put(0, 1).Put(0, 1).Put(0, 1).Put(1, 2).Put(0, 1);
    s.Put(0x3FFFF, 18);
    AacBitReader r = s.Reader();
    SbrFrameData fd = {};
    EXPECT_EQ(SbrReadSingleChannelElement(&f.h, &f.fb, &f.trees, &fd, &r, &ps), 0);
    EXPECT_EQ(f.h.error, 1);
}

}  // namespace
