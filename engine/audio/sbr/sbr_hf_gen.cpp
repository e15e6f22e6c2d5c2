// SBR HF generator, both members (see sbr_hf_gen.h).
#include "engine/audio/sbr/sbr_hf_gen.h"

#include <algorithm>
#include <cstring>

#include "engine/audio/aac/aac_fixed.h"
#include "engine/audio/sbr/sbr_mant_exp.h"

namespace {

constexpr int kSamples = 40;  // slots -2 .. 37

int32_t HighMul(int32_t a, int32_t b) {
    return static_cast<int32_t>((static_cast<int64_t>(a) * b) >> 32);
}

int32_t Abs32(int32_t v) {
    return v == INT32_MIN ? INT32_MAX : (v < 0 ? -v : v);
}

int16_t ToQ15(int32_t q31) {
    return AacSaturate16((static_cast<int64_t>(q31) + 0x8000) >> 16);
}

int16_t MulQ15Round(int16_t a, int16_t b) {
    return RoundSat16(LMult16Sat(a, b));
}

// 16-bit copies of a band brought to full scale by its headroom (the coefficients do
// not depend on the band's level).
// RoundSat16(ShiftLeftSat(x, head)) of each value, for a head of at most the values'
// headroom (0..31): the shift cannot overflow, and only the rounding of values at the top
// saturates, so the loop stays in 32 bits and vectorises.
void Copy16(const int32_t* x, int head, int16_t* out) {
    for (int n = 0; n < kSamples; ++n) {
        const int32_t v = static_cast<int32_t>(static_cast<uint32_t>(x[n]) << head);
        out[n] = static_cast<int16_t>(((v < 0x7FFF7FFF ? v : 0x7FFF7FFF) + 0x8000) >> 16);
    }
}

// MulQ15Sat for the filter's coefficients: they come from a chirp factor of at most
// 0x7F800000 (bw <= 32640), so |c| < 32768 and |x c| >> 15 always fits 32 bits.
inline int32_t MulQ15Filter(int32_t x, int16_t c) {
    return static_cast<int32_t>(((static_cast<int64_t>(x) * c) >> 15) & ~int64_t{1});
}

int NoiseBandOf(const SbrPatchInfo* pi, int nq, int band) {
    int i = 0;
    while (i < nq - 1 && band >= pi->noise_borders[i]) ++i;
    return i;
}

// Generated slots [s0, s1) with the bands above the last patch cleared (the imaginary
// parts too in the complex set); returns the range through *s0, *s1.
void ClearAbovePatches(const SbrPatchInfo* pi, SbrQmfSlot* const* slots, int time_step, int first_border,
                       int overhang, bool complex, int* s0, int* s1) {
    *s0 = time_step * first_border;
    *s1 = 32 + time_step * overhang;
    if (*s1 > kSbrMatrixSlots) *s1 = kSbrMatrixSlots;
    if (pi->num_patches < 1) return;
    const SbrPatch& last = pi->patch[pi->num_patches - 1];
    const int top = last.target_start + last.width;
    if (top >= 64) return;
    for (int n = *s0; n < *s1; ++n) {
        std::fill(slots[n]->re + top, slots[n]->re + 64, 0);
        if (complex) std::fill(slots[n]->im + top, slots[n]->im + 64, 0);
    }
}

// The correlations shifted left by one common amount, the smallest norm among them (a
// zero value among them keeps all unshifted).
// The smallest NormL is that of the OR of the values' magnitude bits (-1 counts as 31),
// and no value overflows under it, so plain shifts do.
void NormaliseTogether(int32_t* v, int count) {
    bool zero = false;
    uint32_t bits = 0;
    for (int i = 0; i < count; ++i) {
        zero |= v[i] == 0;
        bits |= static_cast<uint32_t>(v[i]) ^ static_cast<uint32_t>(v[i] >> 31);
    }
    const int norm = zero ? 0 : bits == 0 ? 31 : __builtin_clz(bits) - 1;
    for (int i = 0; i < count; ++i) v[i] = static_cast<int32_t>(static_cast<uint32_t>(v[i]) << norm);
}

}  // namespace

