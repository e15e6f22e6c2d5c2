// The parametric-stereo kernel table's faster entries against the reference ones: the
// same integers on random and extreme inputs, every run length (tails included), nothing
// written outside the run (guard values), at every level the processor offers.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/audio/sbr/ps_kernels.h"

namespace {

constexpr int32_t kGuard = 0x5A5A5A5A;
constexpr int kMax = 45;

struct Inputs {
    std::vector<int32_t> a, b;
    std::vector<int16_t> c[4];
};

std::vector<Inputs> Sets() {
    std::vector<Inputs> sets;
    uint32_t seed = 11;
    auto next = [&seed]() {
        seed = seed * 1664525u + 1013904223u;
        return seed;
    };
    for (int shift : {0, 3, 12, 24, 40}) {
        Inputs in;
        for (int i = 0; i < kMax; ++i) {
            in.a.push_back(shift >= 32 ? (i % 2 ? INT32_MAX : INT32_MIN) : static_cast<int32_t>(next()) >> shift);
            in.b.push_back(shift >= 32 ? INT32_MIN : static_cast<int32_t>(next()) >> shift);
            for (auto& c : in.c) {
                int16_t v = static_cast<int16_t>(next() >> 16);
                c.push_back(v == -32768 ? -32767 : v);
            }
        }
        if (shift == 40) {
            for (auto& c : in.c)
                for (size_t i = 0; i < c.size(); ++i) c[i] = i % 2 ? 32767 : -32767;
        }
        sets.push_back(in);
    }
    return sets;
}

std::vector<CpuLevel> Levels() {
    std::vector<CpuLevel> levels;
    for (int l = kCpuLevelReference; l <= CpuDetectedLevel(); ++l) levels.push_back(static_cast<CpuLevel>(l));
    return levels;
}

std::vector<int32_t> Guarded(const std::vector<int32_t>& v, int count) {
    std::vector<int32_t> out(static_cast<size_t>(count) + 8, kGuard);
    for (int i = 0; i < count; ++i) out[static_cast<size_t>(i) + 4] = v[static_cast<size_t>(i)];
    return out;
}

// Mixing of both components at every run length, with the running matrix stepped (two
// slots in a row, sums wrapping modulo 2^32) and as it stands: random values and steps,
// coefficients at and around the top where the rounding saturates and at the bottom,
// the extreme ones of the input sets. The outputs and the matrix rows (entries from the
// count on untouched) equal the reference's.
TEST(PsKernelCheckTest, MixMatchesTheReference) {
    const AacPsKernelTable* ref = AacPsGetReferenceKernels();
    constexpr int kRow = kAacPsSpreadBands;
    uint32_t seed = 5;
    auto next = [&seed]() {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<int32_t>(seed);
    };
    std::vector<int32_t> now(4 * kRow), step(4 * kRow);
    for (int i = 0; i < 4 * kRow; ++i) {
        now[static_cast<size_t>(i)] = next();
        step[static_cast<size_t>(i)] = next() >> (i % 20);
    }
    // The lowest value that rounds to -32767: the mixing's coefficients are never -32768.
    const int32_t bottom = INT32_MIN + 0x8000;
    const int32_t edges[] = {INT32_MAX, 0x7FFF7FFF, 0x7FFF7FFE, 0x7FFF8000, bottom, -32768, -32769, 32767, 32768};
    for (int i = 0; i < 9; ++i) {
        now[static_cast<size_t>(i) * 7] = edges[i];
        now[static_cast<size_t>(i) * 11 + 2 * kRow] = edges[i];
        step[static_cast<size_t>(i) * 7] = i % 3 - 1;
        step[static_cast<size_t>(i) * 11 + 2 * kRow] = -(i % 2);
    }
    for (int i = 0; i < 4 * kRow; ++i) {  // the edges stepped twice stay clear of the bottom
        int32_t& v = now[static_cast<size_t>(i)];
        if (v < bottom + 2) v = bottom + 2;
    }
    std::vector<Inputs> sets = Sets();
    {
        Inputs full = sets.back();  // extreme values and the full-scale matrix
        sets.push_back(full);
    }
    for (CpuLevel level : Levels()) {
        const AacPsKernelTable* fast = AacPsGetKernelsForLevel(level);
        for (size_t set = 0; set < sets.size(); ++set) {
            const Inputs& in = sets[set];
            std::vector<int32_t> matrix = now;
            if (set + 1 == sets.size()) {
                for (int i = 0; i < 4 * kRow; ++i) matrix[static_cast<size_t>(i)] = i % 3 ? INT32_MAX : bottom + 2 + i;
            }
            const std::vector<int32_t> im_a(in.b.rbegin(), in.b.rend()), im_b(in.a.rbegin(), in.a.rend());
            for (bool stepped : {true, false}) {
                if (stepped && set + 1 == sets.size()) continue;  // full scale: the matrix as it stands
                for (int count = 0; count <= kMax; ++count) {
                    std::vector<int32_t> l0 = Guarded(in.a, count), r0 = Guarded(in.b, count);
                    std::vector<int32_t> li0 = Guarded(im_a, count), ri0 = Guarded(im_b, count);
                    std::vector<int32_t> l1 = l0, r1 = r0, li1 = li0, ri1 = ri0;
                    std::vector<int32_t> n0 = matrix, n1 = matrix;
                    const int32_t* st = stepped ? step.data() : nullptr;
                    for (int slot = 0; slot < 2; ++slot) {
                        ref->mix(l0.data() + 4, li0.data() + 4, r0.data() + 4, ri0.data() + 4, n0.data(), st, count);
                        fast->mix(l1.data() + 4, li1.data() + 4, r1.data() + 4, ri1.data() + 4, n1.data(), st, count);
                        ASSERT_EQ(l0, l1) << CpuLevelName(level) << " count " << count;
                        ASSERT_EQ(r0, r1) << CpuLevelName(level) << " count " << count;
                        ASSERT_EQ(li0, li1) << CpuLevelName(level) << " count " << count;
                        ASSERT_EQ(ri0, ri1) << CpuLevelName(level) << " count " << count;
                        ASSERT_EQ(n0, n1) << CpuLevelName(level) << " count " << count;
                    }
                    for (const std::vector<int32_t>* v : {&l1, &r1, &li1, &ri1}) {
                        for (int g = 0; g < 4; ++g) {
                            ASSERT_EQ((*v)[static_cast<size_t>(g)], kGuard);
                            ASSERT_EQ((*v)[v->size() - 1 - static_cast<size_t>(g)], kGuard);
                        }
                    }
                    for (int c = 0; c < 4; ++c) {
                        for (int i = c * kRow + count; i < (c + 1) * kRow; ++i)
                            ASSERT_EQ(n1[static_cast<size_t>(i)], matrix[static_cast<size_t>(i)]);
                    }
                }
            }
        }
    }
}

// The delays of both components at every run length and at gains 0, 1, 32767 and random
// ones: the outputs, the lines (nothing written around the run) equal the reference's.
TEST(PsKernelCheckTest, DelayMatchesTheReference) {
    const AacPsKernelTable* ref = AacPsGetReferenceKernels();
    for (CpuLevel level : Levels()) {
        const AacPsKernelTable* fast = AacPsGetKernelsForLevel(level);
        for (const Inputs& in : Sets()) {
            const std::vector<int32_t> in_im(in.b.rbegin(), in.b.rend()), line_im(in.a.rbegin(), in.a.rend());
            for (int16_t gain : {int16_t{0}, int16_t{1}, int16_t{32767}, static_cast<int16_t>(in.c[1][0] & 0x7FFF)}) {
                for (int count = 0; count <= kMax; ++count) {
                    std::vector<int32_t> line0 = Guarded(in.b, count), out0(line0.size(), kGuard);
                    std::vector<int32_t> linei0 = Guarded(line_im, count), outi0(line0.size(), kGuard);
                    std::vector<int32_t> line1 = line0, out1 = out0, linei1 = linei0, outi1 = outi0;
                    ref->delay(in.a.data(), in_im.data(), line0.data() + 4, linei0.data() + 4, out0.data() + 4,
                               outi0.data() + 4, gain, count);
                    fast->delay(in.a.data(), in_im.data(), line1.data() + 4, linei1.data() + 4, out1.data() + 4,
                                outi1.data() + 4, gain, count);
                    ASSERT_EQ(line0, line1) << CpuLevelName(level) << " count " << count;
                    ASSERT_EQ(out0, out1) << CpuLevelName(level) << " count " << count;
                    ASSERT_EQ(linei0, linei1) << CpuLevelName(level) << " count " << count;
                    ASSERT_EQ(outi0, outi1) << CpuLevelName(level) << " count " << count;
                    ASSERT_EQ(out1[3], kGuard);
                    ASSERT_EQ(out1[out1.size() - 4], kGuard);
                }
            }
        }
    }
}

// The stereo band powers at every band count, on random rows at several sizes and on
// the extremes (each value's power near 2^47, the sums past 2^52).
TEST(PsKernelCheckTest, PowerMatchesTheReference) {
    const AacPsKernelTable* ref = AacPsGetReferenceKernels();
    for (CpuLevel level : Levels()) {
        const AacPsKernelTable* fast = AacPsGetKernelsForLevel(level);
        for (const Inputs& in : Sets()) {
            std::vector<int32_t> row_re(64), row_im(64), hyb_re(10), hyb_im(10);
            for (int i = 0; i < 64; ++i) {
                row_re[static_cast<size_t>(i)] = in.a[static_cast<size_t>(i % kMax)];
                row_im[static_cast<size_t>(i)] = in.b[static_cast<size_t>((i * 7) % kMax)];
            }
            for (int i = 0; i < 10; ++i) {
                hyb_re[static_cast<size_t>(i)] = in.b[static_cast<size_t>(i + 20)];
                hyb_im[static_cast<size_t>(i)] = in.a[static_cast<size_t>(i + 30)];
            }
            for (int n = 0; n <= 64; ++n) {
                uint64_t p0[kAacPsStereoBands], p1[kAacPsStereoBands];
                ref->power(hyb_re.data(), hyb_im.data(), row_re.data(), row_im.data(), n, p0);
                fast->power(hyb_re.data(), hyb_im.data(), row_re.data(), row_im.data(), n, p1);
                for (int b = 0; b < kAacPsStereoBands; ++b)
                    ASSERT_EQ(p0[b], p1[b]) << CpuLevelName(level) << " n " << n << " band " << b;
            }
        }
    }
}

// The transient gains over many slots in a row (the detector state carried): powers of
// real signals (below 2^44), powers over the whole 64-bit range, and powers that fall
// off after a peak so that most bands are attenuated; the states and gains equal the
// reference's.
TEST(PsKernelCheckTest, TransientGainsMatchTheReference) {
    const AacPsKernelTable* ref = AacPsGetReferenceKernels();
    for (CpuLevel level : Levels()) {
        const AacPsKernelTable* fast = AacPsGetKernelsForLevel(level);
        for (int kind = 0; kind < 3; ++kind) {
            uint64_t state0[3][kAacPsStereoBands] = {}, state1[3][kAacPsStereoBands] = {};
            uint64_t seed = 99 + static_cast<uint64_t>(kind);
            for (int slot = 0; slot < 3000; ++slot) {
                uint64_t power[kAacPsStereoBands];
                for (int b = 0; b < kAacPsStereoBands; ++b) {
                    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
                    const uint64_t r = seed >> 4;
                    if (kind == 0) power[b] = r >> (20 + (seed >> 59));
                    else if (kind == 1) power[b] = r >> ((seed >> 58) & 63);
                    else power[b] = slot % 40 == 0 ? r >> 18 : (r >> 30) >> (slot % 40);
                }
                int16_t g0[kAacPsStereoBands], g1[kAacPsStereoBands];
                ref->gains(state0[0], state0[1], state0[2], power, g0);
                fast->gains(state1[0], state1[1], state1[2], power, g1);
                ASSERT_EQ(memcmp(state0, state1, sizeof(state0)), 0) << CpuLevelName(level) << " slot " << slot;
                for (int b = 0; b < kAacPsStereoBands; ++b)
                    ASSERT_EQ(g0[b], g1[b]) << CpuLevelName(level) << " kind " << kind << " slot " << slot << " band " << b;
            }
        }
        // Quotients just below an integer, where the double division rounds up to it and
        // the correction must step back: (e << 15) = k limit - 1 with limits near 2^46.
        // The states are set so that a slot of zero power leads to e and limit.
        auto before_smoothing = [](uint64_t after) {
            uint64_t v = after / 3 * 4 - 8;
            while (v - (v >> 2) != after) ++v;
            return v;
        };
        uint64_t state0[3][kAacPsStereoBands] = {}, state1[3][kAacPsStereoBands] = {};
        uint64_t want_below[kAacPsStereoBands];
        for (int b = 0; b < kAacPsStereoBands; ++b) {
            uint64_t diff = (uint64_t{1} << 46) + 7919 * static_cast<uint64_t>(b) * 2 + 1;
            uint64_t limit = diff + (diff >> 1);
            while (limit % 2 == 0) {
                ++diff;
                limit = diff + (diff >> 1);
            }
            uint64_t k = 1;  // the inverse of limit modulo 2^15
            for (int i = 0; i < 15; ++i) k = (k * (2 - limit * k)) & 0x7FFF;
            const uint64_t e = (k * limit - 1) >> 15;
            state0[1][b] = state1[1][b] = before_smoothing(e);
            state0[2][b] = state1[2][b] = before_smoothing(diff);
            want_below[b] = k - 1;
        }
        const uint64_t zero[kAacPsStereoBands] = {};
        int16_t g0[kAacPsStereoBands], g1[kAacPsStereoBands];
        ref->gains(state0[0], state0[1], state0[2], zero, g0);
        fast->gains(state1[0], state1[1], state1[2], zero, g1);
        for (int b = 0; b < kAacPsStereoBands; ++b) {
            ASSERT_EQ(static_cast<uint64_t>(g0[b]), want_below[b] < 32767 ? want_below[b] : 32767) << "band " << b;
            ASSERT_EQ(g0[b], g1[b]) << CpuLevelName(level) << " band " << b;
        }
    }
}

// The all-pass decorrelator over every band count and ring position, several slots in a
// row (each slot's stored links feed the next), on random rings and inputs at several
// sizes (around the range where the fast entries need no saturation, too) and on extreme
// ones (the sums saturate), with random gains: the outputs and the whole rings (columns
// from the count on, the padding included, untouched) equal the reference's.
TEST(PsKernelCheckTest, AllpassMatchesTheReference) {
    using Ring = int32_t[kAacPsAllpassRing][kAacPsAllpassStride];
    const AacPsKernelTable* ref = AacPsGetReferenceKernels();
    std::vector<Inputs> sets = Sets();
    uint32_t seed = 3;
    for (int shift : {2, 4}) {  // values up to 2^29 and 2^27: mixed and safe groups
        Inputs in;
        for (int i = 0; i < kMax; ++i) {
            seed = seed * 1664525u + 1013904223u;
            in.a.push_back(static_cast<int32_t>(seed) >> shift);
            seed = seed * 1664525u + 1013904223u;
            in.b.push_back(static_cast<int32_t>(seed) >> shift);
            in.c[0].push_back(static_cast<int16_t>(seed >> 17));  // 0..32767
        }
        sets.push_back(in);
    }
    for (CpuLevel level : Levels()) {
        const AacPsKernelTable* fast = AacPsGetKernelsForLevel(level);
        for (const Inputs& in : sets) {
            std::vector<int16_t> gain(kMax);
            for (int i = 0; i < kMax; ++i) gain[static_cast<size_t>(i)] = static_cast<int16_t>(in.c[0][static_cast<size_t>(i)] & 0x7FFF);
            if (in.a[0] == INT32_MIN) gain.assign(kMax, 32767);
            for (int count = 0; count <= kAacPsAllpassBands; ++count) {
                Ring re0, im0;
                for (int p = 0; p < kAacPsAllpassRing; ++p) {
                    for (int b = 0; b < kAacPsAllpassStride; ++b) {
                        re0[p][b] = in.a[static_cast<size_t>((p * 7 + b) % kMax)];
                        im0[p][b] = in.b[static_cast<size_t>((p * 5 + b * 3) % kMax)];
                    }
                }
                Ring re1, im1;
                memcpy(re1, re0, sizeof(re0));
                memcpy(im1, im0, sizeof(im0));
                for (int slot = 0; slot < 2 * kAacPsAllpassRing; ++slot) {
                    const int ring = (slot * 3 + count) & 15;
                    const int32_t* u_re = in.a.data() + slot % (kMax - kAacPsAllpassBands);
                    const int32_t* u_im = in.b.data() + (slot * 7) % (kMax - kAacPsAllpassBands);
                    const int16_t* g = gain.data() + slot % (kMax - kAacPsAllpassBands);
                    std::vector<int32_t> y0(2 * kAacPsAllpassBands, kGuard), y1 = y0;
                    ref->allpass(re0, im0, ring, u_re, u_im, g, y0.data(), y0.data() + kAacPsAllpassBands, count);
                    fast->allpass(re1, im1, ring, u_re, u_im, g, y1.data(), y1.data() + kAacPsAllpassBands, count);
                    ASSERT_EQ(y0, y1) << CpuLevelName(level) << " count " << count << " slot " << slot;
                    ASSERT_EQ(memcmp(re0, re1, sizeof(re0)), 0) << CpuLevelName(level) << " count " << count;
                    ASSERT_EQ(memcmp(im0, im1, sizeof(im0)), 0) << CpuLevelName(level) << " count " << count;
                    if (count < kAacPsAllpassBands) {
                        ASSERT_EQ(y1[static_cast<size_t>(count)], kGuard);
                    }
                }
            }
        }
    }
}

}  // namespace

