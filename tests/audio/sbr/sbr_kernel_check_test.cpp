// The SBR kernel table's faster entries against the reference ones: the same integers
// on random and worst-case inputs, nothing written outside the output (guard values).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/audio/sbr/sbr_freq_bands.h"
#include "engine/audio/sbr/sbr_header.h"
#include "engine/audio/sbr/sbr_hf_gen.h"
#include "engine/audio/sbr/sbr_kernels.h"
#include "engine/audio/sbr/sbr_qmf.h"
#include "engine/audio/sbr/sbr_tables.h"

namespace {

constexpr int32_t kGuard = 0x5A5A5A5A;

std::vector<std::vector<int32_t>> Inputs() {
    std::vector<std::vector<int32_t>> sets;
    uint32_t seed = 3;
    auto next = [&seed]() {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<int32_t>(seed);
    };
    for (int shift : {0, 4, 12, 20}) {
        std::vector<int32_t> v(128);
        for (int32_t& x : v) x = next() >> shift;
        sets.push_back(v);
    }
    sets.push_back(std::vector<int32_t>(128, INT32_MAX));
    sets.push_back(std::vector<int32_t>(128, INT32_MIN));
    std::vector<int32_t> alt(128);
    for (size_t i = 0; i < alt.size(); ++i) alt[i] = (i & 1) ? INT32_MIN : INT32_MAX;
    sets.push_back(alt);
    sets.push_back(std::vector<int32_t>(128, 0));
    return sets;
}

// Every level the processor offers, so that CI checks each table it could run.
std::vector<CpuLevel> Levels() {
    std::vector<CpuLevel> levels;
    for (int l = kCpuLevelReference; l <= CpuDetectedLevel(); ++l) levels.push_back(static_cast<CpuLevel>(l));
    return levels;
}

TEST(SbrKernelCheckTest, SynthesisModulationMatchesTheReference) {
    for (CpuLevel level : Levels()) {
        for (int hq = 0; hq < 2; ++hq) {
            SbrKernelTable ref, fast;
            SbrSelectReferenceKernels(&ref, hq);
            SbrSelectKernelsForLevel(&fast, hq, level);
            EXPECT_EQ(fast.high_quality, hq);
            for (const std::vector<int32_t>& in : Inputs()) {
                std::vector<int32_t> a(128 + 8, kGuard), b(128 + 8, kGuard);
                ref.synthesis_mod(in.data(), in.data() + 64, a.data() + 4, 64);
                fast.synthesis_mod(in.data(), in.data() + 64, b.data() + 4, 64);
                ASSERT_EQ(a, b) << "kernel set " << hq << " level " << CpuLevelName(level);
                for (int g = 0; g < 4; ++g) {
                    ASSERT_EQ(b[static_cast<size_t>(g)], kGuard);
                    ASSERT_EQ(b[b.size() - 1 - static_cast<size_t>(g)], kGuard);
                }
            }
        }
    }
}

// Every level's QMF entries against the reference set: analysis, the 64-band synthesis
// over each band limit and the down-sampled synthesis.
TEST(SbrKernelCheckTest, QmfEntriesMatchTheReferenceAtEveryLevel) {
    for (CpuLevel level : Levels()) {
        for (int hq = 0; hq < 2; ++hq) {
            SbrKernelTable ref, fast;
            SbrSelectReferenceKernels(&ref, hq);
            SbrSelectKernelsForLevel(&fast, hq, level);
            for (const std::vector<int32_t>& in : Inputs()) {
                std::vector<int32_t> a(64, kGuard), b(64, kGuard);
                ref.analysis_mod(in.data(), a.data(), a.data() + 32);
                fast.analysis_mod(in.data(), b.data(), b.data() + 32);
                ASSERT_EQ(a, b) << "analysis, set " << hq << " level " << CpuLevelName(level);
                for (int bands : {32, 36, 40, 48, 56, 64}) {  // 36: a limit inside a block of eight
                    std::vector<int32_t> x(128 + 8, kGuard), y(128 + 8, kGuard);
                    ref.synthesis_mod(in.data(), in.data() + 64, x.data() + 4, bands);
                    fast.synthesis_mod(in.data(), in.data() + 64, y.data() + 4, bands);
                    ASSERT_EQ(x, y) << "synthesis, bands " << bands << " set " << hq << " level " << CpuLevelName(level);
                }
                std::vector<int32_t> x(64 + 8, kGuard), y(64 + 8, kGuard);
                ref.synthesis_mod_down(in.data(), in.data() + 64, x.data() + 4, 32);
                fast.synthesis_mod_down(in.data(), in.data() + 64, y.data() + 4, 32);
                ASSERT_EQ(x, y) << "down-sampled synthesis, set " << hq << " level " << CpuLevelName(level);
            }
        }
    }
}

// The four-slot analysis and synthesis of `fast` against the reference one-slot entries
// on four slots of 128 values (64 real parts, 64 imaginary parts; the analysis takes the
// first 64 as its input), every band limit.
void ExpectFourSlotModulationsMatch(const SbrKernelTable& ref, const SbrKernelTable& fast,
                                    const std::vector<int32_t>* const* in, const char* what) {
    std::vector<SbrQmfSlot> slots(4);
    SbrQmfSlot* ptr[4];
    for (size_t j = 0; j < 4; ++j) {
        std::copy(in[j]->begin(), in[j]->begin() + 64, slots[j].re);
        std::copy(in[j]->begin() + 64, in[j]->end(), slots[j].im);
        ptr[j] = &slots[j];
    }
    int32_t u[4][64];
    std::vector<SbrQmfSlot> ours(4), theirs(4);
    SbrQmfSlot* ours_ptr[4];
    for (size_t j = 0; j < 4; ++j) {
        std::copy(slots[j].re, slots[j].re + 64, u[j]);
        ours_ptr[j] = &ours[j];
        for (int b = 0; b < 64; ++b) ours[j].re[b] = ours[j].im[b] = theirs[j].re[b] = theirs[j].im[b] = kGuard;
        ref.analysis_mod(u[j], theirs[j].re, theirs[j].im);
    }
    fast.analysis_mod4(u, ours_ptr);
    for (size_t j = 0; j < 4; ++j) {
        for (int b = 0; b < 64; ++b) {
            ASSERT_EQ(ours[j].re[b], theirs[j].re[b]) << what << ": analysis slot " << j << " band " << b;
            ASSERT_EQ(ours[j].im[b], theirs[j].im[b]) << what << ": analysis slot " << j << " band " << b;
        }
    }
    for (int bands : {32, 36, 40, 48, 56, 64}) {  // 36: a limit inside a block of eight
        std::vector<int32_t> a(4 * 128, kGuard), b(4 * 136, kGuard);
        int32_t* at[4];
        for (size_t j = 0; j < 4; ++j) {
            ref.synthesis_mod(slots[j].re, slots[j].im, a.data() + 128 * j, bands);
            at[j] = b.data() + 136 * j + 4;
        }
        fast.synthesis_mod4(ptr, at, bands);
        for (size_t j = 0; j < 4; ++j) {
            for (size_t n = 0; n < 128; ++n) {
                ASSERT_EQ(a[128 * j + n], b[136 * j + 4 + n])
                    << what << ": slot " << j << " value " << n << " bands " << bands;
            }
            for (size_t g = 0; g < 4; ++g) {
                ASSERT_EQ(b[136 * j + g], kGuard);
                ASSERT_EQ(b[136 * j + 132 + g], kGuard);
            }
        }
    }
}

std::string LevelAndSet(CpuLevel level, int hq) {
    return std::string(CpuLevelName(level)) + (hq ? " complex" : " low power");
}

// The four-slot analysis and synthesis of every level against the reference one-slot
// entries: slots of random, quiet, extreme and mixed values (every input set in turn),
// each band limit.
TEST(SbrKernelCheckTest, FourSlotModulationsMatchTheReferenceAtEveryLevel) {
    const std::vector<std::vector<int32_t>> in = Inputs();
    for (CpuLevel level : Levels()) {
        for (int hq = 0; hq < 2; ++hq) {
            SbrKernelTable ref, fast;
            SbrSelectReferenceKernels(&ref, hq);
            SbrSelectKernelsForLevel(&fast, hq, level);
            for (size_t first = 0; first < in.size(); ++first) {
                const std::vector<int32_t>* slots[4];
                for (size_t j = 0; j < 4; ++j) slots[j] = &in[(first + j) % in.size()];
                ExpectFourSlotModulationsMatch(ref, fast, slots, LevelAndSet(level, hq).c_str());
            }
        }
    }
}

// The same on slots whose magnitudes sit around the limits below which the fast
// synthesis needs no saturation (2^28 for the complex set's inputs, 2^26 for the
// low-power set's halved products, so 2^27 for its band values) and the plain sums of
// small values (every rounding tie), each slot of a group drawn at its own scale.
TEST(SbrKernelCheckTest, FourSlotModulationsMatchTheReferenceAroundTheirRangeLimits) {
    uint32_t seed = 97;
    auto next = [&seed]() {
        seed = seed * 1664525u + 1013904223u;
        return seed;
    };
    static constexpr int32_t kLimits[] = {1 << 26, 1 << 27, 1 << 28};
    auto draw = [&next](int kind) -> int32_t {
        const int32_t r = static_cast<int32_t>(next());
        switch (kind) {
            case 0: return r >> 28;                         // -8 .. 7
            case 1: return r % kLimits[next() % 3];         // inside a limit
            case 2: {                                       // at a limit, just inside or outside
                const int32_t limit = kLimits[next() % 3];
                const int32_t at = static_cast<int32_t>(next() % 3) - 1 + (next() & 1 ? limit : -limit);
                return next() % 4 == 0 ? r % 16 : at;
            }
            default: return r;                              // full range
        }
    };
    for (CpuLevel level : Levels()) {
        for (int hq = 0; hq < 2; ++hq) {
            SbrKernelTable ref, fast;
            SbrSelectReferenceKernels(&ref, hq);
            SbrSelectKernelsForLevel(&fast, hq, level);
            for (int round = 0; round < 60; ++round) {
                std::vector<std::vector<int32_t>> in(4, std::vector<int32_t>(128));
                const std::vector<int32_t>* slots[4];
                for (size_t j = 0; j < 4; ++j) {
                    // Mostly small and limit-hugging slots; a full-range one now and then.
                    const int kind = round % 8 == 7 && j == 3 ? 3 : static_cast<int>(next() % 3);
                    for (int32_t& v : in[j]) v = draw(kind);
                    slots[j] = &in[j];
                }
                ExpectFourSlotModulationsMatch(ref, fast, slots, (LevelAndSet(level, hq) + " round " +
                                                                  std::to_string(round)).c_str());
            }
        }
    }
}

// The slot adjustments of every level against the reference ones (both sets): random slots, gains,
// exponents and noise levels, with and without smoothing, sinusoids here and there,
// transient envelopes, noise indices that wrap inside a slot, extreme samples and shifts.
TEST(SbrKernelCheckTest, SlotAdjustmentMatchesTheReferenceAtEveryLevel) {
    uint32_t seed = 41;
    auto next = [&seed]() {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<int32_t>(seed);
    };
    for (int round = 0; round < 128; ++round) {
        const int kx = 4 + (next() & 15);
        const int m = 1 + static_cast<int>(static_cast<uint32_t>(next()) % static_cast<uint32_t>(64 - kx));
        int16_t gain[64], prev_gain[64], noise[64], prev_noise[64], sine[64];
        int8_t gain_exp[64], sine_exp[64];
        for (int k = 0; k < 64; ++k) {
            gain[k] = static_cast<int16_t>(round % 7 == 6 ? -32768 : next() >> 17);
            prev_gain[k] = static_cast<int16_t>(next() >> 16);
            noise[k] = static_cast<int16_t>(next() >> 17);
            prev_noise[k] = static_cast<int16_t>(next() >> 16);
            sine[k] = static_cast<int16_t>((next() & 31) == 0 ? next() >> 17 : 0);
            gain_exp[k] = static_cast<int8_t>((next() & 63) - 24);
            sine_exp[k] = static_cast<int8_t>((next() & 31) - 8);
        }
        SbrQmfSlot in{};
        for (int b = 0; b < 64; ++b) {
            in.re[b] = round % 5 == 4 ? (b & 1 ? INT32_MAX : INT32_MIN) : next() >> (round & 15);
            in.im[b] = next() >> (round & 7);
        }
        const int weights[] = {0, 1, 16384, 32767, -5, 40000};
        const int out_shifts[] = {-40, -32, -31, 33};  // beyond the clamp, and at it
        SbrQmfSlot out_ref = in;
        int idx_ref = (round * 37) % 512, h_ref = round & 3;
        SbrAdjustSlotArgs a{kx, m, gain, prev_gain, gain_exp, noise, prev_noise, sine, sine_exp,
                            weights[round % 6], 20, (next() & 15) - 4,
                            round % 9 == 8 ? out_shifts[(round / 9) % 4] : (next() & 15) - 8, round % 3 == 0,
                            &h_ref, &idx_ref};
        const int hq = (round >> 2) & 1;  // both sets, every harmonic index in each
        SbrKernelTable ref;
        SbrSelectReferenceKernels(&ref, hq);
        ref.adjust_slot(&a, &out_ref);
        for (CpuLevel level : Levels()) {
            SbrKernelTable fast;
            SbrSelectKernelsForLevel(&fast, hq, level);
            SbrQmfSlot out = in;
            int idx = (round * 37) % 512, h = round & 3;
            a.harmonic = &h;
            a.noise_index = &idx;
            fast.adjust_slot(&a, &out);
            ASSERT_EQ(idx, idx_ref) << "round " << round << " level " << CpuLevelName(level);
            ASSERT_EQ(h, h_ref);
            for (int b = 0; b < 64; ++b) {
                ASSERT_EQ(out.re[b], out_ref.re[b]) << "round " << round << " band " << b << " level " << CpuLevelName(level);
                ASSERT_EQ(out.im[b], out_ref.im[b]) << "round " << round << " band " << b << " level " << CpuLevelName(level);
            }
        }
    }
}

// The energy entries of every level against the reference ones on random slots (full
// 32-bit range, quiet, extreme values), over odd band ranges and scale-factor tables.
TEST(SbrKernelCheckTest, EnergyEntriesMatchTheReferenceAtEveryLevel) {
    std::vector<SbrQmfSlot> slots(kSbrMatrixSlots);
    std::vector<SbrQmfSlot*> ptr;
    for (SbrQmfSlot& s : slots) ptr.push_back(&s);
    uint32_t seed = 9;
    const uint8_t table[] = {13, 15, 18, 22, 23, 30, 37, 45, 46};
    for (int round = 0; round < 4; ++round) {
        for (SbrQmfSlot& s : slots) {
            for (int b = 0; b < 64; ++b) {
                seed = seed * 1664525u + 1013904223u;
                const int32_t v = static_cast<int32_t>(seed) >> (round * 9);
                s.re[b] = round == 3 ? (b & 1 ? INT32_MIN : INT32_MAX) : v;
                s.im[b] = round == 3 ? INT32_MIN : -v / 3;
            }
        }
        for (CpuLevel level : Levels()) {
            for (int hq = 0; hq < 2; ++hq) {
                SbrKernelTable ref, fast;
                SbrSelectReferenceKernels(&ref, hq);
                SbrSelectKernelsForLevel(&fast, hq, level);
                for (auto [b0, b1, s0, s1] : {std::array<int, 4>{13, 46, 0, 38}, {32, 64, 6, 38}, {1, 2, 5, 9},
                                              {7, 62, 4, 30}, {20, 28, 0, 16}, {40, 49, 2, 3}}) {
                    int16_t m1[64], m2[64];
                    int8_t e1[64], e2[64];
                    ref.energy_per_subband(ptr.data(), b0, b1, s0, s1, 26, m1, e1);
                    fast.energy_per_subband(ptr.data(), b0, b1, s0, s1, 26, m2, e2);
                    for (int b = 0; b < b1 - b0; ++b) {
                        ASSERT_EQ(m1[b], m2[b]) << "set " << hq << " level " << CpuLevelName(level);
                        ASSERT_EQ(e1[b], e2[b]);
                    }
                    ref.energy_per_band(ptr.data(), 8, table, s0, s1, 26, m1, e1);
                    fast.energy_per_band(ptr.data(), 8, table, s0, s1, 26, m2, e2);
                    for (int b = 0; b < table[8] - table[0]; ++b) {
                        ASSERT_EQ(m1[b], m2[b]) << "set " << hq << " level " << CpuLevelName(level);
                        ASSERT_EQ(e1[b], e2[b]);
                    }
                }
            }
        }
    }
}

// The analysis window of every level against the reference one over random sample
// lines, the extremes, and samples signed like the window so that the sums reach their
// largest.
// The HF generator's AVX2 prediction filters (complex and real) against the reference ones: random and
// extreme samples (sums that saturate both ways) under random and extreme coefficients,
// -32768 included, every run length up to a frame's, nothing written past the run; also
// samples at the edges of the range the 32-bit path takes ([-2^28, 2^28)) and just past.
TEST(SbrKernelCheckTest, HfFilterMatchesTheReference) {
    if (CpuDetectedLevel() < kCpuLevelAvx2) GTEST_SKIP() << "no AVX2";
    std::vector<std::vector<int32_t>> sets = Inputs();
    for (int32_t a : {-(1 << 28), (1 << 28) - 1, 1 << 28}) {
        std::vector<int32_t> flat(128, a), alt(128);
        for (size_t i = 0; i < alt.size(); ++i) alt[i] = (i & 1) ? -(1 << 28) : a;
        sets.push_back(flat);
        sets.push_back(alt);
    }
    uint32_t seed = 41;
    std::vector<std::array<int16_t, 4>> coefs = {{32767, 32767, 32767, 32767}, {-32768, -32768, -32768, -32768},
                                                 {-32768, 32767, 32767, -32768}, {0, 0, 0, 0}};
    for (int n = 0; n < 6; ++n) {
        std::array<int16_t, 4> c;
        for (int16_t& v : c) {
            seed = seed * 1664525u + 1013904223u;
            v = static_cast<int16_t>(seed >> 16);
        }
        coefs.push_back(c);
    }
    constexpr int kMaxRun = 38;
    for (size_t a = 0; a < sets.size(); ++a) {
        const std::vector<int32_t>& re = sets[a];
        const std::vector<int32_t>& im = sets[(a + 3) % sets.size()];
        for (const auto& c : coefs) {
            const int16_t c0[2] = {c[0], c[1]}, c2[2] = {c[2], c[3]};
            for (int count = 0; count <= kMaxRun; ++count) {
                std::vector<int32_t> r0(kMaxRun + 4, kGuard), i0 = r0, r1 = r0, i1 = r0;
                SbrHfFilterCplx(re.data(), im.data(), c0, c2, r0.data(), i0.data(), count);
                SbrHfFilterCplxAvx2(re.data(), im.data(), c0, c2, r1.data(), i1.data(), count);
                ASSERT_EQ(r0, r1) << "set " << a << " count " << count;
                ASSERT_EQ(i0, i1) << "set " << a << " count " << count;
                ASSERT_EQ(r1[static_cast<size_t>(count)], kGuard);
                for (int part = 0; part < 2; ++part) {  // the real filter, both coefficient pairs
                    std::vector<int32_t> p0(kMaxRun + 4, kGuard), p1 = p0;
                    SbrHfFilterReal(re.data(), c[2 * part], c[2 * part + 1], p0.data(), count);
                    SbrHfFilterRealAvx2(re.data(), c[2 * part], c[2 * part + 1], p1.data(), count);
                    ASSERT_EQ(p0, p1) << "real, set " << a << " count " << count;
                }
            }
        }
    }
}

// The HF generator's AVX2 band reads (complex and real) against the reference ones: every start band and
// band count over rows of random samples, the extremes among them.
TEST(SbrKernelCheckTest, HfBandReadsMatchTheReference) {
    if (CpuDetectedLevel() < kCpuLevelAvx2) GTEST_SKIP() << "no AVX2";
    std::vector<SbrQmfSlot> slots(40);
    uint32_t seed = 91;
    for (SbrQmfSlot& slot : slots) {
        for (int b = 0; b < 64; ++b) {
            seed = seed * 1664525u + 1013904223u;
            slot.re[b] = (seed & 63) == 0 ? INT32_MIN : static_cast<int32_t>(seed);
            seed = seed * 1664525u + 1013904223u;
            slot.im[b] = (seed & 63) == 0 ? INT32_MAX : static_cast<int32_t>(seed);
        }
    }
    const SbrQmfSlot* rows[40];
    for (int n = 0; n < 40; ++n) rows[n] = &slots[static_cast<size_t>((n * 7) % 40)];  // any order of rows
    for (int k = 0; k + 1 <= 64; ++k) {
        for (int count = 1; count <= kSbrHfGatherBands && k + count <= 64; ++count) {
            int32_t r_re[8][40] = {}, r_im[8][40] = {}, f_re[8][40] = {}, f_im[8][40] = {};
            SbrHfGatherBands(rows, k, count, r_re, r_im);
            SbrHfGatherBandsAvx2(rows, k, count, f_re, f_im);
            int32_t g_re[8][40] = {};
            SbrHfGatherBandsRealAvx2(rows, k, count, g_re);
            for (int j = 0; j < count; ++j) {
                for (int n = 0; n < 40; ++n) {
                    ASSERT_EQ(r_re[j][n], f_re[j][n]) << "band " << k << " count " << count;
                    ASSERT_EQ(r_re[j][n], g_re[j][n]) << "real, band " << k << " count " << count;
                    ASSERT_EQ(r_im[j][n], f_im[j][n]) << "band " << k << " count " << count;
                }
            }
        }
    }
}

// The HF generator's AVX2 band writes (complex and real) against the reference ones: every target band,
// band count and row count; nothing written outside the bands and rows given.
TEST(SbrKernelCheckTest, HfBandWritesMatchTheReference) {
    if (CpuDetectedLevel() < kCpuLevelAvx2) GTEST_SKIP() << "no AVX2";
    int32_t re[8][40], im[8][40];
    uint32_t seed = 93;
    for (int j = 0; j < 8; ++j) {
        for (int n = 0; n < 40; ++n) {
            seed = seed * 1664525u + 1013904223u;
            re[j][n] = static_cast<int32_t>(seed);
            im[j][n] = n == 3 ? INT32_MIN : static_cast<int32_t>(seed * 3u);
        }
    }
    for (int t = 0; t < 64; t += 3) {
        for (int count = 1; count <= kSbrHfGatherBands && t + count <= 64; ++count) {
            for (int n_rows : {0, 5, 8, 19, 38}) {
                std::vector<SbrQmfSlot> a(40), b(40);
                for (size_t i = 0; i < a.size(); ++i) {
                    std::fill(std::begin(a[i].re), std::end(a[i].re), kGuard);
                    std::fill(std::begin(a[i].im), std::end(a[i].im), kGuard);
                    b[i] = a[i];
                }
                SbrQmfSlot* rows_a[40];
                SbrQmfSlot* rows_b[40];
                for (int n = 0; n < 40; ++n) {
                    rows_a[n] = &a[static_cast<size_t>((n * 7) % 40)];
                    rows_b[n] = &b[static_cast<size_t>((n * 7) % 40)];
                }
                SbrHfScatterBands(rows_a, n_rows, t, count, re, im);
                SbrHfScatterBandsAvx2(rows_b, n_rows, t, count, re, im);
                // The real writes over rows holding the complex writes' results: the
                // imaginary parts stay, the real parts are written again alike.
                std::vector<SbrQmfSlot> c = b;
                SbrQmfSlot* rows_c[40];
                for (int n = 0; n < 40; ++n) rows_c[n] = &c[static_cast<size_t>((n * 7) % 40)];
                for (int n = 0; n < 40; ++n) std::fill(std::begin(c[static_cast<size_t>(n)].re),
                                                       std::end(c[static_cast<size_t>(n)].re), kGuard);
                SbrHfScatterBandsRealAvx2(rows_c, n_rows, t, count, re);
                for (size_t i = 0; i < a.size(); ++i) {
                    for (int k = 0; k < 64; ++k) {
                        ASSERT_EQ(a[i].re[k], b[i].re[k]) << "band " << t << " count " << count << " rows " << n_rows;
                        ASSERT_EQ(a[i].im[k], b[i].im[k]) << "band " << t << " count " << count << " rows " << n_rows;
                        ASSERT_EQ(a[i].re[k], c[i].re[k]) << "real, band " << t << " count " << count;
                        ASSERT_EQ(a[i].im[k], c[i].im[k]) << "real, band " << t << " count " << count;
                    }
                }
            }
        }
    }
}

// The HF generator's AVX2 16-bit copies (complex and real) against the reference ones: random bands of
// several levels (every headroom from 0 to 31 among them), the extremes, and bands of
// zeros and -1 only.
TEST(SbrKernelCheckTest, HfSampleCopiesMatchTheReference) {
    if (CpuDetectedLevel() < kCpuLevelAvx2) GTEST_SKIP() << "no AVX2";
    std::vector<std::vector<int32_t>> sets = Inputs();
    uint32_t seed = 77;
    for (int shift = 0; shift < 32; ++shift) {
        std::vector<int32_t> v(40);
        for (int32_t& x : v) {
            seed = seed * 1664525u + 1013904223u;
            x = static_cast<int32_t>(seed) >> shift;
        }
        sets.push_back(v);
    }
    std::vector<int32_t> minus_one(40, -1);
    minus_one[7] = 0;
    sets.push_back(minus_one);
    for (size_t a = 0; a < sets.size(); ++a) {
        for (size_t b : {a, (a + 1) % sets.size(), sets.size() - 1}) {
            int16_t r_re[40], r_im[40], f_re[40], f_im[40];
            SbrHfToQ15(sets[a].data(), sets[b].data(), r_re, r_im);
            SbrHfToQ15Avx2(sets[a].data(), sets[b].data(), f_re, f_im);
            for (int n = 0; n < 40; ++n) {
                ASSERT_EQ(r_re[n], f_re[n]) << "sets " << a << ", " << b << " sample " << n;
                ASSERT_EQ(r_im[n], f_im[n]) << "sets " << a << ", " << b << " sample " << n;
            }
        }
        int16_t r[40], f[40];
        SbrHfToQ15Real(sets[a].data(), r);
        SbrHfToQ15RealAvx2(sets[a].data(), f);
        ASSERT_TRUE(std::equal(r, r + 40, f)) << "real, set " << a;
    }
}

// The HF generator's AVX2 correlations (complex and real) against the reference ones: the
// 16-bit samples' extremes (every product at its largest, both signs) and random ones of
// several levels, every window length up to a frame's.
TEST(SbrKernelCheckTest, HfCorrelationsMatchTheReference) {
    if (CpuDetectedLevel() < kCpuLevelAvx2) GTEST_SKIP() << "no AVX2";
    constexpr int kSamples = 40;
    std::vector<std::vector<int16_t>> sets = {std::vector<int16_t>(kSamples, -32768),
                                              std::vector<int16_t>(kSamples, 32767)};
    std::vector<int16_t> alt(kSamples);
    for (int i = 0; i < kSamples; ++i) alt[static_cast<size_t>(i)] = (i & 1) ? int16_t{-32768} : int16_t{32767};
    sets.push_back(alt);
    uint32_t seed = 57;
    for (int shift : {0, 6, 12}) {
        std::vector<int16_t> x(kSamples);
        for (int16_t& v : x) {
            seed = seed * 1664525u + 1013904223u;
            v = static_cast<int16_t>(static_cast<int32_t>(seed) >> (16 + shift));
        }
        sets.push_back(x);
    }
    for (size_t a = 0; a < sets.size(); ++a) {
        for (size_t b = 0; b < sets.size(); ++b) {
            for (int len = 0; len <= kSamples - 2; ++len) {
                SbrAutoCorr r = {}, f = {};
                SbrAutoCorrCplx(&r, sets[a].data(), sets[b].data(), len);
                SbrAutoCorrCplxAvx2(&f, sets[a].data(), sets[b].data(), len);
                const std::array<int32_t, 9> rv = {r.r11, r.r22, r.r01_re, r.r02_re, r.r12_re,
                                                   r.r01_im, r.r02_im, r.r12_im, r.det};
                const std::array<int32_t, 9> fv = {f.r11, f.r22, f.r01_re, f.r02_re, f.r12_re,
                                                   f.r01_im, f.r02_im, f.r12_im, f.det};
                ASSERT_EQ(rv, fv) << "sets " << a << ", " << b << " length " << len;
            }
        }
        for (int len = 0; len <= kSamples - 2; ++len) {
            SbrAutoCorr r = {}, f = {};
            SbrAutoCorrReal(&r, sets[a].data(), len);
            SbrAutoCorrRealAvx2(&f, sets[a].data(), len);
            const std::array<int32_t, 6> rv = {r.r11, r.r22, r.r01_re, r.r02_re, r.r12_re, r.det};
            const std::array<int32_t, 6> fv = {f.r11, f.r22, f.r01_re, f.r02_re, f.r12_re, f.det};
            ASSERT_EQ(rv, fv) << "real, set " << a << " length " << len;
        }
    }
}

// Both HF generators of each level's table against the reference table's: patches of
// several band layouts over random low bands (loud, quiet, saturating extremes among
// them), every inverse-filtering mode, frames with and without generated slots; the
// high bands, the degrees of aliasing and the chirp factors kept must all agree.
TEST(SbrKernelCheckTest, HfGeneratorsMatchTheReferenceAtEveryLevel) {
    struct Layout {
        int rate, start, stop;
    };
    const Layout layouts[] = {{44100, 5, 9}, {32000, 3, 12}, {44100, 15, 15}, {48000, 12, 6}, {32000, 15, 12}};
    uint32_t seed = 101;
    auto next = [&seed]() {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<int32_t>(seed);
    };
    for (CpuLevel level : Levels()) {
        for (int hq = 0; hq < 2; ++hq) {
            SbrKernelTable ref, fast;
            SbrSelectReferenceKernels(&ref, hq);
            SbrSelectKernelsForLevel(&fast, hq, level);
            for (const Layout& l : layouts) {
                SbrHeaderData h = {};
                h.output_rate = l.rate;
                h.start_freq = static_cast<uint8_t>(l.start);
                h.stop_freq = static_cast<uint8_t>(l.stop);
                h.freq_scale = 2;
                h.alter_scale = 1;
                h.noise_bands = 2;
                SbrFreqBandData fb = {};
                SbrPatchInfo pi = {};
                ASSERT_EQ(SbrResetFreqBandTables(&h, &fb), 0);
                ASSERT_EQ(SbrInitPatches(&pi, &fb, l.rate), 0);
                for (int shift : {0, 8, 20, 31}) {
                    for (int mode = 0; mode < 4; ++mode) {
                        std::vector<SbrQmfSlot> ma(kSbrMatrixSlots), mb;
                        auto sa = std::make_unique<SbrHfGenState>();
                        *sa = SbrHfGenState{};
                        for (int i = 0; i < 5; ++i) sa->prev_chirp[i] = next() & 0x7FFFFFFF;
                        for (int n = -2; n < kSbrMatrixSlots; ++n) {
                            SbrQmfSlot* s = n < 0 ? &sa->saved[n + 2] : &ma[static_cast<size_t>(n)];
                            for (int b = 0; b < 64; ++b) {
                                const int32_t v = next();
                                s->re[b] = (v & 255) == 0 ? (v < 0 ? INT32_MIN : INT32_MAX) : v >> shift;
                                s->im[b] = next() >> shift;
                            }
                        }
                        mb = ma;
                        auto sb = std::make_unique<SbrHfGenState>(*sa);
                        SbrQmfSlot* rows_a[kSbrMatrixSlots];
                        SbrQmfSlot* rows_b[kSbrMatrixSlots];
                        for (int n = 0; n < kSbrMatrixSlots; ++n) {
                            rows_a[n] = &ma[static_cast<size_t>(n)];
                            rows_b[n] = &mb[static_cast<size_t>(n)];
                        }
                        const int32_t modes[5] = {mode, 3 - mode, mode, 1, 2};
                        const int32_t prev[5] = {3 - mode, mode, 0, 1, 2};
                        const int first_border = mode == 3 ? 16 : mode;  // 16: no slots generated
                        std::array<int16_t, 64> da{}, db{};
                        ref.hf_generate(sa.get(), &pi, rows_a, da.data(), 2, first_border, mode & 1, fb.n_noise,
                                        modes, prev);
                        fast.hf_generate(sb.get(), &pi, rows_b, db.data(), 2, first_border, mode & 1, fb.n_noise,
                                         modes, prev);
                        const std::string where = std::string(CpuLevelName(level)) + (hq ? " hq" : " lp") +
                                                  " start " + std::to_string(l.start) + " shift " +
                                                  std::to_string(shift) + " mode " + std::to_string(mode);
                        for (int n = 0; n < kSbrMatrixSlots; ++n) {
                            const size_t i = static_cast<size_t>(n);
                            ASSERT_TRUE(std::equal(std::begin(ma[i].re), std::end(ma[i].re), std::begin(mb[i].re)))
                                << where << " slot " << n;
                            ASSERT_TRUE(std::equal(std::begin(ma[i].im), std::end(ma[i].im), std::begin(mb[i].im)))
                                << where << " slot " << n;
                        }
                        ASSERT_EQ(da, db) << where;
                        ASSERT_TRUE(std::equal(sa->prev_chirp, sa->prev_chirp + 5, sb->prev_chirp)) << where;
                    }
                }
            }
        }
    }
}

TEST(SbrKernelCheckTest, AnalysisWindowMatchesTheReferenceAtEveryLevel) {
    constexpr int kLine = kSbrAnalysisLine;
    std::vector<std::vector<int16_t>> lines;
    uint32_t seed = 23;
    for (int shift : {0, 5, 11}) {
        std::vector<int16_t> x(kLine);
        for (int16_t& v : x) {
            seed = seed * 1664525u + 1013904223u;
            v = static_cast<int16_t>(static_cast<int32_t>(seed) >> (16 + shift));
        }
        lines.push_back(x);
    }
    lines.push_back(std::vector<int16_t>(kLine, INT16_MAX));
    lines.push_back(std::vector<int16_t>(kLine, INT16_MIN));
    for (int sign : {1, -1}) {
        // x(m) = line[kLine - 1 - m] meets c(2n + 128 j) at m = n + 64 j.
        std::vector<int16_t> x(kLine);
        for (int j = 0; j < 5; ++j) {
            for (int n = 0; n < 64; ++n) {
                const bool up = (kSbrQmfWindow[2 * n + 128 * j] < 0 ? -sign : sign) > 0;
                x[static_cast<size_t>(kLine - 1 - (n + 64 * j))] = up ? INT16_MAX : INT16_MIN;
            }
        }
        lines.push_back(x);
    }
    for (CpuLevel level : Levels()) {
        SbrKernelTable ref, fast;
        SbrSelectReferenceKernels(&ref, 1);
        SbrSelectKernelsForLevel(&fast, 1, level);
        for (const std::vector<int16_t>& x : lines) {
            std::vector<int32_t> a(64 + 8, kGuard), b(64 + 8, kGuard);
            ref.analysis_window(x.data() + kLine - 1, a.data() + 4);
            fast.analysis_window(x.data() + kLine - 1, b.data() + 4);
            ASSERT_EQ(a, b) << "analysis window, level " << CpuLevelName(level);
        }
    }
}

// The synthesis windows of every level against the reference ones over V histories of
// random values at several sizes (rounding at every bit), the extremes, and values
// signed like the window so that the sums reach their largest and saturate.
TEST(SbrKernelCheckTest, SynthesisWindowsMatchTheReferenceAtEveryLevel) {
    std::vector<std::vector<int32_t>> histories;
    uint32_t seed = 17;
    for (int shift : {0, 6, 14, 22, 28}) {
        std::vector<int32_t> v(kSbrSynthesisLine);
        for (int32_t& x : v) {
            seed = seed * 1664525u + 1013904223u;
            x = static_cast<int32_t>(seed) >> shift;
        }
        histories.push_back(v);
    }
    histories.push_back(std::vector<int32_t>(kSbrSynthesisLine, INT32_MAX));
    histories.push_back(std::vector<int32_t>(kSbrSynthesisLine, INT32_MIN));
    for (int sign : {1, -1}) {
        // v(256 i + n) meets c(128 i + n) and v(256 i + 192 + n) meets c(128 i + 64 + n);
        // the down-sampled window pairs v(128 i + n) with c(128 i + 2 n) and
        // v(128 i + 96 + n) with c(128 i + 64 + 2 n).
        std::vector<int32_t> full(kSbrSynthesisLine, 0), down(kSbrSynthesisLine, 0);
        auto signed_max = [sign](int c) { return (c < 0 ? -sign : sign) > 0 ? INT32_MAX : INT32_MIN; };
        for (int i = 0; i < 5; ++i) {
            for (int n = 0; n < 64; ++n) {
                full[static_cast<size_t>(256 * i + n)] = signed_max(kSbrQmfWindow[128 * i + n]);
                full[static_cast<size_t>(256 * i + 192 + n)] = signed_max(kSbrQmfWindow[128 * i + 64 + n]);
            }
            for (int n = 0; n < 32; ++n) {
                down[static_cast<size_t>(128 * i + n)] = signed_max(kSbrQmfWindow[128 * i + 2 * n]);
                down[static_cast<size_t>(128 * i + 96 + n)] = signed_max(kSbrQmfWindow[128 * i + 64 + 2 * n]);
            }
        }
        histories.push_back(full);
        histories.push_back(down);
        // The 16-bit halves at their extremes apart: the low halves signed like the window
        // with high halves 0 and -1, and values around the halves' carries.
        std::vector<int32_t> low(kSbrSynthesisLine, 0), carry(kSbrSynthesisLine, 0);
        for (int i = 0; i < 5; ++i) {
            for (int n = 0; n < 64; ++n) {
                const bool up = signed_max(kSbrQmfWindow[128 * i + n]) > 0;
                low[static_cast<size_t>(256 * i + n)] = up ? 0xFFFF : -0x10000;
                low[static_cast<size_t>(256 * i + 192 + n)] = up ? 0xFFFF : -0x10000;
            }
        }
        const int32_t around[] = {0x7FFF, 0x8000, 0xFFFF, 0x10000, -0x8000, -0x8001, -0x10000, -0x10001,
                                  INT32_MAX - 0x8000, INT32_MIN + 0x8000};
        for (size_t i = 0; i < carry.size(); ++i) carry[i] = around[(i * 3 + static_cast<size_t>(sign)) % 10];
        histories.push_back(low);
        histories.push_back(carry);
    }
    constexpr int16_t kGuard16 = 0x5A5A;
    for (CpuLevel level : Levels()) {
        SbrKernelTable ref, fast;
        SbrSelectReferenceKernels(&ref, 1);
        SbrSelectKernelsForLevel(&fast, 1, level);
        for (const std::vector<int32_t>& v : histories) {
            std::vector<int16_t> a(64 + 8, kGuard16), b(64 + 8, kGuard16);
            ref.synthesis_window(v.data(), a.data() + 4);
            fast.synthesis_window(v.data(), b.data() + 4);
            ASSERT_EQ(a, b) << "64-band window, level " << CpuLevelName(level);
            std::vector<int16_t> c(32 + 8, kGuard16), d(32 + 8, kGuard16);
            ref.synthesis_window_down(v.data(), c.data() + 4);
            fast.synthesis_window_down(v.data(), d.data() + 4);
            ASSERT_EQ(c, d) << "down-sampled window, level " << CpuLevelName(level);
            for (size_t g = 0; g < 4; ++g) {
                ASSERT_EQ(b[g], kGuard16);
                ASSERT_EQ(b[b.size() - 1 - g], kGuard16);
                ASSERT_EQ(d[g], kGuard16);
                ASSERT_EQ(d[d.size() - 1 - g], kGuard16);
            }
        }
        // The four-slot entry over the bank's layout (slot j's values 128 j before slot
        // 0's, slot 0's window ending at the line's end, so that a read past it would
        // show), each history in turn at each slot's place among random values, each
        // slot's outputs against the single-slot reference.
        std::vector<int32_t> line(kSbrSynthesisLine + 3 * 128);
        for (size_t h = 0; h < histories.size(); ++h) {
            for (int place = 0; place < 4; ++place) {
                for (size_t i = 0; i < line.size(); ++i) line[i] = histories[0][(i * 7) % kSbrSynthesisLine];
                const int32_t* slot0 = line.data() + 3 * 128;
                std::copy(histories[h].begin(), histories[h].end(), line.begin() + 128 * (3 - place));
                std::vector<int16_t> a(256 + 8, kGuard16), b(256 + 8, kGuard16);
                for (int j = 0; j < 4; ++j) ref.synthesis_window(slot0 - 128 * j, a.data() + 4 + 64 * j);
                fast.synthesis_window4(slot0, b.data() + 4);
                ASSERT_EQ(a, b) << "four-slot window, history " << h << " at slot " << place << ", level "
                                << CpuLevelName(level);
            }
        }
    }
}

TEST(SbrKernelCheckTest, AnalysisModulationWritesOnlyItsBands) {
    for (int hq = 0; hq < 2; ++hq) {
        SbrKernelTable k;
        SbrSelectKernels(&k, hq);
        for (const std::vector<int32_t>& in : Inputs()) {
            std::vector<int32_t> re(32 + 8, kGuard), im(32 + 8, kGuard);
            k.analysis_mod(in.data(), re.data() + 4, im.data() + 4);
            for (int g = 0; g < 4; ++g) {
                ASSERT_EQ(re[static_cast<size_t>(g)], kGuard);
                ASSERT_EQ(re[re.size() - 1 - static_cast<size_t>(g)], kGuard);
                ASSERT_EQ(im[static_cast<size_t>(g)], kGuard);
                ASSERT_EQ(im[im.size() - 1 - static_cast<size_t>(g)], kGuard);
            }
            if (!hq) {
                for (size_t i = 4; i < 36; ++i) ASSERT_EQ(im[i], kGuard);  // the real set leaves im alone
            }
        }
    }
}

}  // namespace

