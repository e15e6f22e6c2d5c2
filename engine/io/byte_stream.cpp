/*
 * Turns calls on a ByteStream into calls through its StreamInterface table, passing the handle
 * that the table's open or clone stored. Once a stream is open, an empty slot is answered here:
 * operations with a status or count give kSdkErrUnsupportedFunction, while size, path and position
 * queries fall back to a plain value. Typed reads go through StreamRead into the stream's single
 * scratch buffer, so two of them must not overlap on one stream. The cursor functions at the end
 * serve implementations and keep separately allocated cursors in a fixed table, whose index is the
 * id callers hold.
 */
#include "engine/io/byte_stream.h"

#include <cstring>

#include "engine/base/mem.h"
#include "engine/io/file_stream.h"

namespace {

// Reads n bytes into the scratch, zeroing what the read did not fill. Returns the
// count read, or 0 after storing a failure code in last_error.
int64_t ReadScratch(ByteStream* stream, uint32_t cursor, size_t n) {
    // Most callers assemble the scratch without looking at the count, so bytes left from the
    // previous read must not show through. If a two-byte read gets only 0x12, the big-endian
    // result is 0x1200 and the little-endian one 0x0012.
    std::memset(stream->scratch, 0, sizeof(stream->scratch));
    const int64_t got = StreamRead(stream, cursor, stream->scratch, n);
    // Only a failure writes last_error; a later successful read does not reset it, so the code
    // stays until the next failure.
    if (got < 0) {
        stream->last_error = static_cast<SdkStatus>(got);
        return 0;
    }
    return got;
}

// Each step moves the earlier bytes up by eight bits: 12 34 56 (hex) becomes 0x123456. At most 8
// bytes fit.
uint64_t AssembleBe(const uint8_t* p, size_t n) {
    uint64_t value = 0;
    for (size_t i = 0; i < n; i++)
        value = value << 8 | p[i];
    return value;
}

uint64_t AssembleLe(const uint8_t* p, size_t n) {
    uint64_t value = 0;
    // Starts at the last byte, the most significant one: 34 12 (hex) becomes 0x1234. The index
    // runs from n to 1 because an unsigned counter cannot go below 0 to end the loop.
    for (size_t i = n; i > 0; i--)
        value = value << 8 | p[i - 1];
    return value;
}

}  // namespace

SdkStatus StreamOpen(ByteStream** out, const char16_t* source, uint64_t memory_size, uint32_t mode) {
    return StreamOpenWith(out, &kFileStreamInterface, source, memory_size, mode);
}

SdkStatus StreamOpenWith(ByteStream** out, const StreamInterface* ops, const char16_t* source, uint64_t memory_size,
                         uint32_t mode) {
    if (!out || !ops || !ops->open)
        return kSdkErrBadArgument;
    *out = nullptr;
    auto* stream = static_cast<ByteStream*>(MemAlloc(sizeof(ByteStream), "ByteStream", __LINE__));
    if (!stream)
        return kSdkErrNoMemory;
    stream->ops = ops;
    const SdkStatus status = stream->ops->open(stream, source, memory_size, mode);
    // Only the record is freed and the close slot is not called, so an implementation's open has
    // to release its own partial state before it fails.
    if (SdkFailed(status)) {
        MemFree(stream);
        return status;
    }
    *out = stream;
    return kSdkOk;
}

SdkStatus StreamOpenMemory(ByteStream** out, uint8_t* block, uint64_t block_size) {
    // A size of 0 is how StreamOpen is told that source is a path, so an empty block must not get
    // through or its address would be read as text. The test on out is needed because StreamOpen's
    // own check is not reached.
    if (!block || block_size == 0) {
        if (out)
            *out = nullptr;
        return kSdkErrFileNotFound;
    }
    return StreamOpen(out, reinterpret_cast<const char16_t*>(block), block_size, 0);
}

SdkStatus StreamClone(ByteStream* stream, ByteStream** out) {
    if (!out)
        return kSdkErrBadArgument;
    *out = nullptr;
    if (!stream || !stream->ops->clone)
        return kSdkErrUnsupportedFunction;
    auto* copy = static_cast<ByteStream*>(MemAlloc(sizeof(ByteStream), "ByteStream", __LINE__));
    if (!copy)
        return kSdkErrNoMemory;
    copy->ops = stream->ops;
    // The slot gets the old handle and stores a new one in copy. Scratch and last_error belong to
    // each stream and are not carried over here.
    const SdkStatus status = stream->ops->clone(stream->handle, copy);
    if (SdkFailed(status)) {
        MemFree(copy);
        return status;
    }
    *out = copy;
    return kSdkOk;
}

