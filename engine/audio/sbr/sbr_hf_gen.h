// SBR HF generator, high-quality (complex) and low-power (real) members: fills the QMF
// bands from kx up with patched copies of the low band, each source band first whitened
// by a second-order linear predictor (covariance method) with a bandwidth (chirp) factor
// per noise band from the inverse-filtering modes, as ISO/IEC 14496-3 subpart 4
// specifies.
//
// Slots: the 38-slot matrix (6 history slots, 32 frame slots) plus the two low-band
// slots before it that the channel keeps (slots -2 and -1). Subband samples are at the
// QMF banks' scale (sbr_kernels.h); the generated bands come out at a quarter of it
// (two bits of headroom for the envelope adjuster).
#pragma once

#include <cstdint>

#include "engine/audio/sbr/sbr_freq_bands.h"
#include "engine/audio/sbr/sbr_qmf.h"

struct SbrHfGenState {
    int32_t prev_chirp[5];         // Q31, per noise band
    SbrQmfSlot saved[2];           // low band of slots -2 and -1 (bands 0..31)
};

struct SbrAutoCorr {
    int32_t r11, r22, r01_re, r02_re, r12_re, r01_im, r02_im, r12_im, det;
};

// New chirp factors (Q31) of nq noise bands from the current and previous modes.
void SbrChirpFactors(const SbrHfGenState* st, const SbrPatchInfo* pi, int nq, const int32_t* invf,
                     const int32_t* prev_invf, int32_t* chirp);

// Bands k .. k + count - 1 (count <= kSbrHfGatherBands) of the 40 rows (slots -2 .. 37)
// as one array of 40 samples per band, for the real and the imaginary parts. The AVX2
// entry gives the same values (and may fill the arrays past the count as well).
inline constexpr int kSbrHfGatherBands = 8;
using SbrHfGatherFn = void (*)(const SbrQmfSlot* const* rows, int k, int count, int32_t (*re)[40],
                               int32_t (*im)[40]);
void SbrHfGatherBands(const SbrQmfSlot* const* rows, int k, int count, int32_t (*re)[40], int32_t (*im)[40]);
void SbrHfGatherBandsAvx2(const SbrQmfSlot* const* rows, int k, int count, int32_t (*re)[40], int32_t (*im)[40]);

// The reverse for generated bands: sample n (< n_rows <= 40) of band j (< count <= 8) to
// band t + j of rows[n].
using SbrHfScatterFn = void (*)(SbrQmfSlot* const* rows, int n_rows, int t, int count, const int32_t (*re)[40],
                                const int32_t (*im)[40]);
void SbrHfScatterBands(SbrQmfSlot* const* rows, int n_rows, int t, int count, const int32_t (*re)[40],
                       const int32_t (*im)[40]);
void SbrHfScatterBandsAvx2(SbrQmfSlot* const* rows, int n_rows, int t, int count, const int32_t (*re)[40],
                           const int32_t (*im)[40]);

// A band's 40 complex samples (slots -2 .. 37) as 16-bit values: both parts shifted left
// by their common headroom, rounded to their upper 16 bits (the largest values
// saturate). The AVX2 entry gives the same values.
using SbrHfToQ15Fn = void (*)(const int32_t* x_re, const int32_t* x_im, int16_t* h_re, int16_t* h_im);
void SbrHfToQ15(const int32_t* x_re, const int32_t* x_im, int16_t* h_re, int16_t* h_im);
void SbrHfToQ15Avx2(const int32_t* x_re, const int32_t* x_im, int16_t* h_re, int16_t* h_im);

// Correlations of 16-bit samples x(n), n = -2 .. len - 1 (x[0] is x(-2)). The AVX2
// entry gives the same values (checked by the kernel tests).
using SbrAutoCorrFn = void (*)(SbrAutoCorr* ac, const int16_t* re, const int16_t* im, int len);
void SbrAutoCorrCplx(SbrAutoCorr* ac, const int16_t* re, const int16_t* im, int len);
void SbrAutoCorrCplxAvx2(SbrAutoCorr* ac, const int16_t* re, const int16_t* im, int len);
// Their common parts. The exact sums over the window are, in this order, those of
// x(n-1) conj x(n-1), re and im of x(n) conj x(n-2), re and im of x(n-1) conj x(n-2);
// AddTerms adds the terms of n = from .. len - 1 to them, Finish makes the correlations
// from them.
inline void SbrAutoCorrCplxAddTerms(const int16_t* re, const int16_t* im, int from, int len, int64_t* sums) {
    for (int n = from; n < len; ++n) {
        const int64_t a_re = re[n + 2], a_im = im[n + 2];  // x(n)
        const int64_t b_re = re[n + 1], b_im = im[n + 1];  // x(n - 1)
        const int64_t c_re = re[n], c_im = im[n];          // x(n - 2)
        sums[0] += b_re * b_re + b_im * b_im;
        sums[1] += a_re * c_re + a_im * c_im;
        sums[2] += a_im * c_re - a_re * c_im;
        sums[3] += b_re * c_re + b_im * c_im;
        sums[4] += b_im * c_re - b_re * c_im;
    }
}
void SbrAutoCorrCplxFinish(SbrAutoCorr* ac, const int64_t* sums, const int16_t* re, const int16_t* im, int len);

// Q15 of a / d for |a| < |d| (restoring division in 31 steps, rounded).
int16_t SbrDivQ15(int32_t a, int32_t d);

// Predictor coefficients as Q15 values of alpha / 4; both zero when the band is
// unpredictable (singular or unstable predictor).
void SbrPredictorCoefs(const SbrAutoCorr* ac, int16_t alpha0[2], int16_t alpha1[2]);

