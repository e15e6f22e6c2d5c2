// SdkFile: the engine's file handle over a disk file or over a memory block.
//
// A memory block holds a 4-byte big-endian data length followed by the data; the
// capacity is the block size minus 4. A memory file reads only up to the end of the
// data and writes up to the capacity; closing it writes the data length back into the
// block's first four bytes. The handle never owns the block.
//
// Sizes and positions are 64-bit: recordings on exFAT cards can exceed 4 GiB.
// Paths are UTF-16.
#pragma once

#include <cstddef>
#include <cstdint>

struct SdkFile {
    int fd;                // disk file descriptor, -1 for a memory file
    uint32_t is_memory;    // 1 for a memory file
    uint32_t mode;         // open mode (kSdkFile* bits); memory files 0
    uint8_t* block;        // memory: the block (its first 4 bytes are the data length)
    uint8_t* data;         // memory: start of the data, block + 4
    uint8_t* current;      // memory: current position
    uint8_t* data_end;     // memory: end of the data
    uint64_t capacity;     // memory: bytes from data to the block's end
    uint64_t left;         // memory: bytes from current to the capacity
    uint32_t random_reads; // disk: 1 while reads are advised as random (FileAdviseRandom)
};

// FileOpen mode bits. The accepted combinations are 1 (read an existing file),
// 2 and 3 (write, or read and write, an existing file, truncated), 6 and 7 (create
// or truncate for writing, or reading and writing).
enum : uint32_t {
    kSdkFileRead = 1,
    kSdkFileWrite = 2,
    kSdkFileReadWrite = 3,
    kSdkFileCreate = 4,
};

// Null for a mode outside the accepted combinations or when the open fails.
SdkFile* FileOpen(const char16_t* path, uint32_t mode);
// A new file for reading and writing that only the user may read (0600): never a file
// that exists, never through a symbolic link. Closing it does not flush it to the device.
// Null on failure, with *name_taken (when given) set when something exists at the path.
SdkFile* FileCreateNew(const char16_t* path, int* name_taken = nullptr);
// A log for writing, emptied, that only the user may read: created when missing; never
// through a symbolic link, nor into a file of another user or one with a second name.
SdkFile* FileOpenPrivate(const char16_t* path);
// Null for a null block or a block shorter than 4 bytes. A stored length larger than
// the capacity is clamped to the capacity, so nothing reads past the block.
SdkFile* MemFileOpen(uint8_t* block, uint64_t block_size);
// Flushes (files opened for writing) and closes; a memory file writes its data length
// back into the block. Frees the handle; null is ignored.
void FileClose(SdkFile* file);
// A disk file for reading on a device that may stop answering (a card in its reader):
// FileCloseAside closes it without waiting for the device, and the end of the process
// waits for it neither (platform/os/os_file_aside.h). Null when the open fails.
SdkFile* FileOpenAside(const char16_t* path);
// Closes a file opened for reading without the calling thread waiting for the device;
// frees the handle. Other files close as FileClose closes them; null is ignored.
void FileCloseAside(SdkFile* file);
// Bytes read, or -1. A memory file gives -1 at the end of its data; a disk file 0.
int64_t FileRead(SdkFile* file, void* buffer, size_t n);
// Benchmarks and tests that model or count the device's work: an observer called before
// every read of a disk file (FileRead, FileReadAt) with the file, the offset and the
// byte count, from the thread that reads. Null (the default) observes nothing. Set it
// while no file is read.
using SdkFileReadObserver = void (*)(SdkFile* file, uint64_t position, size_t n);
void FileSetReadObserver(SdkFileReadObserver observer);
// A disk file: up to n bytes at position, read without moving the file's position (other
// threads may read or write the same file meanwhile); -1 for a memory file or a failure.
int64_t FileReadAt(SdkFile* file, uint64_t position, void* buffer, size_t n);
// A disk file whose next reads jump about (probes at places far apart): random (1) asks
// the system to read no more of the device than each read asks for, where its read-ahead
// would read a window after each probe for nothing; 0 returns to sequential read-ahead.
// Memory files ignore it.
void FileAdviseRandom(SdkFile* file, int random);
// Bytes written, or -1. A memory file writes at most up to its capacity (-1 when it is
// full) and moves its end of data up to the position reached.
int64_t FileWrite(SdkFile* file, const void* buffer, size_t n);
// Absolute position: 1 on success, 0 on failure. A memory file refuses a position
// beyond its capacity and moves its end of data up to a position past it.
int FileSeek(SdkFile* file, uint64_t position);
// Relative move: 1 or 0. A memory file refuses a move before its start or beyond its
// capacity.
int FileSkip(SdkFile* file, int64_t delta);
// The disk file's size, or the memory file's data length.
uint64_t FileGetSize(SdkFile* file);
// 1 when the path opens for reading.
int FileExists(const char16_t* path);
// 1 when the file was deleted.
int FileDelete(const char16_t* path);
// A new string (free with MemFree): the system's temporary folder with its trailing
// separator, followed by name. Null for a null name, a folder longer than 1,024
// characters, or when memory runs out.
char16_t* TempPathJoin(const char16_t* name);
