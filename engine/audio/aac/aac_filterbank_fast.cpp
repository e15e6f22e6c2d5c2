// Filterbank, fast version of AacFrameToPcmReference: the same IMDCT, exponent shift,
// windowing, overlap-add and rounding, with the per-sample unfolding of the reference
// (a four-way branch on the sample index) replaced by one straight loop per quarter of
// the block, and the exponent shift specialised by direction once per block.
//
// With SSE2 the windowing, the overlap-add and the PCM rounding run four samples at a
// time. The window product MulQ15Sat(x, w) is formed exactly from 16-bit halves:
// with x = xh 2^16 + xl (xl unsigned) and 0 <= w <= 32767 (every window value is),
//   (x w) >> 15 = 2 xh w + ((xl w) >> 15),
// and clearing bit 0 touches only the second term; the sum stays inside 32 bits, so
// the reference's saturation never applies. 32-bit saturating sums select the clamped
// value where the sign of the wrapped sum shows an overflow.
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "engine/audio/aac/aac_fixed.h"
#include "engine/audio/aac/aac_internal.h"
#include "engine/audio/aac/aac_kernels.h"
#include "engine/audio/aac/aac_sat_sse2.h"
#include "engine/audio/aac/aac_tables.h"

namespace {
// ShiftLeftSat(x[i], s) over the block, as RescaleArray32Sat does it.
void Rescale(int32_t* x, int n, int s) {
    if (s == 0) return;
    int i = 0;
    if (s > 0) {
#if defined(__SSE2__)
        if (s < 32) {
            // x << s unless shifting back differs: then the value saturates by its sign.
            const __m128i count = _mm_cvtsi32_si128(s);
            const __m128i max = _mm_set1_epi32(INT32_MAX);
            for (; i + 4 <= n; i += 4) {
                __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(x + i));
                __m128i shifted = _mm_sll_epi32(v, count);
                __m128i kept = _mm_cmpeq_epi32(_mm_sra_epi32(shifted, count), v);
                __m128i clamp = _mm_xor_si128(_mm_srai_epi32(v, 31), max);
                _mm_storeu_si128(reinterpret_cast<__m128i*>(x + i),
                                 _mm_or_si128(_mm_and_si128(kept, shifted), _mm_andnot_si128(kept, clamp)));
            }
        }
#endif
        int left = s > 32 ? 32 : s;
        for (; i < n; ++i) x[i] = AacSaturate32(static_cast<int64_t>(x[i]) * (int64_t{1} << left));
    } else {
        // An arithmetic shift by 31 gives what a shift by 32 or more yields: -1 or 0.
        int right = s < -31 ? 31 : -s;
#if defined(__SSE2__)
        const __m128i count = _mm_cvtsi32_si128(right);
        for (; i + 4 <= n; i += 4) {
            __m128i* p = reinterpret_cast<__m128i*>(x + i);
            _mm_storeu_si128(p, _mm_sra_epi32(_mm_loadu_si128(p), count));
        }
#endif
        for (; i < n; ++i) x[i] = x[i] >> right;
    }
}

#if defined(__SSE2__)

// MulQ15Sat of four values by four window values in 0..32767 (32-bit lanes).
inline __m128i MulWindow(__m128i x, __m128i w) {
    const __m128i low16 = _mm_set1_epi32(0xFFFF);
    __m128i high = _mm_madd_epi16(_mm_and_si128(_mm_srai_epi32(x, 16), low16), w);
    __m128i xl = _mm_and_si128(x, low16);
    __m128i low = _mm_or_si128(_mm_mullo_epi16(xl, w), _mm_slli_epi32(_mm_mulhi_epu16(xl, w), 16));
    __m128i low_part = _mm_and_si128(_mm_srli_epi32(low, 15), _mm_set1_epi32(~1));
    return _mm_add_epi32(_mm_slli_epi32(high, 1), low_part);
}

