// Fixed-point primitives and inverse quantisation, checked exactly against the worked
// examples of their contract.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/audio/aac/aac_fixed.h"
#include "engine/audio/aac/aac_internal.h"

namespace {

TEST(AacFixedTest, MultipliesRoundAndSaturate) {
    // The product is 2^62, and shifting it by 31 leaves 2^31, one more than int32_t can hold, so
    // the result has to saturate.
    EXPECT_EQ(AacMul32x32Shr31(INT32_MIN, INT32_MIN), INT32_MAX);
    EXPECT_EQ(AacMul32x32Shr31(0x40000000, 0x40000000), 0x20000000);
    EXPECT_EQ(AacMul32x32Shr31(1, 1), 0);
    // Shifting the product -1 right by 31 would give -1. The expected -2 is the high word of the
    // product, -1, doubled afterwards.
    EXPECT_EQ(AacMul32x32Shr31(-1, 1), -2);
    // The same loss of the low bit: a plain shift by 15 would give 0x3FFFFFFF, while dropping 16
    // bits and doubling gives 0x3FFFFFFE.
    EXPECT_EQ(MulQ15Sat(0x7FFFFFFF, 0x4000), 0x3FFFFFFE);
    EXPECT_EQ(MulQ15Sat(INT32_MIN, -32768), INT32_MAX);
    EXPECT_EQ(LMult16Sat(-32768, -32768), INT32_MAX);
    EXPECT_EQ(LMult16Sat(0x4000, 0x4000), 0x20000000);
    EXPECT_EQ(AacSaturate32(int64_t{1} << 40), INT32_MAX);
    EXPECT_EQ(AacSaturate32(-(int64_t{1} << 40)), INT32_MIN);
    EXPECT_EQ(AacSaturate32(-5), -5);
}

TEST(AacFixedTest, ShiftsClampTheirCountAndSaturate) {
    EXPECT_EQ(ShiftLeftSat(0x40000000, 1), INT32_MAX);
    EXPECT_EQ(ShiftLeftSat(-0x40000001, 1), INT32_MIN);
    // A count of -40 is beyond the width of the type, where the C++ shift is undefined. Clamped,
    // it leaves the sign: -1 here, and 0 for the positive 5 below.
    EXPECT_EQ(ShiftLeftSat(-1, -40), -1);
    EXPECT_EQ(ShiftLeftSat(5, 40), INT32_MAX);
    EXPECT_EQ(ShiftLeftSat(5, -32), 0);
    EXPECT_EQ(ShiftLeftSat(-7, -1), -4);  // arithmetic: rounds toward minus infinity
    // Saturation must depend on the value as well as the count, since zero stays zero at any
    // shift.
    EXPECT_EQ(ShiftLeftSat(0, 32), 0);
    EXPECT_EQ(ShiftRightSat(0x40000000, -1), INT32_MAX);
    EXPECT_EQ(ShiftRightSat(-8, 2), -2);
}

TEST(AacFixedTest, RoundingToSixteenBits) {
    EXPECT_EQ(RoundSat16(0x7FFF8000), 0x7FFF);
    // Halves round upward: -0.5 becomes 0 here, and 1.5 (0x00018000) becomes 2 below.
    EXPECT_EQ(RoundSat16(-0x8000), 0);
    EXPECT_EQ(RoundSat16(INT32_MIN), -32768);
    EXPECT_EQ(RoundSat16(0x00018000), 2);
    EXPECT_EQ(RoundHigh16(0x7FFF0001), 0x7FFF);
    EXPECT_EQ(RoundHigh16(0x7FFF0000), 0x7FFF);
    EXPECT_EQ(RoundHigh16(INT32_MAX), 0x7FFF);
    EXPECT_EQ(RoundHigh16(-0x00018000), -1);
}

TEST(AacFixedTest, NormsAndHeadroom) {
    EXPECT_EQ(NormL(0), 0);
    EXPECT_EQ(NormL(1), 30);
    EXPECT_EQ(NormL(-1), 31);
    EXPECT_EQ(NormL(0x40000000), 0);
    // Minus 2^30 can move one place and land exactly on INT32_MIN, while plus 2^30 has no place
    // left.
    EXPECT_EQ(NormL(-0x40000000), 1);
    EXPECT_EQ(NormL(INT32_MIN), 0);
    const int32_t zeros[4] = {0, 0, 0, 0};
    const int32_t ones[2] = {1, -1};
    const int32_t mixed[3] = {0, 0x100, -0x20};
    // An all-zero or empty array reports 31, unlike NormL(0), which is 0. Zeros therefore never
    // limit the headroom of a mixed array: 0x100 alone decides the 22 below.
    EXPECT_EQ(HeadroomArray32(zeros, 4), 31);
    EXPECT_EQ(HeadroomArray32(ones, 2), 30);
    EXPECT_EQ(HeadroomArray32(mixed, 3), 22);
    EXPECT_EQ(HeadroomArray32(mixed, 0), 31);
    const int16_t s16[3] = {1, 0, 0};
    const int16_t m16[2] = {-1, 0};
    EXPECT_EQ(HeadroomArray16(s16, 3), 14);
    EXPECT_EQ(HeadroomArray16(m16, 2), 15);
    // The magnitude of INT32_MIN does not fit in int32_t, and the contract lets the other argument
    // win.
    EXPECT_EQ(MaxAbs2(INT32_MIN, 5), 5);
    EXPECT_EQ(MaxAbs2(-9, 5), 9);
    EXPECT_EQ(Min3(3, -2, 7), -2);
    int32_t a[3] = {1, -1, 0x40000000};
    RescaleArray32Sat(a, 3, 1);
    EXPECT_EQ(a[0], 2);
    EXPECT_EQ(a[1], -2);
    EXPECT_EQ(a[2], INT32_MAX);
}

// |q|^(4/3) x 2^(sf/4) as mantissa x 2^(exponent - 31).
double Value(int32_t mantissa, int exponent) {
    // For q = 1 and sf = 0 the mantissa is 0x40000000 and the exponent 1, so 2^30 x 2^-30 = 1.
    return mantissa * std::ldexp(1.0, exponent - 31);
}

TEST(AacDequantTest, WorkedExamples) {
    struct Case {
        int32_t q;
        int sf;
        int exponent;
        double value;
    };
    const Case cases[] = {
        {1, 0, 1, 1.0},                        // 0.5 x 2^1
        {8, 0, 5, 16.0},                       // 8^(4/3) = 16
        {1, -1, 0, std::pow(2.0, -0.25)},      // sf >> 2 = -1, sf & 3 = 3
        {-3, 6, 4, -std::pow(3.0, 4.0 / 3.0) * std::pow(2.0, 1.5)},
        {8191, 0, 18, std::pow(8191.0, 4.0 / 3.0)},
    };
    for (const Case& c : cases) {
        int32_t m = c.q < 0 ? -c.q : c.q;
        int e = AacBandExponent(m, c.sf);
        EXPECT_EQ(e, c.exponent) << c.q << " " << c.sf;
        // The band exponent already contains sf >> 2, so the line gets the difference as its
        // shift. For q = -3, sf = 6 the fraction is 2 and the shift 1 - 4 = -3.
        int32_t mantissa = AacDequantLine(c.q, c.sf & 3, (c.sf >> 2) - e);
        EXPECT_GE(std::abs(mantissa), 0x40000000) << "normalised";
        EXPECT_NEAR(Value(mantissa, e) / c.value, 1.0, 1e-6) << c.q << " " << c.sf;
    }
    // A band of zeros still follows the scale factor: -32 + (sf >> 2), so sf = -8 gives -34.
    EXPECT_EQ(AacBandExponent(0, 0), -32);
    EXPECT_EQ(AacBandExponent(0, -8), -34);
    EXPECT_EQ(AacDequantLine(0, 1, 3), 0);
}

// An escape at the limit plus pulses can exceed 8191: such magnitudes act as 8191
// instead of reading past the power table (the sanitizer build checks the reads).
TEST(AacDequantTest, MagnitudesAbove8191ActAs8191) {
    for (int32_t q : {8192, 8206, 8251, 65535, INT32_MAX}) {
        // These cover the four fractions sf & 3, a negative scale factor whose sf >> 2 rounds down
        // to -2, and a large one.
        for (int sf : {0, 1, 2, 3, -5, 103}) {
            int e = AacBandExponent(8191, sf);
            EXPECT_EQ(AacBandExponent(q, sf), e) << q << " " << sf;
            EXPECT_EQ(AacDequantLine(q, sf & 3, (sf >> 2) - e), AacDequantLine(8191, sf & 3, (sf >> 2) - e)) << q;
            EXPECT_EQ(AacDequantLine(-q, sf & 3, (sf >> 2) - e), AacDequantLine(-8191, sf & 3, (sf >> 2) - e)) << q;
        }
    }
}

}  // namespace
