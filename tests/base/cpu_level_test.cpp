// The kernel level: names round-trip, unknown names are refused, and the level in force
// never exceeds what the processor offers.
#include "engine/base/cpu_level.h"

#include <gtest/gtest.h>

TEST(CpuLevel, NamesParseAndRoundTrip) {
    for (CpuLevel level : {kCpuLevelReference, kCpuLevelSse2, kCpuLevelSse41, kCpuLevelAvx2}) {
        CpuLevel parsed = kCpuLevelAvx2;
        ASSERT_TRUE(CpuLevelParse(CpuLevelName(level), &parsed));
        EXPECT_EQ(parsed, level);
    }
    CpuLevel untouched = kCpuLevelSse41;
    for (const char* bad : {"", "AVX2", "sse3", "avx512", "sse2 "})
        EXPECT_FALSE(CpuLevelParse(bad, &untouched)) << bad;
    EXPECT_FALSE(CpuLevelParse(nullptr, &untouched));
    EXPECT_EQ(untouched, kCpuLevelSse41);
}

TEST(CpuLevel, ActiveNeverAboveDetected) {
    EXPECT_LE(CpuActiveLevel(), CpuDetectedLevel());
#if defined(__x86_64__)
    EXPECT_GE(CpuDetectedLevel(), kCpuLevelSse2);  // the x86-64 baseline
#endif
}
