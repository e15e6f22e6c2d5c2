#include "tools/mediatool/output_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <utility>
#include <vector>

#include "engine/base/sdk_status.h"
#include "tools/mediatool/mediatool.h"

namespace mediatool {

OutputFile::OutputFile(std::string path) : path_(std::move(path)) {}

OutputFile::~OutputFile() {
    Discard();
}

bool OutputFile::direct() {
    if (!decided_) {
        decided_ = true;
        struct stat st {};
        // A device or a pipe (/dev/null, a FIFO, a socket): renaming a file over it would
        // replace the node, and a copy at the end would hold the whole output back.
        direct_ = stat(path_.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode);
    }
    return direct_;
}

const std::string& OutputFile::WritePath() {
    if (direct())
        return path_;
    if (!temp_.empty() || failed_)
        return temp_;
    std::string pattern = path_ + ".XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int fd = mkstemp(name.data());
    if (fd < 0) {
        failed_ = true;
        ReportError(path_, kSdkErrFileCreate);
        return temp_;
    }
    // mkstemp makes the file private; the output gets the permissions a new file gets.
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    close(fd);
    temp_ = name.data();
    return temp_;
}

std::FILE* OutputFile::Stream() {
    if (stream_ || failed_)
        return stream_;
    const std::string& target = WritePath();
    if (target.empty())
        return nullptr;
    stream_ = std::fopen(target.c_str(), "wb");
    if (!stream_) {
        failed_ = true;
        ReportError(path_, kSdkErrFileCreate);
        return stream_;
    }
    // Decoders hand over a few kilobytes at a time; a large buffer saves a system call
    // for each of them (a pipe or device is flushed at the end of every piece).
    std::setvbuf(stream_, nullptr, _IOFBF, 1 << 20);
    return stream_;
}

bool OutputFile::PieceDone() {
    if (failed_ || !stream_)
        return !failed_;
    if (std::ferror(stream_) == 0 && (!direct_ || std::fflush(stream_) == 0))
        return true;
    Fail(errno);
    return false;
}

bool OutputFile::Commit() {
    if (failed_ || WritePath().empty())
        return false;
    bool ok = true;
    int error = 0;
    if (stream_) {
        ok = std::ferror(stream_) == 0;
        error = errno;
        errno = 0;
        ok = std::fclose(stream_) == 0 && ok;
        stream_ = nullptr;
        error = errno ? errno : error;
    }
    if (ok && direct_)
        return true;
    errno = 0;
    if (ok && std::rename(temp_.c_str(), path_.c_str()) == 0) {
        temp_.clear();
        return true;
    }
    Fail(errno ? errno : error);
    return false;
}

void OutputFile::Fail(int error) {
    if (!failed_)
        ReportWriteError(path_, error);
    failed_ = true;
    Discard();
}

void OutputFile::Discard() {
    if (stream_) {
        std::fclose(stream_);
        stream_ = nullptr;
    }
    if (!temp_.empty()) {
        std::remove(temp_.c_str());
        temp_.clear();
    }
}

}  // namespace mediatool
