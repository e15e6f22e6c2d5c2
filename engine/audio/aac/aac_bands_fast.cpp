// Band-wise shifts, fast versions of AacAlignBandReference and AacMsBandReference.
//
// Both shift only right (shift <= 0), where ShiftLeftSat is an arithmetic shift by
// -shift with shifts of 32 and more giving the sign (as a shift by 31 does), and never
// saturates. M/S shifts each line right by at least one, so |a|, |c| <= 2^30 and the
// sum and difference stay inside 32 bits: the reference's saturation cannot trigger.
// With SSE2 four lines go at a time (band widths are multiples of 4).
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "engine/audio/aac/aac_kernels.h"

namespace {

inline int RightShift(int shift) {
    return -shift > 31 ? 31 : -shift;
}

}  // namespace

void AacAlignBandFast(int32_t* lines, int count, int shift) {
    int s = RightShift(shift);
#if defined(__SSE2__)
    const __m128i n = _mm_cvtsi32_si128(s);
    for (int k = 0; k < count; k += 4) {
        __m128i* p = reinterpret_cast<__m128i*>(lines + k);
        _mm_storeu_si128(p, _mm_sra_epi32(_mm_loadu_si128(p), n));
    }
#else
    for (int k = 0; k < count; ++k) lines[k] >>= s;
#endif
}

void AacMsBandFast(int32_t* l, int32_t* r, int count, int s0, int s1) {
    int n0 = RightShift(s0), n1 = RightShift(s1);
#if defined(__SSE2__)
    const __m128i c0 = _mm_cvtsi32_si128(n0);
    const __m128i c1 = _mm_cvtsi32_si128(n1);
    for (int k = 0; k < count; k += 4) {
        __m128i* pl = reinterpret_cast<__m128i*>(l + k);
        __m128i* pr = reinterpret_cast<__m128i*>(r + k);
        __m128i a = _mm_sra_epi32(_mm_loadu_si128(pl), c0);
        __m128i c = _mm_sra_epi32(_mm_loadu_si128(pr), c1);
        _mm_storeu_si128(pl, _mm_add_epi32(a, c));
        _mm_storeu_si128(pr, _mm_sub_epi32(a, c));
    }
#else
    for (int k = 0; k < count; ++k) {
        int32_t a = l[k] >> n0, c = r[k] >> n1;
        l[k] = a + c;
        r[k] = a - c;
    }
#endif
}
