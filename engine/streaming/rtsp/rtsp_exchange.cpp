// Request exchanges of the RTSP reader: connect, write a request, send it, and wait for
// the reply that carries its CSeq.
#include <atomic>
#include <cstdint>
#include <cstring>

#include "engine/base/mem.h"
#include "engine/streaming/net/url.h"
#include "engine/streaming/rtsp/rtsp_reader.h"
#include "engine/streaming/rtsp/rtsp_request.h"
#include "engine/streaming/rtsp/rtsp_tasks.h"

namespace {

std::atomic<uint32_t> g_reply_ms{kRtspReplyWaitMs};
std::atomic<uint32_t> g_open_ms{20000};

// The reply wait, cut short by what is left of the open's time. A reply that may take
// the whole open's time (a DESCRIBE: a camera waking up, a recorder reaching its camera)
// waits for that alone.
uint32_t WaitLimit(const RtspReader* r, bool whole_open = false) {
    uint32_t limit = whole_open && r->open_deadline ? UINT32_MAX : g_reply_ms.load();
    if (r->open_deadline) {
        const int32_t left = static_cast<int32_t>(r->open_deadline - TickCount());
        if (left <= 0)
            return 1;
        if (static_cast<uint32_t>(left) < limit)
            limit = static_cast<uint32_t>(left);
    }
    return limit;
}

// While the single-connection tunnel opens: the server answered the GET but leaves the
// POST unanswered past kRtspTunnelPostWaitMs (under msg_lock).
bool TunnelPostIgnored(const RtspReader* r, uint32_t waited) {
    return r->tunnel_opening && r->tunnel_get_answered && waited >= kRtspTunnelPostWaitMs;
}

enum class Request { kDescribe, kSetup, kPlay, kPause, kOptions, kTeardown, kOther };

struct RequestArgs {
    Request request;
    uint32_t track;
    int resume;
    uint32_t start_ms;
    SdkStatus (*write)(RtspReader*);  // kOther: writes the request buffer
};

SdkStatus Write(RtspReader* r, const RequestArgs& a) {
    switch (a.request) {
    case Request::kDescribe: return RtspMsgDescribe(r->msg, r->request, sizeof(r->request));
    case Request::kSetup: return RtspMsgSetup(r->msg, r->request, sizeof(r->request), a.track);
    case Request::kPlay: return RtspMsgPlay(r->msg, r->request, sizeof(r->request), a.resume, a.start_ms);
    case Request::kPause: return RtspMsgPause(r->msg, r->request, sizeof(r->request));
    case Request::kOptions: return RtspMsgOptions(r->msg, r->request, sizeof(r->request));
    case Request::kTeardown: return RtspMsgTeardown(r->msg, r->request, sizeof(r->request));
    case Request::kOther: return a.write(r);
    }
    return kSdkErrBadArgument;
}

// Writes and sends the request; waits for the reply of the same CSeq when asked to.
// Under exchange_lock.
SdkStatus SendAndWait(RtspReader* r, const RequestArgs& a, bool wait) {
    LockEnter(r->msg_lock);
    SdkStatus status = Write(r, a);
    if (status == kSdkOk) {
        r->expected_cseq = r->msg->last_sent_cseq;
        r->waiting = wait ? 1 : 0;
        r->reply_result = kSdkErrNoResponse;
        if (RtspSendControl(r, r->request, strlen(r->request)) < 0) {
            r->waiting = 0;
            status = kSdkErrDisconnected;
        }
    }
    LockLeave(r->msg_lock);
    if (status == kSdkOk && wait) {
        // In short slices, so that a closing reader or the caller's stop does not wait out
        // the whole time.
        const uint32_t limit = WaitLimit(r, a.request == Request::kDescribe);
        const uint32_t start = TickCount();
        // A connection that has ended sends no reply: the wait ends with it.
        for (uint32_t waited = 0; waited < limit && !r->stop && !r->rtsp_stop && !r->rtsp_result && !RtspStopAsked(r);
             waited = TickCount() - start) {
            EventWait(r->reply_event, limit - waited < 100 ? limit - waited : 100);
            LockEnter(r->msg_lock);
            const bool answered = r->waiting == 0;
            const bool ignored = !answered && TunnelPostIgnored(r, TickCount() - start);
            LockLeave(r->msg_lock);
            if (answered || ignored)
                break;
        }
        LockEnter(r->msg_lock);
        const SdkStatus ended = static_cast<SdkStatus>(r->rtsp_result.load());
        status = !r->waiting ? r->reply_result : ended ? ended : kSdkErrNoResponse;
        r->waiting = 0;  // a late reply is not taken for the next request's
        LockLeave(r->msg_lock);
    }
    return status;
}

// One whole exchange under exchange_lock. A server that wants a login and offers Basic
// gets the request once more with the URL's user and password.
SdkStatus Exchange(RtspReader* r, const RequestArgs& a, bool wait) {
    if (!r->msg)
        return kSdkErrBadArgument;
    LockEnter(r->exchange_lock);
    SdkStatus status = SendAndWait(r, a, wait);
    if (status == kSdkErrAuthorization) {
        LockEnter(r->msg_lock);
        const bool retry = r->reply_basic_offered && r->msg->basic_credentials && !r->msg->use_basic;
        if (retry)
            r->msg->use_basic = 1;
        LockLeave(r->msg_lock);
        if (retry)
            status = SendAndWait(r, a, wait);
    }
    LockLeave(r->exchange_lock);
    return status;
}

}  // namespace

