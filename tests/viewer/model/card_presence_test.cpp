// Whether a card read at a fixed folder is still there, and card roots whose paths are
// not UTF-8.
#include "viewer/model/card_presence.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/os/os_file.h"
#include "tests/support/test_data.h"
#include "viewer/model/card_scanner.h"
#include "viewer/model/drive_list.h"

namespace {

namespace fs = std::filesystem;

// Takes the folder without a final slash and returns it with one, the form that the tests turn
// into a card root. The recording is 2,000 bytes, above the 1,024 bytes up to which the scanner
// leaves a file out, so a scan of this card lists exactly one file.
std::string MakeCard(const std::string& root) {
    fs::create_directories(root + "/INFINITE/20240512");
    fs::create_directories(root + "/EVENT");
    std::ofstream(root + "/INFINITE/20240512/240512_083015_I.mp4") << std::string(2000, 'x');
    return root + "/";
}

TEST(CardPresence, TheSameCardStaysEmptiedReplacedOrRemovedGoes) {
    const std::string temp = rrtest::TempDir();
    const std::string card = MakeCard(temp + "/card");
    const std::u16string root = os::Utf8ToUtf16(card);
    // This identity is read once and then compared with the folder as it changes underneath, so it
    // must not be read again between the steps.
    const RkCardIdentity taken = ReadCardIdentity(root);
    ASSERT_TRUE(taken.readable);
    EXPECT_TRUE(taken.card);
    EXPECT_TRUE(CardStillThere(taken, root));
    EXPECT_EQ(DescribeCardFolder(temp + "/card"), CardIdentityText(taken));

    // Emptied, as a lazy unmount leaves a fixed mount point.
    fs::remove_all(card + "INFINITE");
    // The root folder itself stays; only the folders that made it a card are gone, and that alone
    // ends the match.
    fs::remove_all(card + "EVENT");
    EXPECT_FALSE(CardStillThere(taken, root));
    EXPECT_NE(DescribeCardFolder(card), CardIdentityText(taken));
    // Its folders back: the same card.
    MakeCard(temp + "/card");
    // INFINITE and EVENT are new folders here, but the root was never removed, so the identity has
    // to match again.
    EXPECT_TRUE(CardStillThere(taken, root));

    // Another card in the same folder.
    fs::rename(temp + "/card", temp + "/card_a");
    // Renaming keeps the first card's folder on disk, so the new folder at the same path cannot
    // take over its inode number.
    MakeCard(temp + "/card");
    EXPECT_FALSE(CardStillThere(taken, root));

    // No folder at all.
    fs::remove_all(temp + "/card");
    EXPECT_FALSE(CardStillThere(taken, root));
    EXPECT_FALSE(ReadCardIdentity(root).readable);
    EXPECT_EQ(DescribeCardFolder(card), "");
    // An identity that was never read matches nothing.
    EXPECT_FALSE(CardStillThere(RkCardIdentity{}, root));
    EXPECT_FALSE(ReadCardIdentity(u"").readable);
}

TEST(CardPresence, ADriveWithoutACardStaysWhileItIsTheSameFolder) {
    const std::string temp = rrtest::TempDir() + "/drive/";
    fs::create_directories(temp);
    const std::u16string root = os::Utf8ToUtf16(temp);
    const RkCardIdentity taken = ReadCardIdentity(root);
    ASSERT_TRUE(taken.readable);
    EXPECT_FALSE(taken.card);
    EXPECT_TRUE(CardStillThere(taken, root));
    // MakeCard adds its own slash, so the final one is cut off here.
    MakeCard(temp.substr(0, temp.size() - 1));
    // An identity taken without a card asks only for the same folder, so a card appearing in it
    // does not end the match.
    EXPECT_TRUE(CardStillThere(taken, root));
}

TEST(CardPresence, OnlyMountPointsAreVolumes) {
    EXPECT_TRUE(IsVolumeRoot(u"/"));
    EXPECT_TRUE(IsVolumeRoot(u"/proc/"));
    const std::string folder = rrtest::TempDir() + "/plain";
    fs::create_directories(folder);
    EXPECT_FALSE(IsVolumeRoot(os::Utf8ToUtf16(folder + "/")));
    EXPECT_FALSE(IsVolumeRoot(u"/nonexistent-card-root/"));
    EXPECT_FALSE(IsVolumeRoot(u""));
}

TEST(CardPaths, ARootThatIsNotUtf8IsFoundAndRead) {
    // A Latin-1 folder name, as a mount with iocharset=iso8859-1 gives.
    const std::string parent = rrtest::TempDir() + "/caf\xE9 \xFF";
    const std::string card = MakeCard(parent);
    // The mount table is empty, so the single root comes from the folder given as the second
    // argument.
    const std::vector<std::u16string> roots =
        ListDriveRoots("", parent.c_str(), [](uint32_t, uint32_t) { return false; });
    ASSERT_EQ(roots.size(), 1u);
    // The bytes E9 and FF are not valid UTF-8 here, yet they must survive the way to UTF-16 and
    // back, or the folder could not be opened.
    EXPECT_EQ(os::Utf16ToUtf8(roots[0]), card);
    std::u16string root;
    bool is_card = false;
    ASSERT_TRUE(ChooseCardRoot(RkPosixFileSystem(), roots, &root, &is_card));
    EXPECT_TRUE(is_card);
    CRkRecordingLists lists;
    CRkCardScanner(RkPosixFileSystem(), &lists).ScanCard(root);
    EXPECT_EQ(lists.Count(kRecordingAll), 1);
    EXPECT_TRUE(CardStillThere(ReadCardIdentity(root), root));

    // A mount point in the mount table, escaped by the kernel, reaches the same bytes.
    const std::string line = "40 25 8:17 / /media/CAM\\351 rw - vfat /dev/sdb1 rw\n";
    // The line holds a backslash and the octal digits 351, which is 3 * 64 + 5 * 8 + 1 = 233, or
    // E9. Without a fixed folder the root comes from the table alone.
    const std::vector<std::u16string> mounted =
        ListDriveRoots(line, nullptr, [](uint32_t, uint32_t) { return true; });
    ASSERT_EQ(mounted.size(), 1u);
    EXPECT_EQ(os::Utf16ToUtf8(mounted[0]), "/media/CAM\xE9/");
}

}  // namespace
