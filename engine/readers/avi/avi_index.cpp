// The tracks' index lists: blocks of entries appended by one thread and read by others
// through the published count (avi_internal.h).
#include <algorithm>

#include "engine/base/mem.h"
#include "engine/readers/avi/avi_internal.h"

namespace {

constexpr uint32_t kFirstBlock = 16;
constexpr uint32_t kLargestBlock = 4096;

AviIndexBlock* NewBlock(uint32_t first, uint32_t capacity) {
    void* memory = MemAlloc(sizeof(AviIndexBlock) + sizeof(AviIndexEntry) * capacity, "AviIndexBlock", __LINE__);
    if (!memory)
        return nullptr;
    auto* block = static_cast<AviIndexBlock*>(memory);
    block->first = first;
    block->capacity = capacity;
    block->entries = reinterpret_cast<AviIndexEntry*>(block + 1);
    return block;
}

}  // namespace

SdkStatus AviAddIndexEntry(AviIndex* index, uint64_t position, uint32_t size, bool key, uint64_t file_size) {
    const uint32_t n = index->count.load(std::memory_order_relaxed);
    const uint32_t chunk = index->chunks.load(std::memory_order_relaxed);
    if ((chunk && position <= index->tail_position) || position >= file_size || file_size - position < 8 ||
        chunk == 0xFFFFFFFFu)
        return kSdkOk;
    if (size > kAviMaxSampleBytes)
        size = 0;
    index->tail_position = position;
    index->tail_end = position + 8 + size + (size & 1);
    if (size == 0) {
        index->chunks.store(chunk + 1, std::memory_order_release);
        return kSdkOk;
    }
    AviIndexBlock* tail = index->tail;
    if (!tail || n == tail->first + tail->capacity) {
        const uint32_t capacity = tail ? std::min(tail->capacity * 2, kLargestBlock) : kFirstBlock;
        AviIndexBlock* block = NewBlock(n, capacity);
        if (!block)
            return kSdkErrNoMemory;
        if (tail)
            tail->next = block;
        else
            index->head = block;
        index->tail = tail = block;
    }
    AviIndexEntry& e = tail->entries[n - tail->first];
    e.position = position;
    e.size = size;
    e.key = key ? 1 : 0;
    e.chunk = chunk;
    index->chunks.store(chunk + 1, std::memory_order_release);
    index->count.store(n + 1, std::memory_order_release);
    return kSdkOk;
}

uint32_t AviIndexCount(const AviIndex* index) {
    return index->count.load(std::memory_order_acquire);
}

uint32_t AviIndexChunks(const AviIndex* index) {
    return index->chunks.load(std::memory_order_acquire);
}

const AviIndexEntry* AviIndexAt(const AviIndex* index, uint32_t ordinal, AviIndexSpot* spot) {
    AviIndexBlock* block = spot->block && spot->block->first <= ordinal ? spot->block : index->head;
    while (block && ordinal - block->first >= block->capacity)
        block = block->next;
    if (!block)
        return nullptr;
    spot->block = block;
    return &block->entries[ordinal - block->first];
}

void AviIndexFree(AviIndex* index) {
    AviIndexBlock* block = index->head;
    while (block) {
        AviIndexBlock* next = block->next;
        MemFree(block);
        block = next;
    }
    index->head = index->tail = nullptr;
    index->count.store(0, std::memory_order_relaxed);
    index->chunks.store(0, std::memory_order_relaxed);
}
