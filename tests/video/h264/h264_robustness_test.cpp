// Damaged input: lost pictures, truncation and bit errors must never crash, hang, read
// or write out of bounds, or leave the caller's buffer changed.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "tests/support/test_data.h"
#include "tests/video/h264/h264_test_util.h"

namespace {

using h264test::DecodeAccessUnits;
using h264test::DecodeFile;
using h264test::DecodeOptions;
using h264test::DecodeSummary;
using h264test::ReadFile;
using h264test::SplitAccessUnits;

// Small deterministic generator (xorshift32).
struct Rng {
    uint32_t state;
    uint32_t Next() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    }
};

class H264LossStreams : public ::testing::TestWithParam<const char*> {};

TEST_P(H264LossStreams, DecodeAndRecover) {
    DecodeSummary s = DecodeFile(rrtest::DataPath(std::string("h264/loss/") + GetParam()));
    ASSERT_TRUE(s.initOk);
    EXPECT_TRUE(s.buffersIntact);
    ASSERT_FALSE(s.results.empty());
    // Decoding recovers: the last picture of every stream is shown.
    EXPECT_EQ(s.results.back(), 0);
    EXPECT_GT(s.shown, 0);
}

INSTANTIATE_TEST_SUITE_P(Streams, H264LossStreams,
                         ::testing::Values("BA_MW_D_IDR_LOST.264", "BA_MW_D_P_LOST.264", "SarVui.264",
                                           "Static.264"));

TEST(H264LossStreams, DamagedSlicesAreReported) {
    // Every picture of this stream lost slices or carries a slice with an impossible
    // first_mb_in_slice: each is concealed, stored, and reported as unclean (never shown).
    DecodeSummary s = DecodeFile(rrtest::DataPath("h264/loss/Error_I_P.264"));
    ASSERT_TRUE(s.initOk);
    EXPECT_TRUE(s.buffersIntact);
    ASSERT_EQ(s.results.size(), 6u);
    for (int r : s.results) {
        EXPECT_NE(r & kAvcBitUnclean, 0);
    }
    EXPECT_EQ(s.shown, 0);
}

TEST(H264LossStreams, LostPictureHidesUntilRefresh) {
    // A P picture lost from the middle: the pictures that predict from it are not shown
    // until intra coding has refreshed every macroblock (here the next IDR).
    DecodeSummary s = DecodeFile(rrtest::DataPath("h264/loss/BA_MW_D_P_LOST.264"));
    ASSERT_TRUE(s.initOk);
    int hidden = 0;
    for (int r : s.results) {
        hidden += r != 0;
    }
    EXPECT_GT(hidden, 0);
}

TEST(H264Damage, TruncatedAccessUnits) {
    auto units = SplitAccessUnits(ReadFile(rrtest::DataPath("h264/conformance/SVA_Base_B.264")));
    ASSERT_GT(units.size(), 4u);
    Rng rng{12345};
    for (int round = 0; round < 12; ++round) {
        auto damaged = units;
        for (auto& u : damaged) {
            if (u.size() > 8 && (rng.Next() & 1)) {
                u.resize(4 + rng.Next() % (u.size() - 4));
            }
        }
        DecodeSummary s = DecodeAccessUnits(damaged, DecodeOptions());
        ASSERT_TRUE(s.initOk);
        EXPECT_TRUE(s.buffersIntact);
        EXPECT_EQ(s.results.size(), damaged.size());
    }
}

TEST(H264Damage, BitFlipsAndByteNoise) {
    const char* streams[] = {"h264/conformance/SVA_Base_B.264", "h264/conformance/BA1_Sony_D.jsv",
                             "h264/conformance/MR1_BT_A.h264"};
    Rng rng{987654321};
    for (const char* name : streams) {
        auto units = SplitAccessUnits(ReadFile(rrtest::DataPath(name)));
        ASSERT_FALSE(units.empty());
        for (int round = 0; round < 10; ++round) {
            auto damaged = units;
            for (size_t i = 1; i < damaged.size(); ++i) {   // keep the parameter sets of unit 0
                auto& u = damaged[i];
                int flips = 1 + static_cast<int>(rng.Next() % 6);
                for (int f = 0; f < flips && u.size() > 6; ++f) {
                    size_t pos = 5 + rng.Next() % (u.size() - 5);
                    if (rng.Next() & 3) {
                        u[pos] ^= static_cast<uint8_t>(1u << (rng.Next() & 7));
                    } else {
                        u[pos] = static_cast<uint8_t>(rng.Next() % 4);   // zero-heavy noise
                    }
                }
            }
            DecodeSummary s = DecodeAccessUnits(damaged, DecodeOptions());
            ASSERT_TRUE(s.initOk);
            EXPECT_TRUE(s.buffersIntact) << name;
        }
    }
}

TEST(H264Damage, GarbageAndEmptyInput) {
    Rng rng{42};
    std::vector<std::vector<uint8_t>> units;
    // A valid start so that the decoder is configured.
    auto real = SplitAccessUnits(ReadFile(rrtest::DataPath("h264/conformance/SVA_Base_B.264")));
    units.push_back(real[0]);
    for (int i = 0; i < 40; ++i) {
        std::vector<uint8_t> u(rng.Next() % 400);
        for (auto& b : u) {
            b = static_cast<uint8_t>(rng.Next() % 5 == 0 ? 0 : rng.Next());
        }
        if (u.size() > 4 && (i & 1)) {
            u[0] = 0;
            u[1] = 0;
            u[2] = 1;
            u[3] = static_cast<uint8_t>(i & 1 ? 0x41 : 0x65);   // P or IDR slice header byte
        }
        units.push_back(u);
    }
    DecodeSummary s = DecodeAccessUnits(units, DecodeOptions());
    ASSERT_TRUE(s.initOk);
    EXPECT_TRUE(s.buffersIntact);
    // Inputs of 4 bytes or fewer decode nothing.
    for (size_t i = 1; i < units.size(); ++i) {
        if (units[i].size() <= 4) {
            EXPECT_EQ(s.results[i], kAvcResultShortInput);
        }
    }
}

}  // namespace
