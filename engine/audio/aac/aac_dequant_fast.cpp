// Inverse quantisation, fast version of AacDequantBandReference.
//
// The reference derives |q|^(4/3) x 2^(f/4) of every line from the cube-law and power
// tables; that pair (a Q31 mantissa and an exponent) depends on |q| and f only, so it
// is tabulated once for the magnitudes that occur in nearly every band. Larger
// magnitudes (escapes) still take the reference computation. The band exponent and
// the final saturating shift are the reference's.
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "engine/audio/aac/aac_fixed.h"
#include "engine/audio/aac/aac_internal.h"
#include "engine/audio/aac/aac_kernels.h"
#include "engine/audio/aac/aac_tables.h"

namespace {

constexpr int kTabulated = 1024;  // magnitudes 0 .. kTabulated - 1
constexpr int kSmallBand = 64;    // bands whose largest magnitude is below this

struct Power {
    int32_t mantissa;  // Q31
    int32_t exponent;
};

Power g_power[4][kTabulated];  // [f][|q|]; |q| = 0 unused

// The reference's computation: |q|^(4/3) x 2^(f/4) = mantissa x 2^exponent.
Power Compute(int32_t magnitude, int f) {
    int exponent;
    int32_t mantissa = AacPowerOf(magnitude, f, &exponent);
    return {mantissa, exponent};
}

inline Power Lookup(int32_t magnitude, int f) {
    if (magnitude < kTabulated) return g_power[f][magnitude];
    return Compute(magnitude, f);
}

}  // namespace

void AacDequantFastInit() {
    for (int f = 0; f < 4; ++f) {
        g_power[f][0] = {0, 0};
        for (int32_t m = 1; m < kTabulated; ++m) g_power[f][m] = Compute(m, f);
    }
}

namespace {

// Lines of magnitude below kSmallBand from the per-magnitude values: v = value[|q|]
// with q's sign; SSE2 takes the bands of magnitudes 0, 1 and 2 four lines at a time.
void ApplySmallSse2(int32_t* lines, int count, const int32_t* value, int32_t m) {
    int i = 0;
#if defined(__SSE2__)
    if (m <= 2) {
        // Magnitudes 0, 1 and 2 only (the upper bands): select by comparison, four
        // lines at a time, and apply the sign as (v ^ s) - s.
        const __m128i one = _mm_set1_epi32(1);
        const __m128i two = _mm_set1_epi32(2);
        const __m128i v1 = _mm_set1_epi32(value[1]);
        const __m128i v2 = _mm_set1_epi32(m == 2 ? value[2] : 0);
        for (; i + 4 <= count; i += 4) {
            __m128i q = _mm_loadu_si128(reinterpret_cast<const __m128i*>(lines + i));
            __m128i sign = _mm_srai_epi32(q, 31);
            __m128i a = _mm_sub_epi32(_mm_xor_si128(q, sign), sign);
            __m128i v = _mm_or_si128(_mm_and_si128(_mm_cmpeq_epi32(a, one), v1), _mm_and_si128(_mm_cmpeq_epi32(a, two), v2));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(lines + i), _mm_sub_epi32(_mm_xor_si128(v, sign), sign));
        }
    }
#else
    (void)m;
#endif
    for (; i < count; ++i) {
        int32_t q = lines[i];
        int32_t v = value[q < 0 ? -q : q];
        lines[i] = q < 0 ? -v : v;
    }
}

// Largest magnitude (-2^31 left out: it shows in `lowest`) and lowest value of a band.
void MagnitudeRange(const int32_t* lines, int count, int32_t* largest, int32_t* lowest) {
    int32_t m = 0, low = 0;
    int i = 0;
#if defined(__SSE2__)
    __m128i vm = _mm_setzero_si128(), vlow = _mm_setzero_si128();
    for (; i + 4 <= count; i += 4) {
        __m128i q = _mm_loadu_si128(reinterpret_cast<const __m128i*>(lines + i));
        __m128i sign = _mm_srai_epi32(q, 31);
        __m128i a = _mm_sub_epi32(_mm_xor_si128(q, sign), sign);
        __m128i greater = _mm_cmpgt_epi32(a, vm);
        vm = _mm_or_si128(_mm_and_si128(greater, a), _mm_andnot_si128(greater, vm));
        __m128i less = _mm_cmplt_epi32(q, vlow);
        vlow = _mm_or_si128(_mm_and_si128(less, q), _mm_andnot_si128(less, vlow));
    }
    alignas(16) int32_t mv[4], lv[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(mv), vm);
    _mm_store_si128(reinterpret_cast<__m128i*>(lv), vlow);
    for (int j = 0; j < 4; ++j) {
        m = mv[j] > m ? mv[j] : m;
        low = lv[j] < low ? lv[j] : low;
    }
#endif
    for (; i < count; ++i) {
        int32_t q = lines[i];
        int32_t a = q < 0 ? static_cast<int32_t>(0u - static_cast<uint32_t>(q)) : q;
        m = a > m ? a : m;
        low = q < low ? q : low;
    }
    *largest = m;
    *lowest = low;
}

void DequantBand(int32_t* lines, int count, int sf, int16_t* band_exp, AacDequantRangeFn range,
                 AacDequantSmallFn apply_small) {
    int32_t m = 0;
    int32_t lowest = 0;
    range(lines, count, &m, &lowest);
    if (m == 0) {
        *band_exp = static_cast<int16_t>(-32 + (sf >> 2));
        return;
    }
    int f = sf & 3;
    Power top = Lookup(m, f);
    int e = top.exponent - NormL(top.mantissa) + (sf >> 2);
    *band_exp = static_cast<int16_t>(e);
    int shift = (sf >> 2) - e;
    if (m < kSmallBand && lowest != INT32_MIN && m <= count) {
        // Bands of small magnitudes (nearly all): one value per magnitude, then a
        // sign-applying lookup per line. The mantissas are positive, so negating the
        // shifted value cannot overflow. A narrow band with a larger top has fewer
        // lines than magnitudes: the loop below, value by value, is then shorter and
        // gives the same integers.
        alignas(16) int32_t value[kSmallBand];
        value[0] = 0;
        for (int32_t a = 1; a <= m; ++a) value[a] = ShiftLeftSat(g_power[f][a].mantissa, g_power[f][a].exponent + shift);
        apply_small(lines, count, value, m);
        return;
    }
    for (int i = 0; i < count; ++i) {
        int32_t q = lines[i];
        if (q == 0) continue;
        int32_t a = q == INT32_MIN ? INT32_MAX : (q < 0 ? -q : q);
        Power p = Lookup(a, f);
        int32_t v = ShiftLeftSat(p.mantissa, p.exponent + shift);
        lines[i] = q < 0 ? (v == INT32_MIN ? INT32_MAX : -v) : v;
    }
}

}  // namespace

void AacDequantBandFast(int32_t* lines, int count, int sf, int16_t* band_exp) {
    DequantBand(lines, count, sf, band_exp, MagnitudeRange, ApplySmallSse2);
}

#if defined(__x86_64__) || defined(__i386__)
void AacDequantBandAvx2(int32_t* lines, int count, int sf, int16_t* band_exp) {
    DequantBand(lines, count, sf, band_exp, AacDequantRangeAvx2, AacDequantApplySmallAvx2);
}
#endif
