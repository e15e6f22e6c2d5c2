#include "engine/base/sdk_file.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>

#include "engine/base/mem.h"
#include "platform/os/os_file.h"
#include "platform/os/os_file_aside.h"

namespace {

std::atomic<SdkFileReadObserver> g_read_observer{nullptr};

constexpr uint64_t kMaxMemoryLength = 0xFFFFFFFFu;  // what the 4-byte length can hold
constexpr size_t kMaxTempFolderChars = 1024;

uint32_t LoadBe32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
           static_cast<uint32_t>(p[2]) << 8 | p[3];
}

void StoreBe32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}

uint64_t MemPosition(const SdkFile* file) {
    return static_cast<uint64_t>(file->current - file->data);
}

int MemSeek(SdkFile* file, uint64_t position) {
    if (position > file->capacity)
        return 0;
    file->current = file->data + position;
    file->left = file->capacity - position;
    if (file->current > file->data_end)
        file->data_end = file->current;
    return 1;
}

bool ModeToOs(uint32_t mode, os::FileMode* out) {
    switch (mode) {
    case 1: *out = os::FileMode::kRead; return true;
    case 2: *out = os::FileMode::kWriteExisting; return true;
    case 3: *out = os::FileMode::kReadWriteExisting; return true;
    case 6: *out = os::FileMode::kWriteCreate; return true;
    case 7: *out = os::FileMode::kReadWriteCreate; return true;
    default: return false;
    }
}

SdkFile* WrapDescriptor(int fd, uint32_t mode) {
    if (fd < 0)
        return nullptr;
    auto* file = static_cast<SdkFile*>(MemAlloc(sizeof(SdkFile), "SdkFile", __LINE__));
    if (!file) {
        os::FileClose(fd, false);
        return nullptr;
    }
    file->fd = fd;
    file->mode = mode;
    return file;
}

}  // namespace

SdkFile* FileOpen(const char16_t* path, uint32_t mode) {
    os::FileMode os_mode;
    if (!path || !ModeToOs(mode, &os_mode))
        return nullptr;
    return WrapDescriptor(os::FileOpen(path, os_mode), mode);
}

SdkFile* FileCreateNew(const char16_t* path, int* name_taken) {
    int error = 0;
    const int fd = os::FileCreateNew(path, &error);
    if (name_taken)
        *name_taken = fd < 0 && error == EEXIST;
    // Kept as read mode: a scratch file is not flushed to the device when it is closed.
    return WrapDescriptor(fd, kSdkFileRead);
}

SdkFile* FileOpenPrivate(const char16_t* path) {
    return WrapDescriptor(os::FileOpenPrivate(path), kSdkFileWrite);
}

void FileSetReadObserver(SdkFileReadObserver observer) {
    g_read_observer.store(observer);
}

void FileAdviseRandom(SdkFile* file, int random) {
    if (!file || file->is_memory || file->random_reads == (random ? 1u : 0u))
        return;
    file->random_reads = random ? 1 : 0;
    os::FileAdviseRandom(file->fd, random != 0);
}

int64_t FileReadAt(SdkFile* file, uint64_t position, void* buffer, size_t n) {
    if (!file || file->is_memory || (!buffer && n))
        return -1;
    if (const SdkFileReadObserver observe = g_read_observer.load(std::memory_order_relaxed))
        observe(file, position, n);
    return os::FileReadAt(file->fd, position, buffer, n);
}

SdkFile* MemFileOpen(uint8_t* block, uint64_t block_size) {
    if (!block || block_size < 4)
        return nullptr;
    auto* file = static_cast<SdkFile*>(MemAlloc(sizeof(SdkFile), "SdkFile", __LINE__));
    if (!file)
        return nullptr;
    uint64_t capacity = block_size - 4;
    if (capacity > kMaxMemoryLength)
        capacity = kMaxMemoryLength;
    uint64_t length = LoadBe32(block);
    if (length > capacity)
        length = capacity;
    file->fd = -1;
    file->is_memory = 1;
    file->block = block;
    file->data = block + 4;
    file->current = file->data;
    file->data_end = file->data + length;
    file->capacity = capacity;
    file->left = capacity;
    return file;
}

void FileClose(SdkFile* file) {
    if (!file)
        return;
    if (file->is_memory)
        StoreBe32(file->block, static_cast<uint32_t>(file->data_end - file->data));
    else
        os::FileClose(file->fd, (file->mode & kSdkFileWrite) != 0);
    MemFree(file);
}

