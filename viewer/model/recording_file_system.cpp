/*
 * Implements IRkFileSystem on POSIX and Linux calls, converting paths between UTF-16 and the
 * system's UTF-8. ListFolder reads a folder through one open descriptor, adds the FAT hidden and
 * system attributes where the volume has them, and sorts the result. ReadFileInfo opens a file and
 * takes its size and local creation time from that descriptor. The class has no data members, and
 * RkPosixFileSystem hands out one shared instance.
 */
#include "viewer/model/recording_file_system.h"

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <linux/msdos_fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include "platform/os/os_file.h"

namespace {

// The kernel's exFAT driver (linux/magic.h names no constant for it).
constexpr long kExfatSuperMagic = 0x2011BAB0;

// FAT and exFAT volumes keep hidden and system attributes, which the kernel's drivers
// of both give through FAT_IOCTL_GET_ATTRIBUTES (exFAT's attribute bits are FAT's).
// FUSE drivers (exfat-fuse, fusefat) answer that call with ENOTTY and have no extended
// attributes for them: their volumes are read as having none.
bool HasFatAttributes(int folder_fd) {
    struct statfs info;
    return fstatfs(folder_fd, &info) == 0 &&
           (info.f_type == MSDOS_SUPER_MAGIC || static_cast<long>(info.f_type) == kExfatSuperMagic);
}

// The FAT attribute byte of an entry; 0 when it cannot be read.
uint32_t FatAttributes(int folder_fd, const char* name, bool is_folder) {
    // O_NONBLOCK keeps the open from waiting on a FIFO that has no writer. With O_DIRECTORY the
    // open fails if the entry is no longer a folder.
    const int fd = openat(folder_fd, name, O_RDONLY | O_CLOEXEC | O_NONBLOCK | (is_folder ? O_DIRECTORY : 0));
    if (fd < 0)
        return 0;
    uint32_t attributes = 0;
    if (ioctl(fd, FAT_IOCTL_GET_ATTRIBUTES, &attributes) != 0)
        attributes = 0;
    close(fd);
    return attributes;
}

// tm counts years from 1900 and months from 0, hence the two offsets. Nanoseconds are cut, not
// rounded: 999999999 gives 999 ms. If the conversion fails, the record is returned as constructed.
RkSystemTime LocalTimeOf(int64_t seconds, uint32_t nanoseconds) {
    RkSystemTime out;
    const time_t t = static_cast<time_t>(seconds);
    struct tm local;
    if (!localtime_r(&t, &local))
        return out;
    out.year = static_cast<uint16_t>(local.tm_year + 1900);
    out.month = static_cast<uint16_t>(local.tm_mon + 1);
    out.day_of_week = static_cast<uint16_t>(local.tm_wday);
    out.day = static_cast<uint16_t>(local.tm_mday);
    out.hour = static_cast<uint16_t>(local.tm_hour);
    out.minute = static_cast<uint16_t>(local.tm_min);
    out.second = static_cast<uint16_t>(local.tm_sec);
    out.milliseconds = static_cast<uint16_t>(nanoseconds / 1000000);
    return out;
}

class PosixFileSystem final : public IRkFileSystem {
public:
    bool ListFolder(const std::u16string& folder, std::vector<RkDirEntry>* entries) override {
        // Cleared before the open, so a false return leaves an empty list and not the previous
        // folder's entries.
        entries->clear();
        DIR* dir = opendir(os::Utf16ToUtf8(folder).c_str());
        if (!dir)
            return false;
        // The descriptor belongs to dir and is closed by closedir; closing it separately would
        // break the reads that follow.
        const int folder_fd = dirfd(dir);
        const bool fat = HasFatAttributes(folder_fd);
        while (const dirent* entry = readdir(dir)) {
            const std::string name = entry->d_name;
            if (name == "." || name == "..")
                continue;
            struct stat st;
            // Flag 0 follows symbolic links, so a link to a folder is listed as a folder.
            if (fstatat(folder_fd, entry->d_name, &st, 0) != 0)
                continue;  // a dangling link or an entry that went away
            RkDirEntry out;
            out.name = os::PathToUtf16(name);
            out.is_folder = S_ISDIR(st.st_mode);
            out.hidden = name[0] == '.';
            // The volume is tested once per folder, which spares an extra open and ioctl per entry
            // elsewhere.
            if (fat) {
                const uint32_t attributes = FatAttributes(folder_fd, entry->d_name, out.is_folder);
                out.hidden = out.hidden || (attributes & ATTR_HIDDEN) != 0;
                out.system = (attributes & ATTR_SYS) != 0;
            }
            entries->push_back(std::move(out));
        }
        closedir(dir);
        // readdir promises no order. Names compare by UTF-16 code unit, so "B.avi" comes before
        // "a.avi".
        std::stable_sort(entries->begin(), entries->end(),
                         [](const RkDirEntry& a, const RkDirEntry& b) { return a.name < b.name; });
        return true;
    }

    bool Exists(const std::u16string& path) override {
        struct stat st;
        return !path.empty() && stat(os::Utf16ToUtf8(path).c_str(), &st) == 0;
    }

    bool IsFolder(const std::u16string& path) override {
        struct stat st;
        return !path.empty() && stat(os::Utf16ToUtf8(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    }

    bool ReadFileInfo(const std::u16string& path, RkFileInfo* info) override {
        *info = RkFileInfo();
        const int fd = open(os::Utf16ToUtf8(path).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0)
            return false;
        struct statx st;
        // The empty path with AT_EMPTY_PATH queries the open descriptor itself, so the type check
        // and the data concern the same file even if the path is replaced meanwhile. S_ISREG is
        // needed because a folder can also be opened read-only.
        const bool ok = statx(fd, "", AT_EMPTY_PATH, STATX_BASIC_STATS | STATX_BTIME, &st) == 0 &&
                        S_ISREG(st.stx_mode);
        close(fd);
        if (!ok)
            return false;
        info->size = st.stx_size;
        // statx can succeed without a birth time, and only the returned mask tells; the
        // modification time then stands in for it.
        const struct statx_timestamp& when = (st.stx_mask & STATX_BTIME) ? st.stx_btime : st.stx_mtime;
        info->creation_time = LocalTimeOf(when.tv_sec, when.tv_nsec);
        // Year 0 marks a time that LocalTimeOf could not convert; the call still succeeds, with
        // the size filled in.
        info->has_creation_time = info->creation_time.year != 0;
        return true;
    }
};

}  // namespace

IRkFileSystem* RkPosixFileSystem() {
    // Built on the first call, which C++ makes thread-safe, and kept until the program exits;
    // callers must not delete the pointer.
    static PosixFileSystem file_system;
    return &file_system;
}
