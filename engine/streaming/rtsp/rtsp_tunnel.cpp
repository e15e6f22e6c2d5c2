// The RTSP connection inside HTTP ("rtsph://"). Two forms:
// - one connection: a GET, then a POST whose plain-text body is the DESCRIBE; every
//   later request goes out as plain RTSP on the same connection, which also brings the
//   replies and the interleaved RTP;
// - two connections, the form most servers implement: a GET connection that brings
//   everything from the server, and a POST connection that carries every request (and
//   interleaved RTCP) in base64; one x-sessioncookie ties them together.
// The single-connection form is tried first; a server that refuses it (standard servers
// answer its POST with 400 and close, some answer the GET and ignore the POST) gets the
// two-connection form on new connections.
#include <cstdio>
#include <cstring>

#include "engine/base/mem.h"
#include "engine/streaming/rtsp/rtsp_reader.h"
#include "engine/streaming/rtsp/rtsp_request.h"
#include "engine/streaming/sdp/base64.h"

namespace {

// The POST connection announces a body larger than any session sends in practice.
constexpr uint32_t kPostAnnouncedLength = 32767;
// Bytes encoded per send: a multiple of 3, so that only the last piece is padded.
constexpr size_t kEncodePiece = 768;

SdkStatus WriteTunnelGet(RtspReader* r) {
    return RtspMsgTunnelGet(r->msg, r->request, sizeof(r->request));
}

SdkStatus WriteTunnelDescribe(RtspReader* r) {
    return RtspMsgDescribe(r->msg, r->request, sizeof(r->request));
}

// The path of the URL, the target of both tunnel requests.
const char* Target(const RtspMsgObject* msg) {
    return msg->path && msg->path[0] == '/' ? msg->path : "/";
}

// The single-connection form: the GET's answer is not waited for (some servers send it
// only once the POST came, some never), so the DESCRIBE goes right after it; an HTTP 200
// without CSeq meanwhile is the GET's answer, not the DESCRIBE's. A server that answered
// the GET but leaves the POST unanswered for kRtspTunnelPostWaitMs gets the
// two-connection form instead (the DESCRIBE's wait ends with 0x80000048).
SdkStatus OpenOneConnection(RtspReader* r) {
    LockEnter(r->msg_lock);
    r->tunnel_opening = 1;
    r->tunnel_get_answered = 0;
    LockLeave(r->msg_lock);
    SdkStatus status = RtspExchangeWith(r, WriteTunnelGet, 0);
    if (status == kSdkOk)
        status = RtspExchangeWith(r, WriteTunnelDescribe, 1);
    LockEnter(r->msg_lock);
    r->tunnel_opening = 0;
    LockLeave(r->msg_lock);
    return status;
}

void ClosePost(RtspReader* r) {
    LockEnter(r->msg_lock);
    const SdkSocket post = r->post_socket;
    r->post_socket = kSdkNoSocket;
    LockLeave(r->msg_lock);
    SocketClose(post);
}

// A new cookie of 22 characters of the base64 alphabet for the next tunnel: a fixed one
// would make a server refuse a second viewer's tunnel while the first is open, and a
// server may still hold the refused connection's when the fall-back starts.
void NewCookie(RtspReader* r) {
    uint8_t seed[16];
    for (uint32_t i = 0; i < sizeof(seed); i += 4) {
        const uint32_t v = RandomId() ^ (TickCount() * 2654435761u) ^ static_cast<uint32_t>(reinterpret_cast<uintptr_t>(r));
        memcpy(seed + i, &v, 4);
    }
    char coded[24];
    Base64Encode(seed, sizeof(seed), coded);
    LockEnter(r->msg_lock);
    memcpy(r->msg->tunnel_cookie, coded, 22);
    r->msg->tunnel_cookie[22] = '\0';
    LockLeave(r->msg_lock);
}

// The two-connection form on fresh connections to url.
SdkStatus OpenTwoConnections(RtspReader* r, const char* url) {
    LockEnter(r->msg_lock);
    if (r->msg)
        r->msg->tunnel = 0;  // the DESCRIBE is no longer wrapped in a POST of its own
    LockLeave(r->msg_lock);
    SdkStatus status = RtspConnect(r, url);
    if (status != kSdkOk)
        return status;
    NewCookie(r);
    status = RtspExchangeWith(r, WriteTunnelGet, 1);  // answered at once in this form
    if (status != kSdkOk)
        return status;
    SdkSocket post = kSdkNoSocket;
    status = SocketOpenConnect(&post, r->host, r->port, 0, RtspWaitLimit(r), RtspStopAsked, r);
    if (status != kSdkOk)
        return status;
    char head[1024];
    LockEnter(r->msg_lock);
    const int n = snprintf(head, sizeof(head),
                           "POST %s HTTP/1.0\r\nx-sessioncookie: %s\r\nContent-Type: application/x-rtsp-tunnelled\r\n"
                           "Pragma: no-cache\r\nCache-Control: no-cache\r\nContent-Length: %u\r\n"
                           "Expires: Sun, 9 Jan 1972 00:00:00 GMT\r\n\r\n",
                           Target(r->msg), r->msg->tunnel_cookie, kPostAnnouncedLength);
    LockLeave(r->msg_lock);
    if (n <= 0 || static_cast<size_t>(n) >= sizeof(head)) {
        SocketClose(post);
        return kSdkErrProtocolSyntax;
    }
    if (SocketSend(post, head, static_cast<size_t>(n)) < 0) {
        SocketClose(post);
        return kSdkErrDisconnected;
    }
    LockEnter(r->msg_lock);
    r->post_socket = post;
    LockLeave(r->msg_lock);
    return RtspSendDescribe(r);
}

}  // namespace

int64_t RtspSendControl(RtspReader* r, const void* data, size_t n) {
    if (r->post_socket == kSdkNoSocket)
        return SocketSend(r->control, data, n);
    const auto* bytes = static_cast<const uint8_t*>(data);
    char coded[kEncodePiece / 3 * 4];
    for (size_t at = 0; at < n; at += kEncodePiece) {
        const size_t piece = n - at < kEncodePiece ? n - at : kEncodePiece;
        const size_t k = Base64Encode(bytes + at, piece, coded);
        if (SocketSend(r->post_socket, coded, k) < 0)
            return kSdkErrSend;
    }
    return static_cast<int64_t>(n);
}

SdkStatus RtspTunnelDescribe(RtspReader* r, const char* url) {
    ClosePost(r);
    if (r->msg) {
        LockEnter(r->msg_lock);
        r->msg->tunnel = 1;
        LockLeave(r->msg_lock);
    }
    SdkStatus status = RtspConnect(r, url);
    if (status != kSdkOk)
        return status;
    NewCookie(r);
    status = OpenOneConnection(r);
    if (status == kSdkOk || status == kSdkErrUrlMoved || status == kSdkErrNoMemory || RtspStopAsked(r))
        return status;
    return OpenTwoConnections(r, url);
}
