// ByteStream: a byte source with a known size, up to 20 independent read cursors, a
// separate sequential read position (used to probe the container) and typed big- and
// little-endian reads.
//
// A stream is opened over a local file, a memory block or, through another table such
// as the HTTP download's, a network source; the choice is made once, at open, by
// installing one StreamInterface table (the player's registry chooses it by the source's
// protocol). Every front-end call
// forwards to its slot with the implementation handle. A stream is not locked: the
// reader that owns it serialises its use.
//
// Results: operations that count (Read, ReadSequential) return the byte count, or a
// negative SdkStatus on failure, widened to 64 bits. Codes: 0x80000010 open failed,
// 0x80000001 no memory or all 20 cursors open, 0x80000012 nothing could be read,
// 0x80000015 position outside 0..size or a seek failed, 0x80000016 the table lacks the
// operation, 0x80000000 an unknown cursor id. A position equal to the size is valid;
// reading there gives 0x80000012.
//
// Sizes, positions and skips are 64-bit.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/base/sdk_status.h"

struct ByteStream;

// The eighteen operations of a stream implementation, in slot order. The first
// argument of every slot after Open is the implementation handle. A null slot means
// the implementation lacks the operation.
struct StreamInterface {
    // Stores the implementation handle in stream->handle. With a memory size the
    // source is a memory block of that many bytes; otherwise a path or URL. Mode 0 reads.
    SdkStatus (*open)(ByteStream* stream, const char16_t* source, uint64_t memory_size, uint32_t mode);
    // Gives new_stream its own implementation handle over the same source.
    SdkStatus (*clone)(void* handle, ByteStream* new_stream);
    void (*close)(void* handle);
    SdkStatus (*open_cursor)(void* handle, uint32_t* cursor, uint32_t read_ahead);
    void (*close_cursor)(void* handle, uint32_t cursor);
    uint64_t (*get_size)(void* handle);
    uint64_t (*get_available)(void* handle);
    const char16_t* (*get_path)(void* handle);
    int64_t (*read)(void* handle, uint32_t cursor, void* buffer, size_t n);
    int64_t (*write)(void* handle, uint32_t cursor, const void* buffer, size_t n);
    SdkStatus (*skip)(void* handle, uint32_t cursor, int64_t delta);
    SdkStatus (*set_position)(void* handle, uint32_t cursor, uint64_t position);
    SdkStatus (*set_position_from_end)(void* handle, uint32_t cursor, int64_t offset);
    uint64_t (*tell)(void* handle, uint32_t cursor);
    int64_t (*read_sequential)(void* handle, void* buffer, size_t n);
    SdkStatus (*skip_sequential)(void* handle, int64_t n);
    uint64_t (*tell_sequential)(void* handle);
    void (*rewind_sequential)(void* handle);
};

struct ByteStream {
    void* handle;                // the implementation's own state
    uint8_t scratch[8];          // the typed reads read into it
    SdkStatus last_error;        // of the last failed typed read; 0 at open
    const StreamInterface* ops;  // the implementation's table
};

// Opens a stream over a local file or memory block with the file-and-memory table. With
// a non-zero memory_size, source is the address of a memory block (cast to
// const char16_t*) of that many bytes, whose first 4 bytes hold the big-endian data
// length. On failure *out is null and the open's code is returned.
SdkStatus StreamOpen(ByteStream** out, const char16_t* source, uint64_t memory_size, uint32_t mode);
// The same with the given implementation table (0x80000000 when it has no Open).
SdkStatus StreamOpenWith(ByteStream** out, const StreamInterface* ops, const char16_t* source, uint64_t memory_size,
                         uint32_t mode);
// StreamOpen over a memory block.
SdkStatus StreamOpenMemory(ByteStream** out, uint8_t* block, uint64_t block_size);
// A second stream over the same source with its own handle and no cursors.
SdkStatus StreamClone(ByteStream* stream, ByteStream** out);
// Closes and frees the stream; null is ignored.
void StreamClose(ByteStream* stream);

