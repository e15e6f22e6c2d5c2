#include "viewer/model/safe_file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/os/os_file.h"

namespace {

// The temporary file sits beside the target so that the rename stays on one volume.
constexpr char kTempSuffix[] = ".rrtmp";

bool WriteAll(int fd, const uint8_t* data, size_t size) {
    while (size > 0) {
        const ssize_t n = write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n == 0)
            errno = EIO;
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// Symbolic links followed before giving up (the system's own limit for a path).
constexpr int kMaxLinkHops = 40;

// The file a write to path reaches: path itself, or for a symbolic link the file it
// leads to (which need not exist yet, as a write through the link would create it).
// False with *error set for a loop of links or a link that cannot be read.
bool FollowLinks(const std::string& path, std::string* target, int* error) {
    std::string at = path;
    for (int hops = 0;; ++hops) {
        struct stat st;
        if (lstat(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
            *target = at;
            return true;
        }
        if (hops == kMaxLinkHops) {
            *error = ELOOP;
            return false;
        }
        std::string link(static_cast<size_t>(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
        const ssize_t n = readlink(at.c_str(), link.data(), link.size());
        if (n <= 0 || static_cast<size_t>(n) >= link.size()) {
            *error = n < 0 ? errno : EIO;
            return false;
        }
        link.resize(static_cast<size_t>(n));
        // A relative link is read from the folder that holds it.
        if (link[0] != '/') {
            const size_t slash = at.find_last_of('/');
            link = (slash == std::string::npos ? std::string() : at.substr(0, slash + 1)) + link;
        }
        at = link;
    }
}

// A file whose permission bits allow nobody to write it: its owner (or the card's
// read-only attribute) says it is not to be changed, even by root.
bool NoWriteBits(const struct stat& st) { return S_ISREG(st.st_mode) && (st.st_mode & 0222) == 0; }

int CreateTemp(const std::string& temp_path) {
    int fd = open(temp_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno == EEXIST) {
        // Left over from an interrupted write: it never replaced anything, so it can go.
        unlink(temp_path.c_str());
        fd = open(temp_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    }
    return fd;
}

}  // namespace

SdkStatus ReadFilePrefix(const std::u16string& path, size_t max_bytes, std::vector<uint8_t>* out) {
    out->clear();
    const std::string name = os::Utf16ToUtf8(path);
    if (name.empty())
        return kSdkErrFileNotFound;
    const int fd = open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return (errno == ENOENT || errno == ENOTDIR) ? kSdkErrFileNotFound : kSdkErrReadFailed;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return kSdkErrReadFailed;
    }
    out->resize(max_bytes);
    size_t got = 0;
    while (got < max_bytes) {
        const ssize_t n = read(fd, out->data() + got, max_bytes - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            close(fd);
            out->clear();
            return kSdkErrReadFailed;
        }
        if (n == 0)
            break;
        got += static_cast<size_t>(n);
    }
    close(fd);
    out->resize(got);
    return kSdkOk;
}

bool IsReadOnlyFile(const std::u16string& path) {
    const std::string name = os::Utf16ToUtf8(path);
    struct stat st;
    return !name.empty() && stat(name.c_str(), &st) == 0 && NoWriteBits(st);
}

SdkStatus WriteFileReplacing(const std::u16string& path, const uint8_t* data, size_t size, int* system_error) {
    int ignored = 0;
    int& why = system_error ? *system_error : ignored;
    why = 0;
    const std::string given = os::Utf16ToUtf8(path);
    if (given.empty() || (!data && size > 0)) {
        why = EINVAL;
        return kSdkErrBadArgument;
    }
    // A link is written through to its target, which is replaced where it lies (the
    // temporary file beside it, on its volume); the link stays a link.
    std::string name;
    if (!FollowLinks(given, &name, &why))
        return kSdkErrWriteFailed;
    struct stat old_file;
    const bool exists = stat(name.c_str(), &old_file) == 0;
    if (exists && NoWriteBits(old_file)) {
        why = EACCES;
        return kSdkErrWriteFailed;
    }
    const std::string temp_name = name + kTempSuffix;
    const int fd = CreateTemp(temp_name);
    if (fd < 0) {
        why = errno;
        return kSdkErrFileCreate;
    }
    // The replacement keeps the old file's permissions, as a write in place would. A
    // file system without them (FAT, exFAT) refuses, which changes nothing.
    if (exists && S_ISREG(old_file.st_mode))
        (void)fchmod(fd, old_file.st_mode & 07777);
    // The first failing step gives the reason.
    auto note = [&why](bool step_ok) {
        if (!step_ok && why == 0)
            why = errno != 0 ? errno : EIO;
        return step_ok;
    };
    errno = 0;
    bool ok = note(WriteAll(fd, data, size));
    ok = note(fsync(fd) == 0 || errno == EINVAL) && ok;  // EINVAL: the file system cannot sync
    ok = note(close(fd) == 0) && ok;
    if (!ok || !note(rename(temp_name.c_str(), name.c_str()) == 0)) {
        unlink(temp_name.c_str());
        return kSdkErrWriteFailed;
    }
    os::FileSyncFolderOf(name);
    return kSdkOk;
}
