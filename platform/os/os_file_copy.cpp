// Copying a file to a new name: the bytes go to a temporary file beside the target,
// which takes the target's name only once it is complete and on the device. An
// existing file is never touched, and a copy that fails or is stopped part way leaves
// nothing behind.
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/os/os_file.h"

namespace os {

namespace {

constexpr size_t kCopyChunk = 1 << 20;
constexpr char kTempSuffix[] = ".rrtmp";
// Numbered temporary names tried when "<to>.rrtmp" is taken (another copy to the same
// name may be running, or one was interrupted).
constexpr int kTempNames = 100;

bool WriteAll(int fd, const uint8_t* data, size_t n) {
    while (n > 0) {
        const ssize_t done = ::write(fd, data, n);
        if (done < 0 && errno == EINTR)
            continue;
        if (done == 0)
            errno = EIO;
        if (done <= 0)
            return false;
        data += done;
        n -= static_cast<size_t>(done);
    }
    return true;
}

// Copies everything from `in` to `out`; false on the first read or write error or when
// progress asks to stop, with the reason in *failure.
bool CopyContents(int in, int out, uint64_t size, const FileCopyProgress& progress, FileCopyFailure* failure) {
    uint64_t copied = 0;
    if (progress && !progress(copied, size)) {
        *failure = FileCopyFailure{false, ECANCELED};
        return false;
    }
    std::vector<uint8_t> buffer(kCopyChunk);
    for (;;) {
        const ssize_t got = ::read(in, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            *failure = FileCopyFailure{true, errno};
            return false;
        }
        if (got == 0)
            return true;
        if (!WriteAll(out, buffer.data(), static_cast<size_t>(got))) {
            *failure = FileCopyFailure{false, errno};
            return false;
        }
        copied += static_cast<uint64_t>(got);
        if (progress && !progress(copied, size)) {
            *failure = FileCopyFailure{false, ECANCELED};
            return false;
        }
    }
}

std::string FolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : slash == 0 ? std::string("/") : path.substr(0, slash);
}

// Gives the complete temporary file the target's name unless something exists there
// by now; false with errno set (EEXIST for an existing target).
bool NameWithoutReplacing(const std::string& temp, const std::string& target) {
    if (::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
        return false;
    // A file system without the no-replace rename: a hard link fails on an existing
    // name just the same.
    if (::link(temp.c_str(), target.c_str()) == 0) {
        ::unlink(temp.c_str());
        return true;
    }
    if (errno != EPERM && errno != ENOTSUP && errno != ENOSYS)
        return false;
    // Neither (FAT cards): look, then rename.
    struct stat st {};
    if (::lstat(target.c_str(), &st) == 0) {
        errno = EEXIST;
        return false;
    }
    return ::rename(temp.c_str(), target.c_str()) == 0;
}

}  // namespace

void FileSyncFolderOf(const std::string& path) {
    const int fd = ::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);  // best effort: not every file system syncs folders
        ::close(fd);
    }
}

int FileCreateTempBeside(const std::string& target, std::string* temp) {
    // A target name near the length limit leaves no room for the suffix: the
    // temporary file then gets a short hidden name in the same folder.
    for (const std::string& base : {target, FolderOf(target) + "/."}) {
        for (int n = 1; n <= kTempNames; ++n) {
            *temp = base + kTempSuffix + (n == 1 ? std::string() : std::to_string(n));
            const int fd = ::open(temp->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd >= 0)
                return fd;
            if (errno != EEXIST)
                break;
        }
        if (errno != ENAMETOOLONG)
            return -1;
    }
    return -1;
}

bool FileCopyNew(const char16_t* from, const char16_t* to, FileCopyFailure* failure,
                 const FileCopyProgress& progress) {
    FileCopyFailure ignored;
    FileCopyFailure& why = failure ? *failure : ignored;
    why = FileCopyFailure{};
    if (!from || !to) {
        why = FileCopyFailure{from == nullptr, EINVAL};
        return false;
    }
    const std::string source = Utf16ToUtf8(from);
    const std::string target = Utf16ToUtf8(to);
    const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        why = FileCopyFailure{true, errno};
        return false;
    }
    struct stat info {};
    const bool stated = ::fstat(in, &info) == 0;
    if (!stated || !S_ISREG(info.st_mode)) {
        why = FileCopyFailure{true, !stated ? errno : S_ISDIR(info.st_mode) ? EISDIR : EINVAL};
        ::close(in);
        return false;
    }
    // An existing target fails at once, not after a long copy.
    struct stat existing {};
    const bool taken = ::lstat(target.c_str(), &existing) == 0;
    if (taken || errno != ENOENT) {
        why = FileCopyFailure{false, taken ? EEXIST : errno};
        ::close(in);
        return false;
    }
    std::string temp;
    const int out = FileCreateTempBeside(target, &temp);
    if (out < 0) {
        why = FileCopyFailure{false, errno};
        ::close(in);
        return false;
    }
    bool ok = CopyContents(in, out, static_cast<uint64_t>(info.st_size), progress, &why);
    ::close(in);
    if (ok && ::fsync(out) != 0 && errno != EINVAL) {  // EINVAL: the file system cannot sync
        why = FileCopyFailure{false, errno};
        ok = false;
    }
    if (ok) {
        const struct timespec times[2] = {info.st_atim, info.st_mtim};
        ::futimens(out, times);
    }
    // A close error can be the first report of a failed write.
    if (::close(out) != 0 && ok) {
        why = FileCopyFailure{false, errno};
        ok = false;
    }
    if (ok && !NameWithoutReplacing(temp, target)) {
        why = FileCopyFailure{false, errno};
        ok = false;
    }
    if (!ok) {
        ::unlink(temp.c_str());
        return false;
    }
    FileSyncFolderOf(target);
    return true;
}

}  // namespace os
