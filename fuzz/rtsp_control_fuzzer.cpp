// Fuzzes the receive path of the RTSP reader's control connection: what a server sends
// (replies, its own requests, interleaved '$' frames of 0 to 65,535 bytes on the
// channels of two tracks and others) arrives in pieces of any size and goes through
// RtspControlConsume as the RTSP task hands it over. Answers to the server's requests go
// out on a socket pair whose other end the target drains. Input: two bytes that set the
// piece sizes, then the server's bytes. The receive buffer must never fill up without
// the consumer taking something (the task could read no more), and a reply the reader
// waits for must wake it with a status.
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "engine/base/mem.h"
#include "engine/streaming/rtsp/rtsp_control_stream.h"
#include "engine/streaming/rtsp/rtsp_reader.h"

namespace {

const char kSdp[] =
    "v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=cam\r\nt=0 0\r\na=control:*\r\n"
    "m=video 0 RTP/AVP 96\r\nb=AS:1200\r\na=rtpmap:96 H264/90000\r\n"
    "a=fmtp:96 packetization-mode=1;profile-level-id=42e01e;sprop-parameter-sets=Z0LgHtoCgL0B,aM48gA==\r\n"
    "a=control:trackID=0\r\nm=audio 0 RTP/AVP 97\r\na=rtpmap:97 MPEG4-GENERIC/48000/2\r\n"
    "a=fmtp:97 streamtype=5;mode=AAC-hbr;sizelength=13;indexlength=3;indexdeltalength=3;config=1190\r\n"
    "a=control:trackID=1\r\n";

SdpSession* Description() {
    static SdpSession* session = [] {
        SdpSession* s = nullptr;
        if (SdpSessionCreate(&s, kSdp, sizeof(kSdp) - 1) != kSdkOk)
            abort();
        return s;
    }();
    return session;
}

// The answers the reader sent: read and dropped.
void Drain(int fd) {
    char scratch[8192];
    while (read(fd, scratch, sizeof(scratch)) > 0) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
    if (size < 2)
        return 0;
    // Piece sizes: 1 to a limit that the first byte picks (1, 7, 700 or whole), varied by
    // a generator that the second byte seeds.
    static const uint32_t kLimits[] = {1, 7, 700, kRtspReceiveBytes};
    const uint32_t limit = kLimits[input[0] & 3];
    uint32_t state = input[1] * 2654435761u + 1;
    input += 2;
    size -= 2;

    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0)
        return 0;
    fcntl(pair[0], F_SETFL, O_NONBLOCK);
    fcntl(pair[1], F_SETFL, O_NONBLOCK);
    auto* r = static_cast<RtspReader*>(MemAlloc(sizeof(RtspReader), "fuzz"));
    r->control = pair[0];
    r->post_socket = kSdkNoSocket;
    r->msg_lock = LockCreate();
    r->reply_event = EventCreate();
    RtspMsgConfig config{"rtsp://cam/live", nullptr, nullptr, 0, 0, 0};
    bool ready = r->msg_lock && r->reply_event && RtspMsgCreate(&r->msg, &config) == kSdkOk &&
                 RtspMsgAllocTracks(r->msg, 2) == kSdkOk;
    if (ready) {
        RtspMsgSetTrackControl(r->msg, 0, "trackID=0");
        RtspMsgSetTrackControl(r->msg, 1, "rtsp://cam/live/trackID=1");
        r->msg->current_track = r->msg->tracks[0];
        r->track_count = 2;
        // The video on the channels asked for, the sound on channels a server chose.
        const uint16_t channels[2][2] = {{0, 1}, {10, 11}};
        for (uint32_t i = 0; i < 2 && ready; i++) {
            auto* t = static_cast<RtspTrack*>(MemAlloc(sizeof(RtspTrack), "fuzz"));
            r->tracks[i] = t;
            if (!t || RtcpSessionCreate(&t->rtcp, SdpGetTrack(Description(), i)) != kSdkOk) {
                ready = false;
                break;
            }
            t->index = i;
            t->reorder = RtpReorderCreate(1);
            t->server_rtp = channels[i][0];
            t->server_rtcp = channels[i][1];
            ready = t->reorder != nullptr;
        }
    }
    // A request waits for the reply of CSeq 3 (or one without CSeq).
    r->expected_cseq = 3;
    r->waiting = 1;
    r->reply_result = kSdkErrNoResponse;
    size_t at = 0;
    while (ready && at < size) {
        state = state * 1103515245u + 12345u;
        uint32_t piece = 1 + (state >> 8) % limit;
        if (piece > size - at)
            piece = static_cast<uint32_t>(size - at);
        const uint32_t room = static_cast<uint32_t>(sizeof(r->receive)) - r->held;
        if (room == 0)
            abort();  // the task could receive nothing more
        if (piece > room)
            piece = room;
        memcpy(r->receive + r->held, input + at, piece);
        at += piece;
        r->held += piece;
        const SdkStatus status = RtspControlConsume(r);
        Drain(pair[1]);
        if (r->held > sizeof(r->receive))
            abort();
        if (!r->waiting && r->reply_result == kSdkErrNoResponse)
            abort();  // woken without the reply's status
        if (status != kSdkOk)
            break;  // the task ends the connection here
    }
    for (uint32_t i = 0; i < 2; i++) {
        RtspTrack* t = r->tracks[i];
        if (!t)
            continue;
        RtcpSessionDestroy(t->rtcp);
        RtpReorderDestroy(t->reorder);
        MemFree(t);
    }
    RtspMsgDestroy(r->msg);
    if (r->reply_event)
        HandleClose(r->reply_event);
    LockDelete(r->msg_lock);
    close(pair[0]);
    close(pair[1]);
    MemFree(r);
    return 0;
}
