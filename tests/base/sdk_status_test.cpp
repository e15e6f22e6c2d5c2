#include <gtest/gtest.h>

#include <cstring>

#include "engine/base/mem.h"
#include "engine/base/sdk_status.h"

TEST(SdkStatus, TextsAndUnknownCodes) {
    EXPECT_STREQ(SdkStatusText(kSdkErrFileNotFound), "File not found");
    EXPECT_STREQ(SdkStatusText(kSdkErrNoMemory), "Memory allocation failed.");
    EXPECT_STREQ(SdkStatusText(SdkCode(0x80000044)), "Time out is occurerd");
    EXPECT_STREQ(SdkStatusText(SdkCode(0x8000004F)), "Requested URL is moved.");
    // Internal codes and success have no text.
    EXPECT_STREQ(SdkStatusText(kSdkErrReadFailed), "Unknown error");
    EXPECT_STREQ(SdkStatusText(kSdkOk), "Unknown error");
    EXPECT_STREQ(SdkStatusText(SdkCode(0x8000004E)), "Unknown error");
}

TEST(Mem, AllocZeroFillsAndRefusesZero) {
    EXPECT_EQ(MemAlloc(0), nullptr);
    auto* p = static_cast<unsigned char*>(MemAlloc(5));
    ASSERT_NE(p, nullptr);
    for (int i = 0; i < 5; i++)
        EXPECT_EQ(p[i], 0);
    MemFree(p);
    MemFree(nullptr);
    EXPECT_EQ(MemCalloc(4, 0), nullptr);
    EXPECT_EQ(MemCalloc(SIZE_MAX / 2, 4), nullptr);
}

TEST(Mem, ReallocVariants) {
    auto* p = static_cast<unsigned char*>(MemAlloc(4));
    std::memcpy(p, "abcd", 4);
    EXPECT_EQ(MemRealloc(p, 0), p);  // size 0 keeps the block
    auto* q = static_cast<unsigned char*>(MemReallocCopy(p, 8, 4));
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(std::memcmp(q, "abcd\0\0\0\0", 8), 0);
    EXPECT_EQ(MemReallocCopy(q, 0, 8), nullptr);  // q stays valid
    auto* r = static_cast<unsigned char*>(MemReallocCopyPlain(q, 2, 8));  // shrinking copies only 2
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(std::memcmp(r, "ab", 2), 0);
    SdkObjectFree(r);
    SdkObjectFree(nullptr);
}
