// SBR band tables, patches and limiter bands: the rate limits on the SBR range, the
// noise band limit, and for every header field combination either a refusal or tables,
// patches and limiter borders that are consistent and stay inside their records.
#include <gtest/gtest.h>

#include "engine/audio/sbr/sbr_decoder.h"
#include "engine/audio/sbr/sbr_freq_bands.h"

namespace {

SbrHeaderData Header(int32_t rate, int start, int stop, int scale = 2, int alter = 1, int xover = 0, int noise = 2) {
    SbrHeaderData h = {};
    h.output_rate = rate;
    h.start_freq = static_cast<uint8_t>(start);
    h.stop_freq = static_cast<uint8_t>(stop);
    h.freq_scale = static_cast<uint8_t>(scale);
    h.alter_scale = static_cast<uint8_t>(alter);
    h.xover_band = static_cast<uint8_t>(xover);
    h.noise_bands = static_cast<uint8_t>(noise);
    return h;
}

TEST(SbrFreqBandsTest, RangeLimitsByRate) {
    SbrFreqBandData fb = {};
    // 48 kHz, bs_start_freq 5: k0 = 13; bs_stop_freq 14: k2 = 2 k0.
    SbrHeaderData h = Header(48000, 5, 14);
    ASSERT_EQ(SbrResetFreqBandTables(&h, &fb), 0);
    EXPECT_EQ(fb.master[0], 13);
    EXPECT_EQ(fb.kx, 13);
    EXPECT_EQ(fb.high_subband, 26);
    // k2 - k0 at most 32 from 48 kHz on: k0 = 27 with 3 k0 (capped at 64) is refused.
    h = Header(48000, 14, 15);
    EXPECT_EQ(SbrResetFreqBandTables(&h, &fb), -1);
    // k2 - k0 = 36 (k0 = 18, stop 15: 3 k0): too wide at 44.1 kHz, fine at 32 kHz.
    h = Header(44100, 9, 15);
    EXPECT_EQ(SbrStartBand(44100, 9), 18);
    EXPECT_EQ(SbrResetFreqBandTables(&h, &fb), -1);
    h = Header(32000, 6, 15);
    EXPECT_EQ(SbrStartBand(32000, 6), 18);
    EXPECT_EQ(SbrResetFreqBandTables(&h, &fb), 0);
    EXPECT_EQ(fb.high_subband, 54);
    // A rate without a row, and a crossover band beyond the master table.
    h = Header(11025, 5, 9);
    EXPECT_EQ(SbrResetFreqBandTables(&h, &fb), -1);
    h = Header(32000, 5, 9, 2, 1, 7);
    EXPECT_EQ(SbrResetFreqBandTables(&h, &fb), fb.n_master < 7 ? -1 : 0);
}

TEST(SbrFreqBandsTest, NoiseBandsOverTwoOctaves) {
    SbrFreqBandData fb = {};
    SbrHeaderData h = Header(32000, 4, 13, 2, 1, 0, 3);  // kx 16 to 64
    EXPECT_EQ(SbrResetFreqBandTables(&h, &fb), -1);     // 6 noise bands
    h.noise_bands = 2;
    ASSERT_EQ(SbrResetFreqBandTables(&h, &fb), 0);
    EXPECT_EQ(fb.kx, 16);
    EXPECT_EQ(fb.high_subband, 64);
    EXPECT_EQ(fb.n_noise, 4);
    EXPECT_EQ(fb.noise[0], fb.kx);
    EXPECT_EQ(fb.noise[fb.n_noise], fb.high_subband);
}

TEST(SbrFreqBandsTest, LimiterBandsZeroGiveOneBand) {
    SbrFreqBandData fb = {};
    SbrHeaderData h = Header(44100, 5, 9);
    ASSERT_EQ(SbrResetFreqBandTables(&h, &fb), 0);
    SbrPatchInfo pi = {};
    ASSERT_EQ(SbrInitPatches(&pi, &fb, 44100), 0);
    ASSERT_EQ(SbrResetLimiterBands(&fb, &pi, 0), 0);
    EXPECT_EQ(fb.n_limiter, 1);
    EXPECT_EQ(fb.limiter[0], 0);
    EXPECT_EQ(fb.limiter[1], fb.high_subband - fb.kx);
}

// Every combination of the header's band fields at every rate: refused, or tables whose
// borders rise, patches that tile kx .. k2 from sources inside the low band, and limiter
// borders from 0 to the top of the range.
TEST(SbrFreqBandsTest, EveryHeaderGivesConsistentTablesOrARefusal) {
    const int32_t rates[] = {16000, 22050, 24000, 32000, 44100, 48000, 64000, 88200, 96000};
    int accepted = 0;
    for (int32_t rate : rates)
        for (int start = 0; start < 16; ++start)
            for (int stop = 0; stop < 16; ++stop)
                for (int scale = 0; scale < 4; ++scale)
                    for (int alter = 0; alter < 2; ++alter)
                        for (int xover = 0; xover < 8; ++xover) {
                            SbrFreqBandData fb = {};
                            SbrHeaderData h = Header(rate, start, stop, scale, alter, xover, (start + stop) % 4);
                            if (SbrResetFreqBandTables(&h, &fb) != 0) continue;
                            ASSERT_GE(fb.n_low, 1);
                            ASSERT_LE(fb.n_low, 24);
                            ASSERT_LT(fb.kx, fb.high_subband);
                            ASSERT_LE(fb.high_subband, 64);
                            for (int k = 1; k <= fb.n_high; ++k) ASSERT_GT(fb.high[k], fb.high[k - 1]);
                            for (int k = 1; k <= fb.n_noise; ++k) ASSERT_GT(fb.noise[k], fb.noise[k - 1]);
                            ASSERT_EQ(fb.noise[fb.n_noise], fb.high_subband);
                            SbrPatchInfo pi = {};
                            if (SbrInitPatches(&pi, &fb, rate) != 0) continue;
                            ASSERT_GE(pi.num_patches, 1);
                            ASSERT_LE(pi.num_patches, kSbrMaxPatches);
                            int at = fb.kx;
                            for (int p = 0; p < pi.num_patches; ++p) {
                                const SbrPatch& q = pi.patch[p];
                                ASSERT_EQ(q.target_start, at);
                                ASSERT_EQ(q.shift % 2, 0);
                                ASSERT_EQ(q.source_start + q.shift, q.target_start);
                                ASSERT_LE(q.source_end, fb.kx);
                                at += q.width;
                            }
                            ASSERT_LE(at, 64);
                            for (int lb = 0; lb < 4; ++lb) {
                                if (SbrResetLimiterBands(&fb, &pi, lb) != 0) continue;
                                ASSERT_GE(fb.n_limiter, 1);
                                ASSERT_LE(fb.n_limiter, kSbrMaxLimiterBands);
                                ASSERT_EQ(fb.limiter[0], 0);
                                for (int k = 1; k <= fb.n_limiter; ++k) ASSERT_GT(fb.limiter[k], fb.limiter[k - 1]);
                                ++accepted;
                            }
                        }
    EXPECT_GT(accepted, 10000);
}

}  // namespace