void RtspSetTimeLimitsForTest(uint32_t reply_ms, uint32_t open_ms) {
    g_reply_ms = reply_ms ? reply_ms : kRtspReplyWaitMs;
    g_open_ms = open_ms ? open_ms : 20000;
}

uint32_t RtspOpenTimeLimit() {
    return g_open_ms;
}

uint32_t RtspWaitLimit(const RtspReader* r) {
    return WaitLimit(r);
}

bool RtspStopAsked(void* reader) {
    const auto* r = static_cast<const RtspReader*>(reader);
    return r->caller_stop && r->caller_stop(r->caller_stop_arg);
}

void RtspOnMessageParsed(RtspReader* r) {
    RtspMsgObject* msg = r->msg;
    // A reply without CSeq (an old embedded server, or the HTTP replies while a tunnel
    // opens) answers the request waiting: requests go out one exchange at a time.
    const bool matched = msg->cseq_present ? msg->cseq == r->expected_cseq : true;
    if (r->tunnel_opening && !msg->cseq_present && msg->http_reply && msg->status == 200) {
        r->tunnel_get_answered = 1;  // the answer to the tunnel's GET, which was not waited for
        return;
    }
    if (!r->waiting || !msg->answered || !matched)
        return;
    r->reply_result = RtspMsgStatusToError(msg);
    r->reply_code = msg->status;
    r->reply_basic_offered = msg->basic_offered;
    r->reply_range_start = msg->range_start;
    for (uint32_t i = 0; i < msg->track_count && i < kSdpMaxTracks; i++) {
        const RtspMsgTrack* t = msg->tracks[i];
        r->reply_info[i] = RtpInfoEntry{msg->range_start, t->rtp_info_seq, t->rtp_info_time,
                                        msg->rtp_info_present && t->rtp_info_present ? 1u : 0u, 0};
    }
    r->waiting = 0;
    EventSet(r->reply_event);
}

SdkStatus RtspConnect(RtspReader* r, const char* url) {
    MemFree(r->host);
    r->host = UrlGetHost(url);
    if (!r->host)
        return kSdkErrUnsupportedUrl;
    const uint32_t port = UrlGetPort(url);
    if (port > 65535)
        return kSdkErrUnsupportedUrl;
    r->port = static_cast<uint16_t>(port ? port : r->config.tunnel ? 80 : 554);
    RtspTasksStopRtsp(r);
    SocketClose(r->control);
    r->control = kSdkNoSocket;
    SdkStatus status = SocketOpenConnect(&r->control, r->host, r->port, 0, WaitLimit(r), RtspStopAsked, r);
    if (status != kSdkOk)
        return status;
    r->config.url = url;
    if (!r->msg) {
        status = RtspMsgCreate(&r->msg, &r->config);
        if (status == kSdkOk)
            status = RtspMsgSetCredentials(r->msg, r->credentials, r->credentials_length);
        if (status != kSdkOk)
            return status;
    }
    return RtspTasksStartRtsp(r);
}

