// Files, paths and the temporary folder.
//
// Paths come from the engine and the viewer as UTF-16 and reach the system as UTF-8.
// A path the system gives that is not UTF-8 (a mount with another iocharset, say) is
// taken by PathToUtf16, which keeps each stray byte as a lone surrogate U+DC80..U+DCFF;
// Utf16ToUtf8 gives those back as the same bytes, so such a path reaches the same file.
// Files are plain descriptors; -1 is "no file".
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace os {

std::string Utf16ToUtf8(const char16_t* text);
std::string Utf16ToUtf8(std::u16string_view text);
std::u16string Utf8ToUtf16(std::string_view text);
// A path from the system, byte for byte recoverable by Utf16ToUtf8 (see above).
std::u16string PathToUtf16(std::string_view path);

enum class FileMode {
    kRead,              // existing file, read only
    kWriteExisting,     // existing file, truncated, write only
    kReadWriteExisting, // existing file, truncated, read and write
    kWriteCreate,       // created or truncated, write only
    kReadWriteCreate,   // created or truncated, read and write
};

int FileOpen(const char16_t* path, FileMode mode);
// Creates a new file for reading and writing, readable and writable by the user only
// (0600). Never opens anything that exists at the path and never follows a symbolic
// link there: -1 then. On failure *error (when given) is the system's error number
// (EEXIST: the name is taken; ENOENT: the folder is missing).
int FileCreateNew(const char16_t* path, int* error = nullptr);
// Opens a private log for writing, emptied, created 0600 when missing. An existing file is
// taken only when it is a plain file of this user with no other name, and is made 0600;
// a symbolic link, another user's file or a file with a second (hard) link gives -1.
int FileOpenPrivate(const char16_t* path);
// Reads up to n bytes at offset without moving the file position (several threads may
// read one descriptor so): bytes read, 0 at the end, or -1.
int64_t FileReadAt(int fd, uint64_t offset, void* buffer, size_t n);
// Tells the system how the reads of an open file go: random (true) reads no more of the
// device than each read asks for; false returns to the usual read-ahead of sequential
// reading. A hint: a failure changes nothing but the amount read.
void FileAdviseRandom(int fd, bool random);
// Closes the file; a file opened for writing is flushed to the device first.
void FileClose(int fd, bool flush);
// Bytes read or written, or -1.
int64_t FileRead(int fd, void* buffer, size_t n);
int64_t FileWrite(int fd, const void* buffer, size_t n);
// Absolute (from_start) or relative position change; the new position or -1.
int64_t FileSeek(int fd, int64_t offset, bool from_start);
int64_t FileSize(int fd);
bool FileRemove(const char16_t* path);
// What stopped a copy: which side failed and the system's error number of that step.
struct FileCopyFailure {
    bool source = false;  // opening or reading `from` failed (else creating or writing `to`)
    int error = 0;        // errno; EEXIST on the target side: `to` already existed;
                          // ECANCELED: the progress callback stopped the copy
};

// Called after each chunk with the bytes copied so far and the source's size; false
// stops the copy (it then fails with ECANCELED). It runs on the copying thread.
using FileCopyProgress = std::function<bool(uint64_t copied, uint64_t size)>;

// Copies the regular file `from` to the new file `to` with the source's modification
// time. Never overwrites: false at once when `to` exists, and a file that appears at
// `to` while the copy runs is kept too. The bytes go to a temporary file beside `to`
// ("<to>.rrtmp", or a numbered variant when that name is taken), which is flushed to
// the device and only then given the name `to`; any read or write failure, or a stop
// asked by `progress`, removes it, so a failed copy leaves no file behind. On failure
// *failure (when given) says why.
bool FileCopyNew(const char16_t* from, const char16_t* to, FileCopyFailure* failure = nullptr,
                 const FileCopyProgress& progress = nullptr);

// Creates a new temporary file beside `target` ("<target>.rrtmp", a numbered variant
// when that name is taken, or a short hidden name in the same folder when the target's
// name leaves no room for the suffix), open for writing; its name in *temp. Returns the
// descriptor, or -1 with errno set when none can be made.
int FileCreateTempBeside(const std::string& target, std::string* temp);
// Flushes the folder that holds path to the device, so that a file just created or
// renamed there keeps its name after a power loss. Best effort: not every file system
// syncs folders.
void FileSyncFolderOf(const std::string& path);

// The folder for temporary files, ending in '/'.
std::string TempDir();

}  // namespace os
