// SSE2 energy kernels: the reference kernels' exact sums of squares, four bands at a time
// (a slot's bands lie side by side). |x >> 3| stays below 2^28, so its square is the
// unsigned 32 x 32 -> 64-bit product SSE2 has.
#include <cstdint>

#include "engine/audio/sbr/sbr_kernels.h"
#include "engine/audio/sbr/sbr_qmf.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

#if defined(__SSE2__)
// Adds the squares of |v >> 3| of four bands: lanes 0 and 2 into even, 1 and 3 into odd.
inline void AddSquares(__m128i v, __m128i* even, __m128i* odd) {
    v = _mm_srai_epi32(v, 3);
    const __m128i sign = _mm_srai_epi32(v, 31);
    v = _mm_sub_epi32(_mm_xor_si128(v, sign), sign);
    *even = _mm_add_epi64(*even, _mm_mul_epu32(v, v));
    const __m128i high = _mm_srli_epi64(v, 32);
    *odd = _mm_add_epi64(*odd, _mm_mul_epu32(high, high));
}
#endif

template <bool kComplex>
void Sums(SbrQmfSlot* const* slots, int b0, int b1, int s0, int s1, uint64_t* sums) {
    int b = b0;
#if defined(__SSE2__)
    for (; b + 4 <= b1; b += 4) {
        __m128i even = _mm_setzero_si128();
        __m128i odd = _mm_setzero_si128();
        for (int s = s0; s < s1; ++s) {
            AddSquares(_mm_loadu_si128(reinterpret_cast<const __m128i*>(slots[s]->re + b)), &even, &odd);
            if (kComplex) AddSquares(_mm_loadu_si128(reinterpret_cast<const __m128i*>(slots[s]->im + b)), &even, &odd);
        }
        alignas(16) uint64_t e[2], o[2];
        _mm_store_si128(reinterpret_cast<__m128i*>(e), even);
        _mm_store_si128(reinterpret_cast<__m128i*>(o), odd);
        sums[b - b0] = e[0];
        sums[b - b0 + 1] = o[0];
        sums[b - b0 + 2] = e[1];
        sums[b - b0 + 3] = o[1];
    }
#endif
    if (b < b1) (kComplex ? SbrBandSumsCplx : SbrBandSumsReal)(slots, b, b1, s0, s1, sums + (b - b0));
}

}  // namespace

void SbrEnergyPerSubbandCplxFast(SbrQmfSlot* const* slots, int b0, int b1, int s0, int s1, int scale, int16_t* m,
                                 int8_t* e) {
    SbrEnergyPerSubbandWith<true, Sums<true>>(slots, b0, b1, s0, s1, scale, m, e);
}

void SbrEnergyPerSubbandRealFast(SbrQmfSlot* const* slots, int b0, int b1, int s0, int s1, int scale, int16_t* m,
                                 int8_t* e) {
    SbrEnergyPerSubbandWith<false, Sums<false>>(slots, b0, b1, s0, s1, scale, m, e);
}

void SbrEnergyPerBandCplxFast(SbrQmfSlot* const* slots, int n, const uint8_t* table, int s0, int s1, int scale,
                              int16_t* m, int8_t* e) {
    SbrEnergyPerBandWith<true, Sums<true>>(slots, n, table, s0, s1, scale, m, e);
}

void SbrEnergyPerBandRealFast(SbrQmfSlot* const* slots, int n, const uint8_t* table, int s0, int s1, int scale,
                              int16_t* m, int8_t* e) {
    SbrEnergyPerBandWith<false, Sums<false>>(slots, n, table, s0, s1, scale, m, e);
}