void SbrChirpFactors(const SbrHfGenState* st, const SbrPatchInfo* pi, int nq, const int32_t* invf,
                     const int32_t* prev_invf, int32_t* chirp) {
    for (int i = 0; i < nq && i < 5; ++i) {
        const int m = invf[i];
        const int p = prev_invf[i];
        int32_t target;
        if (m == 1) {
            target = p == 0 ? pi->chirp[1] : pi->chirp[2];
        } else if (m == 2) {
            target = pi->chirp[3];
        } else if (m == 3) {
            target = pi->chirp[4];
        } else {
            target = p == 1 ? pi->chirp[1] : pi->chirp[0];
        }
        const int32_t b = st->prev_chirp[i];
        const bool falling = target < b;
        const int32_t w0 = falling ? 0x60000000 : 0x74000000;
        const int32_t w1 = falling ? 0x20000000 : 0x0C000000;
        int32_t v = AacSaturate32(2 * (static_cast<int64_t>(HighMul(target, w0)) + HighMul(b, w1)));
        if (v < 0x2000000) v = 0;
        if (v >= 0x7F800000) v = 0x7F800000;
        chirp[i] = v;
    }
}

void SbrHfGatherBands(const SbrQmfSlot* const* rows, int k, int count, int32_t (*re)[40], int32_t (*im)[40]) {
    for (int j = 0; j < count; ++j) {
        for (int n = 0; n < kSamples; ++n) {
            re[j][n] = rows[n]->re[k + j];
            im[j][n] = rows[n]->im[k + j];
        }
    }
}

void SbrHfScatterBands(SbrQmfSlot* const* rows, int n_rows, int t, int count, const int32_t (*re)[40],
                       const int32_t (*im)[40]) {
    for (int n = 0; n < n_rows; ++n) {
        for (int j = 0; j < count; ++j) {
            rows[n]->re[t + j] = re[j][n];
            rows[n]->im[t + j] = im[j][n];
        }
    }
}

void SbrHfToQ15(const int32_t* x_re, const int32_t* x_im, int16_t* h_re, int16_t* h_im) {
    const int head_re = HeadroomArray32(x_re, kSamples);
    const int head_im = HeadroomArray32(x_im, kSamples);
    Copy16(x_re, head_re < head_im ? head_re : head_im, h_re);
    Copy16(x_im, head_re < head_im ? head_re : head_im, h_im);
}

void SbrAutoCorrCplx(SbrAutoCorr* ac, const int16_t* re, const int16_t* im, int len) {
    // r11, r02 and r12 over the window; r22 and r01 are r11 and r12 moved one sample
    // back, so they follow exactly from the window's ends (SbrAutoCorrCplxFinish).
    int64_t sums[5] = {};
    SbrAutoCorrCplxAddTerms(re, im, 0, len, sums);
    SbrAutoCorrCplxFinish(ac, sums, re, im, len);
}

void SbrAutoCorrCplxFinish(SbrAutoCorr* ac, const int64_t* sums, const int16_t* re, const int16_t* im, int len) {
    const int64_t r11 = sums[0], r02r = sums[1], r02i = sums[2], r12r = sums[3], r12i = sums[4];
    int64_t r22 = 0, r01r = 0, r01i = 0;
    if (len > 0) {
        const int64_t r0 = re[0], i0 = im[0], r1 = re[1], i1 = im[1];
        const int64_t rl = re[len], il = im[len], rl1 = re[len + 1], il1 = im[len + 1];
        r22 = r11 - (rl * rl + il * il) + (r0 * r0 + i0 * i0);
        r01r = r12r - (r1 * r0 + i1 * i0) + (rl1 * rl + il1 * il);
        r01i = r12i - (i1 * r0 - r1 * i0) + (il1 * rl - rl1 * il);
    }
    int32_t v[8] = {AacSaturate32(r11 >> 4),  AacSaturate32(r22 >> 4),  AacSaturate32(r01r >> 4),
                    AacSaturate32(r02r >> 4), AacSaturate32(r12r >> 4), AacSaturate32(r01i >> 4),
                    AacSaturate32(r02i >> 4), AacSaturate32(r12i >> 4)};
    NormaliseTogether(v, 8);
    ac->r11 = v[0];
    ac->r22 = v[1];
    ac->r01_re = v[2];
    ac->r02_re = v[3];
    ac->r12_re = v[4];
    ac->r01_im = v[5];
    ac->r02_im = v[6];
    ac->r12_im = v[7];
    const int32_t cross = AacSaturate32(static_cast<int64_t>(AacMul32x32Shr31(v[4], v[4])) + AacMul32x32Shr31(v[7], v[7]));
    ac->det = AacSaturate32(static_cast<int64_t>(AacMul32x32Shr31(v[0], v[1])) - cross);
}

