// Mantissa/exponent numbers of the SBR envelope side: a Q15 mantissa m (normalised to
// 0x4000..0x7FFF, or 0) and an 8-bit exponent e, value (m / 32768) x 2^e. Energies,
// gains and levels are carried this way; the operations round exactly as below, which
// is part of the decoder's output. The arithmetic is inline: the envelope adjuster runs
// it several times per band and envelope.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "engine/audio/aac/aac_fixed.h"

struct SbrMantExp {
    int16_t m;
    int8_t e;
};

// Reciprocals: entry k = floor(2^23 / (257 + k)), Q14 of 1 / (0.5 + (k + 1) / 512).
inline constexpr std::array<int16_t, 256> kSbrReciprocal = [] {
    std::array<int16_t, 256> t{};
    for (int k = 0; k < 256; ++k) t[static_cast<size_t>(k)] = static_cast<int16_t>((1 << 23) / (257 + k));
    return t;
}();

// The same entries as 32-bit values (for vector gathers).
inline constexpr std::array<int32_t, 256> kSbrReciprocal32 = [] {
    std::array<int32_t, 256> t{};
    for (size_t k = 0; k < t.size(); ++k) t[k] = kSbrReciprocal[k];
    return t;
}();

// Redundant sign bits of a 16-bit mantissa (0 for 0).
inline int SbrNorm16(int16_t m) {
    return m == 0 ? 0 : __builtin_clrsb(static_cast<int32_t>(m)) - 16;
}

// x with its mantissa shifted up to 0x4000..0x7FFF in magnitude (0 gives (0, -16)).
inline SbrMantExp SbrNormaliseMantExp(SbrMantExp x) {
    if (x.m == 0) return {0, -16};
    const int n = SbrNorm16(x.m);
    return {static_cast<int16_t>(x.m * (1 << n)), static_cast<int8_t>(x.e - n)};
}

// 64-bit value clamped to 16 bits.
inline int16_t AacSaturate16(int64_t v) {
    return static_cast<int16_t>(v > 32767 ? 32767 : v < -32768 ? -32768 : v);
}

// a + b: the smaller operand is aligned (shift by at most 31, rounded), and the sum
// takes one more exponent bit when the halves' sum reaches 0x3FFF in magnitude.
inline SbrMantExp SbrAddMantExp(SbrMantExp a, SbrMantExp b) {
    // The aligned mantissa RoundSat16((m 2^16) >> s) never saturates: (m 2^16 + 2^15) >> 16
    // stays within 16 bits for any 16-bit m, and so does each half, (m + 1) >> 1.
    const int8_t d = static_cast<int8_t>(a.e - b.e);
    int8_t e;
    int32_t am = a.m, bm = b.m;
    if (d > 0) {
        bm = ((bm * 65536 >> (d < 31 ? d : 31)) + 0x8000) >> 16;
        e = a.e;
    } else {
        am = ((am * 65536 >> (-d < 31 ? -d : 31)) + 0x8000) >> 16;
        e = b.e;
    }
    const int32_t halves = ((am + 1) >> 1) + ((bm + 1) >> 1);
    if (halves >= 0x3FFF || halves <= -0x4000)
        return {static_cast<int16_t>(halves > 32767 ? 32767 : halves), static_cast<int8_t>(e + 1)};
    return {static_cast<int16_t>(am + bm), e};
}

// a / b through the reciprocal table (b's mantissa must not be 0), normalised.
inline SbrMantExp SbrDivMantExp(SbrMantExp a, SbrMantExp b) {
    // 2 |a.m| x entry < 2^31 and the rounding stays below 2^15, so neither saturates;
    // the normalisation of a 16-bit q is exact.
    const int nb = SbrNorm16(b.m);
    const int index = ((int32_t{b.m} * (1 << nb)) >> 5) & 0x1FF;
    int32_t q = a.m;
    if (index != 0) q = (2 * q * kSbrReciprocal[static_cast<size_t>((index - 1) >> 1)] + 0x8000) >> 16;
    const int nq = SbrNorm16(static_cast<int16_t>(q));
    return {static_cast<int16_t>(q * (1 << nq)), static_cast<int8_t>(a.e - b.e + nb - nq + 1)};
}

// a x b: the mantissas multiplied as Q15 (rounded, saturated), the exponents added.
inline SbrMantExp SbrMulMantExp(SbrMantExp a, SbrMantExp b) {
    // Only (-1) x (-1) leaves 16 bits (as 32768); the 32-bit saturation of 2 a b changes
    // no rounded result.
    const int32_t r = static_cast<int32_t>((2 * static_cast<int64_t>(a.m) * b.m + 0x8000) >> 16);
    return {static_cast<int16_t>(r > 32767 ? 32767 : r), static_cast<int8_t>(a.e + b.e)};
}

// Square roots: entry k = round(32768 sqrt((257 + k) / 512)), at most 32767.
extern const std::array<int16_t, 256> kSbrSqrt;
// The same entries as 32-bit values (for vector gathers).
extern const std::array<int32_t, 256> kSbrSqrt32;

// sqrt(x); a mantissa of 0 or below gives (0, -16). x is normalised first, so a
// normalised copy of x gives the same result.
inline SbrMantExp SbrSqrtMantExp(SbrMantExp x) {
    if (x.m <= 0) return {0, -16};
    const int n = SbrNorm16(x.m);
    const int index = ((int32_t{x.m} * (1 << n)) >> 5) & 0x1FF;
    int32_t r = index == 0 ? 0x5A82 : kSbrSqrt[static_cast<size_t>((index - 1) >> 1)];
    int e = x.e - n;
    if (e & 1) {
        // r x 46340 stays below 2^31 - 2^15, so the rounding never saturates.
        r = (r * 46340 + 0x8000) >> 16;
        e += 1;
    }
    return {static_cast<int16_t>(r), static_cast<int8_t>(e >> 1)};
}

// A packed level word (mantissa in the upper 10 bits, a 6-bit field below) as a number
// whose exponent is the field less `bias`.
inline SbrMantExp SbrUnpackLevel(int16_t word, int bias) {
    return {static_cast<int16_t>(word & ~63), static_cast<int8_t>((word & 63) - bias)};
}

// 1/n in Q15 for n = 0..48 (entries 0 and 1 are 32767).
const int16_t* SbrInverseTable();

// A non-negative 64-bit sum as a 16-bit mantissa m with sum ~ m x 2^(48 - k); writes k.
// Zero gives m = 0.
int16_t SbrNormalise64(uint64_t acc, int* k);
