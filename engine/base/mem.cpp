#include "engine/base/mem.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace {

// The armed failure: the index (from 1) of the allocation that fails, 0 when disarmed.
std::atomic<uint64_t> g_fail_at{0};
// Allocations attempted and blocks outstanding since the last arming.
std::atomic<uint64_t> g_attempts{0};
std::atomic<int64_t> g_outstanding{0};

// The allocation paths while a failure is armed: the attempt is counted, the armed one
// fails, and the blocks made and freed are tallied.
bool ArmedAttemptAllowed(uint64_t fail_at) {
    return g_attempts.fetch_add(1, std::memory_order_relaxed) + 1 != fail_at;
}

void* ArmedAlloc(size_t size, uint64_t fail_at) {
    if (!ArmedAttemptAllowed(fail_at))
        return nullptr;
    void* block = std::calloc(1, size);
    if (block)
        g_outstanding.fetch_add(1, std::memory_order_relaxed);
    return block;
}

void* ArmedRealloc(void* p, size_t size, uint64_t fail_at) {
    if (!ArmedAttemptAllowed(fail_at))
        return nullptr;
    void* block = std::realloc(p, size);
    if (block && !p)
        g_outstanding.fetch_add(1, std::memory_order_relaxed);
    return block;
}

}  // namespace

void* MemAlloc(size_t size, const char*, int) {
    if (size == 0)
        return nullptr;
    const uint64_t fail_at = g_fail_at.load(std::memory_order_relaxed);
    if (fail_at != 0)
        return ArmedAlloc(size, fail_at);
    return std::calloc(1, size);
}

void MemFree(void* p) {
    if (p && g_fail_at.load(std::memory_order_relaxed) != 0)
        g_outstanding.fetch_sub(1, std::memory_order_relaxed);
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
    const uint64_t fail_at = g_fail_at.load(std::memory_order_relaxed);
    if (fail_at != 0)
        return ArmedRealloc(p, size, fail_at);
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

void MemFailAllocation(uint64_t n) {
    if (n != 0) {
        g_attempts.store(0, std::memory_order_relaxed);
        g_outstanding.store(0, std::memory_order_relaxed);
    }
    g_fail_at.store(n, std::memory_order_seq_cst);
}

uint64_t MemAllocationCount() {
    return g_attempts.load(std::memory_order_relaxed);
}

int64_t MemBlocksOutstanding() {
    return g_outstanding.load(std::memory_order_relaxed);
}
