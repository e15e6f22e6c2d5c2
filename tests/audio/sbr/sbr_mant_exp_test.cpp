// Mantissa/exponent arithmetic: the tables' ends and the operations' rounding cases.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/audio/sbr/sbr_mant_exp.h"

namespace {

// The mantissa is a Q15 fraction scaled by a power of two, so {0x4000, 1} is 0.5 * 2 = 1.
double Value(SbrMantExp x) {
    return x.m / 32768.0 * std::ldexp(1.0, x.e);
}

TEST(SbrMantExpTest, Tables) {
    EXPECT_EQ(kSbrReciprocal[0], 32640);
    EXPECT_EQ(kSbrReciprocal[255], 16384);
    EXPECT_EQ(kSbrSqrt[0], 23216);
    EXPECT_EQ(kSbrSqrt[255], 32767);
    // Entry k holds sqrt((257 + k) / 512) in Q15. The last one would be 32768, which does not fit
    // 16 bits, hence the clamp to 32767.
    for (int k = 0; k < 256; ++k)
        ASSERT_NEAR(kSbrSqrt[k], std::min(32767.0, 32768 * std::sqrt((257.0 + k) / 512)), 0.5) << k;
}

struct Case {
    SbrMantExp a, b, want;
};

TEST(SbrMantExpTest, Operations) {
    const Case add[] = {
        {{0x4000, 1}, {0x4000, 1}, {0x4000, 2}},    // 1 + 1
        {{0x4000, 0}, {0x4000, 40}, {0x4000, 40}},  // the smaller one is shifted out
        {{0x4000, 3}, {-0x4000, 3}, {0, 3}},
    };
    for (const Case& c : add) {
        SbrMantExp r = SbrAddMantExp(c.a, c.b);
        // Mantissa and exponent are checked apart, so an equal value scaled differently, such as
        // {0x2000, 3} for {0x4000, 2}, fails.
        EXPECT_EQ(r.m, c.want.m);
        EXPECT_EQ(r.e, c.want.e);
    }
    const Case div[] = {
        // 1 / 0.75: 2 x 0x4000 x 21845 rounds to 0x2AAB, normalised 0x5556 (1.33344).
        {{0x4000, 1}, {0x6000, 0}, {0x5556, 1}},
        {{0x4000, 1}, {0x4000, 1}, {0x4000, 1}},
    };
    for (const Case& c : div) {
        SbrMantExp r = SbrDivMantExp(c.a, c.b);
        EXPECT_EQ(r.m, c.want.m);
        EXPECT_EQ(r.e, c.want.e);
    }
    // The operand b is unused here. Zero and negative inputs both give mantissa 0 with exponent
    // -16, whatever their own exponent.
    const Case sqrt[] = {
        {{0x4000, 2}, {}, {0x5A82, 1}},  // sqrt(2)
        {{0x4000, 1}, {}, {0x3FFF, 1}},  // sqrt(1)
        {{0, 5}, {}, {0, -16}},
        {{-5, 5}, {}, {0, -16}},
    };
    for (const Case& c : sqrt) {
        SbrMantExp r = SbrSqrtMantExp(c.a);
        EXPECT_EQ(r.m, c.want.m);
        EXPECT_EQ(r.e, c.want.e);
    }
}

// Over many values the operations stay within a few units of the last mantissa bit.
TEST(SbrMantExpTest, AccuracyOverRandomValues) {
    uint32_t seed = 7;
    auto next = [&seed]() {
        seed = seed * 1664525u + 1013904223u;
        // The low bits of a power-of-two modulus generator repeat quickly, so they are dropped.
        return seed >> 8;
    };
    for (int i = 0; i < 2000; ++i) {
        // Mantissas span 0x4000 to 0x7FFF. The unsigned subtraction wraps below 20, and the cast
        // brings it back to -20..19.
        SbrMantExp a{static_cast<int16_t>(0x4000 + next() % 0x4000), static_cast<int8_t>(next() % 40 - 20)};
        SbrMantExp b{static_cast<int16_t>(0x4000 + next() % 0x4000), static_cast<int8_t>(next() % 40 - 20)};
        // Ratios make the tolerance relative; positive operands keep the divisors nonzero.
        EXPECT_NEAR(Value(SbrAddMantExp(a, b)) / (Value(a) + Value(b)), 1.0, 4e-4);
        EXPECT_NEAR(Value(SbrDivMantExp(a, b)) / (Value(a) / Value(b)), 1.0, 4e-3);
        EXPECT_NEAR(Value(SbrSqrtMantExp(a)) / std::sqrt(Value(a)), 1.0, 2e-3);
    }
}

}  // namespace
