// Responses to server requests: status line, CSeq, and the lines of each method.
#include "engine/streaming/rtsp/rtsp_server_requests.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

struct Reason {
    uint32_t code;
    const char* text;
};

// The phrases as servers of this family send them (spellings included).
constexpr Reason kReasons[] = {
    {100, "Continue"},
    {200, "OK"},
    {201, "Created"},
    {250, "Low on Storage Space"},
    {300, "Multiple Choices"},
    {301, "Moved Permanetly"},
    {302, "Moved Temporarily"},
    {303, "See Other"},
    {304, "Not Modified"},
    {305, "Use Proxy"},
    {400, "Bad Request"},
    {401, "Unauthorized"},
    {402, "Payment Required"},
    {403, "Forbidden"},
    {404, "Not Found"},
    {405, "Method Not Allowed"},
    {406, "Not Accepable"},
    {407, "Proxy Authentication Required"},
    {408, "Request Time-out"},
    {410, "Gone"},
    {411, "Length Required"},
    {412, "Precondition Failed"},
    {413, "Request Entity Too Large"},
    {414, "Request-URI Too Large"},
    {415, "Unsupported Media Type"},
    {451, "Parameter Not Understood"},
    {452, "Conference Not Found"},
    {453, "Not Enough Bandwidth"},
    {454, "Session Not Found"},
    {455, "Method Not Valid in This State"},
    {456, "Header Field Not Valid for Resource"},
    {457, "Invalid Range"},
    {458, "Parameter Is Read-Only"},
    {459, "Aggregate operation not allowed"},
    {460, "Only aggregate operation allowed"},
    {461, "Unsupported transport"},
    {462, "Destination unreachable"},
    {500, "Internal Server Error"},
    {501, "Not Implemented"},
    {502, "Bad Gateway"},
    {503, "Service Unavailable"},
    {504, "Gateway Time-out"},
    {505, "RTSP Version not supported"},
    {551, "Option not supported"},
};

const char* const kBanner = "Server: LumoServer/1.0.0 (Win32)\r\n";

// A bounded printer: overflow empties the buffer.
struct Text {
    char* buffer;
    size_t capacity;
    size_t used;
    bool overflow;

    void Put(const char* format, ...) __attribute__((format(printf, 2, 3))) {
        if (overflow)
            return;
        va_list args;
        va_start(args, format);
        const int n = vsnprintf(buffer + used, capacity - used, format, args);
        va_end(args);
        if (n < 0 || static_cast<size_t>(n) >= capacity - used)
            overflow = true;
        else
            used += static_cast<size_t>(n);
    }
    void PutBytes(const char* bytes, size_t n) {
        if (overflow || n >= capacity - used) {
            overflow = true;
            return;
        }
        memcpy(buffer + used, bytes, n);
        used += n;
        buffer[used] = '\0';
    }
};

void PutSession(Text* t, const RtspMsgObject* msg) {
    if (msg->session)
        t->Put("Session: %s\r\n", msg->session);
}

void PutTransport(Text* t, const RtspMsgObject* msg) {
    const RtspMsgTrack* track = msg->current_track;
    if (!track)
        return;
    if (msg->udp && msg->multicast) {
        t->Put("Transport: RTP/AVP;multicast;");
        if (msg->destination)
            t->Put("destination=%s;", msg->destination);
        t->Put("port=%u-%u\r\n", track->multicast_rtp, track->multicast_rtcp);
    } else if (msg->udp) {
        t->Put("Transport: RTP/AVP;unicast;client_port=%u-%u;server_port=%u-%u\r\n", track->client_rtp,
               track->client_rtcp, track->server_rtp, track->server_rtcp);
    } else {
        t->Put("Transport: RTP/AVP/TCP;unicast;interleaved=%u-%u;ssrc=%x\r\n", track->client_rtp,
               track->client_rtcp, track->ssrc);
    }
}

void PutRange(Text* t, const RtspMsgObject* msg) {
    // The client keeps no end of its own: the range is open.
    if (msg->range_start == 0)
        t->Put("Range: npt=now-\r\n");
    else
        t->Put("Range: npt=%.2f-\r\n", msg->range_start * 0.001);
}

void PutRtpInfo(Text* t, const RtspMsgObject* msg) {
    if (msg->track_count == 0) {
        t->Put("\r\n");
        return;
    }
    t->Put("RTP-Info: ");
    for (uint32_t i = 0; i < msg->track_count; i++) {
        const RtspMsgTrack* track = msg->tracks[i];
        if (track->control)
            t->Put("url=%s;", track->control);
        t->Put("seq=%u;rtptime=%u;ssrc=%x%s", track->rtp_info_seq, track->rtp_info_time, track->ssrc,
               i + 1 < msg->track_count ? "," : "\r\n\r\n");
    }
}

}  // namespace

const char* RtspStatusText(uint32_t code) {
    for (const Reason& r : kReasons)
        if (r.code == code)
            return r.text;
    return nullptr;
}

int RtspMsgBuildResponse(RtspMsgObject* msg, char* buffer, size_t capacity) {
    if (msg->answered || msg->method >= kRtspResponse || capacity == 0)
        return 0;
    Text t{buffer, capacity, 0, false};
    buffer[0] = '\0';
    const char* reason = RtspStatusText(msg->status);
    t.Put("%s %u %s\r\n", "RTSP/1.0", msg->status, reason ? reason : "");
    t.Put("CSeq: %u\r\n", msg->cseq);
    if (msg->status != 200) {
        t.Put("%s\r\n", kBanner);
    } else {
        switch (msg->method) {
        case kRtspAnnounce:
        case kRtspRedirect: t.Put("%s\r\n", kBanner); break;
        case kRtspDescribe:
            t.Put("%sContent-Type: application/sdp\r\n", kBanner);
            if (msg->base_url)
                t.Put("Content-Base: %s\r\n", msg->base_url);
            t.Put("Content-Length: %u\r\n\r\n", msg->sdp ? msg->sdp_length : 0);
            if (msg->sdp)
                t.PutBytes(msg->sdp, msg->sdp_length);
            break;
        case kRtspSetup:
            t.Put("%s", kBanner);
            PutSession(&t, msg);
            PutTransport(&t, msg);
            t.Put("\r\n");
            break;
        case kRtspPlay:
            t.Put("%s", kBanner);
            PutSession(&t, msg);
            PutRange(&t, msg);
            PutRtpInfo(&t, msg);
            break;
        case kRtspPause:
        case kRtspTeardown:
            t.Put("%s", kBanner);
            PutSession(&t, msg);
            t.Put("\r\n");
            break;
        case kRtspOptions:
            t.Put("Public: OPTIONS, DESCRIBE, SETUP, TEARDOWN, PLAY, PAUSE\r\n");
            PutSession(&t, msg);
            t.Put("\r\n");
            break;
        case kRtspSetParameter:
            PutSession(&t, msg);
            t.Put("\r\n");
            break;
        case kRtspGetParameter: {
            char body[64];
            const int n = snprintf(body, sizeof(body), "current_viewing_time: %8.8uT%6.6u.%3.3uZ\r\n",
                                   msg->clock_start_date, msg->clock_start_time / 1000, msg->clock_start_time % 1000);
            t.Put("%s", kBanner);
            PutSession(&t, msg);
            t.Put("Content-Type: text/parameters\r\nContent-Length: %d\r\n\r\n%s", n, body);
            break;
        }
        default: return 0;
        }
    }
    if (t.overflow) {
        buffer[0] = '\0';
        return 0;
    }
    msg->answered = 1;
    return 1;
}
