// Opening and closing the HTTP client, reading response heads, and the request /
// response exchange without a download.
#include "engine/streaming/http/http_client.h"

#include <atomic>
#include <cstring>

#include "engine/base/mem.h"
#include "engine/base/text_util.h"
#include "engine/streaming/http/http_response.h"
#include "engine/streaming/net/url.h"

namespace {

constexpr uint16_t kDefaultPort = 80;
constexpr uint32_t kHeadWaitMs = 5000;
std::atomic<uint32_t> g_reply_wait_ms{kHeadWaitMs};

uint32_t ReplyWaitMs() {
    return g_reply_wait_ms.load();
}
constexpr uint32_t kStopSliceMs = 100;
constexpr int kTempNameAttempts = 100;
constexpr size_t kMemoryInitialBytes = 64 * 1024;

// A path goes into the request line as it is: blanks and control bytes would break it.
bool PathIsSendable(const char* path) {
    for (const char* p = path; *p; p++)
        if (static_cast<unsigned char>(*p) <= ' ' || *p == 0x7F)
            return false;
    return true;
}

bool StopAsked(const HttpClient* client) {
    return client->wait_stop && client->wait_stop(client->wait_stop_arg);
}

// Waits until the reply wait has passed since start for the socket to be readable, in
// slices so that a stop is heard: kSdkOk, or 0x80000047 when the time ran out, the wait
// failed or stop said so.
SdkStatus WaitReadable(const HttpClient* client, uint32_t start) {
    const uint32_t limit = ReplyWaitMs();
    for (;;) {
        const uint32_t waited = TickCount() - start;
        if (waited >= limit || StopAsked(client))
            return kSdkErrDisconnected;
        const uint32_t left = limit - waited;
        const SdkStatus ready = SocketWaitRecv(client->socket, left < kStopSliceMs ? left : kStopSliceMs);
        if (ready != kSdkErrTimeout)
            return SdkFailed(ready) ? kSdkErrDisconnected : kSdkOk;
    }
}

// Receives into the response buffer, after what it holds, until a whole head is there
// or the reply wait (kHeadWaitMs) has passed since the call. kSdkOk with *head filled,
// 0x80000047 when the connection ends or stays silent, 0x80000041 for a malformed head.
SdkStatus ReadHead(HttpClient* client, HttpResponseHead* head) {
    const uint32_t start = TickCount();
    for (;;) {
        const SdkStatus parsed = HttpParseHead(reinterpret_cast<const char*>(client->response),
                                               client->response_length, kHttpResponseBytes, head);
        if (parsed == kSdkOk)
            client->response_status = head->status;
        if (parsed != kSdkErrNotYetAvailable)
            return parsed;
        if (SdkFailed(WaitReadable(client, start)))
            return kSdkErrDisconnected;
        const int64_t got = SocketRecv(client->socket, client->response + client->response_length,
                                       kHttpResponseBytes - client->response_length);
        if (got < 0)
            return kSdkErrDisconnected;
        client->response_length += static_cast<size_t>(got);
        client->response[client->response_length] = 0;
    }
}

SdkStatus OpenLog(HttpClient* client) {
    if (!DebugLogEnabled())
        return kSdkOk;
    char16_t* path = TempPathJoin(u"http_log.txt");
    if (!path)
        return kSdkErrNoMemory;
    client->log = FileOpenPrivate(path);
    MemFree(path);
    return kSdkOk;
}

// Creates the temporary file under a name that nothing in the temporary folder uses
// (exclusively, never through a link, readable by the user only) and removes the name
// at once: the file lives on through the descriptor until the client closes it, and
// nothing is left behind however the process ends.
SdkStatus CreateTempStorage(HttpClient* client, const char* url) {
    for (int attempt = 0; attempt < kTempNameAttempts; attempt++) {
        MemFree(client->temp_name);
        MemFree(client->temp_path);
        client->temp_name = MakeTempFileName(url);
        client->temp_path = client->temp_name ? TempPathJoin(client->temp_name) : nullptr;
        if (!client->temp_path)
            return kSdkErrUnsupportedUrl;
        int name_taken = 0;
        client->storage = FileCreateNew(client->temp_path, &name_taken);
        if (client->storage) {
            FileDelete(client->temp_path);
            return kSdkOk;
        }
        if (!name_taken)
            return kSdkErrFileCreate;
    }
    return kSdkErrFileCreate;
}

// Prepares the storage and starts the download thread with the body bytes that came
// with the head.
SdkStatus StartDownload(HttpClient* client, const char* url) {
    const bool in_memory = std::strncmp(url + 4, "m://", 4) == 0;
    if (in_memory) {
        // A body announced beyond the bound would outgrow it: refused before any byte is
        // stored. The block grows as the body arrives: a length the server announces is
        // not taken on trust.
        if (client->has_length && client->content_length > kHttpBodyBoundBytes)
            return kSdkErrNoMemory;
        client->memory_capacity = kMemoryInitialBytes;
        if (client->has_length && client->content_length < client->memory_capacity)
            client->memory_capacity = client->content_length;
        client->memory = static_cast<uint8_t*>(
            MemAlloc(client->memory_capacity ? static_cast<size_t>(client->memory_capacity) : 1, "HttpMemory",
                     __LINE__));
        if (!client->memory)
            return kSdkErrNoMemory;
    } else {
        const SdkStatus status = CreateTempStorage(client, url);
        if (SdkFailed(status))
            return status;
    }
    const size_t first = client->response_length - client->body_offset;
    const SdkStatus stored = HttpStoreBody(client, client->response + client->body_offset, first);
    if (SdkFailed(stored))
        return stored;
    client->download_thread = ThreadCreate(nullptr, HttpDownloadThread, client, 15, 8192);
    return client->download_thread == kSdkNoThread ? kSdkErrThreadCreate : kSdkOk;
}

SdkStatus Open(HttpClient* client, const char* url, int download, uint32_t connect_time_out_ms) {
    SdkStatus status = OpenLog(client);
    if (SdkFailed(status))
        return status;
    client->host = UrlGetHost(url);
    if (!client->host)
        return kSdkErrUnsupportedUrl;
    const uint32_t port = UrlGetPort(url);
    if (port > 0xFFFF)
        return kSdkErrUnsupportedUrl;
    client->port = port ? static_cast<uint16_t>(port) : kDefaultPort;
    client->path = UrlGetPath(url);
    if (client->path && !PathIsSendable(client->path))
        return kSdkErrUnsupportedUrl;
    if (!client->path && download)
        return kSdkErrUnsupportedUrl;
    status = SocketOpenConnect(&client->socket, client->host, client->port, 0, connect_time_out_ms, client->wait_stop,
                               client->wait_stop_arg);
    if (SdkFailed(status) || !client->path)
        return status;
    status = HttpSendGet(client, client->path, 0, nullptr);
    if (SdkFailed(status))
        return status;
    HttpResponseHead head;
    status = ReadHead(client, &head);
    HttpLogAppend(client, "S => C\r\n[", client->response, SdkFailed(status) ? client->response_length
                                                                            : head.head_bytes);
    if (SdkFailed(status))
        return status;
    status = HttpStatusResult(head.status);
    if (SdkFailed(status))
        return status;
    client->content_length = head.content_length;
    client->has_length = head.has_length;
    client->chunked = head.chunked;
    client->body_offset = head.head_bytes;
    if (!download)
        return kSdkOk;
    if (std::strncmp(url, "http", 4) != 0)
        return kSdkErrUnsupportedUrl;
    return StartDownload(client, url);
}

}  // namespace

