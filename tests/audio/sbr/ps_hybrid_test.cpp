// Hybrid filterbank: analysis followed by synthesis gives the QMF bands back six slots
// later (across frame ends), the 2-band filter passes DC to its low output, the 8-band
// filter puts a tone into its own sub-band, and the synthesis saturates.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "engine/audio/sbr/ps_hybrid.h"
#include "engine/audio/sbr/ps_tables.h"

namespace {

TEST(PsHybridTest, SynthesisOfTheAnalysisIsTheInputSixSlotsLater) {
    AacPsHybrid h;
    AacPsInitHybrid(&h);
    uint32_t seed = 7;
    auto next = [&seed]() {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<int32_t>(seed) >> 3;
    };
    const int kSlots = 3 * kAacPsSlots;
    std::vector<int32_t> re(3 * kSlots), im(3 * kSlots);
    for (size_t i = 0; i < re.size(); ++i) {
        re[i] = next();
        im[i] = next();
    }
    for (int n = 0; n < kSlots; ++n) {
        if (n > 0 && n % kAacPsSlots == 0) AacPsHybridFrameEnd(&h);
        int32_t sub_re[10], sub_im[10], out_re[3], out_im[3];
        AacPsHybridAnalysis(&h, AacPsGetReferenceKernels(), &re[3 * n], &im[3 * n], sub_re, sub_im);
        AacPsHybridSynthesis(sub_re, sub_im, out_re, out_im);
        if (n < 6) continue;
        for (int b = 0; b < 3; ++b) {
            EXPECT_NEAR(out_re[b], re[3 * (n - 6) + b], 4) << "slot " << n << " band " << b;
            EXPECT_NEAR(out_im[b], im[3 * (n - 6) + b], 4) << "slot " << n << " band " << b;
        }
    }
}

// The 2-band filter adds the odd taps in pairs, which needs a symmetric prototype.
TEST(PsHybridTest, TwoBandFilterPassesDcToItsLowOutput) {
    const AacPsTables& t = AacPsGetTables();
    for (int p = 0; p < 13; ++p) ASSERT_EQ(t.hyb2[p], t.hyb2[12 - p]) << "tap " << p;
    AacPsHybrid h;
    AacPsInitHybrid(&h);
    const int32_t a = 1 << 24;
    int32_t zero[3] = {0, 0, 0};
    int32_t in[3] = {0, a, 0};
    int32_t sub_re[10], sub_im[10];
    for (int n = 0; n < 13; ++n) AacPsHybridAnalysis(&h, AacPsGetReferenceKernels(), in, zero, sub_re, sub_im);
    EXPECT_NEAR(sub_re[6], a * 1.00406, a * 1e-4);
    EXPECT_NEAR(sub_re[7], a * -0.00406, a * 1e-4);
    EXPECT_EQ(sub_im[6], 0);
    int32_t out_re[3], out_im[3];
    AacPsHybridSynthesis(sub_re, sub_im, out_re, out_im);
    EXPECT_NEAR(out_re[1], a, 1);
}

// A complex tone at the centre of 8-band output q lands in the sub-band that carries q.
TEST(PsHybridTest, EightBandFilterSeparatesTones) {
    const int kSubOf[8] = {0, 1, 2, 3, 3, 2, 4, 5};
    const double pi = std::acos(-1.0);
    for (int q = 0; q < 8; ++q) {
        AacPsHybrid h;
        AacPsInitHybrid(&h);
        double energy[6] = {};
        for (int n = 0; n < 30; ++n) {
            if (n == kAacPsSlots) AacPsHybridFrameEnd(&h);
            double ph = 2 * pi * (q + 0.5) / 8 * n;
            int32_t re[3] = {static_cast<int32_t>(1e8 * std::cos(ph)), 0, 0};
            int32_t im[3] = {static_cast<int32_t>(1e8 * std::sin(ph)), 0, 0};
            int32_t sr[10], si[10];
            AacPsHybridAnalysis(&h, AacPsGetReferenceKernels(), re, im, sr, si);
            if (n < 13) continue;
            for (int s = 0; s < 6; ++s) energy[s] += static_cast<double>(sr[s]) * sr[s] + static_cast<double>(si[s]) * si[s];
        }
        for (int s = 0; s < 6; ++s) {
            if (s == kSubOf[q]) continue;
            EXPECT_GT(energy[kSubOf[q]], 100 * energy[s]) << "tone " << q << " leaks into " << s;
        }
    }
}

TEST(PsHybridTest, SynthesisSaturates) {
    int32_t re[10], im[10], out_re[3], out_im[3];
    for (int s = 0; s < 10; ++s) {
        re[s] = 0x40000000;
        im[s] = -0x40000000;
    }
    AacPsHybridSynthesis(re, im, out_re, out_im);
    for (int b = 0; b < 3; ++b) {
        EXPECT_EQ(out_re[b], INT32_MAX);
        EXPECT_EQ(out_im[b], INT32_MIN);
    }
}

}  // namespace
