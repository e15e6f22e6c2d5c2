// RTSP request texts: request line with the composed URL, CSeq, Session and Transport.
#include "engine/streaming/rtsp/rtsp_request.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "engine/base/mem.h"

namespace {

// A bounded printer: every Put appends or marks the text as too long.
struct Writer {
    char* buffer;
    size_t capacity;
    // Characters written, without the terminator. While overflow is false it stays below capacity,
    // so capacity - used is at least 1.
    size_t used;
    // Once set it stays set and later Puts do nothing, so a request writer can chain Puts
    // unchecked and leave the verdict to Finish.
    bool overflow;
};

// The attribute lets the compiler check the arguments against the format: parameter 2 is the
// format, 3 the first value.
void Put(Writer* w, const char* format, ...) __attribute__((format(printf, 2, 3)));
void Put(Writer* w, const char* format, ...) {
    if (w->overflow)
        return;
    va_list args;
    va_start(args, format);
    const int n = vsnprintf(w->buffer + w->used, w->capacity - w->used, format, args);
    va_end(args);
    // vsnprintf returns the length the whole text needs, without its terminator, so a result equal
    // to the room left is already cut short: with 10 bytes left, 9 characters fit and 10 do not.
    if (n < 0 || static_cast<size_t>(n) >= w->capacity - w->used)
        w->overflow = true;
    else
        w->used += static_cast<size_t>(n);
}

// Gives 1 for a complete text. After an overflow it empties the buffer and gives 0, so that half a
// request cannot be mistaken for a whole one.
int Finish(Writer* w) {
    if (w->overflow) {
        if (w->capacity)
            w->buffer[0] = '\0';
        return 0;
    }
    return 1;
}

Writer Start(char* buffer, size_t capacity) {
    if (capacity)
        buffer[0] = '\0';
    // A buffer of no bytes starts out as overflowed: no Put touches it and Finish gives 0.
    return Writer{buffer, capacity, 0, capacity == 0};
}

// The CSeq line of every request, and the login once the server asked for Basic.
void PutCSeq(Writer* w, RtspMsgObject* msg) {
    Put(w, "CSeq: %u\r\n", msg->next_cseq);
    // The number counts as used as soon as it is written here, even if the text later proves too
    // long.
    msg->last_sent_cseq = msg->next_cseq;
    // The counter wraps at 8 bits: 254, 255, 0.
    msg->next_cseq = (msg->next_cseq + 1) & 0xFF;
    if (msg->use_basic && msg->basic_credentials)
        Put(w, "Authorization: Basic %s\r\n", msg->basic_credentials);
}

// Case-sensitive, and false for null or any other scheme; such a control is then treated as
// relative to a base URL.
bool IsRtspUrl(const char* text) {
    return text && strncmp(text, "rtsp://", 7) == 0;
}

// The aggregate URL of PLAY, PAUSE and TEARDOWN.
const char* AggregateBase(const RtspMsgObject* msg) {
    // The session's control serves only as a whole URL; a relative one, or "*", falls through to
    // the base URL and then to the URL itself. The result is null when those are missing too.
    if (IsRtspUrl(msg->session_control))
        return msg->session_control;
    return msg->base_url ? msg->base_url : msg->url;
}

// Request URL and version; false when the track's URL cannot be composed.
bool PutRequestUrl(Writer* w, const RtspMsgObject* msg, const RtspMsgTrack* track, bool aggregate) {
    // Completes a request line whose method and space the caller has already written. The track
    // may be null only for an aggregate request. A base is required even when the track's own
    // control is a whole URL.
    const char* base = AggregateBase(msg);
    if (!base)
        return false;
    if (aggregate) {
        Put(w, "%s %s\r\n", base, "RTSP/1.0");
        return true;
    }
    if (!track->control) {
        // Without a control, the URL can stand for the track only if there is no other; with two
        // tracks the server could not tell which one is meant.
        if (msg->track_count != 1 || !msg->url)
            return false;
        Put(w, "%s %s\r\n", msg->url, "RTSP/1.0");
    } else if (IsRtspUrl(track->control)) {
        Put(w, "%s %s\r\n", track->control, "RTSP/1.0");
    } else {
        const size_t n = strlen(base);
        Put(w, n && base[n - 1] == '/' ? "%s%s %s\r\n" : "%s/%s %s\r\n", base, track->control, "RTSP/1.0");
    }
    return true;
}

// The Session value of PLAY, PAUSE and TEARDOWN before the server named one.
const char* SessionText(const RtspMsgObject* msg) {
    return msg->session ? msg->session : "0";
}

// The target of the tunnelling GET and POST: the URL's path ("/live/clip.mp4"), which
// servers map to the stream; the bare file name loses its folders.
const char* TunnelTarget(const RtspMsgObject* msg) {
    return msg->path && msg->path[0] == '/' ? msg->path : "/";
}

// A fixed tunnelling cookie of 22 base64 characters.
const char* const kSessionCookie = "Uk9Sdld1emlUdW5uZWwwMQ";

// A text that is too long and a URL that cannot be composed give the same status.
SdkStatus AsStatus(int written) {
    return written ? kSdkOk : kSdkErrProtocolSyntax;
}

// A request of the session on its aggregate URL with nothing but its CSeq and Session
// (and the extra header lines given, each ending in CRLF).
int WriteSessionRequest(RtspMsgObject* msg, char* buffer, size_t capacity, const char* method, const char* extra) {
    Writer w = Start(buffer, capacity);
    Put(&w, "%s ", method);
    // This fails before PutCSeq, so a request without a URL uses up no CSeq.
    if (!PutRequestUrl(&w, msg, nullptr, true))
        return 0;
    PutCSeq(&w, msg);
    Put(&w, "Session: %s\r\n", SessionText(msg));
    // The CRLF here is the blank line that ends the headers; each extra line must therefore bring
    // its own.
    Put(&w, "%s\r\n", extra);
    return Finish(&w);
}

}  // namespace

