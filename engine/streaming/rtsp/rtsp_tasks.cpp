// RTSP, RTP and RTCP tasks of the RTSP reader.
#include "engine/streaming/rtsp/rtsp_tasks.h"

#include <cstring>

#include "engine/base/mem.h"
#include "engine/streaming/rtsp/rtsp_control_stream.h"

namespace {

// Accepts one RTP packet (a MemAlloc buffer) into the track; frees it when refused. A
// track of a format that is not read (no depacketiser, not passed on) keeps nothing:
// nobody would take its packets from the queue (they still count for the reports).
void TakeRtp(RtspTrack* t, uint8_t* packet, uint32_t length) {
    uint16_t seq = 0;
    // A server that sends faster than the session plays: its oldest packets make room.
    uint32_t dropped = 0;
    if (RtcpOnRtpPacket(t->rtcp, packet, length, &seq) != kSdkOk || (!t->depacketizer && !t->passthrough) ||
        !RtpReorderInsertBounded(t->reorder, packet, length, seq, t->held_bytes, t->held_span, &dropped)) {
        MemFree(packet);
        return;
    }
    if (dropped && !t->passthrough) {
        if (t->dropped == 0)
            DebugPrint("RTSP: track %u holds more than %u ms or %u bytes: the server sends faster than it plays; "
                       "dropping the oldest packets\n",
                       t->index, t->held_span ? kRtspLiveHeldMs : 0, t->held_bytes);
        t->dropped += dropped;
    }
}

void RtpRecvTask(void* arg) {
    auto* t = static_cast<RtspTrack*>(arg);
    // Datagrams are read whole into the scratch, then kept in a buffer of their size.
    auto* scratch = static_cast<uint8_t*>(MemAlloc(kRtpMaxDatagramBytes, "rtp scratch"));
    if (!scratch) {
        t->result = static_cast<uint32_t>(kSdkErrNoMemory);
        return;
    }
    while (!t->stop) {
        const SdkStatus ready = SocketWaitRecv(t->rtp_socket, 100);
        if (ready == kSdkErrTimeout)
            continue;
        if (ready < 0) {
            t->result = static_cast<uint32_t>(kSdkErrDisconnected);
            break;
        }
        const int64_t n = SocketRecvFrom(t->rtp_socket, scratch, kRtpMaxDatagramBytes, nullptr, nullptr);
        if (n < 0) {
            t->result = static_cast<uint32_t>(kSdkErrDisconnected);
            break;
        }
        auto* packet = static_cast<uint8_t*>(MemAlloc(n ? static_cast<size_t>(n) : 1, "rtp"));
        if (!packet) {
            t->result = static_cast<uint32_t>(kSdkErrNoMemory);
            break;
        }
        memcpy(packet, scratch, static_cast<size_t>(n));
        TakeRtp(t, packet, static_cast<uint32_t>(n));
    }
    MemFree(scratch);
}

// Queued bytes of the first track of a kind, and whether it holds less than a second. A
// track passed on (never more than a packet or two) counts for nothing.
uint32_t Queued(RtspReader* r, uint32_t has, uint32_t index, bool* starved) {
    if (!has || !r->tracks[index] || !r->tracks[index]->reorder || r->tracks[index]->passthrough)
        return 0;
    RtspTrack* t = r->tracks[index];
    const uint32_t q = RtpReorderBytesQueued(t->reorder);
    if (q < t->bytes_per_second)
        *starved = true;
    return q;
}

bool LiveQueueFull(RtspReader* r) {
    for (uint32_t i = 0; i < r->track_count; i++)
        if (r->tracks[i] && r->tracks[i]->reorder && RtpReorderSeqSpan(r->tracks[i]->reorder) > kRtspLiveSeqSpan)
            return true;
    return false;
}

void SendReports(RtspReader* r, bool* failed) {
    if (r->udp) {
        SocketSet set{};
        for (uint32_t i = 0; i < r->track_count && set.count < kSocketSelectMax; i++)
            if (r->tracks[i] && r->tracks[i]->rtcp_socket != kSdkNoSocket)
                set.sockets[set.count++] = r->tracks[i]->rtcp_socket;
        const SdkStatus selected = set.count ? SocketSelect(&set, nullptr, nullptr) : kSdkErrTimeout;
        if (selected < 0 && selected != kSdkErrTimeout) {
            *failed = true;
            return;
        }
        for (uint32_t i = 0; i < r->track_count; i++) {
            RtspTrack* t = r->tracks[i];
            if (!t || !t->rtcp || t->rtcp_socket == kSdkNoSocket)
                continue;
            // Without a control connection there is no server address to report to; a
            // multicast session's reports go to its group.
            const char* to = r->group ? r->group : r->host;
            const uint32_t n = to && t->server_rtcp ? RtcpBuildReport(t->rtcp, t->rtcp_area, 0, 0) : 0;
            if (n && SocketSendTo(t->rtcp_socket, t->rtcp_area, n, to, t->server_rtcp) < 0) {
                *failed = true;
                return;
            }
            bool readable = false;
            for (uint32_t k = 0; selected > 0 && k < set.count; k++)
                readable |= set.sockets[k] == t->rtcp_socket;
            if (readable) {
                const int64_t got = SocketRecvFrom(t->rtcp_socket, t->rtcp_area, sizeof(t->rtcp_area), nullptr, nullptr);
                if (got < 0) {
                    *failed = true;
                    return;
                }
                RtcpParse(t->rtcp, t->rtcp_area, static_cast<uint32_t>(got));
            }
        }
        return;
    }
    for (uint32_t i = 0; i < r->track_count; i++) {
        RtspTrack* t = r->tracks[i];
        if (!t || !t->rtcp)
            continue;
        const uint32_t n = RtcpBuildReport(t->rtcp, t->rtcp_area + 4, 0, 0);
        if (!n)
            continue;
        t->rtcp_area[0] = '$';
        t->rtcp_area[1] = static_cast<uint8_t>(t->server_rtcp);
        t->rtcp_area[2] = static_cast<uint8_t>(n >> 8);
        t->rtcp_area[3] = static_cast<uint8_t>(n);
        // Interleaved frames share the control connection with requests.
        LockEnter(r->msg_lock);
        const int64_t sent = RtspSendControl(r, t->rtcp_area, n + 4);
        LockLeave(r->msg_lock);
        if (sent < 0) {
            *failed = true;
            return;
        }
    }
}

void RtcpTask(void* arg) {
    auto* r = static_cast<RtspReader*>(arg);
    const uint32_t high = static_cast<uint32_t>(r->budget_30s * 0.95);
    const uint32_t low = static_cast<uint32_t>(r->budget_30s * 0.8);
    // A live source does not wait while paused: what it sends meanwhile is lost. Its queue
    // may grow (memory is not the limit here) until the reorder buffer could no longer
    // order it.
    const bool live = RtspIsLive(r);
    bool failed = false;
    while (!r->stop) {
        if (!failed)
            SendReports(r, &failed);
        // Flow control; without any bit rate there is no budget to keep, and without a
        // control connection nobody to ask.
        if (r->budget_30s && !r->receive_only) {
            bool starved = false;
            const uint32_t q = Queued(r, r->has_audio, r->first_audio, &starved) +
                               Queued(r, r->has_video, r->first_video, &starved) +
                               Queued(r, r->has_text, r->first_text, &starved);
            if (q > high && !starved && !r->paused && !r->pause_refused && (!live || LiveQueueFull(r))) {
                const SdkStatus paused = RtspPause(r);
                if (paused == kSdkOk)
                    r->paused = 1;
                else if (paused != kSdkErrNoResponse && paused != kSdkErrDisconnected)
                    r->pause_refused = 1;  // asked again, it would only refuse again
            } else if (q < low && r->paused) {
                if (RtspPlay(r, 1, 0, 0) == kSdkOk)
                    r->paused = 0;
            }
        }
        const uint32_t tick = r->keep_alive_tick;
        LockEnter(r->msg_lock);
        const uint32_t keep_alive_ms = RtspKeepAliveMs(r->msg ? r->msg->session_timeout : 0);
        LockLeave(r->msg_lock);
        if (tick && TickCount() - tick >= keep_alive_ms) {
            RtspKeepAlive(r);
            r->keep_alive_tick = TickCount() | 1;
        }
        for (int i = 0; i < 4 && !r->stop; i++)
            ThreadSleep(50);
    }
}

void RtspTask(void* arg) {
    auto* r = static_cast<RtspReader*>(arg);
    r->held = 0;
    r->discard = 0;
    while (!r->rtsp_stop) {
        const SdkStatus ready = SocketWaitRecv(r->control, 100);
        if (ready == kSdkErrTimeout)
            continue;
        if (ready < 0) {
            r->rtsp_result = static_cast<uint32_t>(kSdkErrDisconnected);
            break;
        }
        const int64_t n = SocketRecv(r->control, r->receive + r->held, sizeof(r->receive) - r->held);
        if (n <= 0) {
            r->rtsp_result = static_cast<uint32_t>(kSdkErrDisconnected);
            break;
        }
        r->held += static_cast<uint32_t>(n);
        const SdkStatus status = RtspControlConsume(r);
        if (status != kSdkOk) {
            r->rtsp_result = static_cast<uint32_t>(status);
            break;
        }
    }
    // A requester still waiting learns at once that no reply will come.
    LockEnter(r->msg_lock);
    if (r->waiting) {
        r->reply_result = kSdkErrDisconnected;
        r->waiting = 0;
        EventSet(r->reply_event);
    }
    LockLeave(r->msg_lock);
}

}  // namespace

