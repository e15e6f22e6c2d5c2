// Mantissa/exponent numbers of the SBR envelope side: a Q15 mantissa m (normalised to
// 0x4000..0x7FFF, or 0) and an 8-bit exponent e, value (m / 32768) x 2^e. Energies,
// gains and levels are carried this way; the operations round exactly as below, which
// is part of the decoder's output.
#pragma once

#include <cstdint>

struct SbrMantExp {
    int16_t m;
    int8_t e;
};

// Reciprocals (256 entries): entry k = floor(2^23 / (257 + k)), Q14 of
// 1 / (0.5 + (k + 1) / 512).
const int16_t* SbrReciprocalTable();
// Square roots (256 entries): entry k = round(32768 sqrt((257 + k) / 512)), at most 32767.
const int16_t* SbrSqrtTable();

// Redundant sign bits of a 16-bit mantissa (0 for 0).
int SbrNorm16(int16_t m);
// 64-bit value clamped to 16 bits.
int16_t AacSaturate16(int64_t v);

// a + b: the smaller operand is aligned (shift by at most 31, rounded), and the sum
// takes one more exponent bit when the halves' sum reaches 0x3FFF in magnitude.
SbrMantExp SbrAddMantExp(SbrMantExp a, SbrMantExp b);
// a / b through the reciprocal table (b's mantissa must not be 0), normalised.
SbrMantExp SbrDivMantExp(SbrMantExp a, SbrMantExp b);
// a x b: the mantissas multiplied as Q15 (rounded, saturated), the exponents added.
SbrMantExp SbrMulMantExp(SbrMantExp a, SbrMantExp b);
// sqrt(x); a mantissa of 0 or below gives (0, -16).
SbrMantExp SbrSqrtMantExp(SbrMantExp x);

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
