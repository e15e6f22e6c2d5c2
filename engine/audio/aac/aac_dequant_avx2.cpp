// Inverse quantisation of small-magnitude bands with AVX2 (this file is built with
// -mavx2 and reached only from the AVX2 kernel table): eight lines at a time, the value
// of each magnitude gathered from the band's table and given the line's sign, which
// _mm256_sign_epi32 does exactly (values are non-negative, and 0 stays 0).
#include <immintrin.h>

#include "engine/audio/aac/aac_kernels.h"

void AacDequantApplySmallAvx2(int32_t* lines, int count, const int32_t* value, int32_t m) {
    (void)m;
    int i = 0;
    for (; i + 8 <= count; i += 8) {
        __m256i q = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(lines + i));
        __m256i v = _mm256_i32gather_epi32(value, _mm256_abs_epi32(q), 4);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(lines + i), _mm256_sign_epi32(v, q));
    }
    if (i + 4 <= count) {  // band widths are multiples of 4
        __m128i q = _mm_loadu_si128(reinterpret_cast<const __m128i*>(lines + i));
        __m128i v = _mm_i32gather_epi32(value, _mm_abs_epi32(q), 4);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(lines + i), _mm_sign_epi32(v, q));
        i += 4;
    }
    for (; i < count; ++i) {
        int32_t q = lines[i];
        lines[i] = q < 0 ? -value[-q] : value[q];
    }
}
