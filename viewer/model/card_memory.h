// The memory card's use: the volume's total and free bytes, and the bytes of the files
// below a folder. Plain functions over POSIX; they block while the disk works.
#pragma once

#include <cstdint>
#include <string>

// Total and free bytes of the volume that holds path. Free counts every free block of
// the volume, including those reserved for the system administrator (not the caller's
// quota). false when the volume cannot be asked.
bool CardVolumeSpace(const std::u16string& path, uint64_t* total_bytes, uint64_t* free_bytes);

// The sum of the sizes of the files at or below path: a file gives its own size, a
// folder the sizes of every file below it at any depth. Folders whose names begin
// with '.' are skipped; symbolic links are not followed and count nothing. A missing
// path or an unreadable folder counts 0.
uint64_t FolderSizeBytes(const std::u16string& path);