namespace {

// Random mantissa/exponent levels, a quarter of the mantissas extreme or special (0,
// -32768, 32767, +-1, normalised edges), a third of the exponents anywhere in 8 bits.
struct RandomLevels {
    uint32_t seed;
    uint32_t Next() {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    }
    int16_t Mant() {
        static const int16_t kSpecials[] = {0, -32768, 32767, 1, -1, 0x4000, 0x3FFF, 0x2000, 0x5061, 0x7FC0};
        return Next() % 4 == 0 ? kSpecials[Next() % 10] : static_cast<int16_t>(Next() >> (Next() % 16));
    }
    int8_t Expo() { return static_cast<int8_t>(Next() % 3 == 0 ? Next() : Next() % 61 - 30); }
};

}  // namespace

// The level square roots of every level against the reference: random mantissas and
// exponents over the whole 16-bit and 8-bit ranges (zero, negative, -32768, extreme
// exponents that saturate or clear the noise), every band count up to 48.
TEST(SbrKernelCheckTest, EnvelopeRootsMatchTheReferenceAtEveryLevel) {
    RandomLevels r{77};
    for (int round = 0; round < 200; ++round) {
        const int m = round % 49;
        std::array<int16_t, 48> gm{}, sm{}, qm{};
        std::array<int8_t, 48> ge{}, se{}, qe{};
        for (int k = 0; k < 48; ++k) {
            gm[k] = r.Mant();
            sm[k] = r.Mant();
            qm[k] = r.Mant();
            ge[k] = r.Expo();
            se[k] = r.Expo();
            qe[k] = r.Expo();
        }
        const int noise_exp = static_cast<int>(r.Next() % 61) - 30;
        SbrKernelTable ref;
        SbrSelectReferenceKernels(&ref, round & 1);
        auto gm1 = gm, sm1 = sm;
        auto ge1 = ge, se1 = se;
        std::array<int16_t, 48> n1{}, n2{};
        ref.envelope_roots(gm1.data(), ge1.data(), sm1.data(), se1.data(), qm.data(), qe.data(), noise_exp, n1.data(), m);
        for (CpuLevel level : Levels()) {
            SbrKernelTable fast;
            SbrSelectKernelsForLevel(&fast, round & 1, level);
            auto gm2 = gm, sm2 = sm;
            auto ge2 = ge, se2 = se;
            n2 = {};
            fast.envelope_roots(gm2.data(), ge2.data(), sm2.data(), se2.data(), qm.data(), qe.data(), noise_exp,
                                n2.data(), m);
            EXPECT_EQ(gm1, gm2) << "round " << round << " level " << CpuLevelName(level);
            EXPECT_EQ(ge1, ge2) << "round " << round << " level " << CpuLevelName(level);
            EXPECT_EQ(sm1, sm2) << "round " << round << " level " << CpuLevelName(level);
            EXPECT_EQ(se1, se2) << "round " << round << " level " << CpuLevelName(level);
            EXPECT_EQ(n1, n2) << "round " << round << " level " << CpuLevelName(level);
        }
    }
}

