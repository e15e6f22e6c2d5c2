// An output file. A regular file (or a path not there yet) is written through a
// temporary file beside it (same folder), renamed over the final path by Commit: until
// then the final path is untouched, so a command that fails or has nothing to write
// leaves an existing file there as it was, and a temporary file that is not committed is
// removed. A path that names a device or a pipe (/dev/null, a FIFO), which a rename
// would replace, is opened and written directly as the data comes: nothing goes through
// the temporary folder, and a reader of the pipe gets each piece as soon as it is made.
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
    // Where the data goes: the temporary file (created empty on first use), or the path
    // itself when it names a device or a pipe; "" (reported) when the temporary file
    // cannot be made.
    const std::string& WritePath();
    // WritePath opened for writing, on first use; null (reported) when it cannot be.
    std::FILE* Stream();
    // Ends one piece of the output (a picture, a block of sound): a device or a pipe
    // gets what is buffered now. False (reported once, with the system's reason, the
    // temporary file removed) when writing has failed.
    bool PieceDone();
    // Closes the stream and, for a regular file, renames the temporary file over the
    // path; false (reported) when writing or renaming failed.
    bool Commit();
    // Removes the temporary file (a device or a pipe keeps what it was given).
    void Discard();
    // The data could not be written (error: the system's error number): says so, with
    // the system's reason ("No space left on device"), and discards the file.
    void Fail(int error);

private:
    // True when the path is a device or a pipe written directly (settled at first use).
    bool direct();

    std::string path_;
    std::string temp_;
    std::FILE* stream_ = nullptr;
    bool decided_ = false;
    bool direct_ = false;
    bool failed_ = false;
};

}  // namespace mediatool