SdkStatus HttpClientOpen(HttpClient** out, const char* url, int download, uint32_t connect_time_out_ms,
                         SocketStopTest stop, void* stop_arg, uint32_t* head_status) {
    if (!out)
        return kSdkErrBadArgument;
    *out = nullptr;
    if (!url)
        return kSdkErrUnsupportedUrl;
    HttpClient* client = MemNew<HttpClient>("HttpClient", __LINE__);
    if (!client)
        return kSdkErrNoMemory;
    client->socket = kSdkNoSocket;
    client->download_thread = kSdkNoThread;
    client->wait_stop = stop;
    client->wait_stop_arg = stop_arg;
    client->storage_lock = LockCreate();
    // The fragment names a part of the resource for the client alone: it is never sent.
    char* request_url = StrNDup(url, std::strcspn(url, "#"));
    SdkStatus status = client->storage_lock && request_url ? NetStartup() : kSdkErrNoMemory;
    if (!SdkFailed(status))
        status = Open(client, request_url, download, connect_time_out_ms);
    MemFree(request_url);
    // The stop test belongs to the open's caller.
    client->wait_stop = nullptr;
    client->wait_stop_arg = nullptr;
    if (head_status)
        *head_status = client->response_status;
    if (SdkFailed(status)) {
        HttpClientClose(client);
        return status;
    }
    *out = client;
    return kSdkOk;
}

