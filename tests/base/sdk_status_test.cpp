#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "engine/base/mem.h"
#include "engine/base/sdk_status.h"
#include "tests/support/test_data.h"

TEST(SdkStatus, TextsAndUnknownCodes) {
    EXPECT_STREQ(SdkStatusText(kSdkErrFileNotFound), "File not found");
    EXPECT_STREQ(SdkStatusText(kSdkErrNoMemory), "Memory allocation failed.");
    EXPECT_STREQ(SdkStatusText(SdkCode(0x80000044)), "Time out is occurerd");
    EXPECT_STREQ(SdkStatusText(SdkCode(0x8000004F)), "Requested URL is moved.");
    EXPECT_STREQ(SdkStatusText(kSdkErrReadFailed), "File read failed");
    EXPECT_STREQ(SdkStatusText(kSdkErrEndOfTrack), "End of track");
    // Success and codes the engine does not define have none.
    EXPECT_STREQ(SdkStatusText(kSdkOk), "Unknown error");
    EXPECT_STREQ(SdkStatusText(SdkCode(0x8000004E)), "Unknown error");
}

// Every failure code the engine's sources define (SdkCode(0x8...)) has a text, so that
// tools and hosts never show "Unknown error" for one of the engine's own answers.
TEST(SdkStatus, EveryCodeTheEngineDefinesHasAText) {
    const std::filesystem::path engine = std::filesystem::path(rrtest::DataDir()) / ".." / ".." / "engine";
    ASSERT_TRUE(std::filesystem::is_directory(engine)) << engine;
    const std::regex code(R"(SdkCode\(0x([0-9A-Fa-f]{8})\))");
    int found = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(engine)) {
        const std::string ext = entry.path().extension().string();
        if (ext != ".h" && ext != ".cpp")
            continue;
        std::ifstream in(entry.path());
        std::stringstream text;
        text << in.rdbuf();
        const std::string source = text.str();
        for (std::sregex_iterator m(source.begin(), source.end(), code), end; m != end; ++m) {
            const auto value = static_cast<uint32_t>(std::stoul((*m)[1].str(), nullptr, 16));
            found++;
            EXPECT_STRNE(SdkStatusText(SdkCode(value)), "Unknown error")
                << (*m)[0].str() << " in " << entry.path().filename().string();
        }
    }
    EXPECT_GT(found, 0);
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
