// SBR HF generator: chirp factor smoothing, predictor coefficients (singular and silent
// bands), and patched copies of a tone with and without inverse filtering.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "engine/audio/sbr/sbr_decoder.h"
#include "engine/audio/sbr/sbr_hf_gen.h"

namespace {

double Q31(int32_t v) {
    return v / 2147483648.0;
}

TEST(SbrHfGenTest, ChirpFactors) {
    SbrPatchInfo pi = {};
    pi.chirp[1] = 0x4CCCCD00;
    pi.chirp[2] = 0x60000000;
    pi.chirp[3] = 0x73333300;
    pi.chirp[4] = 0x7D70A400;
    struct Case {
        int mode, prev_mode;
        double prev, want;
    } cases[] = {
        {0, 0, 0.9, 0.225},              // falling: 0.75 target + 0.25 previous
        {1, 0, 0.0, 0.6 * 0.90625},      // rising: 0.90625 target + 0.09375 previous
        {1, 2, 0.0, 0.75 * 0.90625},
        {0, 1, 0.0, 0.6 * 0.90625},
        {0, 0, 0.05, 0.0},               // 0.0125 is below 1/64
        {3, 3, 0.98, 0.98},
    };
    for (const Case& c : cases) {
        SbrHfGenState st = {};
        st.prev_chirp[0] = static_cast<int32_t>(std::lround(c.prev * 2147483648.0));
        int32_t out[1];
        SbrChirpFactors(&st, &pi, 1, &c.mode, &c.prev_mode, out);
        EXPECT_NEAR(Q31(out[0]), c.want, 1e-6) << c.mode << " " << c.prev_mode << " " << c.prev;
    }
}

TEST(SbrHfGenTest, PredictorCoefficients) {
    SbrAutoCorr ac = {};
    int16_t a0[2], a1[2];
    SbrPredictorCoefs(&ac, a0, a1);  // silence
    EXPECT_EQ(a0[0] | a0[1] | a1[0] | a1[1], 0);
    // Singular covariance: alpha1 stays 0 and alpha0 = -r01 / r11 (stored as alpha / 4).
    ac.r11 = 1 << 30;
    ac.r22 = 1 << 30;
    ac.r01_re = -(1 << 29);
    ac.det = 0;
    SbrPredictorCoefs(&ac, a0, a1);
    EXPECT_EQ(a1[0], 0);
    EXPECT_EQ(a1[1], 0);
    EXPECT_EQ(a0[0], 4096);  // 0.5 / 4 in Q15
    EXPECT_EQ(a0[1], 0);
    EXPECT_EQ(SbrDivQ15(1 << 20, 1 << 22), 8192);
    EXPECT_EQ(SbrDivQ15(-(1 << 20), 1 << 22), -8192);
}

// A complex tone in one source band: without inverse filtering the patch is the band at
// a quarter of its scale; with strong inverse filtering the predictor removes most of it.
TEST(SbrHfGenTest, PatchesOfATone) {
    SbrHeaderData h = {};
    h.output_rate = 44100;
    h.start_freq = 5;
    h.stop_freq = 9;
    h.freq_scale = 2;
    h.alter_scale = 1;
    h.noise_bands = 2;
    SbrFreqBandData fb = {};
    SbrPatchInfo pi = {};
    ASSERT_EQ(SbrResetFreqBandTables(&h, &fb), 0);
    ASSERT_EQ(SbrInitPatches(&pi, &fb, 44100), 0);
    const SbrPatch& p = pi.patch[0];
    const int k = p.source_start + 1;
    const int t = k + p.shift;
    for (int mode : {0, 3}) {
        std::vector<SbrQmfSlot> matrix(kSbrMatrixSlots);
        auto st = std::make_unique<SbrHfGenState>();
        *st = SbrHfGenState{};
        SbrQmfSlot* slots[kSbrMatrixSlots];
        for (int n = 0; n < kSbrMatrixSlots; ++n) slots[n] = &matrix[static_cast<size_t>(n)];
        for (int n = -2; n < kSbrMatrixSlots; ++n) {
            SbrQmfSlot* s = n < 0 ? &st->saved[n + 2] : slots[n];
            s->re[k] = static_cast<int32_t>(std::lround(16777216 * std::cos(0.7 * n)));
            s->im[k] = static_cast<int32_t>(std::lround(16777216 * std::sin(0.7 * n)));
            s->re[63] = s->im[63] = 12345;  // above the patches: cleared
        }
        const int32_t modes[5] = {mode, mode, mode, mode, mode};
        const int32_t prev[5] = {};
        SbrHfGenerateCplx(st.get(), &pi, slots, nullptr, 2, 0, 0, fb.n_noise, modes, prev);
        double ratio = 0;
        for (int n = 0; n < 32; ++n) {
            EXPECT_EQ(slots[n]->re[63], 0);
            ratio += std::hypot(slots[n]->re[t], slots[n]->im[t]) / std::hypot(slots[n]->re[k], slots[n]->im[k]);
            if (mode == 0) {
                ASSERT_EQ(slots[n]->re[t], slots[n]->re[k] >> 2);
                ASSERT_EQ(slots[n]->im[t], slots[n]->im[k] >> 2);
            }
        }
        ratio /= 32;
        // Mode 3 from a previous factor of 0: bw = 0.98 x 0.90625; the tone is predicted
        // from one slot back, so (1 - bw) / 4 of it remains.
        const double want = mode == 0 ? 0.25 : (1 - 0.98 * 0.90625) / 4;
        EXPECT_NEAR(ratio, want, 0.01) << mode;
        EXPECT_GT(st->prev_chirp[0], mode ? 0 : -1);
    }
}

}  // namespace
