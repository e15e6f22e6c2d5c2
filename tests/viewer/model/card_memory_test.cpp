// The card's memory use without a display: folder sizes over a crafted tree (nested
// folders, dotted folders, a symbolic link, a missing folder) and the volume's space.
#include "viewer/model/card_memory.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/os/os_file.h"
#include "tests/support/test_data.h"

namespace {

namespace fs = std::filesystem;

// An ofstream does not create folders, so the parents are made first and a test can name a deeply
// nested file in one call.
void WriteFile(const fs::path& path, size_t size) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    const std::string bytes(size, 'x');
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::u16string U16(const fs::path& path) { return os::Utf8ToUtf16(path.string()); }

TEST(CardMemory, FolderSizeSumsFilesAtEveryDepthAndSkipsDottedFoldersAndLinks) {
    const fs::path root = rrtest::TempDir();
    WriteFile(root / "EVENT" / "a.mp4", 1000);
    WriteFile(root / "EVENT" / "2024" / "05" / "b.mp4", 2000);
    WriteFile(root / "EVENT" / ".hidden_file", 7);          // a dotted file still counts
    WriteFile(root / "EVENT" / ".trash" / "c.mp4", 50000);  // a dotted folder does not
    WriteFile(root / "elsewhere" / "big.bin", 90000);
    // Both links lead to the 90,000 bytes in "elsewhere", so following either one would push the
    // sum far past the expected value.
    fs::create_directory_symlink(root / "elsewhere", root / "EVENT" / "link");
    fs::create_symlink(root / "elsewhere" / "big.bin", root / "EVENT" / "file_link");

    // 1000 + 2000 + 7 = 3007, with neither the 50,000 bytes under .trash nor the linked 90,000 in
    // it.
    EXPECT_EQ(FolderSizeBytes(U16(root / "EVENT")), 3007u);
    EXPECT_EQ(FolderSizeBytes(os::Utf8ToUtf16((root / "EVENT").string() + "/")), 3007u);
    // A path that names a file gives that file's own size, while a missing folder and an empty
    // path both give 0 rather than an error.
    EXPECT_EQ(FolderSizeBytes(U16(root / "EVENT" / "a.mp4")), 1000u);
    EXPECT_EQ(FolderSizeBytes(U16(root / "INFINITE")), 0u);
    EXPECT_EQ(FolderSizeBytes(u""), 0u);
}

TEST(CardMemory, OneByteShortOfAMegabyteIsZeroWholeMegabytes) {
    const fs::path root = rrtest::TempDir();
    WriteFile(root / "INFINITE" / "clip.mp4", 1048575);
    // 1,048,575 is one less than 1024 * 1024, so the integer division must give 0 and not round up
    // to 1.
    EXPECT_EQ(FolderSizeBytes(U16(root / "INFINITE")) / 1048576, 0u);
}

TEST(CardMemory, VolumeSpaceOfAFolderAndOfAMissingPath) {
    uint64_t total = 0;
    uint64_t free_bytes = 0;
    // The call has to succeed before the two comparisons below say anything about the values it
    // filled in.
    ASSERT_TRUE(CardVolumeSpace(os::Utf8ToUtf16(rrtest::TempDir() + "/"), &total, &free_bytes));
    EXPECT_GT(total, 0u);
    EXPECT_LE(free_bytes, total);
    EXPECT_FALSE(CardVolumeSpace(u"/no/such/card/", &total, &free_bytes));
    EXPECT_FALSE(CardVolumeSpace(u"", &total, &free_bytes));
}

}  // namespace