void HttpClientClose(HttpClient* client) {
    if (!client)
        return;
    client->stop.store(1);
    if (client->download_thread != kSdkNoThread)
        ThreadJoin(client->download_thread);
    if (client->storage) {
        FileClose(client->storage);
        FileDelete(client->temp_path);
    }
    MemFree(client->memory);
    SocketClose(client->socket);
    MemFree(client->host);
    MemFree(client->path);
    MemFree(client->temp_name);
    MemFree(client->temp_path);
    FileClose(client->log);
    LockDelete(client->storage_lock);
    NetCleanup();
    MemDelete(client);
}

SdkStatus HttpRecvResponse(HttpClient* client, const char** body, size_t* length, SocketStopTest stop,
                           void* stop_arg) {
    *body = nullptr;
    *length = 0;
    client->response_length = 0;
    client->response_status = 0;
    client->wait_stop = stop;
    client->wait_stop_arg = stop_arg;
    HttpResponseHead head;
    SdkStatus status = ReadHead(client, &head);
    if (!SdkFailed(status))
        status = HttpStatusResult(head.status);
    if (!SdkFailed(status) && head.has_length && head.content_length) {
        if (head.content_length > kHttpResponseBytes - head.head_bytes) {
            status = kSdkErrProtocolSyntax;
        } else {
            const size_t end = head.head_bytes + static_cast<size_t>(head.content_length);
            while (client->response_length < end && !SdkFailed(status)) {
                int64_t got = WaitReadable(client, TickCount());
                if (got >= 0)
                    got = SocketRecv(client->socket, client->response + client->response_length,
                                     end - client->response_length);
                if (got < 0)
                    status = kSdkErrDisconnected;
                else
                    client->response_length += static_cast<size_t>(got);
            }
            if (!SdkFailed(status)) {
                *body = reinterpret_cast<const char*>(client->response + head.head_bytes);
                *length = static_cast<size_t>(head.content_length);
            }
        }
    }
    client->response[client->response_length] = 0;
    HttpLogAppend(client, "S => C\r\n[", client->response, client->response_length);
    client->wait_stop = nullptr;
    client->wait_stop_arg = nullptr;
    return status;
}

SdkStatus HttpSkipBody(HttpClient* client, SocketStopTest stop, void* stop_arg) {
    if (client->chunked)
        return kSdkErrProtocolSyntax;
    if (!client->has_length)
        return kSdkOk;
    const size_t held = client->response_length - client->body_offset;
    uint64_t left = client->content_length > held ? client->content_length - held : 0;
    client->wait_stop = stop;
    client->wait_stop_arg = stop_arg;
    SdkStatus status = kSdkOk;
    while (left > 0 && !SdkFailed(status)) {
        status = WaitReadable(client, TickCount());
        const size_t want = left < kHttpResponseBytes ? static_cast<size_t>(left) : kHttpResponseBytes;
        const int64_t got = SdkFailed(status) ? 0 : SocketRecv(client->socket, client->response, want);
        if (got < 0)
            status = kSdkErrDisconnected;
        else
            left -= static_cast<uint64_t>(got);
    }
    client->wait_stop = nullptr;
    client->wait_stop_arg = nullptr;
    if (!SdkFailed(status))
        client->response_length = 0;
    return status;
}

const char16_t* HttpClientGetStorage(const HttpClient* client) {
    return client->memory ? nullptr : client->temp_path;
}

uint64_t HttpClientReceived(const HttpClient* client) {
    return client->received.load(std::memory_order_acquire);
}

HttpDownloadState HttpClientDownloadState(const HttpClient* client) {
    return static_cast<HttpDownloadState>(client->state.load(std::memory_order_acquire));
}

SdkStatus HttpClientDownloadResult(const HttpClient* client) {
    return client->result.load(std::memory_order_acquire);
}

size_t HttpClientReadStored(HttpClient* client, uint64_t offset, void* buffer, size_t n) {
    const uint64_t received = HttpClientReceived(client);
    if (offset >= received)
        return 0;
    const size_t count = received - offset < n ? static_cast<size_t>(received - offset) : n;
    if (!client->memory) {
        // A positioned read: the download thread's writes and other readers are not
        // disturbed.
        size_t done = 0;
        while (done < count) {
            const int64_t got = FileReadAt(client->storage, offset + done, static_cast<uint8_t*>(buffer) + done,
                                           count - done);
            if (got <= 0)
                break;
            done += static_cast<size_t>(got);
        }
        return done;
    }
    LockEnter(client->storage_lock);
    std::memcpy(buffer, client->memory + offset, count);
    LockLeave(client->storage_lock);
    return count;
}

void HttpSetReplyWaitForTest(uint32_t ms) {
    g_reply_wait_ms.store(ms ? ms : kHeadWaitMs);
}
