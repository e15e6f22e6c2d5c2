// HttpClient: a minimal HTTP/1.1 client over one TCP connection.
//
// Two users: the download stream (http_stream.h) fetches a resource with GET and lets
// the client's download thread store the body in a temporary file ("http://") or in
// memory ("httpm://") while it already reads the front; the RTSP reader's "rtspr"
// sources fetch a session description with a GET followed by a form POST on the same
// connection (no download).
//
// Contract: a URL's "#fragment" is not sent. The connect waits at most the time-out the
// caller gives; the response head may arrive in any number of segments within 5,000 ms
// (at most 30,000 bytes; lines may end in CR LF or a bare LF). A stop test given to the
// open, or to an exchange that follows it, ends its waits at once. A body is delimited by its Content-Length (bytes beyond
// it are ignored), by the chunked coding, or by the end of the connection. A download
// fails with 0x80000047 when the connection ends early or no byte arrives for 6 s, and
// with 0x80000041 when the chunked framing is broken. A body without a Content-Length
// that passes kHttpBodyBoundBytes fails it with 0x80000001 in memory ("httpm://") or
// 0x80000013 in the temporary file ("http://"); a memory download whose Content-Length
// passes the bound is refused at the open (0x80000001). A storage write that fails ends
// the download with 0x80000013.
//
// The temporary file is created new (never an existing file, never through a symbolic
// link), readable by the user only, and its name is removed at once: the download is
// read through the client's descriptor, and nothing is left in the temporary folder
// however the process ends. The traffic log "http_log.txt" (requests and responses, not
// the downloaded body) is written into the temporary folder only while the debug log is
// on (RR_DEBUG_LOG), readable by the user only and never through a link.
//
// Threads: open, the senders, HttpRecvResponse and close run on the caller's thread.
// The download thread alone receives on the socket and writes the storage once the open
// has started it. Shared with readers of the download, without a lock: the received
// count and the download state (atomics; the count is raised only after the bytes below
// it are stored). The memory storage may grow while the download runs; its block is
// read and grown under the client's storage lock. Everything else is fixed after the
// open. Close stops and joins the thread before it frees anything.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "engine/base/sdk_file.h"
#include "engine/base/sdk_os.h"
#include "engine/base/sdk_status.h"
#include "engine/streaming/http/http_chunked.h"
#include "engine/streaming/net/socket.h"

inline constexpr size_t kHttpResponseBytes = 30000;
// The most a memory download may hold, and the most a body without a Content-Length
// (chunked, or ended by the close) may bring into the temporary file: 512 MiB.
inline constexpr uint64_t kHttpBodyBoundBytes = uint64_t{512} << 20;

enum HttpDownloadState : uint32_t {
    kHttpDownloadRunning = 0,
    kHttpDownloadComplete = 1,
    kHttpDownloadFailed = 2,
};

struct HttpClient {
    char* host;
    char* path;
    char16_t* temp_name;  // the download's temporary file (UTF-16), and the full path it
    char16_t* temp_path;  // was created under (removed at once)
    SdkThread download_thread;
    // Storage: the temporary file, or the memory block (data only) and its room.
    SdkFile* storage;
    uint8_t* memory;
    uint64_t memory_capacity;
    SdkLock storage_lock;
    uint64_t content_length;  // bytes; meaningful when has_length
    uint32_t has_length;
    uint32_t chunked;
    HttpChunkDecoder chunk_decoder;
    std::atomic<uint64_t> received;  // body bytes stored so far
    std::atomic<uint32_t> stop;
    std::atomic<uint32_t> state;     // HttpDownloadState
    std::atomic<SdkStatus> result;   // of the download thread
    SdkSocket socket;
    uint16_t port;
    uint8_t response[kHttpResponseBytes + 1];  // one spare byte for a terminating zero
    size_t response_length;   // bytes in response
    size_t body_offset;       // where the body starts in response after the head
    SdkFile* log;
    // Asked while the call under way waits (the open, HttpSkipBody, HttpRecvResponse;
    // null: none).
    SocketStopTest wait_stop;
    void* wait_stop_arg;
    uint32_t response_status;  // the status code of the last response head read (0: none yet)
};

