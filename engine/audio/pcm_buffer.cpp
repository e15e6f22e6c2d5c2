#include "engine/audio/pcm_buffer.h"

#include <cstring>

#include "engine/base/mem.h"

PcmBuffer* PcmBufferCreate(uint32_t sample_rate, uint32_t channels, uint32_t min_room, uint32_t capacity) {
    if (sample_rate == 0 || channels == 0 || channels > 2 || capacity == 0)
        return nullptr;
    PcmBuffer* b = MemNew<PcmBuffer>("PcmBufferCreate", __LINE__);
    if (!b)
        return nullptr;
    b->sample_rate = sample_rate;
    b->channels = channels;
    b->min_room = min_room;
    b->capacity = capacity;
    for (uint32_t c = 0; c < channels; c++) {
        b->plane[c] = static_cast<int16_t*>(MemAlloc(static_cast<size_t>(capacity) * 2, "PcmBufferCreate", __LINE__));
        if (!b->plane[c]) {
            PcmBufferDestroy(b);
            return nullptr;
        }
    }
    return b;
}

void PcmBufferDestroy(PcmBuffer* b) {
    if (!b)
        return;
    MemFree(b->plane[0]);
    MemFree(b->plane[1]);
    MemDelete(b);
}

int PcmBufferGetWrite(PcmBuffer* b, PcmBlock* block) {
    const uint32_t room = b->capacity - b->filled;
    if (room < b->min_room || room == 0)
        return 0;
    block->interleaved = nullptr;
    block->plane[0] = b->plane[0] + b->filled;
    block->plane[1] = b->plane[1] ? b->plane[1] + b->filled : nullptr;
    block->filled = 0;
    block->capacity = room;
    block->time = 0;
    return 1;
}

void PcmBufferCommit(PcmBuffer* b, const PcmBlock* block) {
    if (block->filled == 0)
        return;
    if (b->filled == 0)
        b->time = block->time;
    b->filled += block->filled <= b->capacity - b->filled ? block->filled : b->capacity - b->filled;
}

int PcmBufferGetRead(PcmBuffer* b, PcmBlock* block) {
    if (b->filled == 0)
        return 0;
    if (!b->end_of_stream && b->capacity - b->filled >= b->min_room)
        return 0;
    block->interleaved = nullptr;
    block->plane[0] = b->plane[0];
    block->plane[1] = b->plane[1];
    block->filled = b->filled;
    block->capacity = b->filled;
    block->time = b->time;
    return 1;
}

void PcmBufferRelease(PcmBuffer* b, const PcmBlock* block) {
    const uint32_t kept = block->filled < b->filled ? block->filled : b->filled;
    const uint32_t taken = b->filled - kept;
    if (kept > 0 && taken > 0) {
        for (uint32_t c = 0; c < b->channels; c++)
            std::memmove(b->plane[c], b->plane[c] + taken, static_cast<size_t>(kept) * 2);
    }
    // The kept samples follow those taken: their time is the buffer's plus the taken
    // stretch.
    b->time += static_cast<uint32_t>(static_cast<uint64_t>(taken) * 1000 / b->sample_rate);
    b->filled = kept;
}

void PcmBufferReset(PcmBuffer* b) {
    b->filled = 0;
}

void PcmBufferSetEos(PcmBuffer* b) {
    b->end_of_stream = 1;
}