const char* RtspOnInterleavedData(RtspReader* r, const char* p, uint32_t* held) {
    if (*held < 4)
        return p;
    const auto* bytes = reinterpret_cast<const uint8_t*>(p);
    const uint32_t length = static_cast<uint32_t>(bytes[2] << 8 | bytes[3]);
    if (*held < 4 + length)
        return p;
    const uint8_t channel = bytes[1];
    // Frames go by the channels the SETUP reply confirmed, which need not be those asked for.
    for (uint32_t i = 0; i < r->track_count; i++) {
        RtspTrack* t = r->tracks[i];
        if (!t || !t->rtcp || !t->reorder || (channel != t->server_rtp && channel != t->server_rtcp))
            continue;
        if (channel != t->server_rtp) {
            RtcpParse(t->rtcp, bytes + 4, length);
        } else {
            auto* packet = static_cast<uint8_t*>(MemAlloc(length ? length : 1, "rtp"));
            if (packet) {
                memcpy(packet, bytes + 4, length);
                TakeRtp(t, packet, length);
            }
        }
        break;
    }
    *held -= 4 + length;
    return p + 4 + length;
}

SdkStatus RtspTasksStartRtsp(RtspReader* r) {
    r->rtsp_stop = 0;
    r->rtsp_result = 0;
    r->rtsp_thread = ThreadCreate("RTSP Task", RtspTask, r, 0, 1024);
    return r->rtsp_thread ? kSdkOk : kSdkErrNoMemory;
}

