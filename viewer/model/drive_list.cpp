/*
 * Builds the list of folders where a card may be found. Folders named in an environment variable
 * come first and are taken without a device test; then the kernel's mount table is parsed and the
 * mounts of removable devices are added. Both sources go through one helper that normalises the
 * path, drops duplicates and enforces the limit. The text and the removable test are passed in, so
 * the selection itself does not depend on the running system.
 */
#include "viewer/model/drive_list.h"

#include <charconv>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

#include "platform/os/os_file.h"

namespace {

constexpr uint32_t kScsiCdromMajor = 11;  // Linux devices.txt: /dev/sr*

bool IsOctal(char c) {
    return c >= '0' && c <= '7';
}

std::string_view Trim(std::string_view text) {
    const char* space = " \t\r\n";
    const size_t first = text.find_first_not_of(space);
    if (first == std::string_view::npos)
        return {};
    const size_t last = text.find_last_not_of(space);
    return text.substr(first, last - first + 1);
}

// Runs of spaces yield no empty fields. Splitting on spaces works because the mount table writes a
// space inside a path as an octal escape.
std::vector<std::string_view> SplitFields(std::string_view line) {
    std::vector<std::string_view> fields;
    size_t pos = 0;
    while (pos < line.size()) {
        const size_t end = line.find(' ', pos);
        const size_t stop = end == std::string_view::npos ? line.size() : end;
        if (stop > pos)
            fields.push_back(line.substr(pos, stop - pos));
        pos = stop + 1;
    }
    return fields;
}

// Both halves must be numbers to their last character: "8:17" gives 8 and 17, while "8:", ":17"
// and "8:17x" fail. The outputs may already be partly written on failure, so use them only after
// true.
bool ParseDevice(std::string_view field, uint32_t* major, uint32_t* minor) {
    const size_t colon = field.find(':');
    if (colon == std::string_view::npos)
        return false;
    const char* begin = field.data();
    const char* mid = begin + colon;
    const char* end = begin + field.size();
    const auto a = std::from_chars(begin, mid, *major);
    const auto b = std::from_chars(mid + 1, end, *minor);
    return a.ec == std::errc() && a.ptr == mid && b.ec == std::errc() && b.ptr == end && colon > 0;
}

std::string ReadSmallFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return {};
    // Reads at most 64 bytes, enough for the short sysfs values compared here. Hitting the end
    // early is normal, and gcount gives the true length. A missing file gives an empty text, which
    // matches no expected value.
    std::string text(64, '\0');
    in.read(text.data(), std::streamsize(text.size()));
    text.resize(static_cast<size_t>(in.gcount()));
    return text;
}

bool FileExists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// The final '/' gives each folder one spelling, so "/media/a" and "/media/a/" are recognised as
// duplicates in AddRoot.
std::string AsFolder(std::string path) {
    if (path.empty() || path.back() != '/')
        path.push_back('/');
    return path;
}

void AddRoot(std::vector<std::u16string>* roots, const std::string& folder) {
    // Once the list is full further folders are dropped silently, so those added first have
    // priority.
    if (roots->size() >= kMaxDrives)
        return;
    // A mount point that is not UTF-8 is kept byte for byte, so it is still found.
    const std::u16string root = os::PathToUtf16(AsFolder(folder));
    for (const std::u16string& known : *roots) {
        if (known == root)
            return;
    }
    roots->push_back(root);
}

}  // namespace

