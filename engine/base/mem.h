// The engine allocator.
//
// Every engine module allocates through these. Blocks from MemAlloc are zero-filled.
// The tag and line arguments name the caller for diagnostics and are otherwise unused.
#pragma once

#include <cstddef>
#include <new>

void* MemAlloc(size_t size, const char* tag = nullptr, int line = 0);
void MemFree(void* p);
void* MemCalloc(size_t count, size_t size, const char* tag = nullptr, int line = 0);
// Resizes with the C runtime (new bytes are not zeroed). Size 0 returns the block
// unchanged; on failure the result is null and the old block stays valid.
void* MemRealloc(void* p, size_t size);
// A zero-filled block of new_size bytes holding the first old_size bytes of old, which
// is freed. Size 0 gives null and leaves old alone; so does a failed allocation.
void* MemReallocCopy(void* old, size_t new_size, size_t old_size, const char* tag = nullptr, int line = 0);
void* MemReallocCopyPlain(void* old, size_t new_size, size_t old_size);
// The destroy of small engine objects without inner resources; null is ignored.
void SdkObjectFree(void* p);

// A record of type T in a zero-filled MemAlloc block, value-initialised (so atomics and
// other members with constructors are properly made); null when memory runs out.
// Free it with MemDelete.
template <typename T>
T* MemNew(const char* tag = nullptr, int line = 0) {
    void* block = MemAlloc(sizeof(T), tag, line);
    return block ? new (block) T() : nullptr;
}

template <typename T>
void MemDelete(T* p) {
    if (p) {
        p->~T();
        MemFree(p);
    }
}