// The 8-band hybrid filter of every level against the reference: random windows at
// several sizes, the extremes (whose sums leave 64 bits and wrap alike) and windows at
// the edges of the range where mirrored taps are summed in 32 bits (-2^30..2^30 - 1:
// sums and differences reaching -2^31 and 2^31 - 1, and one value just past it).
namespace {

TEST(PsKernelCheckTest, HybridFilterMatchesTheReference) {
    uint32_t seed = 77;
    std::vector<std::vector<int32_t>> windows;
    for (int shift : {0, 3, 12, 24}) {
        std::vector<int32_t> w(26);
        for (int32_t& v : w) {
            seed = seed * 1664525u + 1013904223u;
            v = static_cast<int32_t>(seed) >> shift;
        }
        windows.push_back(w);
    }
    windows.push_back(std::vector<int32_t>(26, INT32_MAX));
    windows.push_back(std::vector<int32_t>(26, INT32_MIN));
    constexpr int32_t kTop = (1 << 30) - 1, kBottom = -(1 << 30);
    windows.push_back(std::vector<int32_t>(26, kTop));
    windows.push_back(std::vector<int32_t>(26, kBottom));
    {
        std::vector<int32_t> mirrored(26);  // xr[p] - xr[12 - p] = 2^31 - 1, xi the other way
        for (int p = 0; p < 13; ++p) {
            mirrored[static_cast<size_t>(p)] = p < 6 ? kTop : p > 6 ? kBottom : kTop;
            mirrored[static_cast<size_t>(13 + p)] = p < 6 ? kBottom : p > 6 ? kTop : kBottom;
        }
        windows.push_back(mirrored);
        for (int outside : {0, 6, 12, 13, 25}) {
            std::vector<int32_t> w = windows[1];
            w[static_cast<size_t>(outside)] = outside % 2 ? kBottom - 1 : kTop + 1;
            windows.push_back(w);
        }
    }
    for (CpuLevel level : Levels()) {
        const AacPsKernelTable* k = AacPsGetKernelsForLevel(level);
        for (const std::vector<int32_t>& w : windows) {
            int32_t ref_re[6], ref_im[6], re[6], im[6];
            AacPsGetReferenceKernels()->hybrid8(w.data(), w.data() + 13, ref_re, ref_im);
            k->hybrid8(w.data(), w.data() + 13, re, im);
            for (int o = 0; o < 6; ++o) {
                ASSERT_EQ(re[o], ref_re[o]) << "output " << o << " level " << CpuLevelName(level);
                ASSERT_EQ(im[o], ref_im[o]) << "output " << o << " level " << CpuLevelName(level);
            }
        }
    }
}

}  // namespace

