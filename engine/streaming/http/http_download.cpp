// The download thread of the HTTP client and the storing of body bytes.
//
// The thread waits on the socket in slices of 100 ms so that a close is seen quickly,
// receives what has come (never more than the body still announced, so bytes after a
// Content-Length stay unread) and stores it. Silence for 6 s, or a connection that ends
// before the body does, fails the download with 0x80000047. A body without a
// Content-Length is stored up to kHttpBodyBoundBytes: one that goes on fails the
// download (0x80000001 in memory, 0x80000013 in the temporary file).
#include <cstring>

#include "engine/base/mem.h"
#include "engine/streaming/http/http_client.h"
#include "platform/net/net_socket.h"

namespace {

constexpr uint32_t kWaitSliceMs = 100;
constexpr uint32_t kStallMs = 6000;
constexpr uint64_t kMemoryMaxBytes = uint64_t{1} << 40;

void Finish(HttpClient* client, SdkStatus result) {
    client->result.store(result, std::memory_order_release);
    client->state.store(SdkFailed(result) ? kHttpDownloadFailed : kHttpDownloadComplete, std::memory_order_release);
}

bool Running(const HttpClient* client) {
    return client->state.load(std::memory_order_acquire) == kHttpDownloadRunning;
}

// Makes room for n more bytes in a memory download: the block doubles, never beyond
// the Content-Length when there is one, so it holds at most twice what has arrived. It
// is reallocated in place where the system can (a large block is remapped, not copied,
// so the download never holds two blocks at once), under the storage lock because
// readers copy out of it.
SdkStatus GrowMemory(HttpClient* client, uint64_t used, size_t n) {
    if (n > kMemoryMaxBytes - used)
        return kSdkErrNoMemory;
    uint64_t room = client->memory_capacity ? client->memory_capacity : 1;
    while (room - used < n)
        room = room > kMemoryMaxBytes / 2 ? kMemoryMaxBytes : room * 2;
    if (client->has_length && room > client->content_length)
        room = client->content_length;
    LockEnter(client->storage_lock);
    auto* grown = static_cast<uint8_t*>(MemRealloc(client->memory, static_cast<size_t>(room)));
    if (grown) {
        client->memory = grown;
        client->memory_capacity = room;
    }
    LockLeave(client->storage_lock);
    return grown ? kSdkOk : kSdkErrNoMemory;
}

// Appends n body bytes to the storage, then raises the received count.
SdkStatus WriteStorage(HttpClient* client, const uint8_t* data, size_t n) {
    if (n == 0)
        return kSdkOk;
    const uint64_t at = client->received.load(std::memory_order_relaxed);
    if (!client->has_length && n > kHttpBodyBoundBytes - at)
        return client->memory ? kSdkErrNoMemory : kSdkErrWriteFailed;
    if (client->memory) {
        if (n > client->memory_capacity - at) {
            const SdkStatus status = GrowMemory(client, at, n);
            if (SdkFailed(status))
                return status;
        }
        // Readers copy only bytes below the received count, so the bytes written here
        // need no lock.
        std::memcpy(client->memory + at, data, n);
    } else if (FileWrite(client->storage, data, n) != static_cast<int64_t>(n)) {
        return kSdkErrWriteFailed;
    }
    client->received.store(at + n, std::memory_order_release);
    return kSdkOk;
}

}  // namespace

SdkStatus HttpStoreBody(HttpClient* client, uint8_t* data, size_t n) {
    if (!Running(client))
        return client->result.load(std::memory_order_acquire);
    SdkStatus status;
    if (client->chunked) {
        size_t bytes = 0;
        const HttpChunkResult r = HttpChunkDecode(&client->chunk_decoder, data, n, &bytes);
        status = r == kHttpChunkError ? kSdkErrProtocolSyntax : WriteStorage(client, data, bytes);
        if (!SdkFailed(status) && r == kHttpChunkEnd) {
            Finish(client, kSdkOk);
            return kSdkOk;
        }
    } else if (client->has_length) {
        const uint64_t left = client->content_length - client->received.load(std::memory_order_relaxed);
        status = WriteStorage(client, data, left < n ? static_cast<size_t>(left) : n);
        if (!SdkFailed(status) && client->received.load(std::memory_order_relaxed) == client->content_length) {
            Finish(client, kSdkOk);
            return kSdkOk;
        }
    } else {
        status = WriteStorage(client, data, n);
    }
    if (SdkFailed(status))
        Finish(client, status);
    return status;
}

void HttpDownloadThread(void* arg) {
    auto* client = static_cast<HttpClient*>(arg);
    uint32_t last_data = TickCount();
    while (Running(client) && !client->stop.load(std::memory_order_acquire)) {
        const SdkStatus waited = SocketWaitRecv(client->socket, kWaitSliceMs);
        if (waited == kSdkErrTimeout) {
            if (TickCount() - last_data >= kStallMs)
                Finish(client, kSdkErrDisconnected);
            continue;
        }
        if (SdkFailed(waited)) {
            Finish(client, kSdkErrDisconnected);
            break;
        }
        size_t room = kHttpResponseBytes;
        if (client->has_length) {
            const uint64_t left = client->content_length - client->received.load(std::memory_order_relaxed);
            room = left < room ? static_cast<size_t>(left) : room;
        }
        const int64_t got = net::SocketRecv(client->socket, client->response, room);
        if (got <= 0) {
            // Only a body without length or coding ends with the connection.
            const bool delimited_by_close = got == 0 && !client->has_length && !client->chunked;
            Finish(client, delimited_by_close ? kSdkOk : kSdkErrDisconnected);
            break;
        }
        HttpStoreBody(client, client->response, static_cast<size_t>(got));
        last_data = TickCount();
    }
    if (Running(client))
        Finish(client, kSdkErrDisconnected);  // stopped by the close
}
