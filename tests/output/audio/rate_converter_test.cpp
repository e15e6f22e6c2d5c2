// Rate and channel conversion of planar blocks.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/output/audio/rate_converter.h"

namespace {

struct ConvertCase {
    uint32_t in_rate, in_channels, out_rate, out_channels;
};

// Feeds blocks of a tone (right channel the negated left, when there is one) and
// returns what comes out, per channel.
std::vector<std::vector<int16_t>> ConvertTone(const ConvertCase& c, uint32_t blocks, uint32_t block = 2048) {
    RateConverter* rc = RateConverterCreate(c.in_rate, c.in_channels, 1024, block);
    EXPECT_NE(rc, nullptr);
    EXPECT_EQ(RateConverterSetOutput(rc, c.out_rate, c.out_channels, 1), 1);
    std::vector<std::vector<int16_t>> out(c.out_channels);
    std::vector<int16_t> left(block), right(block);
    uint64_t n = 0;
    for (uint32_t b = 0; b < blocks; b++) {
        for (uint32_t i = 0; i < block; i++, n++) {
            left[i] = static_cast<int16_t>(std::lround(8000 * std::sin(2 * M_PI * 440.0 * n / c.in_rate)));
            right[i] = static_cast<int16_t>(-left[i] / 2);
        }
        PcmBlock pb{nullptr, {left.data(), c.in_channels == 2 ? right.data() : nullptr}, block, block, b * 10};
        EXPECT_EQ(RateConverterConvert(rc, &pb, nullptr), 1);
        EXPECT_EQ(pb.time, b * 10);
        for (uint32_t ch = 0; ch < c.out_channels; ch++) {
            if (!pb.plane[ch]) { ADD_FAILURE() << ch; continue; }
            out[ch].insert(out[ch].end(), pb.plane[ch], pb.plane[ch] + pb.filled);
        }
    }
    RateConverterDestroy(rc);
    return out;
}

TEST(RateConverter, ChannelsAndRatesBothWays) {
    const ConvertCase cases[] = {
        {44100, 2, 44100, 1}, {44100, 1, 44100, 2},  // channels only
        {22050, 1, 48000, 2}, {48000, 2, 22050, 1},  // both
        {16000, 2, 44100, 2}, {44100, 1, 8000, 1},   // rate only
    };
    const uint32_t blocks = 20;
    for (const auto& c : cases) {
        const auto out = ConvertTone(c, blocks);
        const double expect = 2048.0 * blocks * c.out_rate / c.in_rate;
        // Everything comes out but what the filter still holds (under 40 samples).
        EXPECT_LE(out[0].size(), expect + 1) << c.in_rate << "->" << c.out_rate;
        EXPECT_GE(out[0].size(), expect - 40) << c.in_rate << "->" << c.out_rate;
        // The tone's level: stereo-to-mono averages left and -left/2.
        const double level = c.in_channels == 2 && c.out_channels == 1 ? 2000 : 8000;
        double peak = 0;
        for (size_t i = out[0].size() / 4; i < out[0].size(); i++)
            peak = std::max(peak, std::fabs(static_cast<double>(out[0][i])));
        EXPECT_NEAR(peak, level, level * 0.02) << c.in_rate << "->" << c.out_rate;
        if (c.out_channels == 2) {
            for (size_t i = 0; i < out[0].size(); i++) {
                const int16_t want = c.in_channels == 2 ? static_cast<int16_t>(-out[0][i] / 2) : out[0][i];
                ASSERT_NEAR(out[1][i], want, c.in_rate == c.out_rate ? 0 : 2) << i;
            }
        }
    }
}

TEST(RateConverter, StereoToMonoAverages) {
    RateConverter* rc = RateConverterCreate(8000, 2, 1024, 1024);
    ASSERT_EQ(RateConverterSetOutput(rc, 8000, 1, 1), 1);
    int16_t l[] = {1000, 5};
    int16_t r[] = {-3, -6};
    PcmBlock b{nullptr, {l, r}, 2, 2, 0};
    RateConverterConvert(rc, &b, nullptr);
    ASSERT_EQ(b.filled, 2u);
    EXPECT_EQ(b.plane[0][0], 498);
    EXPECT_EQ(b.plane[0][1], -1);
    EXPECT_EQ(b.plane[1], nullptr);
    RateConverterDestroy(rc);
}

TEST(RateConverter, RatesOfSpeedAndFormat) {
    EXPECT_EQ(RateConverterCreate(44100, 3, 1024, 3072), nullptr);
    RateConverter* rc = RateConverterCreate(44100, 2, 1024, 3072);
    ASSERT_NE(rc, nullptr);
    ASSERT_EQ(RateConverterSetOutput(rc, 22050, 0, 1), 1);
    EXPECT_EQ(rc->effective_rate, 22050u);
    EXPECT_EQ(rc->output_channels, 2u);
    EXPECT_EQ(rc->output_capacity, (1024u + 3072u) / 2 + 1);
    RateConverterDestroy(rc);

    rc = RateConverterCreate(48000, 1, 1024, 3072);
    ASSERT_EQ(RateConverterSetSpeed(rc, 200), 1);
    EXPECT_EQ(rc->effective_rate, 24000u);
    EXPECT_EQ(rc->output_channels, 1u);
    // Same rate again: the input passes untouched.
    ASSERT_EQ(RateConverterSetSpeed(rc, 100), 1);
    int16_t s[] = {1, 2, 3};
    PcmBlock b{nullptr, {s, nullptr}, 3, 3, 7};
    RateConverterConvert(rc, &b, nullptr);
    EXPECT_EQ(b.plane[0], s);
    EXPECT_EQ(b.filled, 3u);
    RateConverterDestroy(rc);
}

}  // namespace