void StreamClose(ByteStream* stream) {
    if (!stream)
        return;
    if (stream->ops->close)
        stream->ops->close(stream->handle);
    MemFree(stream);
}

SdkStatus StreamOpenCursor(ByteStream* stream, uint32_t* cursor, uint32_t read_ahead) {
    if (!stream->ops->open_cursor)
        return kSdkErrUnsupportedFunction;
    return stream->ops->open_cursor(stream->handle, cursor, read_ahead);
}

void StreamCloseCursor(ByteStream* stream, uint32_t cursor) {
    if (stream->ops->close_cursor)
        stream->ops->close_cursor(stream->handle, cursor);
}

uint64_t StreamGetSize(ByteStream* stream) {
    return stream->ops->get_size ? stream->ops->get_size(stream->handle) : 0;
}

uint64_t StreamGetAvailable(ByteStream* stream) {
    // Without this slot the source counts as complete, so the whole size is available.
    if (stream->ops->get_available)
        return stream->ops->get_available(stream->handle);
    return StreamGetSize(stream);
}

const char16_t* StreamGetPath(ByteStream* stream) {
    return stream->ops->get_path ? stream->ops->get_path(stream->handle) : nullptr;
}

int64_t StreamRead(ByteStream* stream, uint32_t cursor, void* buffer, size_t n) {
    if (!stream->ops->read)
        return kSdkErrUnsupportedFunction;
    return stream->ops->read(stream->handle, cursor, buffer, n);
}

SdkStatus StreamSkip(ByteStream* stream, uint32_t cursor, int64_t delta) {
    if (!stream->ops->skip)
        return kSdkErrUnsupportedFunction;
    return stream->ops->skip(stream->handle, cursor, delta);
}

SdkStatus StreamSetPosition(ByteStream* stream, uint32_t cursor, uint64_t position) {
    if (!stream->ops->set_position)
        return kSdkErrUnsupportedFunction;
    return stream->ops->set_position(stream->handle, cursor, position);
}

SdkStatus StreamSetPositionFromEnd(ByteStream* stream, uint32_t cursor, int64_t offset) {
    if (!stream->ops->set_position_from_end)
        return kSdkErrUnsupportedFunction;
    return stream->ops->set_position_from_end(stream->handle, cursor, offset);
}

uint64_t StreamTell(ByteStream* stream, uint32_t cursor) {
    // A missing slot gives 0, which looks the same as a cursor at the start.
    return stream->ops->tell ? stream->ops->tell(stream->handle, cursor) : 0;
}

int64_t StreamReadSequential(ByteStream* stream, void* buffer, size_t n) {
    if (!stream->ops->read_sequential)
        return kSdkErrUnsupportedFunction;
    return stream->ops->read_sequential(stream->handle, buffer, n);
}

SdkStatus StreamSkipSequential(ByteStream* stream, int64_t n) {
    if (!stream->ops->skip_sequential)
        return kSdkErrUnsupportedFunction;
    return stream->ops->skip_sequential(stream->handle, n);
}

uint64_t StreamTellSequential(ByteStream* stream) {
    return stream->ops->tell_sequential ? stream->ops->tell_sequential(stream->handle) : 0;
}

void StreamRewindSequential(ByteStream* stream) {
    if (stream->ops->rewind_sequential)
        stream->ops->rewind_sequential(stream->handle);
}

uint32_t StreamReadU8(ByteStream* stream, uint32_t cursor) {
    ReadScratch(stream, cursor, 1);
    return stream->scratch[0];
}

uint32_t StreamReadU16BE(ByteStream* stream, uint32_t cursor) {
    ReadScratch(stream, cursor, 2);
    return static_cast<uint32_t>(AssembleBe(stream->scratch, 2));
}

uint32_t StreamReadU16LE(ByteStream* stream, uint32_t cursor) {
    ReadScratch(stream, cursor, 2);
    return static_cast<uint32_t>(AssembleLe(stream->scratch, 2));
}

