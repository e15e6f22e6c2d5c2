/*
 * Answers two storage questions with blocking POSIX calls: how full a volume is, and how many
 * bytes of files lie below a folder. A size request settles the kind of the start path first and
 * hands a folder to a recursive walk. Whatever cannot be opened or examined adds 0 instead of
 * raising an error, so a result of 0 may also mean that nothing could be read.
 */
#include "viewer/model/card_memory.h"

#include <dirent.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <string>

#include "platform/os/os_file.h"

namespace {

// Deeper folders than this are left out: no real card comes near it, and the walk
// keeps its stack bounded on a hostile tree.
constexpr int kMaxDepth = 64;

uint64_t WalkFolder(const std::string& folder, int depth) {
    if (depth > kMaxDepth)
        return 0;
    DIR* dir = opendir(folder.c_str());
    if (!dir)
        return 0;
    uint64_t sum = 0;
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        const std::string path = folder + "/" + name;
        struct stat st {};
        // lstat reports a link as itself, so it matches neither branch below and a link back to a
        // parent cannot make the walk loop.
        if (lstat(path.c_str(), &st) != 0)
            continue;
        if (S_ISREG(st.st_mode))
            sum += static_cast<uint64_t>(st.st_size);
        else if (S_ISDIR(st.st_mode) && name[0] != '.')
            sum += WalkFolder(path, depth + 1);
    }
    closedir(dir);
    return sum;
}

}  // namespace

bool CardVolumeSpace(const std::u16string& path, uint64_t* total_bytes, uint64_t* free_bytes) {
    struct statvfs vfs {};
    if (path.empty() || statvfs(os::Utf16ToUtf8(path).c_str(), &vfs) != 0)
        return false;
    *total_bytes = static_cast<uint64_t>(vfs.f_blocks) * vfs.f_frsize;
    *free_bytes = static_cast<uint64_t>(vfs.f_bfree) * vfs.f_frsize;
    return true;
}

uint64_t FolderSizeBytes(const std::u16string& path) {
    std::string p = os::Utf16ToUtf8(path);
    // With a trailing slash lstat would follow a link to a folder, so "/media/card/" is cut to
    // "/media/card"; a lone "/" stays.
    while (p.size() > 1 && p.back() == '/')
        p.pop_back();
    struct stat st {};
    if (p.empty() || lstat(p.c_str(), &st) != 0)
        return 0;
    if (S_ISREG(st.st_mode))
        return static_cast<uint64_t>(st.st_size);
    return S_ISDIR(st.st_mode) ? WalkFolder(p, 0) : 0;
}