int16_t SbrDivQ15(int32_t a, int32_t d) {
    const bool negative = (a < 0) != (d < 0);
    uint32_t num = static_cast<uint32_t>(Abs32(a)) >> 1;
    const uint32_t den = static_cast<uint32_t>(Abs32(d)) >> 1;
    if (num == 0 || den == 0) return 0;
    int32_t q = 0;
    if (num < den) {
        // The 31 steps below keep their remainder under den and give floor(num 2^31 / den).
        q = static_cast<int32_t>((uint64_t{num} << 31) / den);
        const int16_t r = ToQ15(q);
        return negative ? static_cast<int16_t>(-r) : r;
    }
    for (int i = 0; i < 31; ++i) {
        num <<= 1;
        q <<= 1;
        if (num >= den) {
            num -= den;
            q |= 1;
        }
    }
    int16_t r = ToQ15(q);
    return negative ? static_cast<int16_t>(-r) : r;
}

void SbrPredictorCoefs(const SbrAutoCorr* ac, int16_t alpha0[2], int16_t alpha1[2]) {
    alpha0[0] = alpha0[1] = alpha1[0] = alpha1[1] = 0;
    bool reject = false;
    if (ac->det != 0) {
        const int32_t re = AacSaturate32(static_cast<int64_t>(AacMul32x32Shr31(ac->r01_re, ac->r12_re)) -
                                         AacMul32x32Shr31(ac->r01_im, ac->r12_im));
        const int32_t im = AacSaturate32(static_cast<int64_t>(AacMul32x32Shr31(ac->r01_re, ac->r12_im)) +
                                         AacMul32x32Shr31(ac->r01_im, ac->r12_re));
        const int32_t a_re = AacSaturate32(static_cast<int64_t>(re) - AacMul32x32Shr31(ac->r02_re, ac->r11)) >> 2;
        const int32_t a_im = AacSaturate32(static_cast<int64_t>(im) - AacMul32x32Shr31(ac->r02_im, ac->r11)) >> 2;
        const int32_t d = Abs32(ac->det);
        if (Abs32(a_re) < d && Abs32(a_im) < d) {
            alpha1[0] = SbrDivQ15(a_re, ac->det);
            alpha1[1] = SbrDivQ15(a_im, ac->det);
        } else {
            reject = true;
        }
    }
    if (ac->r11 != 0) {
        // t = alpha1 x conj(r12), at the scale of r01 / 4.
        const int32_t t_re = AacSaturate32(static_cast<int64_t>(MulQ15Sat(ac->r12_re, alpha1[0])) +
                                           MulQ15Sat(ac->r12_im, alpha1[1]));
        const int32_t t_im = AacSaturate32(static_cast<int64_t>(MulQ15Sat(ac->r12_re, alpha1[1])) -
                                           MulQ15Sat(ac->r12_im, alpha1[0]));
        const int32_t n_re = AacSaturate32(-(static_cast<int64_t>(ac->r01_re >> 2) + t_re));
        const int32_t n_im = AacSaturate32(-(static_cast<int64_t>(ac->r01_im >> 2) + t_im));
        if (Abs32(n_re) < ac->r11 && Abs32(n_im) < ac->r11) {
            alpha0[0] = SbrDivQ15(n_re, ac->r11);
            alpha0[1] = SbrDivQ15(n_im, ac->r11);
        } else {
            reject = true;
        }
    }
    auto mag = [](const int16_t* a) {
        return (static_cast<int64_t>(LMult16Sat(a[0], a[0])) >> 1) + (LMult16Sat(a[1], a[1]) >> 1);
    };
    if (reject || mag(alpha0) >= 0x40000000 || mag(alpha1) >= 0x40000000)
        alpha0[0] = alpha0[1] = alpha1[0] = alpha1[1] = 0;
}