uint32_t StreamReadU24BE(ByteStream* stream, uint32_t cursor) {
    ReadScratch(stream, cursor, 3);
    return static_cast<uint32_t>(AssembleBe(stream->scratch, 3));
}

uint32_t StreamReadU32BE(ByteStream* stream, uint32_t cursor) {
    std::memset(stream->scratch, 0, sizeof(stream->scratch));
    const int64_t got = StreamRead(stream, cursor, stream->scratch, 4);
    // Unlike the other typed reads, this one needs all its bytes. With three left it stores 3 and
    // returns 0, where StreamReadU32LE would return those three with a zero top byte.
    if (got < 4) {
        stream->last_error = static_cast<SdkStatus>(got);  // the failure code, or the short count
        return 0;
    }
    return static_cast<uint32_t>(AssembleBe(stream->scratch, 4));
}

uint32_t StreamReadU32LE(ByteStream* stream, uint32_t cursor) {
    ReadScratch(stream, cursor, 4);
    return static_cast<uint32_t>(AssembleLe(stream->scratch, 4));
}

uint64_t StreamReadU64BE(ByteStream* stream, uint32_t cursor) {
    ReadScratch(stream, cursor, 8);
    return AssembleBe(stream->scratch, 8);
}

uint64_t StreamReadU64LE(ByteStream* stream, uint32_t cursor) {
    ReadScratch(stream, cursor, 8);
    return AssembleLe(stream->scratch, 8);
}

// ---- Shared implementation operations ---------------------------------------------

uint64_t StreamImplTell(void* handle, uint32_t cursor) {
    const StreamCursor* c = StreamCursorGet(static_cast<StreamCursorTable*>(handle), cursor);
    // The position already lies behind the buffered bytes, so they are taken off to get what the
    // caller has consumed: 65,536 with 1,000 still buffered gives 64,536.
    return c ? c->position - c->buffered : 0;
}

uint64_t StreamImplTellSequential(void* handle) {
    return static_cast<StreamCursorTable*>(handle)->sequential_position;
}

void StreamImplRewindSequential(void* handle) {
    static_cast<StreamCursorTable*>(handle)->sequential_position = 0;
}

SdkStatus StreamCursorOpen(StreamCursorTable* table, uint32_t* cursor, uint32_t read_ahead, bool with_buffer) {
    if (!cursor)
        return kSdkErrBadArgument;
    uint32_t slot = 0;
    // The bound is tested before the slot is read. The lowest free slot wins, so the id of a
    // closed cursor is handed out again and an old copy of it may then name a different cursor.
    while (slot < kStreamMaxCursors && table->cursors[slot])
        slot++;
    if (slot == kStreamMaxCursors)
        return kSdkErrNoMemory;
    auto* c = static_cast<StreamCursor*>(MemAlloc(sizeof(StreamCursor), "StreamCursor", __LINE__));
    if (!c)
        return kSdkErrNoMemory;
    if (with_buffer && read_ahead) {
        c->buffer = static_cast<uint8_t*>(MemAlloc(read_ahead, "StreamCursor", __LINE__));
        // The table has not been touched yet, so freeing the cursor undoes everything. The slot
        // and open_count change only after both allocations have succeeded.
        if (!c->buffer) {
            MemFree(c);
            return kSdkErrNoMemory;
        }
        c->read_ptr = c->buffer;
        c->buffer_size = read_ahead;
    }
    table->cursors[slot] = c;
    table->open_count++;
    *cursor = slot;
    return kSdkOk;
}

void StreamCursorClose(StreamCursorTable* table, uint32_t cursor) {
    StreamCursor* c = StreamCursorGet(table, cursor);
    // An unknown or already closed id stops here, so open_count drops once per cursor.
    // StreamCursorCloseAll relies on this to pass over free slots.
    if (!c)
        return;
    MemFree(c->buffer);
    MemFree(c);
    table->cursors[cursor] = nullptr;
    table->open_count--;
}

void StreamCursorCloseAll(StreamCursorTable* table) {
    for (uint32_t i = 0; i < kStreamMaxCursors; i++)
        StreamCursorClose(table, i);
}

StreamCursor* StreamCursorGet(StreamCursorTable* table, uint32_t cursor) {
    // The range test guards the array, so implementations can pass on a caller's id unchecked and
    // test for null.
    return cursor < kStreamMaxCursors ? table->cursors[cursor] : nullptr;
}