SdkFile* FileOpenAside(const char16_t* path) {
    SdkFile* file = FileOpen(path, kSdkFileRead);
    if (file)
        os::FileMarkAside(file->fd);
    return file;
}

void FileCloseAside(SdkFile* file) {
    if (!file || file->is_memory || file->mode != kSdkFileRead) {
        FileClose(file);
        return;
    }
    os::FileCloseAside(file->fd);
    MemFree(file);
}

int64_t FileRead(SdkFile* file, void* buffer, size_t n) {
    if (!file || (!buffer && n))
        return -1;
    if (!file->is_memory) {
        if (const SdkFileReadObserver observe = g_read_observer.load(std::memory_order_relaxed)) {
            const int64_t here = os::FileSeek(file->fd, 0, false);
            if (here >= 0)
                observe(file, static_cast<uint64_t>(here), n);
        }
        return os::FileRead(file->fd, buffer, n);
    }
    // Only the data is readable: the bytes between its end and the capacity were
    // never written.
    const uint64_t readable = file->current < file->data_end ? static_cast<uint64_t>(file->data_end - file->current) : 0;
    if (readable == 0)
        return n ? -1 : 0;
    const size_t count = n < readable ? n : static_cast<size_t>(readable);
    std::memcpy(buffer, file->current, count);
    file->current += count;
    file->left -= count;
    return static_cast<int64_t>(count);
}

int64_t FileWrite(SdkFile* file, const void* buffer, size_t n) {
    if (!file || (!buffer && n))
        return -1;
    if (!file->is_memory)
        return os::FileWrite(file->fd, buffer, n);
    if (file->left == 0)
        return n ? -1 : 0;
    const size_t count = n < file->left ? n : static_cast<size_t>(file->left);
    std::memcpy(file->current, buffer, count);
    file->current += count;
    file->left -= count;
    if (file->current > file->data_end)
        file->data_end = file->current;
    return static_cast<int64_t>(count);
}

int FileSeek(SdkFile* file, uint64_t position) {
    if (!file)
        return 0;
    if (file->is_memory)
        return MemSeek(file, position);
    if (position > static_cast<uint64_t>(INT64_MAX))
        return 0;
    return os::FileSeek(file->fd, static_cast<int64_t>(position), true) >= 0 ? 1 : 0;
}

int FileSkip(SdkFile* file, int64_t delta) {
    if (!file)
        return 0;
    if (!file->is_memory)
        return os::FileSeek(file->fd, delta, false) >= 0 ? 1 : 0;
    const uint64_t position = MemPosition(file);
    if (delta < 0) {
        const uint64_t back = static_cast<uint64_t>(-(delta + 1)) + 1;  // no overflow at INT64_MIN
        return back <= position ? MemSeek(file, position - back) : 0;
    }
    if (static_cast<uint64_t>(delta) > file->left)
        return 0;
    return MemSeek(file, position + static_cast<uint64_t>(delta));
}

uint64_t FileGetSize(SdkFile* file) {
    if (!file)
        return 0;
    if (file->is_memory)
        return static_cast<uint64_t>(file->data_end - file->data);
    const int64_t size = os::FileSize(file->fd);
    return size > 0 ? static_cast<uint64_t>(size) : 0;
}

int FileExists(const char16_t* path) {
    SdkFile* file = FileOpen(path, kSdkFileRead);
    if (!file)
        return 0;
    FileClose(file);
    return 1;
}

int FileDelete(const char16_t* path) {
    return os::FileRemove(path) ? 1 : 0;
}

char16_t* TempPathJoin(const char16_t* name) {
    if (!name)
        return nullptr;
    const std::u16string folder = os::Utf8ToUtf16(os::TempDir());
    if (folder.size() > kMaxTempFolderChars)
        return nullptr;
    size_t name_length = 0;
    while (name[name_length])
        name_length++;
    const size_t total = folder.size() + name_length;
    auto* out = static_cast<char16_t*>(MemAlloc((total + 1) * sizeof(char16_t), "TempPathJoin", __LINE__));
    if (!out)
        return nullptr;
    std::memcpy(out, folder.data(), folder.size() * sizeof(char16_t));
    std::memcpy(out + folder.size(), name, name_length * sizeof(char16_t));
    out[total] = 0;
    return out;
}
