// File-and-memory byte stream.
//
// Each cursor keeps its own position. Disk reads name their offset (the file has no
// position to move), so cursors and the sequential position never cost a seek; a memory
// file is moved only when the next read starts elsewhere.
//
// A cursor with a read-ahead buffer serves reads from it and, when it runs dry, reads the
// file once: a fill of the buffer at the cursor (never past the size taken at open) that
// holds the bytes asked for, or a read larger than the buffer straight into the caller's
// memory. A move that lands inside the bytes of the last fill keeps them, so a cursor that
// steps forward over other tracks' bytes (a track's samples in interleaved data) reads
// the file once per buffer, not once per sample.
#include "engine/io/file_stream.h"

#include <cstring>

#include "engine/base/mem.h"
#include "engine/base/sdk_file.h"
#include "engine/io/file_read_worker.h"
#include "engine/io/stream_cursor_moves.h"
#include "engine/io/stream_open_stop.h"

namespace {

struct FileStream {
    StreamCursorTable table;  // first: the shared Tell operations read it
    SdkFile* file;
    const char16_t* source;   // the path, or the memory block
    uint32_t is_memory;
    uint64_t size;            // bytes, taken at open
    uint64_t memory_size;     // bytes of the memory block
    uint64_t file_position;   // where a memory file stands now
    // A disk file opened under a stop test is the worker's (file stays null): it is
    // opened, read and closed through the worker. Once a read was given up the worker is
    // null too and reads fail.
    StreamStopTest stop;
    void* stop_arg;
    FileReadWorker* worker;
};

FileStream* State(void* handle) {
    return static_cast<FileStream*>(handle);
}

SdkFile* OpenSource(const char16_t* source, uint64_t memory_size) {
    if (memory_size) {
        auto* block = reinterpret_cast<uint8_t*>(const_cast<char16_t*>(source));
        return MemFileOpen(block, memory_size);
    }
    return FileOpen(source, kSdkFileRead);
}

SdkStatus NewState(ByteStream* stream, const char16_t* source, uint64_t memory_size, StreamStopTest stop,
                   void* stop_arg) {
    auto* state = static_cast<FileStream*>(MemAlloc(sizeof(FileStream), "FileStream", __LINE__));
    if (!state)
        return kSdkErrNoMemory;
    state->source = source;
    state->is_memory = memory_size ? 1 : 0;
    state->memory_size = memory_size;
    if (stop && !memory_size) {
        // The open and the size asked of the file wait on the device as a read does.
        SdkStatus status = kSdkOk;
        state->worker = FileReadWorkerOpen(source, stop, stop_arg, &state->size, &status);
        if (!state->worker) {
            MemFree(state);
            return status;
        }
        state->stop = stop;
        state->stop_arg = stop_arg;
    } else {
        state->file = OpenSource(source, memory_size);
        if (!state->file) {
            MemFree(state);
            return kSdkErrFileNotFound;
        }
        state->size = FileGetSize(state->file);
    }
    stream->handle = state;
    return kSdkOk;
}

// Moves a memory file to position unless it is there already.
bool SeekFile(FileStream* state, uint64_t position) {
    if (state->file_position == position)
        return true;
    if (!FileSeek(state->file, position))
        return false;
    state->file_position = position;
    return true;
}

// Reads up to n bytes at position: the count, or a failure code.
int64_t ReadAt(FileStream* state, uint64_t position, void* buffer, size_t n) {
    if (state->worker) {
        bool abandoned = false;
        const int64_t got =
            FileReadWorkerRead(state->worker, position, buffer, n, state->stop, state->stop_arg, &abandoned);
        if (abandoned)
            state->worker = nullptr;  // it closes the file once the device answers
        return got > 0 ? got : kSdkErrReadFailed;
    }
    if (!state->file)  // a read was given up
        return kSdkErrReadFailed;
    if (!state->is_memory) {
        const int64_t got = FileReadAt(state->file, position, buffer, n);
        return got > 0 ? got : kSdkErrReadFailed;
    }
    if (!SeekFile(state, position))
        return kSdkErrPosition;
    const int64_t got = FileRead(state->file, buffer, n);
    if (got <= 0)
        return kSdkErrReadFailed;
    state->file_position += static_cast<uint64_t>(got);
    return got;
}

// Reads n bytes at the cursor straight into out, past its buffer; never past the size
// taken at open (a file still growing reads as it was then).
int64_t ReadStraight(FileStream* state, StreamCursor* c, uint8_t* out, size_t n) {
    if (c->position >= state->size)
        return kSdkErrReadFailed;
    if (n > state->size - c->position)
        n = static_cast<size_t>(state->size - c->position);
    const int64_t got = ReadAt(state, c->position, out, n);
    if (got > 0)
        c->position += static_cast<uint64_t>(got);
    return got;
}

// A read that the buffer could not serve whole: rest bytes at the cursor's position, for
// a cursor with a read-ahead buffer. One read of the file: a fill of the buffer that
// holds them and the bytes after them, or for rest bytes that fill the buffer or more,
// those bytes straight into out.
int64_t ReadThroughBuffer(FileStream* state, StreamCursor* c, uint8_t* out, size_t rest) {
    c->read_ptr = c->buffer;
    c->buffered = 0;
    if (rest >= c->buffer_size)
        return ReadStraight(state, c, out, rest);
    if (c->position >= state->size)
        return kSdkErrReadFailed;
    const uint64_t left = state->size - c->position;
    const size_t want = left < c->buffer_size ? static_cast<size_t>(left) : c->buffer_size;
    const int64_t got = ReadAt(state, c->position, c->buffer, want);
    if (got <= 0)
        return got;
    c->position += static_cast<uint64_t>(got);
    const size_t taken = static_cast<uint64_t>(got) < rest ? static_cast<size_t>(got) : rest;
    std::memcpy(out, c->buffer, taken);
    c->read_ptr = c->buffer + taken;
    c->buffered = static_cast<uint32_t>(static_cast<uint64_t>(got) - taken);
    return static_cast<int64_t>(taken);
}

}  // namespace

