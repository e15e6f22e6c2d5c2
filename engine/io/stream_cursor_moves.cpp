/*
 * Keeps a cursor's position and buffer in step, without touching the source. For a buffered
 * cursor, position is the offset just past the last filled byte, so the next byte to deliver lies
 * at position - buffered.
 */
#include "engine/io/stream_cursor_moves.h"

#include <cstring>

SdkStatus StreamCursorPlace(StreamCursor* c, uint64_t position, uint64_t size) {
    if (position > size)
        return kSdkErrPosition;
    c->position = position;
    c->read_ptr = c->buffer;
    c->buffered = 0;
    return kSdkOk;
}

bool StreamCursorMoveInBuffer(StreamCursor* c, uint64_t position) {
    if (!c->buffer)
        return false;
    const uint64_t filled = static_cast<uint64_t>(c->read_ptr - c->buffer) + c->buffered;
    if (filled == 0 || position > c->position || position < c->position - filled)
        return false;
    // With 100 bytes filled up to position 500, a move to 430 puts read_ptr 30 bytes into the
    // buffer and leaves buffered at 70; position stays 500.
    c->read_ptr = c->buffer + (filled - (c->position - position));
    c->buffered = static_cast<uint32_t>(c->position - position);
    return true;
}

bool StreamCursorTakeBuffered(StreamCursor* c, uint8_t* out, size_t n) {
    if (c->buffered < n)
        return false;
    std::memcpy(out, c->read_ptr, n);
    c->read_ptr += n;
    c->buffered -= static_cast<uint32_t>(n);
    return true;
}

SdkStatus StreamStepFrom(uint64_t here, int64_t delta, uint64_t size, uint64_t* target) {
    if (delta < 0) {
        // Adding 1 before negating keeps the lowest int64_t from overflowing.
        const uint64_t back = static_cast<uint64_t>(-(delta + 1)) + 1;
        if (back > here)
            return kSdkErrPosition;
        *target = here - back;
    } else {
        // Subtracting from size avoids a sum that could wrap.
        if (here > size || static_cast<uint64_t>(delta) > size - here)
            return kSdkErrPosition;
        *target = here + static_cast<uint64_t>(delta);
    }
    return kSdkOk;
}

SdkStatus StreamPositionFromEnd(uint64_t size, int64_t offset, uint64_t* position) {
    if (offset > 0)
        return kSdkErrPosition;
    const uint64_t back = static_cast<uint64_t>(-(offset + 1)) + 1;
    if (offset < 0 && back > size)
        return kSdkErrPosition;
    *position = offset < 0 ? size - back : size;
    return kSdkOk;
}
