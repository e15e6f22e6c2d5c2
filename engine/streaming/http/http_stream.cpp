#include "engine/streaming/http/http_stream.h"

#include <cstring>

#include "engine/base/char_convert.h"
#include "engine/base/mem.h"
#include "engine/base/sdk_os.h"
#include "engine/io/stream_cursor_moves.h"
#include "engine/io/stream_open_stop.h"
#include "engine/streaming/http/http_client.h"

namespace {

constexpr uint64_t kOpenFrontBytes = 4096;
constexpr uint32_t kOpenStepMs = 10;
constexpr uint32_t kConnectWaitMs = 5000;

struct HttpStream {
    StreamCursorTable table;  // first: the shared Tell operations read it
    HttpClient* client;
    uint64_t size;            // bytes of the body
    uint32_t is_memory;
    uint32_t is_clone;        // a clone does not own the client
};

HttpStream* State(void* handle) {
    return static_cast<HttpStream*>(handle);
}

// The bytes that can be read now, and whether more may come.
struct Front {
    uint64_t end;
    bool final;
};

Front GetFront(const HttpStream* s) {
    // The state first: once it says ended, the count read after it is final.
    const bool final = HttpClientDownloadState(s->client) != kHttpDownloadRunning;
    const uint64_t received = HttpClientReceived(s->client);
    return {received < s->size ? received : s->size, final};
}

// The size: the Content-Length while the download runs; once it has ended, the bytes
// received, so that a download cut short reads (and reports its progress) as the cut
// file it left instead of waiting for bytes that will never come.
uint64_t Size(const HttpStream* s) {
    const Front front = GetFront(s);
    return front.final ? front.end : s->size;
}

SdkStatus NewState(ByteStream* stream, HttpClient* client, uint64_t size, uint32_t is_memory, uint32_t is_clone) {
    HttpStream* s = MemNew<HttpStream>("HttpStream", __LINE__);
    if (!s)
        return kSdkErrNoMemory;
    s->client = client;
    s->size = size;
    s->is_memory = is_memory;
    s->is_clone = is_clone;
    stream->handle = s;
    return kSdkOk;
}

// A download that failed because its bytes could not be kept (no room in memory or in
// the temporary folder), as opposed to a connection that ended early.
bool StorageFailed(SdkStatus result) {
    return result == kSdkErrWriteFailed || result == kSdkErrNoMemory;
}

bool OpenStopped(void*) {
    return StreamOpenStopped();
}

// Waits until the front of the body is there: kOpenFrontBytes, or all of it (for a
// body of unknown length, the end of the download: there is no other limit, the
// download ends by itself when it stalls or passes its bound). A download whose
// connection fails after the front arrived still opens, as the cut file it leaves,
// with or without a Content-Length. The opening thread's stop test ends the wait.
SdkStatus WaitForFront(HttpClient* client) {
    for (;;) {
        const HttpDownloadState state = HttpClientDownloadState(client);
        const uint64_t received = HttpClientReceived(client);
        if (state == kHttpDownloadComplete || (client->has_length && received >= kOpenFrontBytes))
            return kSdkOk;
        if (state == kHttpDownloadFailed) {
            const SdkStatus result = HttpClientDownloadResult(client);
            return !StorageFailed(result) && received >= kOpenFrontBytes ? kSdkOk : result;
        }
        if (StreamOpenStopped())
            return kSdkErrNotYetAvailable;
        ThreadSleep(kOpenStepMs);
    }
}

// Copies up to n bytes at position from the storage: the count, or a failure code.
int64_t ReadAt(HttpStream* s, uint64_t position, uint8_t* buffer, size_t n) {
    const size_t got = HttpClientReadStored(s->client, position, buffer, n);
    return got ? static_cast<int64_t>(got) : kSdkErrReadFailed;
}

// How many of n bytes at position may be read now: n, fewer at the end of an ended
// download, or a failure (0x80000053 while the download runs, 0x80000012 at the end).
int64_t Readable(const HttpStream* s, uint64_t position, size_t n) {
    const Front front = GetFront(s);
    if (position <= front.end && n <= front.end - position)
        return static_cast<int64_t>(n);
    if (!front.final)
        return kSdkErrNotYetAvailable;
    // Bytes that arrived but could not be stored are no end of the source.
    const SdkStatus result = HttpClientDownloadResult(s->client);
    if (StorageFailed(result))
        return result;
    if (position >= front.end)
        return kSdkErrReadFailed;
    return static_cast<int64_t>(front.end - position);
}

SdkStatus HttpStreamOpenImpl(ByteStream* stream, const char16_t* url, uint64_t memory_size, uint32_t mode) {
    if (mode != 0 || memory_size != 0)
        return kSdkErrUnsupportedFunction;
    char* ansi = WideToAnsiAlloc(url);
    if (!ansi)
        return url ? kSdkErrNoMemory : kSdkErrUnsupportedUrl;
    HttpClient* client = nullptr;
    SdkStatus status = HttpClientOpen(&client, ansi, 1, kConnectWaitMs, OpenStopped, nullptr);
    const uint32_t is_memory = std::strncmp(ansi, "httpm://", 8) == 0 ? 1 : 0;
    MemFree(ansi);
    if (SdkFailed(status))
        return status;
    status = WaitForFront(client);
    if (!SdkFailed(status)) {
        const uint64_t size = client->has_length ? client->content_length : HttpClientReceived(client);
        status = NewState(stream, client, size, is_memory, 0);
    }
    if (SdkFailed(status))
        HttpClientClose(client);
    return status;
}

SdkStatus HttpStreamClone(void* handle, ByteStream* new_stream) {
    const HttpStream* s = State(handle);
    return NewState(new_stream, s->client, s->size, s->is_memory, 1);
}

void HttpStreamClose(void* handle) {
    HttpStream* s = State(handle);
    StreamCursorCloseAll(&s->table);
    if (!s->is_clone)
        HttpClientClose(s->client);
    MemDelete(s);
}

SdkStatus HttpStreamOpenCursor(void* handle, uint32_t* cursor, uint32_t read_ahead) {
    HttpStream* s = State(handle);
    return StreamCursorOpen(&s->table, cursor, read_ahead, !s->is_memory);
}

void HttpStreamCloseCursor(void* handle, uint32_t cursor) {
    StreamCursorClose(&State(handle)->table, cursor);
}

uint64_t HttpStreamGetSize(void* handle) {
    return Size(State(handle));
}

uint64_t HttpStreamGetAvailable(void* handle) {
    return GetFront(State(handle)).end;
}

// The temporary file's name is removed as soon as it is created: no path reaches it.
const char16_t* HttpStreamGetPath(void*) {
    return nullptr;
}

int64_t HttpStreamRead(void* handle, uint32_t cursor, void* buffer, size_t n) {
    HttpStream* s = State(handle);
    StreamCursor* c = StreamCursorGet(&s->table, cursor);
    if (!c || (!buffer && n))
        return kSdkErrBadArgument;
    if (n == 0)
        return 0;
    const int64_t readable = Readable(s, c->position - c->buffered, n);
    if (readable < 0)
        return readable;
    n = static_cast<size_t>(readable);
    auto* out = static_cast<uint8_t*>(buffer);
    if (StreamCursorTakeBuffered(c, out, n))
        return static_cast<int64_t>(n);
    const size_t from_buffer = c->buffered;
    if (from_buffer)
        std::memcpy(out, c->read_ptr, from_buffer);
    c->read_ptr = c->buffer;
    c->buffered = 0;
    const int64_t direct = ReadAt(s, c->position, out + from_buffer, n - from_buffer);
    // Bytes already taken from the buffer are delivered even when the storage gave none.
    if (direct < 0)
        return from_buffer ? static_cast<int64_t>(from_buffer) : direct;
    c->position += static_cast<uint64_t>(direct);
    // Refill the read-ahead buffer with what has arrived beyond the bytes returned.
    const Front front = GetFront(s);
    if (c->buffer && c->position < front.end) {
        const uint64_t left = front.end - c->position;
        const size_t want = left < c->buffer_size ? static_cast<size_t>(left) : c->buffer_size;
        const int64_t got = ReadAt(s, c->position, c->buffer, want);
        if (got > 0) {
            c->buffered = static_cast<uint32_t>(got);
            c->position += static_cast<uint64_t>(got);
        }
    }
    return static_cast<int64_t>(from_buffer) + direct;
}

SdkStatus HttpStreamSetPosition(void* handle, uint32_t cursor, uint64_t position) {
    HttpStream* s = State(handle);
    StreamCursor* c = StreamCursorGet(&s->table, cursor);
    if (!c)
        return kSdkErrBadArgument;
    // Bytes in the buffer have arrived: a move among them keeps them.
    if (StreamCursorMoveInBuffer(c, position))
        return kSdkOk;
    return StreamCursorPlace(c, position, Size(s));
}

SdkStatus HttpStreamSkip(void* handle, uint32_t cursor, int64_t delta) {
    HttpStream* s = State(handle);
    StreamCursor* c = StreamCursorGet(&s->table, cursor);
    if (!c)
        return kSdkErrBadArgument;
    const uint64_t here = c->position - c->buffered;
    uint64_t target = 0;
    const SdkStatus status = StreamStepFrom(here, delta, Size(s), &target);
    if (SdkFailed(status))
        return status;
    if (delta >= 0) {
        const Front front = GetFront(s);
        if (target > front.end && !front.final)
            return kSdkErrNotYetAvailable;
    }
    // A move among the buffered bytes keeps them (HttpStreamSetPosition).
    return HttpStreamSetPosition(handle, cursor, target);
}

SdkStatus HttpStreamSetPositionFromEnd(void* handle, uint32_t cursor, int64_t offset) {
    uint64_t position = 0;
    const SdkStatus status = StreamPositionFromEnd(Size(State(handle)), offset, &position);
    if (SdkFailed(status))
        return status;
    return HttpStreamSetPosition(handle, cursor, position);
}

int64_t HttpStreamReadSequential(void* handle, void* buffer, size_t n) {
    HttpStream* s = State(handle);
    if (!buffer && n)
        return kSdkErrBadArgument;
    if (n == 0)
        return 0;
    const int64_t readable = Readable(s, s->table.sequential_position, n);
    if (readable < 0)
        return readable;
    const int64_t got = ReadAt(s, s->table.sequential_position, static_cast<uint8_t*>(buffer),
                               static_cast<size_t>(readable));
    if (got > 0)
        s->table.sequential_position += static_cast<uint64_t>(got);
    return got;
}

SdkStatus HttpStreamSkipSequential(void* handle, int64_t n) {
    HttpStream* s = State(handle);
    return StreamStepFrom(s->table.sequential_position, n, Size(s), &s->table.sequential_position);
}

}  // namespace

SdkStatus HttpStreamOpen(ByteStream* stream, const char16_t* url, uint64_t memory_size, uint32_t mode) {
    return HttpStreamOpenImpl(stream, url, memory_size, mode);
}

const StreamInterface kHttpStreamInterface = {
    HttpStreamOpen,
    HttpStreamClone,
    HttpStreamClose,
    HttpStreamOpenCursor,
    HttpStreamCloseCursor,
    HttpStreamGetSize,
    HttpStreamGetAvailable,
    HttpStreamGetPath,
    HttpStreamRead,
    nullptr,  // write: a download is read only
    HttpStreamSkip,
    HttpStreamSetPosition,
    HttpStreamSetPositionFromEnd,
    StreamImplTell,
    HttpStreamReadSequential,
    HttpStreamSkipSequential,
    StreamImplTellSequential,
    StreamImplRewindSequential,
};