// Cursor ids run from 0 to 19. A non-zero read-ahead size gives a file cursor a
// buffer of that many bytes; memory cursors read directly.
SdkStatus StreamOpenCursor(ByteStream* stream, uint32_t* cursor, uint32_t read_ahead);
void StreamCloseCursor(ByteStream* stream, uint32_t cursor);
uint64_t StreamGetSize(ByteStream* stream);
// Bytes that can be read now; the size for sources that are complete.
uint64_t StreamGetAvailable(ByteStream* stream);
const char16_t* StreamGetPath(ByteStream* stream);
int64_t StreamRead(ByteStream* stream, uint32_t cursor, void* buffer, size_t n);
SdkStatus StreamSkip(ByteStream* stream, uint32_t cursor, int64_t delta);
SdkStatus StreamSetPosition(ByteStream* stream, uint32_t cursor, uint64_t position);
SdkStatus StreamSetPositionFromEnd(ByteStream* stream, uint32_t cursor, int64_t offset);
uint64_t StreamTell(ByteStream* stream, uint32_t cursor);
int64_t StreamReadSequential(ByteStream* stream, void* buffer, size_t n);
SdkStatus StreamSkipSequential(ByteStream* stream, int64_t n);
uint64_t StreamTellSequential(ByteStream* stream);
void StreamRewindSequential(ByteStream* stream);

// Typed reads at a cursor. A failed read stores its code in last_error and gives 0.
// StreamReadU32BE also fails on a short read: it stores the number of bytes it got in
// last_error and gives 0. The others assemble a short read with zeros for the bytes
// that were not read.
uint32_t StreamReadU8(ByteStream* stream, uint32_t cursor);
uint32_t StreamReadU16BE(ByteStream* stream, uint32_t cursor);
uint32_t StreamReadU16LE(ByteStream* stream, uint32_t cursor);
uint32_t StreamReadU24BE(ByteStream* stream, uint32_t cursor);
uint32_t StreamReadU32BE(ByteStream* stream, uint32_t cursor);
uint32_t StreamReadU32LE(ByteStream* stream, uint32_t cursor);
uint64_t StreamReadU64BE(ByteStream* stream, uint32_t cursor);
uint64_t StreamReadU64LE(ByteStream* stream, uint32_t cursor);

// ---- For stream implementations ----------------------------------------------------

inline constexpr uint32_t kStreamMaxCursors = 20;

// The read-ahead of a cursor that reads one track's samples out of interleaved data:
// large enough that the track's next samples, with the other tracks' bytes between them,
// come from one read of the device instead of one read each.
inline constexpr uint32_t kStreamSampleReadAhead = 256 * 1024;

// One read position. Without a buffer (buffer_size 0) only position is used.
struct StreamCursor {
    uint64_t position;     // offset of the first byte not yet in the read-ahead buffer
    uint8_t* buffer;       // read-ahead buffer, or null
    uint8_t* read_ptr;     // next unread byte in the buffer
    uint32_t buffer_size;  // bytes
    uint32_t buffered;     // bytes buffered from read_ptr on
};

// Every implementation's state begins with this record, so that Tell, TellSequential
// and RewindSequential are shared by all tables.
struct StreamCursorTable {
    StreamCursor* cursors[kStreamMaxCursors];  // null slots are free
    uint32_t open_count;
    uint64_t sequential_position;
};

// The shared operations (slots Tell, TellSequential, RewindSequential). Tell is the
// cursor position minus the bytes still buffered; 0 for an unknown cursor.
uint64_t StreamImplTell(void* handle, uint32_t cursor);
uint64_t StreamImplTellSequential(void* handle);
void StreamImplRewindSequential(void* handle);

// Takes the first free slot; with_buffer allocates a read-ahead buffer of read_ahead
// bytes (none when read_ahead is 0). 0x80000001 when all slots are used or memory runs
// out.
SdkStatus StreamCursorOpen(StreamCursorTable* table, uint32_t* cursor, uint32_t read_ahead, bool with_buffer);
void StreamCursorClose(StreamCursorTable* table, uint32_t cursor);
void StreamCursorCloseAll(StreamCursorTable* table);
// The open cursor with this id, or null.
StreamCursor* StreamCursorGet(StreamCursorTable* table, uint32_t cursor);