// The gains of every level against the reference: random and extreme mantissas and
// exponents (zero, negative, -32768, exponents that wrap the 8-bit field), both forms.
TEST(SbrKernelCheckTest, BandGainsMatchTheReferenceAtEveryLevel) {
    RandomLevels r{5};
    for (int round = 0; round < 300; ++round) {
        const int m = round % 49;
        std::array<int16_t, 48> em{}, nm{}, dm{};
        std::array<int8_t, 48> ee{}, ne{}, de{};
        std::array<uint8_t, 48> direct{};
        for (int k = 0; k < 48; ++k) {
            // The first half as the adjuster has them: energies not negative, divisors
            // normalised.
            em[k] = round < 150 ? static_cast<int16_t>(r.Mant() & 0x7FFF) : r.Mant();
            nm[k] = r.Mant();
            dm[k] = round < 150 ? static_cast<int16_t>(0x4000 | (r.Next() & 0x3FFF)) : r.Mant();
            ee[k] = r.Expo();
            ne[k] = r.Expo();
            de[k] = r.Expo();
            direct[k] = r.Next() % 3 == 0 ? 1 : 0;
            if (r.Next() % 5 == 0) {
                // 1 + E right at the sum's carry into the next exponent.
                em[k] = static_cast<int16_t>(0x3FFC + r.Next() % 4);
                ee[k] = 1;
            }
        }
        SbrKernelTable ref;
        SbrSelectReferenceKernels(&ref, round & 1);
        std::array<int16_t, 48> gm1{}, gm2{};
        std::array<int8_t, 48> ge1{}, ge2{};
        ref.band_gains(em.data(), ee.data(), nm.data(), ne.data(), dm.data(), de.data(), direct.data(), gm1.data(),
                       ge1.data(), m);
        for (CpuLevel level : Levels()) {
            SbrKernelTable fast;
            SbrSelectKernelsForLevel(&fast, round & 1, level);
            gm2 = {};
            ge2 = {};
            fast.band_gains(em.data(), ee.data(), nm.data(), ne.data(), dm.data(), de.data(), direct.data(), gm2.data(),
                            ge2.data(), m);
            EXPECT_EQ(gm1, gm2) << "round " << round << " level " << CpuLevelName(level);
            EXPECT_EQ(ge1, ge2) << "round " << round << " level " << CpuLevelName(level);
        }
    }
}

