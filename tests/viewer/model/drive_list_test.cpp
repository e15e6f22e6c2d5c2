/*
 * Checks the path from mount table text to the list of drive roots. Text is parsed into entries,
 * escapes in the mount points are undone, and entries are filtered through a removable-device
 * callback. Roots named in a colon-separated variable go ahead of the mounts found. The early
 * tests feed fixed text and a stub callback, so they don't depend on the machine; a later one
 * builds a small sysfs tree on disk, and the last asks the running system.
 */
#include "viewer/model/drive_list.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "tests/support/test_data.h"

namespace {

namespace fs = std::filesystem;

// Lines in the kernel's format (proc(5)), with and without optional fields.
const char kMountInfo[] =
    "22 1 0:21 / /proc rw,nosuid,nodev,noexec,relatime shared:12 - proc proc rw\n"
    "25 1 8:2 / / rw,relatime shared:1 - ext4 /dev/sda2 rw,errors=remount-ro\n"
    "40 25 8:17 / /media/user/CAM\\040CARD rw,nosuid,nodev,relatime shared:200 master:3 - vfat /dev/sdb1 "
    "rw,fmask=0022\n"
    "41 25 179:1 / /run/media/user/SD\\011tab\\134slash rw,relatime - exfat /dev/mmcblk0p1 rw\n"
    "42 25 8:17 / /mnt/again rw,relatime - vfat /dev/sdb1 rw\n"
    "43 25 8:33 /sub /mnt/usb2 rw - vfat /dev/sdc1 rw\n"
    "broken line\n"
    "44 25 8:49 / /mnt/no-separator rw shared:1 vfat /dev/sdd1 rw\n"
    "45 25 x:1 / /mnt/bad-device rw - vfat /dev/sde1 rw\n"
    "\n"
    "47 25 11:0 / /media/user/DVD rw - iso9660 /dev/sr0 ro\n"
    "46 25 8:65 / /mnt/last\\04 rw - vfat /dev/sdf1 rw";

TEST(MountInfo, ParsesFieldsAndUndoesEscapes) {
    const std::vector<RkMountEntry> mounts = ParseMountInfo(kMountInfo);
    // Eight of the twelve lines survive: the broken one, the one without a lone dash, the one with
    // device x:1 and the blank one are skipped without ending the parse. The last line counts
    // although no newline follows it.
    ASSERT_EQ(mounts.size(), 8u);
    EXPECT_EQ(mounts[0].major, 0u);
    EXPECT_EQ(mounts[0].fs_type, "proc");
    EXPECT_EQ(mounts[1].mount_point, "/");
    EXPECT_EQ(mounts[1].source, "/dev/sda2");
    EXPECT_EQ(mounts[2].major, 8u);
    EXPECT_EQ(mounts[2].minor, 17u);
    EXPECT_EQ(mounts[2].mount_point, "/media/user/CAM CARD");
    // This line carries two optional fields, shared:200 and master:3, so the type has to be
    // located from the dash and not by a fixed column.
    EXPECT_EQ(mounts[2].fs_type, "vfat");
    EXPECT_EQ(mounts[2].source, "/dev/sdb1");
    EXPECT_EQ(mounts[3].major, 179u);
    // The digits are octal: \011 is 9, a tab, and \134 is 92, a backslash.
    EXPECT_EQ(mounts[3].mount_point, "/run/media/user/SD\ttab\\slash");
    EXPECT_EQ(mounts[5].root, "/sub");
    EXPECT_EQ(mounts[6].fs_type, "iso9660");
    EXPECT_EQ(mounts[7].mount_point, "/mnt/last\\04");  // an incomplete escape stays as it is
}

TEST(MountInfo, EscapesAndFlags) {
    const struct {
        const char* field;
        // A std::string rather than a C string, since the expected text for \000 is one zero byte,
        // which a plain literal would end at.
        std::string text;
    } cases[] = {
        {"a\\040b", "a b"}, {"\\011", "\t"},    {"\\012x", "\nx"}, {"\\134040", "\\040"},
        {"\\\\040", "\\ "}, {"end\\", "end\\"}, {"\\08", "\\08"},  {"\\400", "\\400"},
        {"\\000", std::string(1, '\0')}, {"\\377", "\xFF"}, {"", ""},
    };
    // Decoding is a single pass: \134040 gives a backslash followed by a literal 040, which isn't
    // decoded again. A backslash without three octal digits after it stays, as in \08, and so does
    // \400, which is 256 and doesn't fit a byte, while \377 (255) does.
    for (const auto& c : cases)
        EXPECT_EQ(UnescapeMountField(c.field), c.text) << c.field;
    EXPECT_TRUE(ParseRemovableFlag("1\n"));
    EXPECT_TRUE(ParseRemovableFlag(" 1 "));
    EXPECT_FALSE(ParseRemovableFlag("0\n"));
    EXPECT_FALSE(ParseRemovableFlag(""));
    // The whole trimmed text must be 1; a leading 1 isn't enough.
    EXPECT_FALSE(ParseRemovableFlag("10"));
    // Empty pieces between colons are dropped, and a trailing slash is left as written.
    EXPECT_EQ(SplitCardRootsVariable("/a::/b/:"), (std::vector<std::string>{"/a", "/b/"}));
    EXPECT_TRUE(SplitCardRootsVariable("").empty());
    EXPECT_TRUE(SplitCardRootsVariable(":::").empty());
}

TEST(DriveList, RemovableMountsAfterTheExtraRoots) {
    // 0:21 and 11:0 are in the set on purpose: the proc and iso9660 mounts pass this test and must
    // still be missing below, so a removable device alone doesn't earn a place.
    const std::set<std::pair<uint32_t, uint32_t>> removable = {{8, 17}, {179, 1}, {8, 33}, {0, 21}, {11, 0}};
    const auto is_removable = [&](uint32_t major, uint32_t minor) { return removable.count({major, minor}) != 0; };
    // /demo/card and /demo/card/ become one root once the closing slash is added. Device 8:17 is
    // mounted twice and only its first mount point is listed, so /mnt/again is absent.
    EXPECT_EQ(ListDriveRoots(kMountInfo, "/demo/card:/demo/card/::/other", is_removable),
              (std::vector<std::u16string>{u"/demo/card/", u"/other/", u"/media/user/CAM CARD/",
                                           u"/run/media/user/SD\ttab\\slash/", u"/mnt/usb2/"}));
    EXPECT_EQ(ListDriveRoots(kMountInfo, nullptr, is_removable).size(), 3u);
    EXPECT_TRUE(ListDriveRoots("", nullptr, is_removable).empty());

    // At most twelve drives.
    std::string many;
    // Each mount has its own minor number, so none is merged with another as the same device, even
    // though they all share the source /dev/x.
    for (int i = 0; i < 20; i++)
        many += std::to_string(100 + i) + " 25 8:" + std::to_string(i) + " / /mnt/d" + std::to_string(i) +
                " rw - vfat /dev/x rw\n";
    const std::vector<std::u16string> roots = ListDriveRoots(many, "/first", [](uint32_t, uint32_t) { return true; });
    ASSERT_EQ(roots.size(), kMaxDrives);
    EXPECT_EQ(roots[0], u"/first/");
    // The extra root uses one of the twelve places, leaving eleven for d0 to d10; d11 to d19 are
    // cut.
    EXPECT_EQ(roots[11], u"/mnt/d10/");
}

void WriteText(const std::string& path, const std::string& text) {
    fs::create_directories(fs::path(path).parent_path());
    // An output stream doesn't create folders, hence the call above. The temporary stream is
    // closed at the end of this statement, so the text is on disk before anything reads it.
    std::ofstream(path) << text;
}

TEST(DriveList, RemovableFlagFromSysfs) {
    // A fixture tree laid out like sysfs: dev/block/M:m links to the device folder.
    const std::string sys = rrtest::TempDir();
    // Only the disk folder holds a removable file. 8:17 links to the partition folder sdb1, so its
    // answer has to come from the parent of the link's target, whereas 8:16 links to the disk
    // itself.
    const std::string usb = sys + "/devices/usb1/host0/block/sdb";
    WriteText(usb + "/removable", "1\n");
    WriteText(usb + "/sdb1/partition", "1\n");
    const std::string disk = sys + "/devices/pci0/ata1/block/sda";
    WriteText(disk + "/removable", "0\n");
    WriteText(disk + "/sda2/partition", "2\n");
    // The card reports removable 0 just like the eMMC below; device/type, SD against MMC, is all
    // that tells the two apart.
    const std::string sd = sys + "/devices/mmc_host/mmc0/mmc0:0001/block/mmcblk0";
    WriteText(sd + "/removable", "0\n");
    WriteText(sd + "/device/type", "SD\n");
    WriteText(sd + "/mmcblk0p1/partition", "1\n");
    const std::string emmc = sys + "/devices/mmc_host/mmc1/mmc1:0001/block/mmcblk1";
    WriteText(emmc + "/removable", "0\n");
    WriteText(emmc + "/device/type", "MMC\n");
    fs::create_directories(sys + "/dev/block");
    fs::create_directory_symlink(usb + "/sdb1", sys + "/dev/block/8:17");
    fs::create_directory_symlink(usb, sys + "/dev/block/8:16");
    fs::create_directory_symlink(disk + "/sda2", sys + "/dev/block/8:2");
    fs::create_directory_symlink(sd + "/mmcblk0p1", sys + "/dev/block/179:1");
    fs::create_directory_symlink(emmc, sys + "/dev/block/179:8");

    EXPECT_TRUE(IsRemovableBlockDevice(8, 17, sys));
    EXPECT_TRUE(IsRemovableBlockDevice(8, 16, sys));
    EXPECT_FALSE(IsRemovableBlockDevice(8, 2, sys));
    EXPECT_TRUE(IsRemovableBlockDevice(179, 1, sys));
    EXPECT_FALSE(IsRemovableBlockDevice(179, 8, sys));
    // A device number without a link, or a missing sysfs root, counts as not removable.
    EXPECT_FALSE(IsRemovableBlockDevice(8, 99, sys));
    EXPECT_FALSE(IsRemovableBlockDevice(8, 17, sys + "/nonexistent"));
}

TEST(DriveList, ThisMachineWithExtraRoots) {
    const std::string card = rrtest::TempDir();
    setenv(kCardRootsVariable, card.c_str(), 1);
    const std::vector<std::u16string> roots = ListDriveRoots();
    // Unset before the first ASSERT, which would return early and leave the variable set for later
    // tests in this process.
    unsetenv(kCardRootsVariable);
    ASSERT_FALSE(roots.empty());
    // The machine's own drives are unknown, so only the upper limit and the first entry can be
    // checked.
    EXPECT_LE(roots.size(), kMaxDrives);
    EXPECT_EQ(roots[0], std::u16string(card.begin(), card.end()) + u"/");
}

}  // namespace
