// Saturating 32-bit lane arithmetic of the AVX2 kernels (aac_imdct_avx2.cpp,
// aac_filterbank_avx2.cpp and the SBR slot adjustment, all built with -mavx2): eight
// lanes at a time, each result the reference's AacSaturate32 of the exact value. Include
// only from files built for AVX2; the functions live in an anonymous namespace, so each
// file keeps its own copy.
#pragma once

#include <immintrin.h>

#include <cstdint>

namespace {

// a + b per lane, clamped by the sign of a where the wrapped sum shows an overflow.
inline __m256i SatAdd(__m256i a, __m256i b) {
    __m256i sum = _mm256_add_epi32(a, b);
    __m256i overflow = _mm256_srai_epi32(_mm256_and_si256(_mm256_xor_si256(a, sum), _mm256_xor_si256(b, sum)), 31);
    __m256i clamp = _mm256_xor_si256(_mm256_srai_epi32(a, 31), _mm256_set1_epi32(INT32_MAX));
    return _mm256_blendv_epi8(sum, clamp, overflow);
}

// a - b per lane, clamped likewise.
inline __m256i SatSub(__m256i a, __m256i b) {
    __m256i diff = _mm256_sub_epi32(a, b);
    __m256i overflow = _mm256_srai_epi32(_mm256_and_si256(_mm256_xor_si256(a, b), _mm256_xor_si256(a, diff)), 31);
    __m256i clamp = _mm256_xor_si256(_mm256_srai_epi32(a, 31), _mm256_set1_epi32(INT32_MAX));
    return _mm256_blendv_epi8(diff, clamp, overflow);
}

// -v per lane, -2^31 giving 2^31 - 1.
inline __m256i NegateSat(__m256i v) {
    return _mm256_add_epi32(_mm256_sub_epi32(_mm256_setzero_si256(), v),
                            _mm256_cmpeq_epi32(v, _mm256_set1_epi32(INT32_MIN)));
}

}  // namespace
