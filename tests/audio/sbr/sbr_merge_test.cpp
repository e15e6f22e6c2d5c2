// Stereo-to-mono merge of SBR frame data: merged borders and the averaged levels.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/audio/sbr/sbr_envelope.h"
#include "engine/audio/sbr/sbr_merge.h"

namespace {

// Band tables of 4 high and 2 low bands, 2 noise bands.
SbrFreqBandData Bands() {
    SbrFreqBandData fb = {};
    fb.n_high = 4;
    fb.n_low = 2;
    fb.n_noise = 2;
    const uint8_t high[] = {20, 24, 28, 32, 36};
    const uint8_t low[] = {20, 28, 36};
    const uint8_t noise[] = {20, 28, 36};
    for (int i = 0; i < 5; ++i) fb.high[i] = high[i];
    for (int i = 0; i < 3; ++i) fb.low[i] = low[i];
    for (int i = 0; i < 3; ++i) fb.noise[i] = noise[i];
    fb.kx = 20;
    fb.high_subband = 36;
    return fb;
}

// A frame with the given borders, every envelope at high resolution and level `value`.
SbrFrameData Frame(std::vector<int> borders, int value, int transient = -1) {
    SbrFrameData fd = {};
    fd.info.num_env = static_cast<uint8_t>(borders.size() - 1);
    for (size_t i = 0; i < borders.size(); ++i) fd.info.borders[i] = static_cast<uint8_t>(borders[i]);
    for (int e = 0; e < fd.info.num_env; ++e) fd.info.freq_res[e] = 1;
    fd.info.transient = static_cast<int8_t>(transient);
    fd.info.num_noise = 1;
    fd.info.noise_borders[0] = fd.info.borders[0];
    fd.info.noise_borders[1] = fd.info.borders[fd.info.num_env];
    fd.num_values = 4 * fd.info.num_env;
    for (int i = 0; i < fd.num_values; ++i) fd.env[i] = SbrPackEnvelopeValue(value, 1);
    fd.noise[0] = fd.noise[1] = static_cast<int16_t>(0x4000 | 40);
    return fd;
}

std::vector<int> Borders(const SbrFrameData& fd) {
    return std::vector<int>(fd.info.borders, fd.info.borders + fd.info.num_env + 1);
}

TEST(SbrMergeTest, BordersOfBothChannels) {
    const SbrFreqBandData fb = Bands();
    struct Case {
        std::vector<int> a, b, merged;
    };
    const Case cases[] = {
        {{0, 16}, {0, 16}, {0, 16}},
        {{0, 16}, {0, 4, 8, 12, 16}, {0, 4, 8, 12, 16}},
        {{0, 8, 16}, {0, 9, 16}, {0, 8, 16}},                    // one slot apart: joined
        // Joined to 0, 2, 5, 8, 12, 14, 16, then the top envelope shorter than 4 slots
        // loses its lower border: five envelopes.
        {{0, 3, 6, 9, 12, 16}, {0, 2, 5, 8, 14, 16}, {0, 2, 5, 8, 12, 16}},
        {{2, 10, 18}, {0, 16}, {2, 10, 16, 18}},  // from the later start to the later end
    };
    for (const Case& c : cases) {
        SbrFrameData a = Frame(c.a, 10);
        SbrFrameData b = Frame(c.b, 10);
        SbrMergeStereoToMono(&a, &b, &fb);
        EXPECT_EQ(Borders(a), c.merged);
        ASSERT_LE(a.info.num_env, 5);
        for (int e = 1; e <= a.info.num_env; ++e) EXPECT_GE(a.info.borders[e] - a.info.borders[e - 1], 2);
        EXPECT_EQ(a.num_values, 4 * a.info.num_env);
        EXPECT_EQ(a.info.noise_borders[0], a.info.borders[0]);
        EXPECT_EQ(a.info.noise_borders[a.info.num_noise], a.info.borders[a.info.num_env]);
    }
}

// Equal levels stay; levels 3 dB apart (values 10 and 11 at 3.0 dB) average between them.
TEST(SbrMergeTest, LevelsAreAveraged) {
    const SbrFreqBandData fb = Bands();
    SbrFrameData a = Frame({0, 16}, 10);
    SbrFrameData b = Frame({0, 16}, 10, 1);
    SbrMergeStereoToMono(&a, &b, &fb);
    EXPECT_EQ(a.env[0], SbrPackEnvelopeValue(10, 1));
    EXPECT_EQ(a.info.transient, 1);
    SbrFrameData c = Frame({0, 16}, 10);
    SbrFrameData d = Frame({0, 16}, 11);
    SbrMergeStereoToMono(&c, &d, &fb);
    const auto level = [](int16_t w) { return (w & ~63) / 32768.0 * std::ldexp(1.0, (w & 63) - 16); };
    const double merged = level(c.env[0]);
    EXPECT_NEAR(merged, (level(SbrPackEnvelopeValue(10, 1)) + level(SbrPackEnvelopeValue(11, 1))) / 2, merged * 0.02);
}

}  // namespace
