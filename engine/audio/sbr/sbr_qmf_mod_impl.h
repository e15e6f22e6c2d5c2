// The QMF modulation kernels' bodies, included by one source file per processor level
// (sbr_qmf_mod.cpp: the plain entries; sbr_qmf_mod_avx2.cpp: the same code compiled for
// AVX2). Everything here is TU-local and integer-only, so every level computes the same
// integers.
//
// QMF modulation of one slot: ISO/IEC 14496-3's SBR filterbank modulations
//   analysis  X(k) = sum_n u(n) 2 exp(i pi (k + 1/2)(2n - 1/2) / 64)      (complex)
//             X(k) = sum_n u(n) 2 cos(pi (k + 1/2)(2n - 96) / 64)         (low power)
//   synthesis v(n) = 1/64 sum_k Re(X(k) exp(i pi (k + 1/2)(2n - 255) / 128))  (complex)
//             v(n) = 1/32 sum_k X(k) cos(pi (k + 1/2)(2n - 64) / 128)         (low power)
// each computed as a DCT-IV / DST-IV pair (one half-length FFT per array, sbr_qmf_fft.h)
// with band rotations around it. Scales: u is PCM x 2^15, X is x 2^7, v is x 2^8
// (sbr_kernels.h).
//
// With C and S the DCT-IV and DST-IV over the N bands and phi = pi (2k + 1)(2n + 1) / (4N):
// - complex synthesis: v(n) = (S(n) - C(n)) / 32 and v(2N - 1 - n) = (C(n) + S(n)) / 32
//   (C of the real parts, S of the imaginary parts; the down-sampled bank first rotates
//   X(k) by -pi (2k + 1) / 256);
// - low-power synthesis: cos(phi - r_k) = cos phi cos r_k + sin phi sin r_k, so C of
//   X cos r_k and S of X sin r_k give v(n) = (C + S) / 16 and v(2N - 1 - n) = (S - C) / 16,
//   r_k = 65 pi (2k + 1) / 256 (down-sampled: 33 pi (2k + 1) / 128);
// - analysis: folding u(n) and u(63 - n) gives C of A = u(n) - u(63 - n) and S of
//   B = u(n) + u(63 - n) over 32 values, and X(k) = exp(-i 3 pi (2k + 1) / 256)(C + i S) / 128
//   (complex) or (C cos q_k + S sin q_k) / 128 with q_k = 97 pi (2k + 1) / 128 (low power).
#pragma once

#include <cstdint>

#include "engine/audio/sbr/sbr_qmf.h"
#include "engine/audio/sbr/sbr_qmf_fft.h"
#include "engine/audio/sbr/sbr_tables.h"