// Carries no CSeq, so its answer cannot be matched by number as the RTSP replies are.
int RtspWriteTunnelGet(RtspMsgObject* msg, char* buffer, size_t capacity) {
    Writer w = Start(buffer, capacity);
    Put(&w, "GET %s %s\r\n", TunnelTarget(msg), "HTTP/1.0");
    Put(&w, "x-sessioncookie: %s\r\n", msg->tunnel_cookie[0] ? msg->tunnel_cookie : kSessionCookie);
    Put(&w, "Accept: application/x-rtsp-tunnelled\r\n");
    if (msg->user_agent)
        Put(&w, "User-Agent: %s\r\n", msg->user_agent);
    Put(&w, "\r\n");
    return Finish(&w);
}

int RtspWriteTunnelPost(RtspMsgObject* msg, char* buffer, size_t capacity, const char* body) {
    Writer w = Start(buffer, capacity);
    Put(&w, "POST %s %s\r\n", TunnelTarget(msg), "HTTP/1.0");
    if (msg->user_agent)
        Put(&w, "User-Agent: %s\r\n", msg->user_agent);
    Put(&w, "Content-type: application/x-rtsp-tunnelled\r\n");
    Put(&w, "Pragma: no-cache\r\n");
    Put(&w, "Cache-Control: no-cache\r\n");
    // The length is counted from the body's terminator, so the body must be a finished text before
    // this call.
    Put(&w, "Content-Length: %zu\r\n", strlen(body));
    Put(&w, "\r\n");
    // The body goes in as a value, not as the format: a "%20" in its URL would otherwise be taken
    // for a conversion.
    Put(&w, "%s", body);
    return Finish(&w);
}

// Uses the plain URL instead of the aggregate one, so it needs neither a description nor a
// session.
int RtspWriteOptions(RtspMsgObject* msg, char* buffer, size_t capacity) {
    if (!msg->url)
        return 0;
    Writer w = Start(buffer, capacity);
    Put(&w, "OPTIONS %s %s\r\n", msg->url, "RTSP/1.0");
    PutCSeq(&w, msg);
    // As a keep-alive it names the session, or a server that times sessions out drops it.
    if (msg->session)
        Put(&w, "Session: %s\r\n", msg->session);
    Put(&w, "\r\n");
    return Finish(&w);
}

int RtspWriteParameterKeepAlive(RtspMsgObject* msg, char* buffer, size_t capacity, int set) {
    return WriteSessionRequest(msg, buffer, capacity, set ? "SET_PARAMETER" : "GET_PARAMETER", "");
}

int RtspWriteDescribe(RtspMsgObject* msg, char* buffer, size_t capacity) {
    if (!msg->url)
        return 0;
    Writer w = Start(buffer, capacity);
    Put(&w, "DESCRIBE %s %s\r\n", msg->url, "RTSP/1.0");
    PutCSeq(&w, msg);
    Put(&w, "Accept: application/sdp\r\n");
    if (msg->user_agent)
        Put(&w, "User-Agent: %s\r\n", msg->user_agent);
    // PutCSeq writes the login itself once Basic is in use; skipping the name then keeps the
    // request to at most one Authorization header.
    if (msg->user_name && !msg->use_basic)
        Put(&w, "Authorization: username=\"%s\"\r\n", msg->user_name);
    Put(&w, "\r\n");
    return Finish(&w);
}

