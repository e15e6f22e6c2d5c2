// Decorrelation and mixing: with IID 0 and ICC 0 both channels are the mono signal; with
// ICC 7 right is minus left; an IID gives the level difference of its quantiser value;
// the transient detector; a growing band count clears the memories that join; a
// one-slot envelope reaches its target at once.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/audio/sbr/ps_params.h"
#include "engine/audio/sbr/ps_stereo.h"

namespace {

struct Row {
    int32_t re[64];
    int32_t im[64];
};

// A mono QMF signal of `frames` frames (plus six slots ahead), noise in bands < upper.
std::vector<Row> Noise(int frames, int upper, int shift = 8) {
    std::vector<Row> rows(static_cast<size_t>(frames * kAacPsSlots + 6));
    uint32_t seed = 5;
    for (Row& r : rows) {
        memset(&r, 0, sizeof(r));
        for (int k = 0; k < upper; ++k) {
            seed = seed * 1664525u + 1013904223u;
            r.re[k] = static_cast<int32_t>(seed) >> shift;
            seed = seed * 1664525u + 1013904223u;
            r.im[k] = static_cast<int32_t>(seed) >> shift;
        }
    }
    return rows;
}

// One envelope over the frame with every stereo band at (iid, icc), coarse IID.
void SetParameters(AacPsState* ps, int iid, int icc) {
    ps->enable_iid = ps->enable_icc = 1;
    ps->iid_mode = ps->icc_mode = 1;
    ps->iid_fine = 0;
    ps->frame_class = 0;
    ps->num_env = 1;
    ps->iid_dt[0] = ps->icc_dt[0] = 0;
    memset(ps->iid[0], 0, sizeof(ps->iid[0]));
    memset(ps->icc[0], 0, sizeof(ps->icc[0]));
    ps->iid[0][0] = static_cast<int8_t>(iid);  // frequency deltas: every band the same
    ps->icc[0][0] = static_cast<int8_t>(icc);
    ps->data_valid = 1;
    AacPsDecodeParameters(ps);
}

// Runs the frames; returns left and right rows of every slot.
void RunFrames(AacPsState* ps, std::vector<Row>& mono, int frames, int upper, std::vector<Row>* left,
         std::vector<Row>* right, int iid, int icc) {
    const AacPsKernelTable* k = AacPsGetKernels();
    for (int f = 0; f < frames; ++f) {
        SetParameters(ps, iid, icc);
        for (int t = 0; t < kAacPsSlots; ++t) {
            size_t n = static_cast<size_t>(f * kAacPsSlots + t);
            Row l = mono[n], r;
            AacPsSlot(ps, k, t, upper, l.re, l.im, mono[n + 6].re, mono[n + 6].im, r.re, r.im);
            left->push_back(l);
            right->push_back(r);
        }
        AacPsFinishFrame(ps);
    }
}

double Energy(const std::vector<Row>& rows, int from_slot, int k) {
    double e = 0;
    for (size_t n = static_cast<size_t>(from_slot); n < rows.size(); ++n)
        e += static_cast<double>(rows[n].re[k]) * rows[n].re[k] + static_cast<double>(rows[n].im[k]) * rows[n].im[k];
    return e;
}

TEST(PsStereoTest, NoParametersGiveTheMonoSignalOnBothSides) {
    AacPsState ps;
    AacPsInit(&ps);
    const int upper = 40;
    std::vector<Row> mono = Noise(3, upper);
    std::vector<Row> left, right;
    RunFrames(&ps, mono, 3, upper, &left, &right, 0, 0);
    for (size_t n = 6; n < left.size(); ++n) {
        for (int k = 0; k < 64; ++k) {
            const int32_t want = k < upper ? mono[n].re[k] : 0;
            ASSERT_NEAR(left[n].re[k], want, k < 3 ? 24 : 4) << "slot " << n << " band " << k;
            ASSERT_NEAR(right[n].re[k], left[n].re[k], 8) << "slot " << n << " band " << k;
            ASSERT_NEAR(right[n].im[k], left[n].im[k], 8) << "slot " << n << " band " << k;
        }
    }
}

TEST(PsStereoTest, FullyAntiCorrelatedGivesOppositeChannels) {
    AacPsState ps;
    AacPsInit(&ps);
    const int upper = 64;
    std::vector<Row> mono = Noise(4, upper);
    std::vector<Row> left, right;
    RunFrames(&ps, mono, 4, upper, &left, &right, 0, 7);
    // From the second frame on (the matrix has moved to its target) right = -left.
    for (size_t n = 40; n < left.size(); ++n) {
        for (int k = 0; k < upper; ++k) {
            ASSERT_NEAR(right[n].re[k], -left[n].re[k], k < 3 ? 24 : 8) << "slot " << n << " band " << k;
            ASSERT_NEAR(right[n].im[k], -left[n].im[k], k < 3 ? 24 : 8) << "slot " << n << " band " << k;
        }
    }
    // The decorrelated signal carries the mono signal's energy in every band.
    for (int k : {0, 1, 2, 5, 20, 30, 50}) {
        double ratio = Energy(left, 64, k) / Energy(mono, 64, k);
        EXPECT_GT(ratio, 0.5) << "band " << k;
        EXPECT_LT(ratio, 2.0) << "band " << k;
    }
}

TEST(PsStereoTest, IidSetsTheLevelDifference) {
    const struct {
        int iid;
        double db;
    } cases[] = {{1, 2}, {3, 7}, {-5, -14}, {7, 25}};
    for (const auto& c : cases) {
        AacPsState ps;
        AacPsInit(&ps);
        std::vector<Row> mono = Noise(3, 32);
        std::vector<Row> left, right;
        RunFrames(&ps, mono, 3, 32, &left, &right, c.iid, 0);
        for (int k : {4, 10, 25}) {
            double db = 10 * std::log10(Energy(left, 40, k) / Energy(right, 40, k));
            EXPECT_NEAR(db, c.db, 0.05) << "iid " << c.iid << " band " << k;
        }
    }
}

TEST(PsStereoTest, TransientDetector) {
    AacPsState ps;
    AacPsInit(&ps);
    uint64_t power[kAacPsStereoBands];
    int16_t gain[kAacPsStereoBands];
    for (uint64_t& p : power) p = 1000000;
    for (int n = 0; n < 50; ++n) {
        AacPsTransientGains(&ps, power, gain);
        for (int16_t g : gain) ASSERT_EQ(g, 32767) << "stationary, slot " << n;
    }
    // An onset: full gain; the decay after it is attenuated.
    for (uint64_t& p : power) p = 1000000000000ull;
    AacPsTransientGains(&ps, power, gain);
    EXPECT_EQ(gain[0], 32767);
    int16_t lowest = 32767;
    for (int n = 0; n < 6; ++n) {
        for (uint64_t& p : power) p /= 8;
        AacPsTransientGains(&ps, power, gain);
        lowest = gain[7] < lowest ? gain[7] : lowest;
    }
    EXPECT_LT(lowest, 20000);
}

// The gains against the detector written out with plain 64-bit division, on powers spread
// over the whole 64-bit range; and the case where halving makes the smoothed power equal
// to the limit, which must stay at full gain.
TEST(PsStereoTest, TransientGainsMatchPlainDivision) {
    AacPsState ps;
    AacPsInit(&ps);
    uint64_t peak[kAacPsStereoBands] = {}, diff[kAacPsStereoBands] = {}, smooth[kAacPsStereoBands] = {};
    uint64_t seed = 12345;
    uint64_t power[kAacPsStereoBands];
    int16_t gain[kAacPsStereoBands];
    for (int n = 0; n < 4000; ++n) {
        for (uint64_t& p : power) {
            seed = seed * 6364136223846793005ull + 1442695040888963407ull;
            p = (seed >> 4) >> ((seed >> 58) & 63);
        }
        AacPsTransientGains(&ps, power, gain);
        for (int b = 0; b < kAacPsStereoBands; ++b) {
            uint64_t p = power[b];
            uint64_t pk = (peak[b] >> 16) * 50196 + (((peak[b] & 0xFFFF) * 50196) >> 16);
            peak[b] = pk < p ? p : pk;
            diff[b] = diff[b] - (diff[b] >> 2) + ((peak[b] - p) >> 2);
            smooth[b] = smooth[b] - (smooth[b] >> 2) + (p >> 2);
            uint64_t limit = diff[b] + (diff[b] >> 1), e = smooth[b];
            int16_t want = 32767;
            if (e < limit) {
                while (limit >= (uint64_t{1} << 47)) limit >>= 1, e >>= 1;
                uint64_t q = (e << 15) / limit;
                want = static_cast<int16_t>(q < 32767 ? q : 32767);
            }
            ASSERT_EQ(gain[b], want) << "slot " << n << " band " << b;
        }
    }

    // Smoothed power 2^48 + 1 against a limit of 2^48 + 2: both halve to 2^46.
    AacPsInit(&ps);
    auto before_smoothing = [](uint64_t after) {
        uint64_t v = after / 3 * 4 - 8;
        while (v - (v >> 2) != after) ++v;
        return v;
    };
    const uint64_t diff_after = 187649984473772ull;  // plus its half: 2^48 + 2
    for (int b = 0; b < kAacPsStereoBands; ++b) {
        ps.smooth_power[b] = before_smoothing((uint64_t{1} << 48) + 1);
        ps.smooth_diff[b] = before_smoothing(diff_after);
        power[b] = 0;
    }
    AacPsTransientGains(&ps, power, gain);
    for (int16_t g : gain) EXPECT_EQ(g, 32767);
}

TEST(PsStereoTest, GrowingBandCountClearsTheMemoriesThatJoin) {
    AacPsState ps;
    AacPsInit(&ps);
    AacPsUpdateMixMatrix(&ps, 0, 20);
    for (auto& line : ps.delay_re)
        for (int32_t& v : line) v = 77;
    for (auto& ring : ps.allpass_re)
        for (int32_t& v : ring) v = 77;
    for (int32_t& v : ps.delay1_re) v = 77;
    AacPsUpdateMixMatrix(&ps, 0, 40);
    EXPECT_EQ(ps.num_bands, 40);
    EXPECT_EQ(ps.allpass_re[0][kAacPsHybridBands + 19 - 3], 77);  // band 19 stays
    EXPECT_EQ(ps.allpass_re[5][kAacPsHybridBands + 20 - 3], 0);
    EXPECT_EQ(ps.allpass_re[15][kAacPsHybridBands + 22 - 3], 0);
    for (int s = 0; s < kAacPsLongDelay; ++s) EXPECT_EQ(ps.delay_re[s][34 - 23], 0);
    EXPECT_EQ(ps.delay1_re[39 - 35], 0);
    EXPECT_EQ(ps.delay1_re[40 - 35], 77);
}

// Envelope borders {0, 31, 32}: the second envelope (ICC 7) is one slot long and applies
// its matrix in that slot.
TEST(PsStereoTest, OneSlotEnvelopeReachesItsTarget) {
    AacPsState ps;
    AacPsInit(&ps);
    std::vector<Row> mono = Noise(2, 16);
    const AacPsKernelTable* k = AacPsGetKernels();
    for (int f = 0; f < 2; ++f) {
        SetParameters(&ps, 0, 0);
        if (f == 1) {
            ps.num_env = 2;
            ps.border[1] = 31;
            ps.border[2] = 32;
            memset(ps.icc[1], 7, sizeof(ps.icc[1]));
            memset(ps.iid[1], 0, sizeof(ps.iid[1]));
        }
        for (int t = 0; t < kAacPsSlots; ++t) {
            size_t n = static_cast<size_t>(f * kAacPsSlots + t);
            Row l = mono[n], r;
            AacPsSlot(&ps, k, t, 16, l.re, l.im, mono[n + 6].re, mono[n + 6].im, r.re, r.im);
            if (f == 1 && t == 30) {
                EXPECT_NEAR(r.re[8], l.re[8], 8);
            }
            if (f == 1 && t == 31) {
                EXPECT_NEAR(r.re[8], -l.re[8], 8);
            }
        }
        AacPsFinishFrame(&ps);
    }
}

// The per-slot steps of the mixing matrix are (target - start) / len rounded toward zero
// for every envelope length and for matrices moving between all fine IID and ICC values
// (negative and positive differences, the largest ones included).
TEST(PsStereoTest, MatrixStepsAreTheTruncatedQuotients) {
    AacPsState ps;
    AacPsInit(&ps);
    ps.iid_fine = 1;
    ps.num_env = 2;
    ps.border[0] = 0;
    for (int len = 1; len <= kAacPsSlots; ++len) {
        ps.border[1] = static_cast<uint8_t>(len);
        ps.border[2] = static_cast<uint8_t>(2 * len);
        for (int from = 0; from < 31 * 8; from += 5) {
            for (int to = 0; to < 31 * 8; to += 7) {
                for (int b = 0; b < kAacPsStereoBands; ++b) {
                    ps.iid[0][b] = static_cast<int8_t>((from + b) / 8 % 31 - 15);
                    ps.icc[0][b] = static_cast<int8_t>((from + b) % 8);
                    ps.iid[1][b] = static_cast<int8_t>((to + 3 * b) / 8 % 31 - 15);
                    ps.icc[1][b] = static_cast<int8_t>((to + 3 * b) % 8);
                }
                AacPsUpdateMixMatrix(&ps, 0, 32);
                AacPsUpdateMixMatrix(&ps, 1, 32);
                for (int c = 0; c < 4; ++c) {
                    for (int b = 0; b < kAacPsStereoBands; ++b) {
                        const int64_t diff = int64_t{ps.h_target[c][b]} - ps.h_start[c][b];
                        ASSERT_EQ(ps.h_step[c][b], diff / len) << "len " << len << " c " << c << " b " << b;
                    }
                }
            }
        }
    }
}

}  // namespace
