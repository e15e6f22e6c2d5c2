// Fixed-point primitives of the AAC core.
//
// The whole decoder computes in integers: 32-bit two's-complement fractions (Q31),
// 16-bit fractions (Q15), exact 64-bit intermediate products, saturation instead of
// wrap-around, and block exponents kept beside the mantissas. These are pure inline
// functions without tables or divisions; their rounding and saturation rules are part
// of the decoder's output.
#pragma once

#include <cstdint>

// 64-bit value clamped to the 32-bit range.
inline int32_t AacSaturate32(int64_t v) {
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(v);
}

// Q31 x Q31 -> Q31: 2 x (a b >> 32); only (-1) x (-1) saturates.
inline int32_t AacMul32x32Shr31(int32_t a, int32_t b) {
    int64_t q = (static_cast<int64_t>(a) * b) >> 31;
    return AacSaturate32(q & ~static_cast<int64_t>(1));
}

// 32-bit x Q15 -> 32-bit: 2 x (a b >> 16); only INT32_MIN x -32768 saturates.
inline int32_t MulQ15Sat(int32_t a, int16_t b) {
    int64_t q = (static_cast<int64_t>(a) * b) >> 15;
    return AacSaturate32(q & ~static_cast<int64_t>(1));
}

// Left shift by n (clamped to -32..32) with saturation; a negative n shifts right
// arithmetically.
inline int32_t ShiftLeftSat(int32_t x, int n) {
    if (n > 32) n = 32;
    if (n < -32) n = -32;
    if (n >= 0) {
        if (x == 0) return 0;
        if (n >= 32) return x > 0 ? INT32_MAX : INT32_MIN;
        return AacSaturate32(static_cast<int64_t>(x) * (int64_t{1} << n));
    }
    if (n == -32) return x < 0 ? -1 : 0;
    return x >> -n;
}

inline int32_t ShiftRightSat(int32_t x, int n) {
    if (n > 32) n = 32;
    if (n < -32) n = -32;
    return ShiftLeftSat(x, -n);
}

// Rounds the upper 16 bits: (x + 0x8000) >> 16, saturated.
inline int16_t RoundSat16(int32_t x) {
    int64_t v = (static_cast<int64_t>(x) + 0x8000) >> 16;
    if (v > 32767) return 32767;
    if (v < -32768) return -32768;
    return static_cast<int16_t>(v);
}

// Rounds the upper 16 bits without wrapping near the top of the range.
inline int16_t RoundHigh16(int32_t x) {
    if (x >= 0x7FFF0001) return 32767;
    return static_cast<int16_t>((x + 0x8000) >> 16);
}

// Q15 x Q15 -> Q31 (a b 2), saturated.
inline int32_t LMult16Sat(int16_t a, int16_t b) {
    return AacSaturate32(static_cast<int64_t>(a) * b * 2);
}

// Redundant sign bits of x: the largest left shift that keeps its sign; 0 for 0.
inline int NormL(int32_t x) {
    if (x == 0) return 0;
    uint32_t v = static_cast<uint32_t>(x) ^ static_cast<uint32_t>(x >> 31);
    if (v == 0) return 31;
    return __builtin_clz(v) - 1;
}

inline int NormS(int16_t x) {
    if (x == 0) return 0;
    return NormL(static_cast<int32_t>(x) << 16);
}

// Largest of a, -a, b, -b (INT32_MIN negates to itself).
inline int32_t MaxAbs2(int32_t a, int32_t b) {
    int32_t na = a == INT32_MIN ? a : -a;
    int32_t nb = b == INT32_MIN ? b : -b;
    int32_t m = a > na ? a : na;
    int32_t n = b > nb ? b : nb;
    return m > n ? m : n;
}

inline int32_t Min3(int32_t a, int32_t b, int32_t c) {
    int32_t m = a < b ? a : b;
    return m < c ? m : c;
}

// Smallest norm over the non-zero elements; 31 when n < 1 or all are 0.
inline int HeadroomArray32(const int32_t* a, int n) {
    uint32_t acc = 0;
    for (int i = 0; i < n; ++i) acc |= static_cast<uint32_t>(a[i]) ^ static_cast<uint32_t>(a[i] >> 31);
    if (acc == 0) {
        for (int i = 0; i < n; ++i)
            if (a[i] != 0) return 31;  // only -1 elements
        return 31;
    }
    return __builtin_clz(acc) - 1;
}

inline int HeadroomArray16(const int16_t* a, int n) {
    int best = 15;
    for (int i = 0; i < n; ++i) {
        if (a[i] != 0) {
            int s = NormS(a[i]);
            if (s < best) best = s;
        }
    }
    return best;
}

inline void RescaleArray32Sat(int32_t* a, int n, int s) {
    if (n < 1 || s == 0) return;
    for (int i = 0; i < n; ++i) a[i] = ShiftLeftSat(a[i], s);
}
