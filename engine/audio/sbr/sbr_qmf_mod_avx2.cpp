// AVX2 QMF modulation kernels: the reference kernels' exact 64-bit sums of 32 x 32-bit
// products (sbr_qmf_mod.cpp), formed four products per instruction. Four matrix rows go
// through the input together, so each input block is loaded and split into its even and
// odd values once for the four rows, and the four sums are reduced together.
#include <immintrin.h>

#include "engine/audio/sbr/sbr_kernels.h"
#include "engine/audio/sbr/sbr_tables.h"

namespace {

// x[i] row[i] for eight values added to the four 64-bit lanes of acc; xe holds x, xo its
// odd values in the even positions.
inline __m256i AddProducts(__m256i acc, __m256i xe, __m256i xo, const int32_t* row) {
    const __m256i ye = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row));
    // The odd coefficients into the even positions (a shuffle, not a shift, to leave the
    // shift unit to the multiplies).
    const __m256i yo = _mm256_shuffle_epi32(ye, 0xB1);
    return _mm256_add_epi64(acc, _mm256_add_epi64(_mm256_mul_epi32(xe, ye), _mm256_mul_epi32(xo, yo)));
}

// Exact sums of x[i] row_r[i] over n values (n a multiple of 8) for the four rows
// rows + r stride, r = 0..3, as the four 64-bit lanes in order.
inline __m256i Dot4(const int32_t* x, const int32_t* rows, int stride, int n) {
    __m256i a0 = _mm256_setzero_si256(), a1 = a0, a2 = a0, a3 = a0;
    for (int i = 0; i < n; i += 8) {
        const __m256i xe = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(x + i));
        const __m256i xo = _mm256_srli_epi64(xe, 32);
        a0 = AddProducts(a0, xe, xo, rows + i);
        a1 = AddProducts(a1, xe, xo, rows + stride + i);
        a2 = AddProducts(a2, xe, xo, rows + 2 * stride + i);
        a3 = AddProducts(a3, xe, xo, rows + 3 * stride + i);
    }
    const __m256i s01 = _mm256_add_epi64(_mm256_unpacklo_epi64(a0, a1), _mm256_unpackhi_epi64(a0, a1));
    const __m256i s23 = _mm256_add_epi64(_mm256_unpacklo_epi64(a2, a3), _mm256_unpackhi_epi64(a2, a3));
    return _mm256_add_epi64(_mm256_permute2x128_si256(s01, s23, 0x20), _mm256_permute2x128_si256(s01, s23, 0x31));
}

inline void Store(int64_t* out, __m256i v) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), v);
}

}  // namespace

void SbrQmfAnalysisModCplxAvx2(const int32_t* u, int32_t* re, int32_t* im) {
    const SbrModulationTables& t = SbrGetModulationTables();
    for (int k = 0; k < 32; k += 4) {
        alignas(32) int64_t a[4], b[4];
        Store(a, Dot4(u, t.analysis_cos[k], 64, 64));
        Store(b, Dot4(u, t.analysis_sin[k], 64, 64));
        for (int r = 0; r < 4; ++r) {
            re[k + r] = SbrCloseSum(a[r], 32);
            im[k + r] = SbrCloseSum(b[r], 32);
        }
    }
}

void SbrQmfAnalysisModRealAvx2(const int32_t* u, int32_t* re, int32_t*) {
    const SbrModulationTables& t = SbrGetModulationTables();
    for (int k = 0; k < 32; k += 4) {
        alignas(32) int64_t a[4];
        Store(a, Dot4(u, t.analysis_real[k], 64, 64));
        for (int r = 0; r < 4; ++r) re[k + r] = SbrCloseSum(a[r], 32);
    }
}

void SbrQmfSynthesisModCplxAvx2(const int32_t* re, const int32_t* im, int32_t* v, int bands) {
    const SbrModulationTables& t = SbrGetModulationTables();
    for (int n = 0; n < 64; n += 4) {
        alignas(32) int64_t a[4], b[4];
        Store(a, Dot4(re, t.synthesis_cos[n], 64, bands));
        Store(b, Dot4(im, t.synthesis_sin[n], 64, bands));
        for (int r = 0; r < 4; ++r) {
            v[n + r] = SbrCloseSum(a[r] - b[r], 29);
            v[127 - n - r] = SbrCloseSum(-a[r] - b[r], 29);
        }
    }
}

void SbrQmfSynthesisModRealAvx2(const int32_t* re, const int32_t*, int32_t* v, int bands) {
    // Rows 0..32 and 65..96 are summed; rows 1..31 are mirrored at 64 - n and rows
    // 65..95 negated at 192 - n. Row 32 goes with rows 29..31 (computed twice).
    const SbrModulationTables& t = SbrGetModulationTables();
    static constexpr int kFirstRows[] = {0, 4, 8, 12, 16, 20, 24, 28, 29, 65, 69, 73, 77, 81, 85, 89, 93};
    for (int n : kFirstRows) {
        alignas(32) int64_t a[4];
        Store(a, Dot4(re, t.synthesis_real[n], 64, bands));
        for (int r = 0; r < 4; ++r) {
            const int m = n + r;
            v[m] = SbrCloseSum(a[r], 29);
            if (m < 32) v[64 - m] = v[m];
            if (m > 64 && m < 96) v[192 - m] = SbrCloseSum(-a[r], 29);
        }
    }
}

void SbrQmfSynthesisModCplxDownAvx2(const int32_t* re, const int32_t* im, int32_t* v, int bands) {
    const SbrModulationTables& t = SbrGetModulationTables();
    for (int n = 0; n < 64; n += 4) {
        alignas(32) int64_t a[4], b[4];
        Store(a, Dot4(re, t.down_cos[n], 32, bands));
        Store(b, Dot4(im, t.down_sin[n], 32, bands));
        for (int r = 0; r < 4; ++r) v[n + r] = SbrCloseSum(a[r] - b[r], 29);
    }
}

void SbrQmfSynthesisModRealDownAvx2(const int32_t* re, const int32_t*, int32_t* v, int bands) {
    const SbrModulationTables& t = SbrGetModulationTables();
    for (int n = 0; n < 64; n += 4) {
        alignas(32) int64_t a[4];
        Store(a, Dot4(re, t.down_real[n], 32, bands));
        for (int r = 0; r < 4; ++r) v[n + r] = SbrCloseSum(a[r], 29);
    }
}
