// The IMDCT's FFT stages of length >= 8 with SSE4.1 (this file is built with -msse4.1
// and reached only from the SSE4.1 and AVX2 kernel tables).
//
// SSE4.1 multiplies signed 32-bit lanes into 64 bits, so the rotation of a halved
// value b (|b| <= 2^30) by a Q31 factor (c, s) is the reference's expression itself:
//   tr = (br c + bi s + 2^30) >> 31,  ti = (bi c - br s + 2^30) >> 31,
// each sum below 2^62 in magnitude, its bits 31..62 the 32-bit result. The butterfly
// of k = 0 takes b unrounded, as the reference does; the sums saturate lane by lane
// where the caller asks for it.
#include <smmintrin.h>

#include "engine/audio/aac/aac_kernels.h"

namespace {

inline __m128i SatAdd(__m128i a, __m128i b) {
    __m128i sum = _mm_add_epi32(a, b);
    __m128i overflow = _mm_srai_epi32(_mm_and_si128(_mm_xor_si128(a, sum), _mm_xor_si128(b, sum)), 31);
    __m128i clamp = _mm_xor_si128(_mm_srai_epi32(a, 31), _mm_set1_epi32(INT32_MAX));
    return _mm_blendv_epi8(sum, clamp, overflow);
}

inline __m128i SatSub(__m128i a, __m128i b) {
    __m128i diff = _mm_sub_epi32(a, b);
    __m128i overflow = _mm_srai_epi32(_mm_and_si128(_mm_xor_si128(a, b), _mm_xor_si128(a, diff)), 31);
    __m128i clamp = _mm_xor_si128(_mm_srai_epi32(a, 31), _mm_set1_epi32(INT32_MAX));
    return _mm_blendv_epi8(diff, clamp, overflow);
}

// Butterflies k and k + 1 (cs: c_k s_k c_k+1 s_k+1); kFirst for k = 0.
template <bool kSaturate, bool kFirst>
inline void ButterflyPair(int32_t* a, int32_t* b, const int32_t* cs) {
    const __m128i round = _mm_set1_epi64x(int64_t{1} << 30);
    __m128i f = _mm_load_si128(reinterpret_cast<const __m128i*>(cs));
    __m128i fs = _mm_srli_epi64(f, 32);
    __m128i av = _mm_srai_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a)), 1);
    __m128i bv = _mm_srai_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(b)), 1);
    __m128i bi = _mm_srli_epi64(bv, 32);
    __m128i re = _mm_add_epi64(_mm_add_epi64(_mm_mul_epi32(bv, f), _mm_mul_epi32(bi, fs)), round);
    __m128i im = _mm_add_epi64(_mm_sub_epi64(_mm_mul_epi32(bi, f), _mm_mul_epi32(bv, fs)), round);
    __m128i t = _mm_blend_epi16(_mm_srli_epi64(re, 31), _mm_slli_epi64(im, 1), 0xCC);
    if (kFirst) t = _mm_blend_epi16(t, bv, 0x0F);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(a), kSaturate ? SatAdd(av, t) : _mm_add_epi32(av, t));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(b), kSaturate ? SatSub(av, t) : _mm_sub_epi32(av, t));
}

template <bool kSaturate>
void Stage(int32_t* x, int n, int len) {
    int half = len >> 1;
    const int32_t* cs = AacImdctSignedFactors()->stage[__builtin_ctz(static_cast<unsigned>(len))];
    for (int base = 0; base < n; base += len) {
        int32_t* a = x + 2 * base;
        int32_t* b = a + 2 * half;
        ButterflyPair<kSaturate, true>(a, b, cs);
        for (int k = 2; k < half; k += 2) ButterflyPair<kSaturate, false>(a + 2 * k, b + 2 * k, cs + 2 * k);
    }
}

}  // namespace

void AacFftStageSse41(int32_t* x, int n, int len, bool saturate) {
    if (len < 8) {
        AacFftStageFast(x, n, len, saturate);
    } else if (saturate) {
        Stage<true>(x, n, len);
    } else {
        Stage<false>(x, n, len);
    }
}