void RtspTasksStopRtsp(RtspReader* r) {
    if (!r->rtsp_thread)
        return;
    r->rtsp_stop = 1;
    ThreadJoin(r->rtsp_thread);
    r->rtsp_thread = kSdkNoThread;
}

SdkStatus RtspTasksStartRtp(RtspTrack* t) {
    t->stop = 0;
    t->thread = ThreadCreate(t->kind == kTrackAudio ? "RTP Audio Task" : "RTP Video Task", RtpRecvTask, t, 2, 1024);
    return t->thread ? kSdkOk : kSdkErrNoMemory;
}

void RtspTasksStopRtp(RtspTrack* t) {
    if (!t->thread)
        return;
    t->stop = 1;
    ThreadJoin(t->thread);
    t->thread = kSdkNoThread;
}

SdkStatus RtspTasksStartRtcp(RtspReader* r) {
    r->stop = 0;
    r->rtcp_thread = ThreadCreate("RTCP Task", RtcpTask, r, -2, 1024);
    return r->rtcp_thread ? kSdkOk : kSdkErrNoMemory;
}

void RtspTasksStopRtcp(RtspReader* r) {
    if (!r->rtcp_thread)
        return;
    r->stop = 1;
    ThreadJoin(r->rtcp_thread);
    r->rtcp_thread = kSdkNoThread;
}