// Generates slots T t_E[0] .. 32 + T overhang - 1 of the high band of one frame.
// slots[t] addresses matrix slot t (0..37); the state supplies slots -2 and -1.
// `degrees` is not used by the complex member.
void SbrHfGenerateCplx(SbrHfGenState* st, const SbrPatchInfo* pi, SbrQmfSlot* const* slots, int16_t* degrees,
                       int time_step, int first_border, int overhang, int nq, const int32_t* invf,
                       const int32_t* prev_invf);

// The same with the AVX2 entries of the 16-bit copies, the correlations and the
// prediction filter.
void SbrHfGenerateCplxAvx2(SbrHfGenState* st, const SbrPatchInfo* pi, SbrQmfSlot* const* slots, int16_t* degrees,
                           int time_step, int first_border, int overhang, int nq, const int32_t* invf,
                           const int32_t* prev_invf);
// The complex prediction filter of one band: out[j] = x[j + 2] / 4 + c0 x[j + 1] + c2 x[j]
// (complex; c0, c2 Q15 re and im), each product 32 x 16 bits shifted by 15 with its lowest
// bit cleared, the sums exact and saturated to 32 bits. The AVX2 entry gives the same
// integers (checked by the kernel tests).
using SbrHfFilterFn = void (*)(const int32_t* x_re, const int32_t* x_im, const int16_t* c0, const int16_t* c2,
                               int32_t* out_re, int32_t* out_im, int count);
void SbrHfFilterCplx(const int32_t* x_re, const int32_t* x_im, const int16_t* c0, const int16_t* c2,
                     int32_t* out_re, int32_t* out_im, int count);
void SbrHfFilterCplxAvx2(const int32_t* x_re, const int32_t* x_im, const int16_t* c0, const int16_t* c2,
                         int32_t* out_re, int32_t* out_im, int count);

// Real correlations of x(n), n = -2 .. len - 1 (r11, r22, r01, r02, r12 and det).
void SbrAutoCorrReal(SbrAutoCorr* ac, const int16_t* x, int len);
// Its common parts, as for the complex correlations: the sums of x(n-1)^2, x(n) x(n-2)
// and x(n-1) x(n-2) in this order.
inline void SbrAutoCorrRealAddTerms(const int16_t* x, int from, int len, int64_t* sums) {
    for (int n = from; n < len; ++n) {
        const int64_t a = x[n + 2], b = x[n + 1], c = x[n];
        sums[0] += b * b;
        sums[1] += a * c;
        sums[2] += b * c;
    }
}
void SbrAutoCorrRealFinish(SbrAutoCorr* ac, const int64_t* sums, const int16_t* x, int len);
// Real predictor coefficients (Q15 of alpha / 4) and the band's reflection coefficient.
void SbrPredictorCoefsReal(const SbrAutoCorr* ac, int16_t* alpha0, int16_t* alpha1, int16_t* rho);
// The low-power member: real parts only; degrees[band] (Q15) is the degree of aliasing
// of each analysed low band and of the patched bands (the caller clears kx .. k2 - 1
// first; the first band of each patch keeps that).
void SbrHfGenerateReal(SbrHfGenState* st, const SbrPatchInfo* pi, SbrQmfSlot* const* slots, int16_t* degrees,
                       int time_step, int first_border, int overhang, int nq, const int32_t* invf,
                       const int32_t* prev_invf);
// The same with the AVX2 entries below.
void SbrHfGenerateRealAvx2(SbrHfGenState* st, const SbrPatchInfo* pi, SbrQmfSlot* const* slots, int16_t* degrees,
                           int time_step, int first_border, int overhang, int nq, const int32_t* invf,
                           const int32_t* prev_invf);

// The low-power member's parts, real parts only; each AVX2 entry gives the reference's
// integers (checked by the kernel tests). Band reads and writes as SbrHfGatherBands and
// SbrHfScatterBands.
using SbrHfGatherRealFn = void (*)(const SbrQmfSlot* const* rows, int k, int count, int32_t (*re)[40]);
void SbrHfGatherBandsReal(const SbrQmfSlot* const* rows, int k, int count, int32_t (*re)[40]);
void SbrHfGatherBandsRealAvx2(const SbrQmfSlot* const* rows, int k, int count, int32_t (*re)[40]);
using SbrHfScatterRealFn = void (*)(SbrQmfSlot* const* rows, int n_rows, int t, int count, const int32_t (*re)[40]);
void SbrHfScatterBandsReal(SbrQmfSlot* const* rows, int n_rows, int t, int count, const int32_t (*re)[40]);
void SbrHfScatterBandsRealAvx2(SbrQmfSlot* const* rows, int n_rows, int t, int count, const int32_t (*re)[40]);
// A band's 40 samples as 16-bit values, as SbrHfToQ15 with the band's own headroom.
using SbrHfToQ15RealFn = void (*)(const int32_t* x, int16_t* h);
void SbrHfToQ15Real(const int32_t* x, int16_t* h);
void SbrHfToQ15RealAvx2(const int32_t* x, int16_t* h);
using SbrAutoCorrRealFn = void (*)(SbrAutoCorr* ac, const int16_t* x, int len);
void SbrAutoCorrRealAvx2(SbrAutoCorr* ac, const int16_t* x, int len);
// The real prediction filter: out[j] = x[j + 2] / 4 + (c0 x[j + 1] + c2 x[j]), the
// products as in SbrHfFilterCplx, the bracket saturated to 32 bits, then the sum.
using SbrHfFilterRealFn = void (*)(const int32_t* x, int16_t c0, int16_t c2, int32_t* out, int count);
void SbrHfFilterReal(const int32_t* x, int16_t c0, int16_t c2, int32_t* out, int count);
void SbrHfFilterRealAvx2(const int32_t* x, int16_t c0, int16_t c2, int32_t* out, int count);
