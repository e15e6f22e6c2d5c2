// Folders where writing fails, for the tests of the messages that say so: a read-only
// folder and a full device, each a small tmpfs mounted for the test (which needs the
// right to mount: root). Without it a user other than root still gets a read-only
// folder from the permission bits; what cannot be arranged makes Make return 0, and the
// test skips.
#pragma once

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace rrtest {

enum class Unwritable { kReadOnly, kFull };

class UnwritableFolder {
public:
    UnwritableFolder() = default;
    UnwritableFolder(const UnwritableFolder&) = delete;
    UnwritableFolder& operator=(const UnwritableFolder&) = delete;
    ~UnwritableFolder() {
        if (mounted_)
            umount2(path_.c_str(), MNT_DETACH);
        else if (!path_.empty())
            chmod(path_.c_str(), 0755);
    }

    // Makes the folder at path, lets prepare put its files there, then makes writing
    // there fail as kind says. The system error a new write gets (EROFS, EACCES or
    // ENOSPC), or 0 when that cannot be arranged here.
    int Make(const std::string& path, Unwritable kind, const std::function<void()>& prepare) {
        std::filesystem::create_directories(path);
        path_ = path;
        mounted_ = mount("tmpfs", path.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=64k,mode=0777") == 0;
        if (!mounted_) {
            if (kind != Unwritable::kReadOnly || geteuid() == 0)
                return 0;
            prepare();
            return chmod(path.c_str(), 0555) == 0 ? EACCES : 0;
        }
        prepare();
        if (kind == Unwritable::kReadOnly)
            return mount(nullptr, path.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0 ? EROFS : 0;
        // Full: a filler file takes every last block.
        const int fd = open((path + "/filler").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        if (fd < 0)
            return 0;
        const std::vector<char> block(4096, 'f');
        for (size_t size = block.size(); size > 0;) {
            if (write(fd, block.data(), size) < 0) {
                if (errno != ENOSPC) {
                    close(fd);
                    return 0;
                }
                size /= 2;  // the last blocks may take less than a page
            }
        }
        close(fd);
        return ENOSPC;
    }

private:
    std::string path_;
    bool mounted_ = false;
};

}  // namespace rrtest
