// SSE2 parametric-stereo kernels: four bands at a time, the reference's integers (the
// reference entries take the last count % 4 bands).
#include "engine/audio/sbr/ps_kernels.h"

#include "engine/audio/aac/aac_sat_sse2.h"

#if defined(__SSE2__)
#include <emmintrin.h>

namespace {

// Four coefficients sign-extended to 32-bit lanes.
inline __m128i LoadCoef(const int16_t* c) {
    __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(c));
    return _mm_srai_epi32(_mm_unpacklo_epi16(v, v), 16);
}

// MulQ15Sat of four values by four signed coefficients (none -32768): with
// x = hi 2^16 + lo (lo unsigned), x c >> 15 = 2 hi c + (lo c >> 15).
inline __m128i MulQ15(__m128i x, __m128i c) {
    const __m128i low16 = _mm_set1_epi32(0xFFFF);
    __m128i cw = _mm_and_si128(c, low16);
    __m128i high = _mm_madd_epi16(_mm_and_si128(_mm_srai_epi32(x, 16), low16), cw);
    __m128i lo = _mm_and_si128(x, low16);
    // lo x c as a signed 32-bit product: the unsigned high half, less lo where c < 0.
    __m128i prod_hi = _mm_sub_epi16(_mm_mulhi_epu16(lo, cw), _mm_and_si128(lo, _mm_srai_epi32(c, 31)));
    __m128i prod = _mm_or_si128(_mm_and_si128(_mm_mullo_epi16(lo, cw), low16), _mm_slli_epi32(prod_hi, 16));
    __m128i low_part = _mm_and_si128(_mm_srai_epi32(prod, 15), _mm_set1_epi32(~1));
    return _mm_add_epi32(_mm_slli_epi32(high, 1), low_part);
}

}  // namespace

#endif

void AacPsMixFast(int32_t* l_re, int32_t* l_im, int32_t* r_re, int32_t* r_im, int32_t* now, const int32_t* step,
                  int count) {
    int16_t h[4][kAacPsSpreadBands];
    AacPsMixCoefficients(now, step, h, count);
    int i = 0;
#if defined(__SSE2__)
    int32_t* const left[2] = {l_re, l_im};
    int32_t* const right[2] = {r_re, r_im};
    for (; i + 4 <= count; i += 4) {
        for (int c = 0; c < 2; ++c) {
            __m128i* lp = reinterpret_cast<__m128i*>(left[c] + i);
            __m128i* rp = reinterpret_cast<__m128i*>(right[c] + i);
            const __m128i m = _mm_loadu_si128(lp);
            const __m128i d = _mm_loadu_si128(rp);
            const __m128i l = SatAdd(MulQ15(m, LoadCoef(h[0] + i)), MulQ15(d, LoadCoef(h[2] + i)));
            const __m128i r = SatAdd(MulQ15(m, LoadCoef(h[1] + i)), MulQ15(d, LoadCoef(h[3] + i)));
            _mm_storeu_si128(lp, SatAdd(l, l));
            _mm_storeu_si128(rp, SatAdd(r, r));
        }
    }
#endif
    AacPsMixWith(l_re, l_im, r_re, r_im, h, i, count);
}

void AacPsDelayFast(const int32_t* in_re, const int32_t* in_im, int32_t* line_re, int32_t* line_im, int32_t* out_re,
                    int32_t* out_im, int16_t gain, int count) {
    int i = 0;
#if defined(__SSE2__)
    const __m128i g = _mm_set1_epi32(gain);
    for (; i + 4 <= count; i += 4) {
        __m128i* const lp[2] = {reinterpret_cast<__m128i*>(line_re + i), reinterpret_cast<__m128i*>(line_im + i)};
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out_re + i), MulQ15(_mm_loadu_si128(lp[0]), g));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out_im + i), MulQ15(_mm_loadu_si128(lp[1]), g));
        _mm_storeu_si128(lp[0], _mm_loadu_si128(reinterpret_cast<const __m128i*>(in_re + i)));
        _mm_storeu_si128(lp[1], _mm_loadu_si128(reinterpret_cast<const __m128i*>(in_im + i)));
    }
#endif
    AacPsDelayReference(in_re + i, in_im + i, line_re + i, line_im + i, out_re + i, out_im + i, gain, count - i);
}
