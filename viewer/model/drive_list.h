// The drives the card search looks at on Linux: every mounted removable volume (a USB
// stick, a card reader, an SD slot; not an optical disc), at most kMaxDrives, after any extra card roots
// named in the environment variable RR_CARD_ROOTS (colon-separated folders; for tests
// and demo cards).
//
// Sources: /proc/self/mountinfo (see proc(5)) for the mounts and their devices, and
// sysfs for whether a device is removable: /sys/dev/block/<major>:<minor> of the disk
// (the partition's parent) has removable = 1, or its device/type is "SD" (an SD card
// slot, which the kernel reports as fixed). The parse functions take text so that
// tests run on fixtures. Roots are UTF-16, end in '/', and are given in mount order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

inline constexpr size_t kMaxDrives = 12;
inline constexpr char kCardRootsVariable[] = "RR_CARD_ROOTS";

// One line of /proc/self/mountinfo, with the octal escapes (\040 and the like) of its
// path fields undone.
struct RkMountEntry {
    uint32_t major = 0;
    uint32_t minor = 0;
    std::string root;         // the mounted folder of the file system
    std::string mount_point;  // where it is mounted
    std::string fs_type;
    std::string source;
};

// Undoes the kernel's escapes: a backslash and three octal digits (000 to 377) is that
// byte; any other backslash stays as it is.
std::string UnescapeMountField(std::string_view field);
// Every well-formed line of the text; malformed lines are skipped.
std::vector<RkMountEntry> ParseMountInfo(std::string_view text);
// The text of a sysfs "removable" file: true for "1" (white space around ignored).
bool ParseRemovableFlag(std::string_view text);
// The folders of a colon-separated list, empty items skipped.
std::vector<std::string> SplitCardRootsVariable(std::string_view value);

// Whether the block device major:minor is removable, from the sysfs tree at sysfs_root.
bool IsRemovableBlockDevice(uint32_t major, uint32_t minor, const std::string& sysfs_root = "/sys");

using RkRemovableTest = std::function<bool(uint32_t major, uint32_t minor)>;

// The drive roots: the extra roots of card_roots_value (may be null) first, then the
// mount points of removable devices in mount order; each folder once; at most
// kMaxDrives in all.
std::vector<std::u16string> ListDriveRoots(std::string_view mountinfo_text, const char* card_roots_value,
                                           const RkRemovableTest& is_removable);
// The same over this process's mounts, RR_CARD_ROOTS and /sys.
std::vector<std::u16string> ListDriveRoots();