void SbrHfFilterCplx(const int32_t* x_re, const int32_t* x_im, const int16_t* c0, const int16_t* c2,
                     int32_t* out_re, int32_t* out_im, int count) {
    for (int j = 0; j < count; ++j) {
        const int i = j + 2;
        int64_t sr = static_cast<int64_t>(x_re[i] >> 2) + MulQ15Filter(x_re[i - 1], c0[0]) -
                     MulQ15Filter(x_im[i - 1], c0[1]) + MulQ15Filter(x_re[i - 2], c2[0]) -
                     MulQ15Filter(x_im[i - 2], c2[1]);
        int64_t si = static_cast<int64_t>(x_im[i] >> 2) + MulQ15Filter(x_im[i - 1], c0[0]) +
                     MulQ15Filter(x_re[i - 1], c0[1]) + MulQ15Filter(x_im[i - 2], c2[0]) +
                     MulQ15Filter(x_re[i - 2], c2[1]);
        out_re[j] = AacSaturate32(sr);
        out_im[j] = AacSaturate32(si);
    }
}

namespace {

// The entries GenerateCplx runs with: the reference ones or the AVX2 ones.
struct HfKernels {
    SbrHfGatherFn gather;
    SbrHfScatterFn scatter;
    SbrHfToQ15Fn to_q15;
    SbrAutoCorrFn autocorr;
    SbrHfFilterFn filter;
};

void GenerateCplx(SbrHfGenState* st, const SbrPatchInfo* pi, SbrQmfSlot* const* slots, int time_step,
                  int first_border, int overhang, int nq, const int32_t* invf, const int32_t* prev_invf,
                  const HfKernels& kernels) {
    int s0 = 0, s1 = 0;
    ClearAbovePatches(pi, slots, time_step, first_border, overhang, true, &s0, &s1);
    if (pi->num_patches < 1) return;
    int32_t chirp[5] = {};
    SbrChirpFactors(st, pi, nq, invf, prev_invf, chirp);

    const SbrQmfSlot* rows[kSamples];
    for (int n = 0; n < kSamples; ++n) rows[n] = n < 2 ? &st->saved[n] : slots[n - 2];
    // Source bands are read kSbrHfGatherBands at a time.
    int32_t x_re[kSbrHfGatherBands][kSamples], x_im[kSbrHfGatherBands][kSamples];
    // Cleared once: the AVX2 band writes read whole groups of eight bands.
    int32_t y_re[kSbrHfGatherBands][kSamples] = {}, y_im[kSbrHfGatherBands][kSamples] = {};
    int16_t h_re[kSamples], h_im[kSamples];
    for (int kc = pi->lowest_source; kc < pi->highest_source_end; kc += kSbrHfGatherBands) {
        const int kn = pi->highest_source_end - kc < kSbrHfGatherBands ? pi->highest_source_end - kc
                                                                        : kSbrHfGatherBands;
        kernels.gather(rows, kc, kn, x_re, x_im);
        int16_t a0[kSbrHfGatherBands][2], a1[kSbrHfGatherBands][2];
        for (int j = 0; j < kn; ++j) {
            kernels.to_q15(x_re[j], x_im[j], h_re, h_im);
            SbrAutoCorr ac;
            kernels.autocorr(&ac, h_re, h_im, kSamples - 2);
            SbrPredictorCoefs(&ac, a0[j], a1[j]);
        }
        if (s1 <= s0) continue;
        // Each patch's bands of this group, generated and then written slot by slot.
        for (int p = 0; p < pi->num_patches; ++p) {
            const SbrPatch& patch = pi->patch[p];
            const int lo = patch.source_start > kc ? patch.source_start : kc;
            const int hi = patch.source_end < kc + kn ? patch.source_end : kc + kn;
            for (int k = lo; k < hi; ++k) {
                const int j = k - kc;
                int32_t* out_re = y_re[k - lo];
                int32_t* out_im = y_im[k - lo];
                const int16_t bw = ToQ15(chirp[NoiseBandOf(pi, nq, k + patch.shift)]);
                const int16_t bw2 = MulQ15Round(bw, bw);
                if (bw2 != 0) {
                    const int16_t c0[2] = {MulQ15Round(bw, a0[j][0]), MulQ15Round(bw, a0[j][1])};
                    const int16_t c2[2] = {MulQ15Round(bw2, a1[j][0]), MulQ15Round(bw2, a1[j][1])};
                    kernels.filter(x_re[j] + s0, x_im[j] + s0, c0, c2, out_re, out_im, s1 - s0);
                } else {
                    for (int n = s0; n < s1; ++n) {
                        out_re[n - s0] = x_re[j][n + 2] >> 2;
                        out_im[n - s0] = x_im[j][n + 2] >> 2;
                    }
                }
            }
            if (hi > lo) kernels.scatter(slots + s0, s1 - s0, lo + patch.shift, hi - lo, y_re, y_im);
        }
    }
    for (int i = 0; i < nq && i < 5; ++i) st->prev_chirp[i] = chirp[i];
}

}  // namespace

