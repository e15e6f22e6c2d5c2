// The filterbank with AVX2 (this file is built with -mavx2 and reached only from the
// AVX2 kernel table): the primitives of aac_filterbank_body.h eight samples at a time,
// with the IMDCT of that level.
//
// The arithmetic is that of the SSE2 primitives in aac_filterbank_fast.cpp, in wider
// registers: 32-bit saturating sums by the sign of the wrapped sum and the PCM
// rounding of twice the saturated sum; only the window product MulQ15Sat(x, w) comes
// from the signed 32x32->64 multiply instead of 16-bit halves. Only intrinsics and helpers of internal linkage are used
// here: no inline function that other files share by name may be compiled for AVX2.
#include <immintrin.h>

#include "engine/audio/aac/aac_kernels.h"
#include "engine/audio/aac/aac_sat_avx2.h"

namespace {

// MulQ15Sat of eight values by eight window values in 0..32767 (32-bit lanes): the
// exact 64-bit products of the even and of the odd lanes, bits 15..46 of each (the
// product is below 2^46 in magnitude, so they are the whole shifted value and nothing
// saturates), bit 0 cleared.
inline __m256i MulWindow(__m256i x, __m256i w) {
    __m256i even = _mm256_srli_epi64(_mm256_mul_epi32(x, w), 15);
    __m256i odd = _mm256_slli_epi64(_mm256_mul_epi32(_mm256_srli_epi64(x, 32), _mm256_srli_epi64(w, 32)), 17);
    return _mm256_and_si256(_mm256_blend_epi32(even, odd, 0xAA), _mm256_set1_epi32(~1));
}

// Eight window values w[0..7] (or w[0], w[-1], .., w[-7]) zero-extended to 32 bits.
inline __m256i LoadWindow(const int16_t* w, bool backward) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(backward ? w - 7 : w));
    if (backward) v = _mm_shuffle_epi8(v, _mm_setr_epi8(14, 15, 12, 13, 10, 11, 8, 9, 6, 7, 4, 5, 2, 3, 0, 1));
    return _mm256_cvtepu16_epi32(v);
}

inline __m256i LoadValues(const int32_t* x, bool backward) {
    __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(backward ? x - 7 : x));
    return backward ? _mm256_permutevar8x32_epi32(v, _mm256_setr_epi32(7, 6, 5, 4, 3, 2, 1, 0)) : v;
}

void Rescale(int32_t* x, int n, int s) {
    if (s == 0) return;
    if (s > 0) {
        if (s >= 32) {
            // Every non-zero value saturates by its sign.
            const __m256i max = _mm256_set1_epi32(INT32_MAX);
            for (int i = 0; i < n; i += 8) {
                __m256i* p = reinterpret_cast<__m256i*>(x + i);
                __m256i v = _mm256_loadu_si256(p);
                __m256i zero = _mm256_cmpeq_epi32(v, _mm256_setzero_si256());
                __m256i clamp = _mm256_xor_si256(_mm256_srai_epi32(v, 31), max);
                _mm256_storeu_si256(p, _mm256_andnot_si256(zero, clamp));
            }
            return;
        }
        // x << s unless shifting back differs: then the value saturates by its sign.
        const __m128i count = _mm_cvtsi32_si128(s);
        const __m256i max = _mm256_set1_epi32(INT32_MAX);
        for (int i = 0; i < n; i += 8) {
            __m256i* p = reinterpret_cast<__m256i*>(x + i);
            __m256i v = _mm256_loadu_si256(p);
            __m256i shifted = _mm256_sll_epi32(v, count);
            __m256i kept = _mm256_cmpeq_epi32(_mm256_sra_epi32(shifted, count), v);
            __m256i clamp = _mm256_xor_si256(_mm256_srai_epi32(v, 31), max);
            _mm256_storeu_si256(p, _mm256_blendv_epi8(clamp, shifted, kept));
        }
        return;
    }
    // An arithmetic shift by 31 gives what a shift by 32 or more yields: -1 or 0.
    const __m128i count = _mm_cvtsi32_si128(s < -31 ? 31 : -s);
    for (int i = 0; i < n; i += 8) {
        __m256i* p = reinterpret_cast<__m256i*>(x + i);
        _mm256_storeu_si256(p, _mm256_sra_epi32(_mm256_loadu_si256(p), count));
    }
}

template <bool kXBackward, bool kNegate, bool kWBackward>
void WindowRun(const int32_t* x, const int16_t* w, int32_t* z, int count) {
    for (int i = 0; i < count; i += 8) {
        __m256i v = LoadValues(kXBackward ? x - i : x + i, kXBackward);
        if (kNegate) v = NegateSat(v);
        __m256i win = LoadWindow(kWBackward ? w - i : w + i, kWBackward);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(z + i), MulWindow(v, win));
    }
}

void AccumulateSat(int32_t* out, const int32_t* add, int count) {
    for (int i = 0; i < count; i += 8) {
        __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(out + i));
        __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(add + i));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), SatAdd(a, b));
    }
}

// pcm[n] = RoundHigh16 of twice the saturated sum of the block and the overlap.
void OverlapToPcm(const int32_t* z, const int32_t* overlap, int16_t* pcm, int count) {
    const __m256i half = _mm256_set1_epi32(0x8000);
    const __m256i top = _mm256_set1_epi32(0x7FFF0000);
    const __m256i max16 = _mm256_set1_epi32(32767);
    for (int n = 0; n < count; n += 16) {
        __m256i r[2];
        for (int j = 0; j < 2; ++j) {
            __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(z + n + 8 * j));
            __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(overlap + n + 8 * j));
            __m256i t = SatAdd(a, b);
            __m256i u = SatAdd(t, t);
            __m256i rounded = _mm256_srai_epi32(_mm256_add_epi32(u, half), 16);
            r[j] = _mm256_blendv_epi8(rounded, max16, _mm256_cmpgt_epi32(u, top));
        }
        // packs works within 128-bit halves: put the four quarters back in order.
        __m256i packed = _mm256_permute4x64_epi64(_mm256_packs_epi32(r[0], r[1]), 0xD8);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(pcm + n), packed);
    }
}

}  // namespace

#include "engine/audio/aac/aac_filterbank_body.h"

void AacFrameToPcmAvx2(AacFilterbank* fb, AacIcs* ics, int32_t* scratch, int16_t* pcm) {
    FrameToPcm(fb, ics, scratch, pcm, AacImdctAvx2);
}
