// The cursor and position moves every byte stream implementation makes the same way
// (the file-and-memory stream, the HTTP stream): placing a cursor, serving a read from
// its read-ahead buffer, and working out the position a skip or a seek from the end
// asks for. Positions are byte offsets in a source of size bytes; a position may be
// size itself (the end) but not beyond it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/base/sdk_status.h"
#include "engine/io/byte_stream.h"

// Places the cursor at position and empties its read-ahead buffer; kSdkErrPosition, and
// nothing changed, past size.
SdkStatus StreamCursorPlace(StreamCursor* c, uint64_t position, uint64_t size);

// When position lies within the bytes the buffer was last filled with (those already
// taken included): moves the cursor there, keeping the buffer, and answers true.
// Otherwise false and nothing changed.
bool StreamCursorMoveInBuffer(StreamCursor* c, uint64_t position);

// When the read-ahead buffer holds n bytes or more: copies n of them to out, moves the
// buffer on past them and answers true. Otherwise false and nothing changed.
bool StreamCursorTakeBuffered(StreamCursor* c, uint8_t* out, size_t n);

// *target gets the position delta bytes (back when negative) from here;
// kSdkErrPosition, and *target untouched, when that is before 0 or past size.
SdkStatus StreamStepFrom(uint64_t here, int64_t delta, uint64_t size, uint64_t* target);

// *position gets the position offset bytes back from the end (offset 0 or negative);
// kSdkErrPosition, and *position untouched, for a positive offset or one before 0.
SdkStatus StreamPositionFromEnd(uint64_t size, int64_t offset, uint64_t* position);