void SbrHfGenerateCplx(SbrHfGenState* st, const SbrPatchInfo* pi, SbrQmfSlot* const* slots, int16_t*, int time_step,
                       int first_border, int overhang, int nq, const int32_t* invf, const int32_t* prev_invf) {
    static constexpr HfKernels kKernels = {SbrHfGatherBands, SbrHfScatterBands, SbrHfToQ15, SbrAutoCorrCplx, SbrHfFilterCplx};
    GenerateCplx(st, pi, slots, time_step, first_border, overhang, nq, invf, prev_invf, kKernels);
}

void SbrHfGenerateCplxAvx2(SbrHfGenState* st, const SbrPatchInfo* pi, SbrQmfSlot* const* slots, int16_t*,
                           int time_step, int first_border, int overhang, int nq, const int32_t* invf,
                           const int32_t* prev_invf) {
    static constexpr HfKernels kKernels = {SbrHfGatherBandsAvx2, SbrHfScatterBandsAvx2, SbrHfToQ15Avx2,
                                                  SbrAutoCorrCplxAvx2, SbrHfFilterCplxAvx2};
    GenerateCplx(st, pi, slots, time_step, first_border, overhang, nq, invf, prev_invf, kKernels);
}

void SbrAutoCorrReal(SbrAutoCorr* ac, const int16_t* x, int len) {
    // As in the complex case, r22 and r01 follow from r11 and r12 and the window's ends.
    int64_t sums[3] = {};
    SbrAutoCorrRealAddTerms(x, 0, len, sums);
    SbrAutoCorrRealFinish(ac, sums, x, len);
}

void SbrAutoCorrRealFinish(SbrAutoCorr* ac, const int64_t* sums, const int16_t* x, int len) {
    const int64_t r11 = sums[0], r02 = sums[1], r12 = sums[2];
    int64_t r22 = 0, r01 = 0;
    if (len > 0) {
        const int64_t x0 = x[0], x1 = x[1], xl = x[len], xl1 = x[len + 1];
        r22 = r11 - xl * xl + x0 * x0;
        r01 = r12 - x1 * x0 + xl1 * xl;
    }
    int32_t v[5] = {AacSaturate32(r11 >> 4), AacSaturate32(r22 >> 4), AacSaturate32(r01 >> 4),
                    AacSaturate32(r02 >> 4), AacSaturate32(r12 >> 4)};
    NormaliseTogether(v, 5);
    *ac = {};
    ac->r11 = v[0];
    ac->r22 = v[1];
    ac->r01_re = v[2];
    ac->r02_re = v[3];
    ac->r12_re = v[4];
    ac->det = AacSaturate32(2 * (static_cast<int64_t>(HighMul(v[1], v[0])) - HighMul(v[4], v[4])));
}

