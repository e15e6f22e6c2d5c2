/*
 * Collects planar 16-bit samples in fixed planes whose content sits at the front, so a reader gets
 * one contiguous stretch. A writer gets the free tail, fills it and commits the count; a reader
 * gets the content and releases it with the count it left, and the remainder slides down to the
 * start. A jump in the time stamps sets a break, which stops writing until Release has drained the
 * samples before it. Release works out the handed-out size from the current state, so no Commit
 * may come between a read and its Release.
 */
#include "engine/audio/pcm_buffer.h"

#include <cstring>

#include "engine/base/mem.h"

PcmBuffer* PcmBufferCreate(uint32_t sample_rate, uint32_t channels, uint32_t min_room, uint32_t capacity) {
    if (sample_rate == 0 || channels == 0 || channels > 2 || capacity == 0)
        return nullptr;
    PcmBuffer* b = MemNew<PcmBuffer>("PcmBufferCreate", __LINE__);
    if (!b)
        return nullptr;
    // Nothing here sets filled, break_at, end_of_stream or a mono plane[1], so they must already
    // be zero when MemNew returns.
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
    if (room < b->min_room || room == 0 || b->break_at != 0)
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
    if (b->filled == 0) {
        b->time = block->time;
    } else if (b->break_at == 0) {
        // At 48000 Hz, 4800 samples from 1000 ms end at 1100 ms; the 64-bit product keeps filled *
        // 1000 from wrapping.
        const uint64_t end = b->time + static_cast<uint64_t>(b->filled) * 1000 / b->sample_rate;
        if (block->time >= end + kAudioStampStepMs || block->time + uint64_t{kAudioStampStepMs} <= end) {
            b->break_at = b->filled;
            b->break_time = block->time;
        }
    }
    b->filled += block->filled <= b->capacity - b->filled ? block->filled : b->capacity - b->filled;
}

int PcmBufferGetRead(PcmBuffer* b, PcmBlock* block) {
    if (b->filled == 0)
        return 0;
    if (!b->break_at && !b->end_of_stream && b->capacity - b->filled >= b->min_room)
        return 0;
    const uint32_t count = b->break_at ? b->break_at : b->filled;
    block->interleaved = nullptr;
    block->plane[0] = b->plane[0];
    block->plane[1] = b->plane[1];
    block->filled = count;
    block->capacity = count;
    block->time = b->time;
    return 1;
}

void PcmBufferRelease(PcmBuffer* b, const PcmBlock* block) {
    // What was handed out: the content, or the part before a break.
    const uint32_t handed = b->break_at ? b->break_at : b->filled;
    const uint32_t kept = block->filled < handed ? block->filled : handed;
    const uint32_t taken = handed - kept;
    // With 1000 filled, a break at 600 and 100 kept, 500 are taken, 500 are left and the break
    // moves to 100.
    const uint32_t left = b->filled - taken;
    if (left > 0 && taken > 0) {
        for (uint32_t c = 0; c < b->channels; c++)
            std::memmove(b->plane[c], b->plane[c] + taken, static_cast<size_t>(left) * 2);
    }
    b->filled = left;
    if (b->break_at && kept == 0) {
        // Everything before the break has gone: the next stretch starts at its own time.
        b->time = b->break_time;
        b->break_at = 0;
        return;
    }
    // The kept samples follow those taken: their time is the buffer's plus the taken
    // stretch.
    b->time += static_cast<uint32_t>(static_cast<uint64_t>(taken) * 1000 / b->sample_rate);
    if (b->break_at)
        b->break_at = kept;
}

void PcmBufferReset(PcmBuffer* b) {
    // end_of_stream stays set. The old time needs no clearing, as Commit replaces it when the
    // buffer is empty.
    b->filled = 0;
    b->break_at = 0;
}

void PcmBufferSetEos(PcmBuffer* b) {
    b->end_of_stream = 1;
}