// The limiter boost of every level against the reference: random and extreme levels and
// boosts, some bands left out.
TEST(SbrKernelCheckTest, ApplyBoostMatchesTheReferenceAtEveryLevel) {
    RandomLevels r{31};
    for (int round = 0; round < 200; ++round) {
        const int m = round % 49;
        std::array<int16_t, 48> gm{}, qm{}, sm{}, bm{};
        std::array<int8_t, 48> ge{}, qe{}, se{}, be{};
        std::array<uint8_t, 48> boosted{};
        for (int k = 0; k < 48; ++k) {
            gm[k] = r.Mant();
            qm[k] = r.Mant();
            sm[k] = r.Next() % 2 ? 0 : r.Mant();
            bm[k] = r.Mant();
            ge[k] = r.Expo();
            qe[k] = r.Expo();
            se[k] = r.Expo();
            be[k] = r.Expo();
            boosted[k] = r.Next() % 4 != 0 ? 1 : 0;
        }
        SbrKernelTable ref;
        SbrSelectReferenceKernels(&ref, round & 1);
        auto gm1 = gm, qm1 = qm, sm1 = sm;
        auto ge1 = ge, qe1 = qe, se1 = se;
        ref.apply_boost(gm1.data(), ge1.data(), qm1.data(), qe1.data(), sm1.data(), se1.data(), bm.data(), be.data(),
                        boosted.data(), m);
        for (CpuLevel level : Levels()) {
            SbrKernelTable fast;
            SbrSelectKernelsForLevel(&fast, round & 1, level);
            auto gm2 = gm, qm2 = qm, sm2 = sm;
            auto ge2 = ge, qe2 = qe, se2 = se;
            fast.apply_boost(gm2.data(), ge2.data(), qm2.data(), qe2.data(), sm2.data(), se2.data(), bm.data(),
                             be.data(), boosted.data(), m);
            EXPECT_EQ(gm1, gm2) << "round " << round << " level " << CpuLevelName(level);
            EXPECT_EQ(ge1, ge2) << "round " << round << " level " << CpuLevelName(level);
            EXPECT_EQ(qm1, qm2) << "round " << round << " level " << CpuLevelName(level);
            EXPECT_EQ(qe1, qe2) << "round " << round << " level " << CpuLevelName(level);
            EXPECT_EQ(sm1, sm2) << "round " << round << " level " << CpuLevelName(level);
            EXPECT_EQ(se1, se2) << "round " << round << " level " << CpuLevelName(level);
        }
    }
}
