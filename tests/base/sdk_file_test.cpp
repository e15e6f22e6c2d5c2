#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/base/mem.h"
#include "engine/base/sdk_file.h"
#include "platform/os/os_file.h"
#include "tests/support/test_data.h"

namespace {

std::u16string TempPath(const char* name) {
    return os::Utf8ToUtf16(rrtest::TempDir() + "/" + name);
}

TEST(SdkFile, DiskFileModesAndLifecycle) {
    const std::u16string path = TempPath("file.bin");
    EXPECT_EQ(FileExists(path.c_str()), 0);
    EXPECT_EQ(FileOpen(path.c_str(), kSdkFileRead), nullptr);   // missing
    EXPECT_EQ(FileOpen(path.c_str(), kSdkFileWrite), nullptr);  // must exist without create
    for (uint32_t mode : {0u, 4u, 5u, 8u, 9u})
        EXPECT_EQ(FileOpen(path.c_str(), mode), nullptr) << "mode " << mode;

    SdkFile* file = FileOpen(path.c_str(), kSdkFileReadWrite | kSdkFileCreate);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(FileWrite(file, "0123456789", 10), 10);
    EXPECT_EQ(FileGetSize(file), 10u);
    EXPECT_EQ(FileSeek(file, 2), 1);
    char buf[16] = {};
    EXPECT_EQ(FileRead(file, buf, 3), 3);
    EXPECT_STREQ(buf, "234");
    EXPECT_EQ(FileSkip(file, 4), 1);
    EXPECT_EQ(FileRead(file, buf, 16), 1);
    EXPECT_EQ(buf[0], '9');
    EXPECT_EQ(FileRead(file, buf, 16), 0);  // end of a disk file
    EXPECT_EQ(FileSkip(file, -10), 1);
    EXPECT_EQ(FileRead(file, buf, 1), 1);
    EXPECT_EQ(buf[0], '0');
    FileClose(file);
    FileClose(nullptr);

    EXPECT_EQ(FileExists(path.c_str()), 1);
    file = FileOpen(path.c_str(), kSdkFileRead);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(FileWrite(file, "x", 1), -1);  // read only
    EXPECT_EQ(FileGetSize(file), 10u);
    FileClose(file);

    // Mode 2 truncates an existing file.
    file = FileOpen(path.c_str(), kSdkFileWrite);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(FileGetSize(file), 0u);
    FileClose(file);

    EXPECT_EQ(FileDelete(path.c_str()), 1);
    EXPECT_EQ(FileExists(path.c_str()), 0);
    EXPECT_EQ(FileDelete(path.c_str()), 0);
}

TEST(SdkFile, MemoryFileWritesItsLengthBackOnClose) {
    std::vector<uint8_t> block(4 + 8, 0xEE);
    block[0] = block[1] = block[2] = block[3] = 0;
    SdkFile* file = MemFileOpen(block.data(), block.size());
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(FileGetSize(file), 0u);
    char buf[16];
    EXPECT_EQ(FileRead(file, buf, 1), -1);  // no data yet, though capacity remains
    EXPECT_EQ(FileWrite(file, "abcde", 5), 5);
    EXPECT_EQ(FileGetSize(file), 5u);
    EXPECT_EQ(FileWrite(file, "fghijk", 6), 3);  // up to the capacity
    EXPECT_EQ(FileWrite(file, "z", 1), -1);      // full
    EXPECT_EQ(FileSeek(file, 1), 1);
    EXPECT_EQ(FileRead(file, buf, 16), 7);
    EXPECT_EQ(std::memcmp(buf, "bcdefgh", 7), 0);
    EXPECT_EQ(FileRead(file, buf, 1), -1);
    FileClose(file);
    EXPECT_EQ(block[0], 0);
    EXPECT_EQ(block[3], 8);
    EXPECT_EQ(std::memcmp(block.data() + 4, "abcdefgh", 8), 0);
}

TEST(SdkFile, MemoryFileSeeksAndSkipsStayInsideTheBlock) {
    std::vector<uint8_t> block = {0, 0, 0, 2, 'a', 'b', 0, 0, 0, 0};  // capacity 6, data 2
    SdkFile* file = MemFileOpen(block.data(), block.size());
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(FileSeek(file, 7), 0);
    EXPECT_EQ(FileSkip(file, -1), 0);  // before the start
    EXPECT_EQ(FileSkip(file, 7), 0);
    EXPECT_EQ(FileSkip(file, 6), 1);   // to the capacity
    EXPECT_EQ(FileGetSize(file), 6u);  // passing the end of data moves it up
    EXPECT_EQ(FileSkip(file, 1), 0);
    EXPECT_EQ(FileSkip(file, INT64_MIN), 0);
    EXPECT_EQ(FileSkip(file, -6), 1);
    char buf[2];
    EXPECT_EQ(FileRead(file, buf, 2), 2);
    EXPECT_EQ(buf[0], 'a');
    FileClose(file);
    EXPECT_EQ(block[3], 6);

    // A stored length beyond the capacity is clamped.
    std::vector<uint8_t> lying = {0xFF, 0xFF, 0xFF, 0xFF, 1, 2, 3};
    file = MemFileOpen(lying.data(), lying.size());
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(FileGetSize(file), 3u);
    FileClose(file);
    EXPECT_EQ(lying[3], 3);

    EXPECT_EQ(MemFileOpen(nullptr, 16), nullptr);
    EXPECT_EQ(MemFileOpen(lying.data(), 3), nullptr);
}

TEST(SdkFile, TempPathJoinAppendsToTheTemporaryFolder) {
    char16_t* joined = TempPathJoin(u"clip.tmp");
    ASSERT_NE(joined, nullptr);
    const std::string expected = os::TempDir() + "clip.tmp";
    EXPECT_EQ(os::Utf16ToUtf8(joined), expected);
    MemFree(joined);
    EXPECT_EQ(TempPathJoin(nullptr), nullptr);
}

}  // namespace
