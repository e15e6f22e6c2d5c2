// Inverse quantisation into mantissas with band exponents: |q|^(4/3) x 2^(sf/4) from a
// 257-entry cube-law table with linear interpolation and a 4 x 14 power table.
#include "engine/audio/aac/aac_fixed.h"
#include "engine/audio/aac/aac_internal.h"
#include "engine/audio/aac/aac_kernels.h"
#include "engine/audio/aac/aac_tables.h"

// x normalised (2^30 <= x < 2^31, Q31 in [0.5, 1)) -> x^(4/3), Q31.
int32_t AacPow43Norm(int32_t x) {
    int32_t t = x >> 18;
    int32_t i = t & 0xFFF;
    int32_t k = i >> 4;
    int32_t f = i & 15;
    if (f == 0) return kAacPow43[k];
    int32_t diff = AacSaturate32(static_cast<int64_t>(kAacPow43[k + 1]) - kAacPow43[k]);
    return AacSaturate32(static_cast<int64_t>(kAacPow43[k]) + AacMul32x32Shr31(f << 27, diff));
}

// |q|^(4/3) x 2^(f/4) as a Q31 mantissa y and an exponent e (value y x 2^e). Quantised
// values never exceed 8191; a larger magnitude (an escape at the limit plus pulses in a
// damaged or non-conforming stream) is taken as 8191, as the power table has no row
// for it.
int32_t AacPowerOf(int32_t magnitude, int f, int* exponent) {
    if (magnitude > kAacMaxQuantised) magnitude = kAacMaxQuantised;
    int n = NormL(magnitude);
    int32_t c = AacPow43Norm(magnitude << n);
    int idx = 31 - n + 14 * f;
    *exponent = kAacPowExponent[idx];
    return AacMul32x32Shr31(c, kAacPowMantissa[idx]);
}

int AacBandExponent(int32_t max_magnitude, int sf) {
    if (max_magnitude == 0) return -32 + (sf >> 2);
    int e;
    int32_t y = AacPowerOf(max_magnitude, sf & 3, &e);
    return e - NormL(y) + (sf >> 2);
}

int32_t AacDequantLine(int32_t q, int f, int shift) {
    if (q == 0) return 0;
    int32_t a = q == INT32_MIN ? INT32_MAX : (q < 0 ? -q : q);
    int e;
    int32_t y = AacPowerOf(a, f, &e);
    int32_t v = ShiftLeftSat(y, e + shift);
    if (q < 0) v = v == INT32_MIN ? INT32_MAX : -v;
    return v;
}

void AacDequantBandReference(int32_t* lines, int count, int sf, int16_t* band_exp) {
    int32_t m = 0;
    for (int i = 0; i < count; ++i) {
        int32_t a = lines[i] < 0 ? -lines[i] : lines[i];
        if (a > m) m = a;
    }
    int e = AacBandExponent(m, sf);
    *band_exp = static_cast<int16_t>(e);
    if (m == 0) return;
    int f = sf & 3;
    int shift = (sf >> 2) - e;
    for (int i = 0; i < count; ++i) lines[i] = AacDequantLine(lines[i], f, shift);
}