// The 2-band hybrid filters of every level against the reference: four windows at the
// row stride of the analysis, random at several sizes, at the extremes (the outputs
// saturate) and mixed, each window differing; nothing written past the four outputs.
TEST(PsKernelCheckTest, TwoBandFilterMatchesTheReference) {
    constexpr int kStride = kAacPsHybridHistory + kAacPsSlots;
    uint32_t seed = 91;
    std::vector<std::vector<int32_t>> sets;
    for (int shift : {0, 2, 12, 24}) {
        std::vector<int32_t> rows(4 * kStride);
        for (int32_t& v : rows) {
            seed = seed * 1664525u + 1013904223u;
            v = static_cast<int32_t>(seed) >> shift;
        }
        sets.push_back(rows);
    }
    {
        std::vector<int32_t> rows(4 * kStride);
        for (size_t i = 0; i < rows.size(); ++i) {
            const size_t w = i / kStride;
            rows[i] = w == 0 ? INT32_MAX : w == 1 ? INT32_MIN : (i % 2 ? INT32_MAX : INT32_MIN);
        }
        sets.push_back(rows);
    }
    for (CpuLevel level : Levels()) {
        const AacPsKernelTable* k = AacPsGetKernelsForLevel(level);
        for (const std::vector<int32_t>& rows : sets) {
            for (int pos : {0, 1, kAacPsSlots - 1}) {
                int32_t ref_re[6], ref_im[6], re[6], im[6];
                for (int i = 0; i < 6; ++i) ref_re[i] = ref_im[i] = re[i] = im[i] = kGuard;
                AacPsGetReferenceKernels()->hybrid2(rows.data() + pos, kStride, ref_re, ref_im);
                k->hybrid2(rows.data() + pos, kStride, re, im);
                for (int o = 0; o < 6; ++o) {
                    ASSERT_EQ(re[o], ref_re[o]) << "output " << o << " level " << CpuLevelName(level);
                    ASSERT_EQ(im[o], ref_im[o]) << "output " << o << " level " << CpuLevelName(level);
                }
                ASSERT_EQ(re[4], kGuard);
                ASSERT_EQ(im[5], kGuard);
            }
        }
    }
}
