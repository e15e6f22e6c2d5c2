// QMF modulation of one slot, ISO/IEC 14496-3's SBR filterbank modulations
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
#include <cmath>

#include "engine/audio/sbr/sbr_hf_gen.h"
#include "engine/audio/sbr/sbr_kernels.h"
#include "engine/audio/sbr/sbr_qmf.h"
#include "engine/audio/sbr/sbr_qmf_fft.h"
#include "engine/audio/sbr/sbr_tables.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// Q31 cosines and sines of the band rotations, angle(k) = step x (2k + 1).
template <int kBands>
struct Rotation {
    int32_t c[kBands], s[kBands];
    explicit Rotation(double step) {
        for (int k = 0; k < kBands; ++k) {
            c[k] = SbrQ31(std::cos(step * (2 * k + 1)));
            s[k] = SbrQ31(std::sin(step * (2 * k + 1)));
        }
    }
};

const Rotation<32>& AnalysisRotation() {
    static const Rotation<32> r(3 * kPi / 256);
    return r;
}
const Rotation<32>& AnalysisRotationReal() {
    static const Rotation<32> r(97 * kPi / 128);
    return r;
}
const Rotation<32>& DownRotation() {
    static const Rotation<32> r(kPi / 256);
    return r;
}
const Rotation<64>& SynthesisRotationReal() {
    static const Rotation<64> r(65 * kPi / 256);
    return r;
}
const Rotation<32>& DownRotationReal() {
    static const Rotation<32> r(33 * kPi / 128);
    return r;
}

// The DCT-IV of x and the DST-IV of y (y taken reversed, odd outputs negated).
template <int N>
void Dct4Pair(const int32_t* x, const int32_t* y_reversed, int64_t* c, int64_t* s) {
    if constexpr (N == 64) {
        SbrDct4x64(x, c);
        SbrDct4x64(y_reversed, s);
    } else {
        SbrDct4x32(x, c);
        SbrDct4x32(y_reversed, s);
    }
    for (int n = 1; n < N; n += 2) s[n] = -s[n];
}

// The fold and both transforms of the analysis: C(A) / 64 and S(B) / 64 in 32 bits.
void AnalysisTransforms(const int32_t* u, int32_t* c, int32_t* s) {
    int32_t a[32], b[32];
    for (int n = 0; n < 32; ++n) {
        // Halved (the transform's input range), and undone by the final shift.
        a[n] = static_cast<int32_t>((int64_t{u[n]} - u[63 - n]) >> 1);
        b[31 - n] = static_cast<int32_t>((int64_t{u[n]} + u[63 - n]) >> 1);
    }
    int64_t yc[32], ys[32];
    Dct4Pair<32>(a, b, yc, ys);
    // y = C(A) x 2^25.
    for (int k = 0; k < 32; ++k) {
        c[k] = SbrCloseSum(yc[k], 31);
        s[k] = SbrCloseSum(ys[k], 31);
    }
}

// The complex synthesis from (possibly rotated) bands: v(n) = (S - C) / 32 and
// v(2N - 1 - n) = (C + S) / 32, the transforms' sums being C x 2^25 (x 2^26 for the
// halved inputs of the 32-band bank, which makes the same shift).
template <int N>
void SynthesisOut(const int32_t* xr, const int32_t* xi_reversed, int32_t* v, int shift, bool real) {
    int64_t c[N], s[N];
    Dct4Pair<N>(xr, xi_reversed, c, s);
    for (int n = 0; n < N; ++n) {
        if (real) {
            v[n] = SbrCloseSum(c[n] + s[n], shift);
            v[2 * N - 1 - n] = SbrCloseSum(s[n] - c[n], shift);
        } else {
            v[n] = SbrCloseSum(s[n] - c[n], shift);
            v[2 * N - 1 - n] = SbrCloseSum(c[n] + s[n], shift);
        }
    }
}

// The low-power synthesis over N bands: x cos r_k and x sin r_k, each halved.
template <int N>
void SynthesisReal(const int32_t* re, const Rotation<N>& r, int32_t* v, int bands, int shift) {
    int32_t xr[N], xi[N];
    for (int k = 0; k < N; ++k) {
        const int64_t x = k < bands ? re[k] : 0;
        xr[k] = SbrHalfQ31(x * r.c[k]);
        xi[N - 1 - k] = SbrHalfQ31(x * r.s[k]);
    }
    SynthesisOut<N>(xr, xi, v, shift, true);
}

}  // namespace

void SbrQmfAnalysisModCplx(const int32_t* u, int32_t* re, int32_t* im) {
    int32_t c[32], s[32];
    AnalysisTransforms(u, c, s);
    const Rotation<32>& r = AnalysisRotation();
    // X = exp(-i t)(C + i S) / 128 = exp(-i t)(c + i s) / 2.
    for (int k = 0; k < 32; ++k) {
        re[k] = SbrHalfQ31(int64_t{c[k]} * r.c[k] + int64_t{s[k]} * r.s[k]);
        im[k] = SbrHalfQ31(int64_t{s[k]} * r.c[k] - int64_t{c[k]} * r.s[k]);
    }
}