void SbrPredictorCoefsReal(const SbrAutoCorr* ac, int16_t* alpha0, int16_t* alpha1, int16_t* rho) {
    *alpha0 = *alpha1 = 0;
    bool reject = false;
    if (ac->det != 0) {
        const int32_t a = AacSaturate32(static_cast<int64_t>(AacMul32x32Shr31(ac->r01_re, ac->r12_re)) -
                                        AacMul32x32Shr31(ac->r02_re, ac->r11)) >> 2;
        if (Abs32(a) < Abs32(ac->det)) {
            *alpha1 = SbrDivQ15(a, ac->det);
        } else {
            reject = true;
        }
    }
    if (ac->r11 != 0) {
        const int32_t num0 = AacSaturate32(static_cast<int64_t>(ac->r01_re >> 2) + MulQ15Sat(ac->r12_re, *alpha1));
        if (Abs32(num0) >= ac->r11) {
            reject = true;
        } else {
            *alpha0 = SbrDivQ15(AacSaturate32(-static_cast<int64_t>(num0)), ac->r11);
        }
    }
    if (reject) *alpha0 = *alpha1 = 0;
    if (ac->r11 == 0) {
        *rho = 0;
    } else if (Abs32(ac->r01_re) < ac->r11) {
        *rho = SbrDivQ15(AacSaturate32(-static_cast<int64_t>(ac->r01_re)), ac->r11);
    } else {
        *rho = (static_cast<int64_t>(ac->r01_re) * ac->r11 >= 0) ? int16_t{-32768} : int16_t{32767};
    }
}

void SbrHfGatherBandsReal(const SbrQmfSlot* const* rows, int k, int count, int32_t (*re)[40]) {
    for (int j = 0; j < count; ++j)
        for (int n = 0; n < kSamples; ++n) re[j][n] = rows[n]->re[k + j];
}

void SbrHfScatterBandsReal(SbrQmfSlot* const* rows, int n_rows, int t, int count, const int32_t (*re)[40]) {
    for (int n = 0; n < n_rows; ++n)
        for (int j = 0; j < count; ++j) rows[n]->re[t + j] = re[j][n];
}

void SbrHfToQ15Real(const int32_t* x, int16_t* h) {
    Copy16(x, HeadroomArray32(x, kSamples), h);
}

void SbrHfFilterReal(const int32_t* x, int16_t c0, int16_t c2, int32_t* out, int count) {
    for (int j = 0; j < count; ++j) {
        const int i = j + 2;
        const int32_t pred = AacSaturate32(static_cast<int64_t>(MulQ15Filter(x[i - 1], c0)) + MulQ15Filter(x[i - 2], c2));
        out[j] = AacSaturate32(static_cast<int64_t>(x[i] >> 2) + pred);
    }
}

