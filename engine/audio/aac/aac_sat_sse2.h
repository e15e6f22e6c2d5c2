// Saturating 32-bit lane arithmetic of the SSE2 kernels (the AAC core's faster entries and
// the parametric-stereo ones): four lanes at a time, each result the reference's
// AacSaturate32 of the exact value. The functions live in an anonymous namespace, so
// each file keeps its own copy.
#pragma once

#if defined(__SSE2__)
#include <emmintrin.h>

#include <cstdint>

namespace {

// a + b per lane, clamped by the sign of a where the wrapped sum shows an overflow.
inline __m128i SatAdd(__m128i a, __m128i b) {
    __m128i sum = _mm_add_epi32(a, b);
    __m128i overflow = _mm_srai_epi32(_mm_and_si128(_mm_xor_si128(a, sum), _mm_xor_si128(b, sum)), 31);
    __m128i clamp = _mm_xor_si128(_mm_srai_epi32(a, 31), _mm_set1_epi32(INT32_MAX));
    return _mm_or_si128(_mm_andnot_si128(overflow, sum), _mm_and_si128(overflow, clamp));
}

// a - b per lane, clamped likewise.
inline __m128i SatSub(__m128i a, __m128i b) {
    __m128i diff = _mm_sub_epi32(a, b);
    __m128i overflow = _mm_srai_epi32(_mm_and_si128(_mm_xor_si128(a, b), _mm_xor_si128(a, diff)), 31);
    __m128i clamp = _mm_xor_si128(_mm_srai_epi32(a, 31), _mm_set1_epi32(INT32_MAX));
    return _mm_or_si128(_mm_andnot_si128(overflow, diff), _mm_and_si128(overflow, clamp));
}

// -v per lane, -2^31 giving 2^31 - 1.
inline __m128i NegateSat(__m128i x) {
    __m128i neg = _mm_sub_epi32(_mm_setzero_si128(), x);
    return _mm_add_epi32(neg, _mm_cmpeq_epi32(x, _mm_set1_epi32(INT32_MIN)));
}

}  // namespace

#endif