void SbrQmfAnalysisModReal(const int32_t* u, int32_t* re, int32_t*) {
    int32_t c[32], s[32];
    AnalysisTransforms(u, c, s);
    const Rotation<32>& r = AnalysisRotationReal();
    for (int k = 0; k < 32; ++k) re[k] = SbrHalfQ31(int64_t{c[k]} * r.c[k] + int64_t{s[k]} * r.s[k]);
}

void SbrQmfSynthesisModCplx(const int32_t* re, const int32_t* im, int32_t* v, int bands) {
    int32_t xr[64], xi[64];
    for (int k = 0; k < 64; ++k) {
        xr[k] = k < bands ? re[k] : 0;
        xi[63 - k] = k < bands ? im[k] : 0;
    }
    SynthesisOut<64>(xr, xi, v, 30, false);
}

void SbrQmfSynthesisModReal(const int32_t* re, const int32_t*, int32_t* v, int bands) {
    // C and S of the halved inputs are C x 2^25 / 2: (C + S) / 16 is a shift by 28.
    SynthesisReal<64>(re, SynthesisRotationReal(), v, bands, 28);
}

void SbrQmfSynthesisModCplxDown(const int32_t* re, const int32_t* im, int32_t* v, int bands) {
    const Rotation<32>& r = DownRotation();
    int32_t xr[32], xi[32];
    for (int k = 0; k < 32; ++k) {
        const int64_t a = k < bands ? re[k] : 0;
        const int64_t b = k < bands ? im[k] : 0;
        xr[k] = SbrHalfQ31(a * r.c[k] + b * r.s[k]);
        xi[31 - k] = SbrHalfQ31(b * r.c[k] - a * r.s[k]);
    }
    SynthesisOut<32>(xr, xi, v, 30, false);
}

void SbrQmfSynthesisModRealDown(const int32_t* re, const int32_t*, int32_t* v, int bands) {
    SynthesisReal<32>(re, DownRotationReal(), v, bands, 29);
}

namespace {

void Fill(SbrKernelTable* table, int high_quality, bool fast, bool avx2) {
    table->analysis_window = avx2 ? SbrQmfAnalysisWindowAvx2 : SbrQmfAnalysisWindow;
    table->synthesis_window = avx2 ? SbrQmfSynthesisWindowAvx2 : SbrQmfSynthesisWindow;
    table->synthesis_window_down = avx2 ? SbrQmfSynthesisWindowDownAvx2 : SbrQmfSynthesisWindowDown;
    if (high_quality) {
        table->analysis_mod = SbrQmfAnalysisModCplx;
        table->synthesis_mod = SbrQmfSynthesisModCplx;
        table->synthesis_mod_down = SbrQmfSynthesisModCplxDown;
        table->hf_generate = SbrHfGenerateCplx;
        table->energy_per_band = SbrEnergyPerBandCplx;
        table->energy_per_subband = SbrEnergyPerSubbandCplx;
        table->aliasing_reduction = nullptr;
        table->adjust_slot = SbrAdjustSlotCplx;
        if (fast) {
            table->energy_per_band = SbrEnergyPerBandCplxFast;
            table->energy_per_subband = SbrEnergyPerSubbandCplxFast;
        }
    } else {
        table->analysis_mod = SbrQmfAnalysisModReal;
        table->synthesis_mod = SbrQmfSynthesisModReal;
        table->synthesis_mod_down = SbrQmfSynthesisModRealDown;
        table->hf_generate = SbrHfGenerateReal;
        table->energy_per_band = SbrEnergyPerBandReal;
        table->energy_per_subband = SbrEnergyPerSubbandReal;
        table->aliasing_reduction = SbrAliasingReductionReal;
        table->adjust_slot = SbrAdjustSlotReal;
        if (fast) {
            table->energy_per_band = SbrEnergyPerBandRealFast;
            table->energy_per_subband = SbrEnergyPerSubbandRealFast;
        }
    }
    table->high_quality = high_quality ? 1 : 0;
}

}  // namespace

int SbrSelectKernelsForLevel(SbrKernelTable* table, int high_quality, CpuLevel level) {
    level = CpuUsableLevel(level);
#if defined(__x86_64__) || defined(__i386__)
    const bool avx2 = level >= kCpuLevelAvx2;
#else
    const bool avx2 = false;
#endif
    Fill(table, high_quality, level >= kCpuLevelSse2, avx2);
    return 0;
}

int SbrSelectKernels(SbrKernelTable* table, int high_quality) {
    return SbrSelectKernelsForLevel(table, high_quality, CpuActiveLevel());
}

int SbrSelectReferenceKernels(SbrKernelTable* table, int high_quality) {
    Fill(table, high_quality, false, false);
    return 0;
}
