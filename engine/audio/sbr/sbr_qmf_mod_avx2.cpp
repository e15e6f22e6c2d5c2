// AVX2 QMF modulation kernels: the reference kernels' exact 64-bit sums of 32 x 32-bit
// products (sbr_qmf_mod.cpp), formed four products per instruction.
#include <immintrin.h>

#include "engine/audio/sbr/sbr_kernels.h"
#include "engine/audio/sbr/sbr_tables.h"

namespace {

// Exact sum of a[i] b[i] over n values (n a multiple of 8).
inline int64_t Dot(const int32_t* a, const int32_t* b, int n) {
    __m256i acc = _mm256_setzero_si256();
    for (int i = 0; i < n; i += 8) {
        const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + i));
        const __m256i y = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + i));
        acc = _mm256_add_epi64(acc, _mm256_mul_epi32(x, y));
        acc = _mm256_add_epi64(acc, _mm256_mul_epi32(_mm256_srli_epi64(x, 32), _mm256_srli_epi64(y, 32)));
    }
    const __m128i half = _mm_add_epi64(_mm256_castsi256_si128(acc), _mm256_extracti128_si256(acc, 1));
    return _mm_cvtsi128_si64(half) + _mm_extract_epi64(half, 1);
}

}  // namespace

void SbrQmfAnalysisModCplxAvx2(const int32_t* u, int32_t* re, int32_t* im) {
    const SbrModulationTables& t = SbrGetModulationTables();
    for (int k = 0; k < 32; ++k) {
        re[k] = SbrCloseSum(Dot(u, t.analysis_cos[k], 64), 32);
        im[k] = SbrCloseSum(Dot(u, t.analysis_sin[k], 64), 32);
    }
}

void SbrQmfAnalysisModRealAvx2(const int32_t* u, int32_t* re, int32_t*) {
    const SbrModulationTables& t = SbrGetModulationTables();
    for (int k = 0; k < 32; ++k) re[k] = SbrCloseSum(Dot(u, t.analysis_real[k], 64), 32);
}

void SbrQmfSynthesisModCplxAvx2(const int32_t* re, const int32_t* im, int32_t* v, int bands) {
    const SbrModulationTables& t = SbrGetModulationTables();
    for (int n = 0; n < 64; ++n) {
        const int64_t a = Dot(re, t.synthesis_cos[n], bands);
        const int64_t b = Dot(im, t.synthesis_sin[n], bands);
        v[n] = SbrCloseSum(a - b, 29);
        v[127 - n] = SbrCloseSum(-a - b, 29);
    }
}

void SbrQmfSynthesisModRealAvx2(const int32_t* re, const int32_t*, int32_t* v, int bands) {
    const SbrModulationTables& t = SbrGetModulationTables();
    for (int n = 0; n <= 96; ++n) {
        if (n == 33) n = 65;
        const int64_t a = Dot(re, t.synthesis_real[n], bands);
        v[n] = SbrCloseSum(a, 29);
        if (n < 32) v[64 - n] = v[n];
        if (n > 64 && n < 96) v[192 - n] = SbrCloseSum(-a, 29);
    }
}

void SbrQmfSynthesisModCplxDownAvx2(const int32_t* re, const int32_t* im, int32_t* v, int bands) {
    const SbrModulationTables& t = SbrGetModulationTables();
    for (int n = 0; n < 64; ++n)
        v[n] = SbrCloseSum(Dot(re, t.down_cos[n], bands) - Dot(im, t.down_sin[n], bands), 29);
}

void SbrQmfSynthesisModRealDownAvx2(const int32_t* re, const int32_t*, int32_t* v, int bands) {
    const SbrModulationTables& t = SbrGetModulationTables();
    for (int n = 0; n < 64; ++n) v[n] = SbrCloseSum(Dot(re, t.down_real[n], bands), 29);
}