int RtspWriteSetup(RtspMsgObject* msg, char* buffer, size_t capacity, RtspMsgTrack* track) {
    Writer w = Start(buffer, capacity);
    Put(&w, "SETUP ");
    if (!PutRequestUrl(&w, msg, track, false)) {
        buffer[0] = '\0';
        return 0;
    }
    PutCSeq(&w, msg);
    Put(&w, "Supported:x-server-playlist\r\n");
    // The first SETUP has no session to name; later ones repeat the server's, which puts their
    // tracks into the same session.
    if (msg->session)
        Put(&w, "Session: %s\r\n", msg->session);
    // Multicast takes precedence over udp and names no ports of its own. In the interleaved form
    // client_rtp and client_rtcp are channel numbers on the RTSP connection, not ports.
    if (msg->multicast)
        Put(&w, "Transport: RTP/AVP;multicast\r\n");
    else if (msg->udp)
        Put(&w, "Transport: RTP/AVP;unicast;client_port=%u-%u;ssrc=%x\r\n", track->client_rtp, track->client_rtcp,
            track->ssrc);
    else
        Put(&w, "Transport: RTP/AVP/TCP;unicast;interleaved=%u-%u;ssrc=%x\r\n", track->client_rtp,
            track->client_rtcp, track->ssrc);
    Put(&w, "\r\n");
    return Finish(&w);
}

int RtspWritePlay(RtspMsgObject* msg, char* buffer, size_t capacity, int resume, uint32_t start_ms) {
    Writer w = Start(buffer, capacity);
    Put(&w, "PLAY ");
    if (!PutRequestUrl(&w, msg, nullptr, true))
        return 0;
    PutCSeq(&w, msg);
    Put(&w, "Session: %s\r\n", SessionText(msg));
    // A resume sends no Range and ignores start_ms, so the server goes on from where it paused.
    // Otherwise 61005 ms becomes "npt=61.005-", open at the end; without the zero padding it would
    // read 61.5.
    if (!resume)
        Put(&w, "Range: npt=%u.%03u-\r\n", start_ms / 1000, start_ms % 1000);
    Put(&w, "\r\n");
    return Finish(&w);
}

int RtspWritePause(RtspMsgObject* msg, char* buffer, size_t capacity) {
    return WriteSessionRequest(msg, buffer, capacity, "PAUSE", "");
}

int RtspWriteTeardown(RtspMsgObject* msg, char* buffer, size_t capacity) {
    return WriteSessionRequest(msg, buffer, capacity, "TEARDOWN", "Connection: close\r\n");
}

SdkStatus RtspMsgOptions(RtspMsgObject* msg, char* buffer, size_t capacity) {
    return AsStatus(RtspWriteOptions(msg, buffer, capacity));
}

// Like PLAY, PAUSE and TEARDOWN below, this needs a description with at least one track; OPTIONS
// does not.
SdkStatus RtspMsgParameterKeepAlive(RtspMsgObject* msg, char* buffer, size_t capacity, int set) {
    return msg->track_count ? AsStatus(RtspWriteParameterKeepAlive(msg, buffer, capacity, set)) : kSdkErrBadArgument;
}

SdkStatus RtspMsgTunnelGet(RtspMsgObject* msg, char* buffer, size_t capacity) {
    return AsStatus(RtspWriteTunnelGet(msg, buffer, capacity));
}

SdkStatus RtspMsgDescribe(RtspMsgObject* msg, char* buffer, size_t capacity) {
    if (!msg->tunnel)
        return AsStatus(RtspWriteDescribe(msg, buffer, capacity));
    // The DESCRIBE is written aside first because the POST states its length ahead of it. The
    // allocation is never zero bytes, yet the writers still get the real capacity.
    char* scratch = static_cast<char*>(MemAlloc(capacity ? capacity : 1, "rtsp"));
    if (!scratch)
        return kSdkErrNoMemory;
    // The POST is skipped when the DESCRIBE failed. Both texts are held to the same capacity, so a
    // DESCRIBE that fits alone can still be too long once the POST's headers are added.
    const int written = RtspWriteDescribe(msg, scratch, capacity) && RtspWriteTunnelPost(msg, buffer, capacity, scratch);
    MemFree(scratch);
    return AsStatus(written);
}

SdkStatus RtspMsgSetup(RtspMsgObject* msg, char* buffer, size_t capacity, uint32_t track) {
    if (!msg->track_count)
        return kSdkErrBadArgument;
    if (track >= msg->track_count)
        return kSdkErrNoSuchTrack;
    // Stays set to this track even when writing the request then fails.
    msg->current_track = msg->tracks[track];
    return AsStatus(RtspWriteSetup(msg, buffer, capacity, msg->current_track));
}

SdkStatus RtspMsgPlay(RtspMsgObject* msg, char* buffer, size_t capacity, int resume, uint32_t start_ms) {
    return msg->track_count ? AsStatus(RtspWritePlay(msg, buffer, capacity, resume, start_ms)) : kSdkErrBadArgument;
}

SdkStatus RtspMsgPause(RtspMsgObject* msg, char* buffer, size_t capacity) {
    return msg->track_count ? AsStatus(RtspWritePause(msg, buffer, capacity)) : kSdkErrBadArgument;
}

SdkStatus RtspMsgTeardown(RtspMsgObject* msg, char* buffer, size_t capacity) {
    return msg->track_count ? AsStatus(RtspWriteTeardown(msg, buffer, capacity)) : kSdkErrBadArgument;
}
