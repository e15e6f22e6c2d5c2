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

SdkStatus WriteFileReplacing(const std::u16string& path, const uint8_t* data, size_t size, int* system_error) {
    int ignored = 0;
    int& why = system_error ? *system_error : ignored;
    why = 0;
    const std::string name = os::Utf16ToUtf8(path);
    if (name.empty() || (!data && size > 0)) {
        why = EINVAL;
        return kSdkErrBadArgument;
    }
    const std::string temp_name = name + kTempSuffix;
    const int fd = CreateTemp(temp_name);
    if (fd < 0) {
        why = errno;
        return kSdkErrFileCreate;
    }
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