void FileStreamAdviseRandom(ByteStream* stream, bool random) {
    if (!stream || stream->ops != &kFileStreamInterface || !stream->handle)
        return;
    FileStream* state = State(stream->handle);
    // A memory file and a stream whose read was given up (no file) take no hint.
    if (state->worker)
        FileReadWorkerAdviseRandom(state->worker, random);
    else
        FileAdviseRandom(state->file, random ? 1 : 0);
}

namespace {

SdkStatus FileStreamOpen(ByteStream* stream, const char16_t* source, uint64_t memory_size, uint32_t mode) {
    if (mode != 0)
        return kSdkErrUnsupportedFunction;  // only read streams exist
    if (!source)
        return kSdkErrFileNotFound;
    StreamStopTest stop = nullptr;
    void* stop_arg = nullptr;
    StreamGetOpenStop(&stop, &stop_arg);
    return NewState(stream, source, memory_size, stop, stop_arg);
}

SdkStatus FileStreamClone(void* handle, ByteStream* new_stream) {
    const FileStream* state = State(handle);
    const SdkStatus status = NewState(new_stream, state->source, state->memory_size, state->stop, state->stop_arg);
    if (!SdkFailed(status))
        State(new_stream->handle)->size = state->size;  // both streams agree on the size
    return status;
}

void FileStreamClose(void* handle) {
    FileStream* state = State(handle);
    StreamCursorCloseAll(&state->table);
    // The worker's file is closed on the worker's thread, which no one waits for; one
    // that gave a read up closes it once the device answers.
    FileReadWorkerEnd(state->worker);
    FileClose(state->file);
    MemFree(state);
}

SdkStatus FileStreamOpenCursor(void* handle, uint32_t* cursor, uint32_t read_ahead) {
    FileStream* state = State(handle);
    return StreamCursorOpen(&state->table, cursor, read_ahead, !state->is_memory);
}

void FileStreamCloseCursor(void* handle, uint32_t cursor) {
    StreamCursorClose(&State(handle)->table, cursor);
}

uint64_t FileStreamGetSize(void* handle) {
    return State(handle)->size;
}

const char16_t* FileStreamGetPath(void* handle) {
    return State(handle)->source;
}

int64_t FileStreamRead(void* handle, uint32_t cursor, void* buffer, size_t n) {
    FileStream* state = State(handle);
    StreamCursor* c = StreamCursorGet(&state->table, cursor);
    if (!c || (!buffer && n))
        return kSdkErrBadArgument;
    if (n == 0)
        return 0;
    auto* out = static_cast<uint8_t*>(buffer);
    if (StreamCursorTakeBuffered(c, out, n))
        return static_cast<int64_t>(n);
    if (!c->buffer)
        return ReadStraight(state, c, out, n);
    const size_t from_buffer = c->buffered;
    std::memcpy(out, c->read_ptr, from_buffer);
    c->read_ptr += from_buffer;
    c->buffered = 0;
    const int64_t more = ReadThroughBuffer(state, c, out + from_buffer, n - from_buffer);
    // Bytes already taken from the buffer are delivered even when the file gave none.
    if (more < 0)
        return from_buffer ? static_cast<int64_t>(from_buffer) : more;
    return static_cast<int64_t>(from_buffer) + more;
}

// A position inside the bytes of the last fill keeps them; any other empties the buffer.
SdkStatus FileStreamSetPosition(void* handle, uint32_t cursor, uint64_t position) {
    FileStream* state = State(handle);
    StreamCursor* c = StreamCursorGet(&state->table, cursor);
    if (!c)
        return kSdkErrBadArgument;
    if (StreamCursorMoveInBuffer(c, position))
        return kSdkOk;
    return StreamCursorPlace(c, position, state->size);
}

SdkStatus FileStreamSkip(void* handle, uint32_t cursor, int64_t delta) {
    FileStream* state = State(handle);
    StreamCursor* c = StreamCursorGet(&state->table, cursor);
    if (!c)
        return kSdkErrBadArgument;
    uint64_t target = 0;
    const SdkStatus status = StreamStepFrom(c->position - c->buffered, delta, state->size, &target);
    if (SdkFailed(status))
        return status;
    return FileStreamSetPosition(handle, cursor, target);
}

SdkStatus FileStreamSetPositionFromEnd(void* handle, uint32_t cursor, int64_t offset) {
    uint64_t position = 0;
    const SdkStatus status = StreamPositionFromEnd(State(handle)->size, offset, &position);
    if (SdkFailed(status))
        return status;
    return FileStreamSetPosition(handle, cursor, position);
}

int64_t FileStreamReadSequential(void* handle, void* buffer, size_t n) {
    FileStream* state = State(handle);
    if (!buffer && n)
        return kSdkErrBadArgument;
    if (n == 0)
        return 0;
    const uint64_t at = state->table.sequential_position;
    if (at >= state->size)
        return kSdkErrReadFailed;
    if (n > state->size - at)
        n = static_cast<size_t>(state->size - at);  // not past the size taken at open
    const int64_t got = ReadAt(state, at, buffer, n);
    if (got > 0)
        state->table.sequential_position += static_cast<uint64_t>(got);
    return got;
}

SdkStatus FileStreamSkipSequential(void* handle, int64_t n) {
    FileStream* state = State(handle);
    return StreamStepFrom(state->table.sequential_position, n, state->size, &state->table.sequential_position);
}

}  // namespace

const StreamInterface kFileStreamInterface = {
    FileStreamOpen,
    FileStreamClone,
    FileStreamClose,
    FileStreamOpenCursor,
    FileStreamCloseCursor,
    FileStreamGetSize,
    nullptr,  // get_available: the whole source is there
    FileStreamGetPath,
    FileStreamRead,
    nullptr,  // write: no write streams
    FileStreamSkip,
    FileStreamSetPosition,
    FileStreamSetPositionFromEnd,
    StreamImplTell,
    FileStreamReadSequential,
    FileStreamSkipSequential,
    StreamImplTellSequential,
    StreamImplRewindSequential,
};