// Connects to the URL's host (port 80 unless the URL names one) within
// connect_time_out_ms (0: no limit) and, when the URL has a path, sends a GET for it
// and reads the response head: status 200 is required (http_response.h gives the
// codes of the others). With download set the body is then stored by the download
// thread ("httpm://" URLs in memory). Without a path a download fails with
// 0x80000018; a client without download is handed out at once. A temporary file that
// cannot be created fails the open with 0x80000011. stop (when given) is asked while
// the open waits for the connect and the response head; true gives the open up
// (0x80000046 during the connect, 0x80000047 after it). head_status (when given) gets the
// status code of the response head read (0 when none was), also when the open fails.
SdkStatus HttpClientOpen(HttpClient** out, const char* url, int download, uint32_t connect_time_out_ms,
                         SocketStopTest stop = nullptr, void* stop_arg = nullptr, uint32_t* head_status = nullptr);
// Stops the download, deletes the temporary file and frees everything; null is
// ignored.
void HttpClientClose(HttpClient* client);

// GET path (a '/' is put before a path without one), with an optional body; 0 or
// 0x80000047.
SdkStatus HttpSendGet(HttpClient* client, const char* path, size_t body_length, const char* body);
// POST of a form body; 0 or 0x80000047.
SdkStatus HttpSendPost(HttpClient* client, const char* path, const char* body, size_t body_length);
// Reads one response (head and a body of Content-Length bytes, which must fit the
// 30,000-byte buffer with the head: 0x80000041 otherwise). *body points into the
// client's buffer (null without a body) and *length is its size; both stay valid
// until the next call. The status is judged as at the open; response_status holds its
// code. stop (when given) is asked while it waits; true gives it up (0x80000047).
SdkStatus HttpRecvResponse(HttpClient* client, const char** body, size_t* length, SocketStopTest stop = nullptr,
                           void* stop_arg = nullptr);

// Reads past the body of the response the open read (a client without download), so
// that the next response starts clean: 0, 0x80000047 when the connection ends first,
// stays silent for the reply wait or stop (when given) answers true, 0x80000041 when
// that body has no length to skip by (chunked).
SdkStatus HttpSkipBody(HttpClient* client, SocketStopTest stop = nullptr, void* stop_arg = nullptr);

// The wait for a response head, and for each further part of a response the exchange
// reads (5,000 ms). For tests; 0 restores it.
void HttpSetReplyWaitForTest(uint32_t ms);

// The full path the temporary file was created under (UTF-16; the name is removed at
// once, so it names no file); null for a memory download.
const char16_t* HttpClientGetStorage(const HttpClient* client);
// Body bytes stored so far.
uint64_t HttpClientReceived(const HttpClient* client);
HttpDownloadState HttpClientDownloadState(const HttpClient* client);
// 0 while running or when complete; the failure otherwise.
SdkStatus HttpClientDownloadResult(const HttpClient* client);
// Copies up to n stored bytes at offset (below HttpClientReceived), from memory or from
// the temporary file: the bytes copied (0 at or beyond the received count, or when the
// file cannot be read). Any thread may call it while the download runs.
size_t HttpClientReadStored(HttpClient* client, uint64_t offset, void* buffer, size_t n);

// ---- Inside the client (http_download.cpp) ------------------------------------------

// Stores body bytes as they came off the connection (decoding the chunked coding in
// place, cutting at Content-Length) and raises the received count. Updates the state
// when the body is complete or broken. kSdkOk or the failure.
SdkStatus HttpStoreBody(HttpClient* client, uint8_t* data, size_t n);
// The thread procedure of the download.
void HttpDownloadThread(void* arg);
// Appends a framed record ("C => S\r\n[", text, "]\r\n") to the traffic log, if open.
void HttpLogAppend(HttpClient* client, const char* frame, const void* text, size_t n);
