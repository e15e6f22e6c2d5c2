// The engine allocator.
//
// Every engine module allocates through these. Blocks from MemAlloc are zero-filled.
// The tag and line arguments name the caller for diagnostics and are otherwise unused.
//
// Test seam: MemFailAllocation(n) arms a failure so that the nth allocation from now
// (MemAlloc and everything built on it, and MemRealloc with a non-zero size) returns
// null as running out of memory would; the ones after it succeed again. While armed the
// allocator also counts its allocations and the blocks made minus the blocks freed, so
// a test can tell whether an operation reached the failing allocation and whether it
// gave back everything it took. MemFailAllocation(0) disarms and keeps the counts
// readable; arming with UINT64_MAX counts without ever failing. Disarmed, an allocation
// costs one relaxed atomic load more than the C runtime's. Tests only: the counts are
// process-wide, so only one test may arm at a time.
#pragma once

#include <cstddef>
#include <cstdint>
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

// Test seam (see the top): arms the failure of the nth allocation from now and zeroes
// the counts; 0 disarms.
void MemFailAllocation(uint64_t n);
// Allocations attempted since the last arming (the failed one included).
uint64_t MemAllocationCount();
// Blocks allocated minus blocks freed since the last arming.
int64_t MemBlocksOutstanding();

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
