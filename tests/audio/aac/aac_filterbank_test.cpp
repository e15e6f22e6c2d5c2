// IMDCT kernel against a double-precision DCT-IV, and the filterbank's limits.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "engine/audio/aac/aac_internal.h"

namespace {

TEST(AacImdctTest, MatchesDoublePrecisionDctIv) {
    std::mt19937 rng(5);
    for (int n : {1024, 128}) {
        std::vector<int32_t> x(static_cast<size_t>(n));
        std::vector<double> spectrum(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i) {
            double v = static_cast<double>(static_cast<int32_t>(rng()) >> 1);
            if (i > n / 3) v *= 0.001;  // a band-limited spectrum, as in real frames
            spectrum[static_cast<size_t>(i)] = std::floor(v);
            x[static_cast<size_t>(i)] = static_cast<int32_t>(spectrum[static_cast<size_t>(i)]);
        }
        AacImdct(x.data(), n);
        int growth = n == 1024 ? 10 : 7;  // the fixed output scaling 2^-growth
        double signal = 0, noise = 0;
        for (int m = 0; m < n; ++m) {
            double u = 0;
            for (int k = 0; k < n; ++k)
                u += spectrum[static_cast<size_t>(k)] * std::cos(M_PI / n * (m + 0.5) * (k + 0.5));
            u = std::ldexp(u, -growth);
            signal += u * u;
            noise += (u - x[static_cast<size_t>(m)]) * (u - x[static_cast<size_t>(m)]);
        }
        EXPECT_GT(10.0 * std::log10(signal / noise), 90.0) << n;
    }
}

struct Channel {
    AacFilterbank fb{};
    AacIcs ics{};
    std::vector<int32_t> spectrum = std::vector<int32_t>(1024);
    std::vector<int32_t> scratch = std::vector<int32_t>(2048);
    std::vector<int16_t> pcm = std::vector<int16_t>(1024);

    Channel() {
        AacFilterbankReset(&fb);
        ics.spectrum = spectrum.data();
        ics.info.sampling_index = 4;
    }
    void Run(int sequence, int exponent) {
        ics.info.window_sequence = static_cast<uint8_t>(sequence);
        for (int16_t& e : ics.window_exp) e = static_cast<int16_t>(exponent);
        AacFrameToPcm(&fb, &ics, scratch.data(), pcm.data());
    }
};

TEST(AacFilterbankTest, SilenceStaysSilent) {
    Channel c;
    for (int seq : {kAacOnlyLong, kAacLongStart, kAacEightShort, kAacLongStop, kAacOnlyLong}) {
        std::fill(c.spectrum.begin(), c.spectrum.end(), 0);
        c.Run(seq, 10);
        for (int16_t s : c.pcm) ASSERT_EQ(s, 0);
    }
    for (int32_t o : c.fb.overlap) ASSERT_EQ(o, 0);
}

TEST(AacFilterbankTest, FullScaleSaturatesInsteadOfWrapping) {
    Channel c;
    for (int frame = 0; frame < 3; ++frame) {
        for (int i = 0; i < 1024; ++i) c.spectrum[static_cast<size_t>(i)] = (i % 3 == 0) ? INT32_MAX : INT32_MIN;
        c.Run(kAacOnlyLong, 60);
    }
    int at_limit = 0;
    for (int16_t s : c.pcm)
        if (s == 32767 || s == -32768) ++at_limit;
    EXPECT_GT(at_limit, 100);
}

// Every transition, allowed or not, decodes without touching anything outside the frame.
TEST(AacFilterbankTest, AnyWindowSequenceOrder) {
    Channel c;
    std::mt19937 rng(3);
    for (int frame = 0; frame < 200; ++frame) {
        for (int32_t& v : c.spectrum) v = static_cast<int32_t>(rng()) >> 8;
        c.ics.info.window_shape = static_cast<uint8_t>(rng() & 1);
        c.Run(static_cast<int>(rng() % 4), static_cast<int>(rng() % 40));
    }
    SUCCEED();
}

}  // namespace