SdkStatus RtspSendDescribe(RtspReader* r) {
    return Exchange(r, {Request::kDescribe, 0, 0, 0, nullptr}, true);
}

SdkStatus RtspSetup(RtspReader* r, uint32_t track) {
    return Exchange(r, {Request::kSetup, track, 0, 0, nullptr}, true);
}

SdkStatus RtspPlay(RtspReader* r, int resume, uint32_t start_ms, int after_seek) {
    LockEnter(r->exchange_lock);  // the reply's copy stays ours until it is queued
    SdkStatus status = Exchange(r, {Request::kPlay, 0, resume, start_ms, nullptr}, true);
    if (status == kSdkOk) {
        for (uint32_t i = 0; i < r->track_count && status == kSdkOk; i++) {
            RtspTrack* t = r->tracks[i];
            if (!t || !t->rtp_info)
                continue;
            auto* entry = static_cast<RtpInfoEntry*>(MemAlloc(sizeof(RtpInfoEntry), "rtsp"));
            if (!entry) {
                status = kSdkErrNoMemory;
                break;
            }
            LockEnter(r->msg_lock);
            *entry = r->reply_info[t->index];
            entry->range_start = r->reply_range_start;
            LockLeave(r->msg_lock);
            entry->drop_earlier = after_seek ? 1 : 0;
            // The packets of a sender that took over carry numbers moved to continue the
            // previous one's: so does the position the reply names.
            if (t->rtcp) {
                entry->seq = static_cast<uint16_t>(entry->seq + t->rtcp->seq_offset);
                entry->rtptime += t->rtcp->ts_offset;
            }
            if (!PacketFifoPush(t->rtp_info, entry, sizeof(RtpInfoEntry))) {
                MemFree(entry);
                status = kSdkErrNoMemory;
            }
        }
    }
    LockLeave(r->exchange_lock);
    return status;
}

uint32_t RtspKeepAliveMs(uint32_t timeout_s) {
    // Half the time the server keeps an idle session, and at least every 30 s; a server
    // that names no time keeps it 60 s. (Compared in seconds: ms of a large value would
    // not fit 32 bits.)
    if (timeout_s == 0 || timeout_s >= 60)
        return 30000;
    return timeout_s * 500;
}

namespace {

SdkStatus WriteGetParameter(RtspReader* r) {
    return RtspMsgParameterKeepAlive(r->msg, r->request, sizeof(r->request), 0);
}

SdkStatus WriteSetParameter(RtspReader* r) {
    return RtspMsgParameterKeepAlive(r->msg, r->request, sizeof(r->request), 1);
}

}  // namespace

SdkStatus RtspKeepAlive(RtspReader* r) {
    for (;;) {
        const uint32_t method = r->keep_alive_method;
        const SdkStatus status = method == 0   ? Exchange(r, {Request::kOptions, 0, 0, 0, nullptr}, true)
                                 : method == 1 ? RtspExchangeWith(r, WriteGetParameter, 1)
                                               : RtspExchangeWith(r, WriteSetParameter, 1);
        LockEnter(r->msg_lock);
        const uint32_t code = status == kSdkOk ? 200 : r->reply_code;
        LockLeave(r->msg_lock);
        // A server that does not implement the method (405 Method Not Allowed, 501 Not
        // Implemented) gets the next kind at once; the last kind stays.
        if ((status == kSdkErrInvalidRequest || status == kSdkErrServerInternal) && (code == 405 || code == 501) &&
            method < 2) {
            r->keep_alive_method = method + 1;
            continue;
        }
        return status;
    }
}

SdkStatus RtspPause(RtspReader* r) {
    return Exchange(r, {Request::kPause, 0, 0, 0, nullptr}, true);
}

SdkStatus RtspOptions(RtspReader* r) {
    return Exchange(r, {Request::kOptions, 0, 0, 0, nullptr}, false);
}

SdkStatus RtspTeardown(RtspReader* r) {
    return Exchange(r, {Request::kTeardown, 0, 0, 0, nullptr}, false);
}

SdkStatus RtspExchangeWith(RtspReader* r, SdkStatus (*write)(RtspReader*), int wait) {
    return Exchange(r, {Request::kOther, 0, 0, 0, write}, wait != 0);
}
