// Whole-file reads and crash-safe replacement of small files (the camera's settings
// files on the memory card).
//
// Paths are UTF-16 and reach the system as UTF-8. Results are SdkStatus codes:
// kSdkErrFileNotFound when the file (or a folder of its path) does not exist,
// kSdkErrReadFailed for any other failure to open or read (a folder in its place,
// no permission, an I/O error), kSdkErrFileCreate when the temporary file cannot be
// created, kSdkErrWriteFailed when writing, flushing or renaming fails.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/base/sdk_status.h"

// Reads the first max_bytes bytes of a regular file (fewer when it is shorter) into *out.
SdkStatus ReadFilePrefix(const std::u16string& path, size_t max_bytes, std::vector<uint8_t>* out);

// True for an existing regular file (a link followed to it) that no permission bit lets
// anyone write: a read-only file, which WriteFileReplacing leaves alone.
bool IsReadOnlyFile(const std::u16string& path);

// Replaces the file at path (or creates it) with size bytes of data: writes them to a
// temporary file in the same folder, flushes it to the device and renames it over
// path. The new file keeps the old one's permission bits. A symbolic link at path is
// followed: its target is replaced (or created) and the link stays. A read-only file
// (IsReadOnlyFile) is not written: kSdkErrWriteFailed with EACCES. On any failure the
// temporary file is removed and the file at path is left as it was; *system_error (when
// given) is then the system's error number of the step that failed (ENOSPC, EROFS,
// EACCES, ELOOP ...), else 0.
SdkStatus WriteFileReplacing(const std::u16string& path, const uint8_t* data, size_t size,
                             int* system_error = nullptr);
