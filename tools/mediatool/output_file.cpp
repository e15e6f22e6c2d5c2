#include "tools/mediatool/output_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <utility>
#include <vector>

#include "engine/base/sdk_status.h"
#include "tools/mediatool/mediatool.h"

namespace mediatool {

namespace {

// Writes the whole of file `from` into `to` (opened for writing as it is); false on a
// read or write error.
bool CopyInto(const std::string& from, const std::string& to) {
    std::FILE* in = std::fopen(from.c_str(), "rb");
    if (!in)
        return false;
    std::FILE* out = std::fopen(to.c_str(), "wb");
    bool ok = out != nullptr;
    char buffer[65536];
    size_t n;
    while (ok && (n = std::fread(buffer, 1, sizeof(buffer), in)) > 0)
        ok = std::fwrite(buffer, 1, n, out) == n;
    ok = ok && std::ferror(in) == 0;
    if (out)
        ok = std::fclose(out) == 0 && ok;
    std::fclose(in);
    return ok;
}

}  // namespace

OutputFile::OutputFile(std::string path) : path_(std::move(path)) {}

OutputFile::~OutputFile() {
    Discard();
}

const std::string& OutputFile::TempPath() {
    if (!temp_.empty() || failed_)
        return temp_;
    struct stat st {};
    std::string pattern = path_ + ".XXXXXX";
    if (stat(path_.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
        // A device or a pipe (/dev/null, say): renaming a file over it would replace the
        // device node, so the temporary file goes to the temporary folder and Commit
        // copies it into the path.
        copy_on_commit_ = true;
        const char* dir = std::getenv("TMPDIR");
        pattern = std::string(dir && dir[0] ? dir : "/tmp") + "/mediatool_output.XXXXXX";
    }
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
    if (TempPath().empty())
        return nullptr;
    stream_ = std::fopen(temp_.c_str(), "wb");
    if (!stream_) {
        failed_ = true;
        ReportError(path_, kSdkErrFileCreate);
        return stream_;
    }
    // Decoders hand over a few kilobytes at a time; a large buffer saves a system call
    // for each of them.
    std::setvbuf(stream_, nullptr, _IOFBF, 1 << 20);
    return stream_;
}

bool OutputFile::Commit() {
    if (failed_ || TempPath().empty())
        return false;
    bool ok = true;
    if (stream_) {
        ok = std::ferror(stream_) == 0;
        ok = std::fclose(stream_) == 0 && ok;
        stream_ = nullptr;
    }
    if (ok && copy_on_commit_ && CopyInto(temp_, path_)) {
        Discard();
        return true;
    }
    if (ok && !copy_on_commit_ && std::rename(temp_.c_str(), path_.c_str()) == 0) {
        temp_.clear();
        return true;
    }
    ReportError(path_, kSdkErrWriteFailed);
    Discard();
    return false;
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