std::string UnescapeMountField(std::string_view field) {
    std::string out;
    out.reserve(field.size());
    for (size_t i = 0; i < field.size(); i++) {
        // Needs a backslash and three octal digits; anything else is copied as it stands. A first
        // digit of at most 3 keeps the value within one byte (\377 is 255).
        if (field[i] == '\\' && i + 3 < field.size() && field[i + 1] >= '0' && field[i + 1] <= '3' &&
            IsOctal(field[i + 2]) && IsOctal(field[i + 3])) {
            // For "\040" this is 0 * 64 + 4 * 8 + 0 = 32, a space. The decoded character is not
            // examined again, so an escaped backslash cannot start a new escape.
            const int value = (field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0');
            out.push_back(static_cast<char>(value));
            i += 3;
        } else {
            out.push_back(field[i]);
        }
    }
    return out;
}

std::vector<RkMountEntry> ParseMountInfo(std::string_view text) {
    // Line: id parent major:minor root mount-point options [optional fields…] - type source super-options
    std::vector<RkMountEntry> entries;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos)
            end = text.size();
        const std::vector<std::string_view> fields = SplitFields(text.substr(pos, end - pos));
        pos = end + 1;
        if (fields.size() < 6)
            continue;
        // The number of optional fields varies, so the type and source are found from the lone
        // "-". In "36 25 8:17 / /media/card rw shared:1 - vfat /dev/sdb1 rw" it is field 7, the
        // type field 8 and the source field 9.
        size_t separator = 6;
        while (separator < fields.size() && fields[separator] != "-")
            separator++;
        // Also catches a line without "-", where separator has reached the field count.
        if (separator + 2 >= fields.size())
            continue;
        RkMountEntry entry;
        if (!ParseDevice(fields[2], &entry.major, &entry.minor))
            continue;
        // Unescaped only after the split; earlier, a decoded space would cut a path in two.
        entry.root = UnescapeMountField(fields[3]);
        entry.mount_point = UnescapeMountField(fields[4]);
        entry.fs_type = UnescapeMountField(fields[separator + 1]);
        entry.source = UnescapeMountField(fields[separator + 2]);
        entries.push_back(std::move(entry));
    }
    return entries;
}

bool ParseRemovableFlag(std::string_view text) {
    return Trim(text) == "1";
}

std::vector<std::string> SplitCardRootsVariable(std::string_view value) {
    std::vector<std::string> folders;
    size_t pos = 0;
    // Empty parts are dropped, so "/a::/b:" gives "/a" and "/b". A ':' has no escape here and
    // cannot be part of a folder name.
    while (pos <= value.size()) {
        size_t end = value.find(':', pos);
        if (end == std::string_view::npos)
            end = value.size();
        if (end > pos)
            folders.emplace_back(value.substr(pos, end - pos));
        pos = end + 1;
    }
    return folders;
}

bool IsRemovableBlockDevice(uint32_t major, uint32_t minor, const std::string& sysfs_root) {
    const std::string device = sysfs_root + "/dev/block/" + std::to_string(major) + ":" + std::to_string(minor);
    // A partition's removable flag and device type are those of its disk, one level up.
    const std::string disk = FileExists(device + "/partition") ? device + "/.." : device;
    if (ParseRemovableFlag(ReadSmallFile(disk + "/removable")))
        return true;
    // An SD card is accepted by its type even when its reader does not report removable media.
    return Trim(ReadSmallFile(disk + "/device/type")) == "SD";
}

std::vector<std::u16string> ListDriveRoots(std::string_view mountinfo_text, const char* card_roots_value,
                                           const RkRemovableTest& is_removable) {
    std::vector<std::u16string> roots;
    // Null means the variable is not set. These folders are not entered in devices_seen, so a
    // mount of the same device elsewhere can still be added.
    if (card_roots_value) {
        for (const std::string& folder : SplitCardRootsVariable(card_roots_value))
            AddRoot(&roots, folder);
    }
    std::vector<std::pair<uint32_t, uint32_t>> devices_seen;
    for (const RkMountEntry& mount : ParseMountInfo(mountinfo_text)) {
        // Major 0 is the kernel's pseudo and network file systems; optical drives
        // (SCSI CD-ROM) report removable media but are not card drives.
        if (mount.major == 0 || mount.major == kScsiCdromMajor || mount.mount_point.empty() ||
            mount.mount_point[0] != '/')
            continue;
        const std::pair<uint32_t, uint32_t> device(mount.major, mount.minor);
        bool seen = false;
        // One device may be mounted in several places, for example by a bind mount; the first
        // mount in the table stands for it.
        for (const auto& known : devices_seen)
            seen = seen || known == device;
        // The seen test comes first, which spares known devices another query. Devices that fail
        // the query are not remembered.
        if (seen || !is_removable(mount.major, mount.minor))
            continue;
        devices_seen.push_back(device);
        AddRoot(&roots, mount.mount_point);
    }
    return roots;
}

std::vector<std::u16string> ListDriveRoots() {
    std::ifstream in("/proc/self/mountinfo", std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    // The temporary string lives until the call returns, and the results are copies, so no view
    // outlives it. If the mount table cannot be read the text is empty and only the variable's
    // folders remain.
    return ListDriveRoots(text.str(), std::getenv(kCardRootsVariable),
                          [](uint32_t major, uint32_t minor) { return IsRemovableBlockDevice(major, minor); });
}