inline __m128i LoadWindow(const int16_t* w, bool backward) {
    // Four window values w[0..3] (or w[0], w[-1], w[-2], w[-3]) zero-extended to 32 bits.
    __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(backward ? w - 3 : w));
    if (backward) v = _mm_shufflelo_epi16(v, 0x1B);
    return _mm_unpacklo_epi16(v, _mm_setzero_si128());
}

inline __m128i LoadValues(const int32_t* x, bool backward) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(backward ? x - 3 : x));
    return backward ? _mm_shuffle_epi32(v, 0x1B) : v;
}

#endif

// z[i] = MulQ15Sat(+-x[+-i], w[+-i]) for 0 <= i < count (a multiple of 4): x and w are
// read forwards or backwards from the given element, x negated when kNegate.
template <bool kXBackward, bool kNegate, bool kWBackward>
void WindowRun(const int32_t* x, const int16_t* w, int32_t* z, int count) {
#if defined(__SSE2__)
    for (int i = 0; i < count; i += 4) {
        __m128i v = LoadValues(kXBackward ? x - i : x + i, kXBackward);
        if (kNegate) v = NegateSat(v);
        __m128i win = LoadWindow(kWBackward ? w - i : w + i, kWBackward);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(z + i), MulWindow(v, win));
    }
#else
    for (int i = 0; i < count; ++i) {
        int32_t v = kXBackward ? x[-i] : x[i];
        if (kNegate) v = v == INT32_MIN ? INT32_MAX : -v;
        z[i] = MulQ15Sat(v, kWBackward ? w[-i] : w[i]);
    }
#endif
}

// out[i] = saturated out[i] + add[i].
void AccumulateSat(int32_t* out, const int32_t* add, int count) {
    int i = 0;
#if defined(__SSE2__)
    for (; i + 4 <= count; i += 4) {
        __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(out + i));
        __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(add + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), SatAdd(a, b));
    }
#endif
    for (; i < count; ++i) out[i] = AacSaturate32(static_cast<int64_t>(out[i]) + add[i]);
}

// pcm[n] = RoundHigh16 of twice the saturated sum of the block and the overlap.
void OverlapToPcm(const int32_t* z, const int32_t* overlap, int16_t* pcm, int count) {
    int n = 0;
#if defined(__SSE2__)
    const __m128i half = _mm_set1_epi32(0x8000);
    const __m128i top = _mm_set1_epi32(0x7FFF0000);
    const __m128i max16 = _mm_set1_epi32(32767);
    for (; n + 8 <= count; n += 8) {
        __m128i r[2];
        for (int j = 0; j < 2; ++j) {
            __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(z + n + 4 * j));
            __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(overlap + n + 4 * j));
            __m128i t = SatAdd(a, b);
            __m128i u = SatAdd(t, t);
            __m128i rounded = _mm_srai_epi32(_mm_add_epi32(u, half), 16);
            __m128i clip = _mm_cmpgt_epi32(u, top);
            r[j] = _mm_or_si128(_mm_andnot_si128(clip, rounded), _mm_and_si128(clip, max16));
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(pcm + n), _mm_packs_epi32(r[0], r[1]));
    }
#endif
    for (; n < count; ++n) {
        int64_t v = static_cast<int64_t>(z[n]) + overlap[n];
        pcm[n] = RoundHigh16(AacSaturate32(2 * static_cast<int64_t>(AacSaturate32(v))));
    }
}

}  // namespace

#include "engine/audio/aac/aac_filterbank_body.h"

void AacFrameToPcmFast(AacFilterbank* fb, AacIcs* ics, int32_t* scratch, int16_t* pcm) {
    FrameToPcm(fb, ics, scratch, pcm, AacImdctFast);
}

#if defined(__x86_64__) || defined(__i386__)
// Only the IMDCT differs; the call reaches the SSE4.1 code only from the tables of
// that level and above (the AVX2 version is in aac_filterbank_avx2.cpp).
void AacFrameToPcmSse41(AacFilterbank* fb, AacIcs* ics, int32_t* scratch, int16_t* pcm) {
    FrameToPcm(fb, ics, scratch, pcm, AacImdctSse41);
}
#endif