namespace {

// A header whose noise bands outnumber its low bands would give a noise band of no width:
// it is refused, while the same header with one noise band is taken.
TEST(SbrFreqBandsTest, ZeroWidthNoiseBandsAreRefused) {
    const int32_t rates[] = {16000, 22050, 24000, 32000, 44100, 48000, 64000, 88200, 96000};
    int refused = 0;
    for (int32_t rate : rates)
        for (int start = 0; start < 16; ++start)
            for (int stop = 0; stop < 16; ++stop)
                for (int scale = 0; scale < 4; ++scale)
                    for (int xover = 0; xover < 8; ++xover) {
                        SbrFreqBandData fb = {};
                        SbrHeaderData one = Header(rate, start, stop, scale, 1, xover, 0);
                        if (SbrResetFreqBandTables(&one, &fb) != 0) continue;
                        const int octaves_q10 = (SbrLog2Q12(fb.high[fb.n_high]) - SbrLog2Q12(fb.high[0])) >> 2;
                        for (int noise = 1; noise < 4; ++noise) {
                            const int nq = (octaves_q10 * noise + 512) >> 10;
                            if (nq <= fb.n_low || nq > 5) continue;
                            SbrHeaderData h = Header(rate, start, stop, scale, 1, xover, noise);
                            SbrFreqBandData wide = {};
                            EXPECT_EQ(SbrResetFreqBandTables(&h, &wide), -1) << rate << " " << start << " " << stop;
                            ++refused;
                        }
                    }
    EXPECT_GT(refused, 0);
}

}  // namespace
