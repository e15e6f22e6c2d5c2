#include "engine/base/mem.h"

#include <cstdlib>
#include <cstring>
#include <limits>

void* MemAlloc(size_t size, const char*, int) {
    if (size == 0)
        return nullptr;
    return std::calloc(1, size);
}

void MemFree(void* p) {
    std::free(p);
}

void* MemCalloc(size_t count, size_t size, const char* tag, int line) {
    if (size != 0 && count > std::numeric_limits<size_t>::max() / size)
        return nullptr;
    return MemAlloc(count * size, tag, line);
}

void* MemRealloc(void* p, size_t size) {
    if (size == 0)
        return p;
    return std::realloc(p, size);
}

void* MemReallocCopy(void* old, size_t new_size, size_t old_size, const char* tag, int line) {
    if (new_size == 0)
        return nullptr;
    void* block = MemAlloc(new_size, tag, line);
    if (!block)
        return nullptr;
    if (old && old_size)
        std::memcpy(block, old, old_size < new_size ? old_size : new_size);
    MemFree(old);
    return block;
}

void* MemReallocCopyPlain(void* old, size_t new_size, size_t old_size) {
    return MemReallocCopy(old, new_size, old_size);
}

void SdkObjectFree(void* p) {
    MemFree(p);
}
