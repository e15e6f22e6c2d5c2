// Copying a file to a new name: the target is created exclusively (an existing file is
// never touched) and removed again when the copy fails part way.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/os/os_file.h"

namespace os {

namespace {

constexpr size_t kCopyChunk = 1 << 20;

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

// Copies everything from `in` to `out`; false on the first read or write error, with
// the failing side in *failure.
bool CopyContents(int in, int out, FileCopyFailure* failure) {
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
    }
}

}  // namespace

bool FileCopyNew(const char16_t* from, const char16_t* to, FileCopyFailure* failure) {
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
    const int out = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (out < 0) {
        why = FileCopyFailure{false, errno};
        ::close(in);
        return false;
    }
    bool ok = CopyContents(in, out, &why);
    if (ok) {
        const struct timespec times[2] = {info.st_atim, info.st_mtim};
        ::futimens(out, times);
    }
    // A close error can be the first report of a failed write.
    if (::close(out) != 0 && ok) {
        why = FileCopyFailure{false, errno};
        ok = false;
    }
    ::close(in);
    if (!ok)
        ::unlink(target.c_str());
    return ok;
}

}  // namespace os