namespace {

// The entries GenerateReal runs with: the reference ones or the AVX2 ones.
struct HfRealKernels {
    SbrHfGatherRealFn gather;
    SbrHfScatterRealFn scatter;
    SbrHfToQ15RealFn to_q15;
    SbrAutoCorrRealFn autocorr;
    SbrHfFilterRealFn filter;
};

// Degrees of aliasing of bands first .. end - 1 from their reflection coefficients.
void AliasingDegrees(const int16_t* rho, int first, int end, int16_t* degrees) {
    for (int k = first < 2 ? 2 : first; k < end; ++k) {
        const int16_t r1 = rho[k - 1];
        const int16_t r2 = rho[k - 2];
        const int16_t d = RoundSat16(AacSaturate32(int64_t{0x7FFFFFFF} - LMult16Sat(r1, r1)));
        degrees[k] = 0;
        if ((k & 1) == 0 && rho[k] < 0) {
            if (r1 < 0) {
                degrees[k] = 32767;
                if (r2 > 0) degrees[k - 1] = d;
            } else if (r2 > 0) {
                degrees[k] = d;
            }
        } else if ((k & 1) == 1 && rho[k] > 0) {
            if (r1 > 0) {
                degrees[k] = 32767;
                if (r2 < 0) degrees[k - 1] = d;
            } else if (r2 < 0) {
                degrees[k] = d;
            }
        }
    }
}

void GenerateReal(SbrHfGenState* st, const SbrPatchInfo* pi, SbrQmfSlot* const* slots, int16_t* degrees,
                  int time_step, int first_border, int overhang, int nq, const int32_t* invf,
                  const int32_t* prev_invf, const HfRealKernels& kernels) {
    int s0 = 0, s1 = 0;
    ClearAbovePatches(pi, slots, time_step, first_border, overhang, false, &s0, &s1);
    if (pi->num_patches < 1) return;
    int32_t chirp[5] = {};
    SbrChirpFactors(st, pi, nq, invf, prev_invf, chirp);
    const int kx = pi->patch[0].target_start < 64 ? pi->patch[0].target_start : 64;
    // Every low band from two below the lowest source band is analysed: the degrees of
    // aliasing need the reflection coefficients of the two bands below each.
    int first = pi->lowest_source - 2;
    if (first < 1) first = 1;
    const SbrQmfSlot* rows[kSamples];
    for (int n = 0; n < kSamples; ++n) rows[n] = n < 2 ? &st->saved[n] : slots[n - 2];
    int32_t x[kSbrHfGatherBands][kSamples];
    // Cleared once: the AVX2 band writes read whole groups of eight bands.
    int32_t y[kSbrHfGatherBands][kSamples] = {};
    int16_t h16[kSamples];
    int16_t rho[64] = {};
    for (int kc = first; kc < kx; kc += kSbrHfGatherBands) {
        const int kn = kx - kc < kSbrHfGatherBands ? kx - kc : kSbrHfGatherBands;
        kernels.gather(rows, kc, kn, x);
        int16_t a0[kSbrHfGatherBands], a1[kSbrHfGatherBands];
        for (int j = 0; j < kn; ++j) {
            kernels.to_q15(x[j], h16);
            SbrAutoCorr ac;
            kernels.autocorr(&ac, h16, kSamples - 2);
            SbrPredictorCoefsReal(&ac, &a0[j], &a1[j], &rho[kc + j]);
        }
        if (s1 <= s0) continue;
        // Each patch's bands of this group, generated and then written slot by slot.
        for (int p = 0; p < pi->num_patches; ++p) {
            const SbrPatch& patch = pi->patch[p];
            const int lo = std::max({int{patch.source_start}, kc, int{pi->lowest_source}});
            const int hi = std::min({int{patch.source_end}, kc + kn, int{pi->highest_source_end}, 64 - patch.shift});
            for (int k = lo; k < hi; ++k) {
                const int j = k - kc;
                int32_t* out = y[k - lo];
                const int16_t bw = ToQ15(chirp[NoiseBandOf(pi, nq, k + patch.shift)]);
                const int16_t bw2 = MulQ15Round(bw, bw);
                if (bw2 != 0) {
                    kernels.filter(x[j] + s0, MulQ15Round(bw, a0[j]), MulQ15Round(bw2, a1[j]), out, s1 - s0);
                } else {
                    for (int n = s0; n < s1; ++n) out[n - s0] = x[j][n + 2] >> 2;
                }
            }
            if (hi > lo) kernels.scatter(slots + s0, s1 - s0, lo + patch.shift, hi - lo, y);
        }
    }
    AliasingDegrees(rho, first, kx, degrees);
    for (int k = pi->lowest_source; k < pi->highest_source_end && k < 64; ++k) {
        for (int p = 0; p < pi->num_patches; ++p) {
            const SbrPatch& patch = pi->patch[p];
            if (k < patch.source_start || k >= patch.source_end) continue;
            const int t = k + patch.shift;
            if (t < 64 && t != patch.target_start) degrees[t] = degrees[k];
        }
    }
    for (int i = 0; i < nq && i < 5; ++i) st->prev_chirp[i] = chirp[i];
}

}  // namespace

void SbrHfGenerateReal(SbrHfGenState* st, const SbrPatchInfo* pi, SbrQmfSlot* const* slots, int16_t* degrees,
                       int time_step, int first_border, int overhang, int nq, const int32_t* invf,
                       const int32_t* prev_invf) {
    static constexpr HfRealKernels kKernels = {SbrHfGatherBandsReal, SbrHfScatterBandsReal, SbrHfToQ15Real,
                                               SbrAutoCorrReal, SbrHfFilterReal};
    GenerateReal(st, pi, slots, degrees, time_step, first_border, overhang, nq, invf, prev_invf, kKernels);
}

void SbrHfGenerateRealAvx2(SbrHfGenState* st, const SbrPatchInfo* pi, SbrQmfSlot* const* slots, int16_t* degrees,
                           int time_step, int first_border, int overhang, int nq, const int32_t* invf,
                           const int32_t* prev_invf) {
    static constexpr HfRealKernels kKernels = {SbrHfGatherBandsRealAvx2, SbrHfScatterBandsRealAvx2,
                                               SbrHfToQ15RealAvx2, SbrAutoCorrRealAvx2, SbrHfFilterRealAvx2};
    GenerateReal(st, pi, slots, degrees, time_step, first_border, overhang, nq, invf, prev_invf, kKernels);
}