namespace {

inline int32_t HalfSum(int64_t a, int64_t b) {
    return static_cast<int32_t>((a + b + 1) >> 1);
}

// One radix-2 decimation-in-time stage over blocks of kLen values: with t = W^j b,
// a' = (a + t) / 2 and b' = (a - t) / 2, each rounded once. W^0 = 1 and W^(kLen/4) = -i
// need no product and give the same integers as the general form with Q30 twiddles.
template <int M, int kLen>
inline void Stage(int32_t* re, int32_t* im, const int32_t* wc, const int32_t* ws) {
    constexpr int kHalf = kLen / 2;
    constexpr int kStep = M / kLen;
    for (int start = 0; start < M; start += kLen) {
#pragma GCC unroll 16
        for (int j = 0; j < kHalf; ++j) {
            const int i0 = start + j;
            const int i1 = i0 + kHalf;
            const int64_t ar = re[i0], ai = im[i0], br = re[i1], bi = im[i1];
            if (j == 0) {
                re[i0] = HalfSum(ar, br);
                im[i0] = HalfSum(ai, bi);
                re[i1] = HalfSum(ar, -br);
                im[i1] = HalfSum(ai, -bi);
            } else if (4 * j == kLen) {
                re[i0] = HalfSum(ar, bi);
                im[i0] = HalfSum(ai, -br);
                re[i1] = HalfSum(ar, -bi);
                im[i1] = HalfSum(ai, br);
            } else {
                const int64_t c = wc[j * kStep];
                const int64_t s = ws[j * kStep];
                const int64_t tr = br * c + bi * s;
                const int64_t ti = bi * c - br * s;
                re[i0] = SbrHalfQ30((ar << 30) + tr);
                im[i0] = SbrHalfQ30((ai << 30) + ti);
                re[i1] = SbrHalfQ30((ar << 30) - tr);
                im[i1] = SbrHalfQ30((ai << 30) - ti);
            }
        }
    }
}

// In-place FFT of M points in bit-reversed order, forward (exp(-2 pi i k m / M)),
// divided by M, output in natural order.
template <int M>
void FftHalving(int32_t* re, int32_t* im, const int32_t* wc, const int32_t* ws) {
    Stage<M, 2>(re, im, wc, ws);
    Stage<M, 4>(re, im, wc, ws);
    Stage<M, 8>(re, im, wc, ws);
    Stage<M, 16>(re, im, wc, ws);
    if constexpr (M == 32) Stage<M, 32>(re, im, wc, ws);
}

template <int N>
void Dct4(const int32_t* x, int64_t* y) {
    constexpr int M = N / 2;
    const SbrDct4Tables<N>& t = SbrGetDct4Tables<N>();
    int32_t re[M], im[M];
    for (int k = 0; k < M; ++k) {
        const int64_t a = x[2 * k];
        const int64_t b = x[N - 1 - 2 * k];
        const int64_t c = t.pre_cos[k];
        const int64_t s = t.pre_sin[k];
        re[t.reversed[k]] = SbrHalfQ30(a * c + b * s);
        im[t.reversed[k]] = SbrHalfQ30(b * c - a * s);
    }
    FftHalving<M>(re, im, t.fft_cos, t.fft_sin);
    for (int p = 0; p < M; ++p) {
        const int64_t zr = re[p];
        const int64_t zi = im[p];
        const int64_t c = t.post_cos[p];
        const int64_t s = t.post_sin[p];
        y[2 * p] = zr * c + zi * s;
        y[N - 1 - 2 * p] = zr * s - zi * c;
    }
}

// The analysis fold, halved (the transform's input range; the final shift undoes it):
// A = u(n) - u(63 - n) and B = u(n) + u(63 - n) reversed.
inline void AnalysisFold(const int32_t* u, int32_t* a, int32_t* b_reversed) {
    for (int n = 0; n < 32; ++n) {
        a[n] = static_cast<int32_t>((int64_t{u[n]} - u[63 - n]) >> 1);
        b_reversed[31 - n] = static_cast<int32_t>((int64_t{u[n]} + u[63 - n]) >> 1);
    }
}

// The analysis bands from the transforms' sums (yc the DCT-IV of A, ys the DST-IV of B
// before its odd outputs are negated; both C x 2^24): C / 64 and S / 64
// in 32 bits, then X = exp(-i t)(C + i S) / 128 = exp(-i t)(c + i s) / 2 (complex) or
// its real part with the low-power angle.
inline void AnalysisBands(bool real, const int64_t* yc, const int64_t* ys, int32_t* re, int32_t* im) {
    const SbrRotation<32>& r = real ? SbrGetRotationTables().analysis_real : SbrGetRotationTables().analysis;
    for (int k = 0; k < 32; ++k) {
        const int64_t c = SbrCloseSum(yc[k], 30);
        const int64_t s = SbrCloseSum((k & 1) ? -ys[k] : ys[k], 30);
        re[k] = SbrHalfQ30(c * r.c[k] + s * r.s[k]);
        if (!real) im[k] = SbrHalfQ30(s * r.c[k] - c * r.s[k]);
    }
}

inline void AnalysisMod(bool real, const int32_t* u, int32_t* re, int32_t* im) {
    int32_t a[32], b[32];
    AnalysisFold(u, a, b);
    int64_t yc[32], ys[32];
    Dct4<32>(a, yc);
    Dct4<32>(b, ys);
    AnalysisBands(real, yc, ys, re, im);
}

// The synthesis output from the transforms' sums: c(n) the DCT-IV, s(n) the DST-IV
// before its odd outputs are negated. Complex: v(n) = (S - C) / 32 and
// v(2N - 1 - n) = (C + S) / 32, the sums being C x 2^24 (x 2^25 for the halved inputs
// of the 32-band bank, which makes the same shift). Low power (`real`): v(n) = C + S and
// v(2N - 1 - n) = S - C at their shift.
template <int N>
void SynthesisCombine(const int64_t* c, const int64_t* s, int32_t* v, int shift, bool real) {
    for (int n = 0; n < N; ++n) {
        const int64_t cn = c[n];
        const int64_t sn = (n & 1) ? -s[n] : s[n];
        v[n] = SbrCloseSum(real ? cn + sn : sn - cn, shift);
        v[2 * N - 1 - n] = SbrCloseSum(real ? sn - cn : cn + sn, shift);
    }
}

template <int N>
void SynthesisOut(const int32_t* xr, const int32_t* xi_reversed, int32_t* v, int shift, bool real) {
    int64_t c[N], s[N];
    Dct4<N>(xr, c);
    Dct4<N>(xi_reversed, s);
    SynthesisCombine<N>(c, s, v, shift, real);
}

// The two transforms' inputs of the 64-band synthesis: complex, the
// real parts and the imaginary parts reversed; low power, x cos r_k and x sin r_k
// (reversed), each halved. Bands from `bands` on are 0.
template <bool kReal>
inline void SynthesisInputsOf(const int32_t* re, const int32_t* im, int bands, int32_t* xr, int32_t* xi_reversed) {
    const SbrRotation<64>& r = SbrGetRotationTables().synthesis_real;
    const int used = bands < 64 ? (bands > 0 ? bands : 0) : 64;
    for (int k = 0; k < used; ++k) {
        if constexpr (kReal) {
            const int64_t x = re[k];
            xr[k] = SbrHalfQ30(x * r.c[k]);
            xi_reversed[63 - k] = SbrHalfQ30(x * r.s[k]);
        } else {
            xr[k] = re[k];
            xi_reversed[63 - k] = im[k];
        }
    }
    for (int k = used; k < 64; ++k) {
        xr[k] = 0;
        xi_reversed[63 - k] = 0;
    }
}

inline void SynthesisInputs(bool real, const int32_t* re, const int32_t* im, int bands, int32_t* xr,
                            int32_t* xi_reversed) {
    if (real) {
        SynthesisInputsOf<true>(re, im, bands, xr, xi_reversed);
    } else {
        SynthesisInputsOf<false>(re, im, bands, xr, xi_reversed);
    }
}

// The 64-band synthesis shifts: complex 29; low power 27 (C and S of the halved inputs
// are C x 2^24 / 2, and (C + S) / 16 is wanted).
constexpr int kSynthesisShiftCplx = 29;
constexpr int kSynthesisShiftReal = 27;

// The low-power down-sampled synthesis: x cos r_k and x sin r_k, each halved.
inline void SynthesisModRealDown(const int32_t* re, int32_t* v, int bands) {
    const SbrRotation<32>& r = SbrGetRotationTables().down_real;
    int32_t xr[32], xi[32];
    for (int k = 0; k < 32; ++k) {
        const int64_t x = k < bands ? re[k] : 0;
        xr[k] = SbrHalfQ30(x * r.c[k]);
        xi[31 - k] = SbrHalfQ30(x * r.s[k]);
    }
    SynthesisOut<32>(xr, xi, v, 28, true);
}

inline void SynthesisMod(bool real, const int32_t* re, const int32_t* im, int32_t* v, int bands) {
    int32_t xr[64], xi[64];
    SynthesisInputs(real, re, im, bands, xr, xi);
    SynthesisOut<64>(xr, xi, v, real ? kSynthesisShiftReal : kSynthesisShiftCplx, real);
}

inline void SynthesisModCplxDown(const int32_t* re, const int32_t* im, int32_t* v, int bands) {
    const SbrRotation<32>& r = SbrGetRotationTables().down;
    int32_t xr[32], xi[32];
    for (int k = 0; k < 32; ++k) {
        const int64_t a = k < bands ? re[k] : 0;
        const int64_t b = k < bands ? im[k] : 0;
        xr[k] = SbrHalfQ30(a * r.c[k] + b * r.s[k]);
        xi[31 - k] = SbrHalfQ30(b * r.c[k] - a * r.s[k]);
    }
    SynthesisOut<32>(xr, xi, v, 29, false);
}


// Four analysis slots, one after the other (the plain entries).
inline void AnalysisMod4(bool real, const int32_t (*u)[64], SbrQmfSlot* const* slots) {
    for (int j = 0; j < 4; ++j) AnalysisMod(real, u[j], slots[j]->re, slots[j]->im);
}

// The 64-band synthesis of four slots, one after the other (the plain entries).
inline void SynthesisMod4(bool real, SbrQmfSlot* const* slots, int32_t* const* v, int bands) {
    for (int j = 0; j < 4; ++j) SynthesisMod(real, slots[j]->re, slots[j]->im, v[j], bands);
}

}  // namespace
