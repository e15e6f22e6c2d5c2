// Inverse quantisation with AVX2 (this file is built with -mavx2 and reached only from
// the AVX2 kernel table), eight lines at a time: the magnitude range of a band with
// signed maxima and minima (the absolute value of -2^31 stays negative, so the largest
// magnitude leaves it out, as the SSE2 version does), and small-magnitude bands, the
// value of each magnitude taken from the band's table (by a lane permutation below 16,
// else gathered) and given the line's sign, which _mm256_sign_epi32 does exactly
// (values are non-negative, and 0 stays 0).
#include <immintrin.h>

#include "engine/audio/aac/aac_kernels.h"

namespace {

// Bands whose largest magnitude is below 16: the values in one or two registers (lanes
// past m left 0, the table not read there) and a lane permutation per eight lines
// instead of a gather.
void ApplyFromRegisters(int32_t* lines, int count, const int32_t* value, int32_t m) {
    const __m256i iota = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    const __m256i seven = _mm256_set1_epi32(7);
    bool wide = m >= 8;
    __m256i low = _mm256_maskload_epi32(value, _mm256_cmpgt_epi32(_mm256_set1_epi32(m + 1), iota));
    __m256i high = wide ? _mm256_maskload_epi32(value + 8, _mm256_cmpgt_epi32(_mm256_set1_epi32(m - 7), iota))
                        : _mm256_setzero_si256();
    auto lookup = [&](__m256i a) {
        __m256i v = _mm256_permutevar8x32_epi32(low, a);
        if (wide) v = _mm256_blendv_epi8(v, _mm256_permutevar8x32_epi32(high, a), _mm256_cmpgt_epi32(a, seven));
        return v;
    };
    int i = 0;
    for (; i + 8 <= count; i += 8) {
        __m256i q = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(lines + i));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(lines + i), _mm256_sign_epi32(lookup(_mm256_abs_epi32(q)), q));
    }
    if (i + 4 <= count) {  // band widths are multiples of 4
        __m128i q = _mm_loadu_si128(reinterpret_cast<const __m128i*>(lines + i));
        __m128i v = _mm256_castsi256_si128(lookup(_mm256_castsi128_si256(_mm_abs_epi32(q))));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(lines + i), _mm_sign_epi32(v, q));
        i += 4;
    }
    for (; i < count; ++i) {
        int32_t q = lines[i];
        lines[i] = q < 0 ? -value[-q] : value[q];
    }
}

}  // namespace

void AacDequantApplySmallAvx2(int32_t* lines, int count, const int32_t* value, int32_t m) {
    if (m < 16) {
        ApplyFromRegisters(lines, count, value, m);
        return;
    }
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

void AacDequantRangeAvx2(const int32_t* lines, int count, int32_t* largest, int32_t* lowest) {
    __m256i vm = _mm256_setzero_si256(), vlow = _mm256_setzero_si256();
    int i = 0;
    for (; i + 8 <= count; i += 8) {
        __m256i q = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(lines + i));
        vm = _mm256_max_epi32(vm, _mm256_abs_epi32(q));
        vlow = _mm256_min_epi32(vlow, q);
    }
    __m128i m = _mm_max_epi32(_mm256_castsi256_si128(vm), _mm256_extracti128_si256(vm, 1));
    __m128i low = _mm_min_epi32(_mm256_castsi256_si128(vlow), _mm256_extracti128_si256(vlow, 1));
    if (i + 4 <= count) {
        __m128i q = _mm_loadu_si128(reinterpret_cast<const __m128i*>(lines + i));
        m = _mm_max_epi32(m, _mm_abs_epi32(q));
        low = _mm_min_epi32(low, q);
        i += 4;
    }
    m = _mm_max_epi32(m, _mm_shuffle_epi32(m, 0x4E));
    m = _mm_max_epi32(m, _mm_shuffle_epi32(m, 0xB1));
    low = _mm_min_epi32(low, _mm_shuffle_epi32(low, 0x4E));
    low = _mm_min_epi32(low, _mm_shuffle_epi32(low, 0xB1));
    int32_t mv = _mm_cvtsi128_si32(m), lv = _mm_cvtsi128_si32(low);
    for (; i < count; ++i) {
        int32_t q = lines[i];
        int32_t a = q < 0 ? static_cast<int32_t>(0u - static_cast<uint32_t>(q)) : q;
        mv = a > mv ? a : mv;
        lv = q < lv ? q : lv;
    }
    *largest = mv;
    *lowest = lv;
}
