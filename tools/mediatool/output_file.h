// An output file written through a temporary file beside it (same folder), renamed over
// the final path by Commit. Until then the final path is untouched: a command that fails
// or has nothing to write leaves an existing file there as it was. A temporary file that
// is not committed is removed. For a path that names a device or a pipe (/dev/null, a
// FIFO), which a rename would replace, the temporary file is made in the temporary
// folder ($TMPDIR, else /tmp) and Commit copies it into the path.
#pragma once

#include <cstdio>
#include <string>

namespace mediatool {

class OutputFile {
public:
    explicit OutputFile(std::string path);
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    const std::string& path() const { return path_; }
    // The temporary file, created empty on first use; "" (reported) when it cannot be.
    const std::string& TempPath();
    // The temporary file opened for writing, on first use; null (reported) when it
    // cannot be made.
    std::FILE* Stream();
    // Closes the stream and renames the temporary file over the path; false (reported)
    // when writing or renaming failed.
    bool Commit();
    // Removes the temporary file.
    void Discard();

private:
    std::string path_;
    std::string temp_;
    std::FILE* stream_ = nullptr;
    bool failed_ = false;
    bool copy_on_commit_ = false;
};

}  // namespace mediatool
