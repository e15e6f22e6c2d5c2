// RTSP reader: open (description, SETUP per track, tasks), media description, samples,
// seek, play and pause, buffer state and close.
#include "engine/streaming/rtsp/rtsp_reader.h"

#include <cstring>

#include "engine/base/char_convert.h"
#include "engine/base/mem.h"
#include "engine/base/sdk_file.h"
#include "engine/base/text_util.h"
#include "engine/readers/parse/video_config.h"
#include "engine/streaming/net/url.h"
#include "engine/streaming/rtp/rtp_mpeg4_audio.h"
#include "engine/streaming/rtsp/rtsp_sdp_ports.h"
#include "engine/streaming/rtsp/rtsp_tasks.h"

namespace {

constexpr uint32_t kMaxRedirects = 5;

std::atomic<uint32_t> g_held_bytes{0};

SdkStatus ReadSdpFile(const char16_t* path, char** text, size_t* length) {
    SdkFile* file = FileOpen(path, kSdkFileRead);
    if (!file)
        return kSdkErrFileNotFound;
    const int64_t size = static_cast<int64_t>(FileGetSize(file));
    if (size <= 0 || size > (1 << 20)) {
        FileClose(file);
        return kSdkErrStreamSyntax;
    }
    char* buffer = static_cast<char*>(MemAlloc(static_cast<size_t>(size) + 1, "sdp file"));
    if (!buffer) {
        FileClose(file);
        return kSdkErrNoMemory;
    }
    const int64_t got = FileRead(file, buffer, static_cast<size_t>(size));
    FileClose(file);
    if (got <= 0) {
        MemFree(buffer);
        return kSdkErrStreamSyntax;
    }
    *text = buffer;
    *length = static_cast<size_t>(got);
    return kSdkOk;
}

// DESCRIBE, following redirections; the SDP text is copied out of the reply.
SdkStatus Describe(RtspReader* r, char** text, size_t* length) {
    char* url = StrDup(r->url);
    if (!url)
        return kSdkErrNoMemory;
    SdkStatus status = kSdkOk;
    for (uint32_t redirects = 0;; redirects++) {
        if (r->config.tunnel) {
            status = RtspTunnelDescribe(r, url);
        } else {
            status = RtspConnect(r, url);
            if (status == kSdkOk)
                status = RtspSendDescribe(r);
        }
        if (status != kSdkErrUrlMoved || redirects == kMaxRedirects)
            break;
        LockEnter(r->msg_lock);
        const char* moved = RtspMsgGetRedirectUrl(r->msg);
        char* next = moved ? StrDup(moved) : nullptr;
        r->msg->redirected = 0;
        LockLeave(r->msg_lock);
        if (!next)
            break;
        MemFree(url);
        url = next;
    }
    if (status == kSdkOk) {
        LockEnter(r->msg_lock);
        *text = r->msg->sdp ? StrNDup(r->msg->sdp, r->msg->sdp_length) : nullptr;
        *length = r->msg->sdp_length;
        LockLeave(r->msg_lock);
        if (!*text)
            status = r->msg->sdp ? kSdkErrNoMemory : kSdkErrStreamSyntax;
    }
    // The connection keeps pointing at the URL it was made to.
    MemFree(r->url);
    r->url = url;
    r->config.url = r->url;
    return status;
}

SdkStatus FinishTrack(RtspReader* r, RtspTrack* t);

// SETUP names each track by its control: a description of several tracks needs one on
// every track (a single track is the description's own URL).
bool EveryTrackControlled(const SdpSession* sdp) {
    const uint32_t count = SdpSessionGetTrackCount(sdp);
    for (uint32_t i = 0; i < count && count > 1; i++) {
        const SdpTrack* track = SdpGetTrack(sdp, i);
        if (track && !SdpTrackGetControl(track))
            return false;
    }
    return true;
}

// A sender streams to the port of the media line: listen on exactly that port (RTCP on
// the description's a=rtcp port, else the next one, when it is free); no SETUP. A media
// line whose connection address is a multicast group listens in that group.
SdkStatus ListenOnMediaPort(RtspReader* r, RtspTrack* t) {
    const uint16_t wanted = t->index < kSdpMaxTracks ? r->media_ports[t->index] : 0;
    if (wanted == 0 || SdpTrackGetMediaType(t->sdp) > kSdpMediaText)
        return kSdkOk;  // nothing to listen on: the track stays without kind
    const RtspMulticastHint& hint = r->multicast_hints[t->index];
    const char* group = RtspIsMulticastGroup(hint.group) ? hint.group : nullptr;
    const int join = group ? 1 : 0;
    uint16_t port = wanted;
    SdkStatus status = SocketOpenBind(&t->rtp_socket, group, nullptr, &port, join);
    if (status != kSdkOk)
        return status;
    if (port != wanted)
        return kSdkErrSocketCreate;  // the port is taken: the sender's packets go elsewhere
    t->client_rtp = port;
    const uint16_t rtcp_wanted = hint.rtcp_port ? hint.rtcp_port : static_cast<uint16_t>(port + 1);
    uint16_t rtcp_port = rtcp_wanted;
    if (rtcp_wanted != 0 && SocketOpenBind(&t->rtcp_socket, group, nullptr, &rtcp_port, join) == kSdkOk &&
        rtcp_port == rtcp_wanted) {
        t->client_rtcp = rtcp_port;
    } else {
        SocketClose(t->rtcp_socket);
        t->rtcp_socket = kSdkNoSocket;
    }
    status = RtcpSessionCreate(&t->rtcp, t->sdp);
    if (status != kSdkOk)
        return status;
    return FinishTrack(r, t);
}

// Unicast UDP or interleaved: ports or channels, then SETUP.
SdkStatus SetUpUnicast(RtspReader* r, RtspTrack* t, uint32_t i, uint16_t* port_counter) {
    SdkStatus status = kSdkOk;
    t->client_rtp = *port_counter;
    if (r->udp) {
        uint16_t port = t->client_rtp;
        status = SocketOpenBind(&t->rtp_socket, nullptr, nullptr, &port, 0);
        if (status != kSdkOk)
            return status;
        t->client_rtp = port;
        uint16_t rtcp_port = static_cast<uint16_t>(port + 1);
        status = SocketOpenBind(&t->rtcp_socket, nullptr, nullptr, &rtcp_port, 0);
        if (status != kSdkOk)
            return status;
        t->client_rtcp = rtcp_port;
        *port_counter = port;
    } else {
        t->client_rtcp = static_cast<uint16_t>(*port_counter + 1);
    }
    *port_counter = static_cast<uint16_t>(*port_counter + 2);
    LockEnter(r->msg_lock);
    RtspMsgSetTrackClientPorts(r->msg, i, t->client_rtp, t->client_rtcp);
    if (!r->udp) {
        // The channels asked for, until the reply's Transport names those the server chose.
        r->msg->tracks[i]->server_rtp = t->client_rtp;
        r->msg->tracks[i]->server_rtcp = t->client_rtcp;
    }
    LockLeave(r->msg_lock);
    status = RtspSetup(r, i);
    if (status != kSdkOk)
        return status;
    LockEnter(r->msg_lock);
    t->server_rtp = r->msg->tracks[i]->server_rtp;
    t->server_rtcp = r->msg->tracks[i]->server_rtcp;
    LockLeave(r->msg_lock);
    return kSdkOk;
}

SdkStatus SetUpTrack(RtspReader* r, uint32_t i, uint16_t* port_counter) {
    const SdpTrack* sdp = SdpGetTrack(r->sdp, i);
    auto* t = static_cast<RtspTrack*>(MemAlloc(sizeof(RtspTrack), "rtsp track"));
    if (!t)
        return kSdkErrNoMemory;
    r->tracks[i] = t;
    t->index = i;
    t->sdp = sdp;
    // Set before the reader is handed out: the buffer state reads it from other threads.
    t->duration = SdpTrackGetDuration(sdp);
    t->rtp_socket = t->rtcp_socket = kSdkNoSocket;
    if (r->receive_only)
        return ListenOnMediaPort(r, t);
    LockEnter(r->msg_lock);
    SdkStatus status = RtspMsgSetTrackControl(r->msg, i, SdpTrackGetControl(sdp));
    LockLeave(r->msg_lock);
    if (status == kSdkOk)
        status = r->config.multicast ? RtspMulticastSetUpTrack(r, t, i) : SetUpUnicast(r, t, i, port_counter);
    if (status != kSdkOk)
        return status;
    LockEnter(r->msg_lock);
    const uint32_t ssrc = r->msg->tracks[i]->ssrc;
    LockLeave(r->msg_lock);
    status = RtcpSessionCreate(&t->rtcp, sdp);
    if (status != kSdkOk)
        return status;
    RtcpSetSenderSsrc(t->rtcp, ssrc);
    return FinishTrack(r, t);
}

// Queues, depacketiser, kind and receive task of a track whose transport is set up.
SdkStatus FinishTrack(RtspReader* r, RtspTrack* t) {
    const SdpTrack* sdp = t->sdp;
    const uint32_t i = t->index;
    const uint32_t bitrate = SdpTrackGetBitrate(sdp);
    t->bytes_per_second = static_cast<uint32_t>(bitrate * 0.125);
    t->budget_30s = static_cast<uint32_t>(bitrate * 3.75);
    r->budget_30s += t->budget_30s;
    t->reorder = RtpReorderCreate(1);
    const uint32_t held_bytes = g_held_bytes.load();
    t->held_bytes = held_bytes ? held_bytes : kRtspHeldBytes;
    const uint32_t clock = SdpTrackGetClockRate(sdp);
    t->held_span = RtspIsLive(r) ? static_cast<uint32_t>(uint64_t{kRtspLiveHeldMs} * clock / 1000) : 0;
    // A live stream that its server starts again (a shared stream restarted for a new
    // viewer) plays on; a recording's stamps move only at seeks, which RTP-Info places.
    RtcpFollowRestarts(t->rtcp, RtspIsLive(r) ? 1 : 0);
    t->rtp_info = PacketFifoCreate();
    if (!t->reorder || !t->rtp_info)
        return kSdkErrNoMemory;
    t->depacketizer = RtpDepacketizerCreate(sdp);  // null: a format this client cannot read
    switch (SdpTrackGetMediaType(sdp)) {
    case kSdpMediaAudio: t->kind = kTrackAudio; break;
    case kSdpMediaVideo: t->kind = kTrackVideo; break;
    case kSdpMediaText: t->kind = kTrackText; break;
    default: return kSdkOk;
    }
    if (!t->depacketizer && t->kind == kTrackVideo && SdpTrackGetPayloadKind(sdp) == kPayloadJpeg) {
        // Passed on packet by packet, and only the newest packet is held.
        t->passthrough = 1;
        t->held_bytes = 0;
    }
    uint32_t* first = t->kind == kTrackAudio ? &r->first_audio : t->kind == kTrackVideo ? &r->first_video : &r->first_text;
    uint32_t* has = t->kind == kTrackAudio ? &r->has_audio : t->kind == kTrackVideo ? &r->has_video : &r->has_text;
    // The first track of a kind that is read; a described-only one only while there is none.
    if ((t->depacketizer && (!*has || r->tracks[*first]->passthrough)) || (t->passthrough && !*has)) {
        *first = i;
        *has = 1;
    }
    if (r->udp && t->kind != kTrackText)
        return RtspTasksStartRtp(t);
    return kSdkOk;
}

SdkStatus OpenSteps(RtspReader* r, const ReaderOpenParams* params) {
    const char* url = r->url;
    bool file = false;
    bool http = false;
    if (strncmp(url, "rtspt", 5) == 0) {
        r->udp = 0;
    } else if (strncmp(url, "rtspu", 5) == 0) {
        r->udp = 1;
    } else if (strncmp(url, "rtspm", 5) == 0) {
        r->udp = 1;
        r->config.multicast = 1;
    } else if (strncmp(url, "rtsph", 5) == 0) {
        r->udp = 0;
        r->config.tunnel = 1;
    } else if (strncmp(url, "rtspr", 5) == 0) {
        r->udp = 1;
        http = true;
    } else if (strncmp(url, "rtsp", 4) == 0) {
        r->udp = 1;
    } else {
        const char* dot = strrchr(url, '.');
        if (!dot || StrCaseCmp(dot + 1, "sdp") != 0)
            return kSdkErrUnsupportedUrl;
        file = true;
        r->udp = 1;
    }
    r->config.udp = r->udp;
    r->reply_event = EventCreate();
    r->exchange_lock = LockCreate();
    r->msg_lock = LockCreate();
    if (!r->reply_event || !r->exchange_lock || !r->msg_lock)
        return kSdkErrNoMemory;
    char* text = nullptr;
    size_t length = 0;
    SdkStatus status = file   ? ReadSdpFile(params->path, &text, &length)
                       : http ? RtspFetchSdpHttp(r, &text, &length)
                              : Describe(r, &text, &length);
    if (status == kSdkOk) {
        status = SdpSessionCreate(&r->sdp, text, length);
        SdpMediaPorts(text, length, r->media_ports, kSdpMaxTracks);
    }
    if (status == kSdkOk && (r->config.multicast || file))
        RtspMulticastReadSdp(r, text, length);
    MemFree(text);
    if (status != kSdkOk)
        return status;
    r->track_count = SdpSessionGetTrackCount(r->sdp);
    if (file || http) {
        // The control connection goes where the description says. A description file
        // without an RTSP control: the sender streams on its own to the ports of the
        // media lines.
        const char* control = RtspOutOfBandControl(r->sdp);
        if (!control && file) {
            r->receive_only = 1;
            for (uint32_t i = 0; i < r->track_count && status == kSdkOk; i++)
                status = SetUpTrack(r, i, nullptr);
            if (status == kSdkOk)
                status = RtspWhyNothingPlays(r);
            return status == kSdkOk ? RtspTasksStartRtcp(r) : status;
        }
        if (!control)
            return kSdkErrUnsupportedUrl;
        if (!EveryTrackControlled(r->sdp))
            return kSdkErrProtocolSyntax;
        char* copy = StrDup(control);
        if (!copy)
            return kSdkErrNoMemory;
        MemFree(r->url);
        r->url = copy;
        status = RtspConnect(r, r->url);
        if (status != kSdkOk)
            return status;
    } else if (!EveryTrackControlled(r->sdp)) {
        return kSdkErrProtocolSyntax;
    }
    LockEnter(r->msg_lock);
    status = RtspMsgSetSessionControl(r->msg, SdpSessionGetControl(r->sdp));
    if (status == kSdkOk)
        status = RtspMsgAllocTracks(r->msg, r->track_count);
    LockLeave(r->msg_lock);
    if (status != kSdkOk)
        return status;
    uint16_t port_counter = r->udp ? 16000 : 0;
    for (uint32_t i = 0; i < r->track_count && status == kSdkOk; i++)
        status = SetUpTrack(r, i, &port_counter);
    if (status == kSdkOk)
        status = RtspWhyNothingPlays(r);
    if (status != kSdkOk)
        return status;
    return RtspTasksStartRtcp(r);
}

// Frame duration of an audio payload kind at rate r; 0 when the kind has no rule.
uint32_t AudioFrameDuration(PayloadKind kind, uint32_t rate) {
    if (rate == 0)
        return 0;
    switch (kind) {
    case kPayloadMp4aLatm:
    case kPayloadMp4aLatmSbr:
    case kPayloadMp4aLatmPs:
    case kPayloadMpeg4Generic: return 1024000 / rate;
    case kPayloadAmr:
    case kPayloadEvrc:
    case kPayloadQcelp: return 160000 / rate;
    case kPayloadAmrWb: return 320000 / rate;
    default: return 0;
    }
}

// The H.264 parameter sets of the description, handed over with start codes; width and
// height from the sequence parameter set.
void FillH264Config(const SdpTrack* sdp, VideoTrackInfo* v) {
    const uint8_t* config = SdpTrackGetConfigPtr(sdp);
    const uint32_t length = SdpTrackGetConfigLength(sdp);
    uint8_t record[kCodecConfigBytes + 16] = {};
    uint32_t n = 0;
    if (SdpTrackHasParameterSets(sdp)) {
        const uint8_t head[5] = {1, static_cast<uint8_t>(SdpTrackGetProfileLevelId(sdp)),
                                 static_cast<uint8_t>(SdpTrackGetH264Level(sdp)),
                                 static_cast<uint8_t>(SdpTrackGetH264Compat(sdp)), 3};
        memcpy(record, head, 5);
        n = length < 5 ? 5 : length;
        if (n > kCodecConfigBytes)
            n = kCodecConfigBytes;
        memcpy(record + 5, config, n - 5);
    } else {
        // The 16-bit length records of "sprop-parameter-sets" become an avcC record.
        uint8_t sps[kCodecConfigBytes], pps[kCodecConfigBytes];
        uint32_t sps_n = 0, pps_n = 0, sps_count = 0, pps_count = 0;
        for (uint32_t at = 0; at + 2 <= length;) {
            const uint32_t size = static_cast<uint32_t>(config[at] << 8 | config[at + 1]);
            if (size == 0 || size > length - at - 2)
                break;
            const bool is_sps = (config[at + 2] & 0x1F) == 7;
            uint8_t* list = is_sps ? sps : pps;
            uint32_t& used = is_sps ? sps_n : pps_n;
            if (used + 2 + size <= sizeof(sps) && (is_sps ? sps_count : pps_count) < 31) {
                memcpy(list + used, config + at, 2 + size);
                used += 2 + size;
                (is_sps ? sps_count : pps_count)++;
            }
            at += 2 + size;
        }
        if (7 + sps_n + pps_n > kCodecConfigBytes || sps_count == 0)
            return;
        const uint8_t head[6] = {1, static_cast<uint8_t>(SdpTrackGetProfileLevelId(sdp)),
                                 static_cast<uint8_t>(SdpTrackGetH264Compat(sdp)),
                                 static_cast<uint8_t>(SdpTrackGetH264Level(sdp)), 0xFF,
                                 static_cast<uint8_t>(0xE0 | sps_count)};
        memcpy(record, head, 6);
        n = 6;
        memcpy(record + n, sps, sps_n);
        n += sps_n;
        record[n++] = static_cast<uint8_t>(pps_count);
        memcpy(record + n, pps, pps_n);
        n += pps_n;
    }
    uint32_t width = v->width, height = v->height;
    ParseVideoConfig(record, n, v);
    if (width && height) {
        v->width = width;
        v->height = height;
    }
    if (AvcConfigToStartCodes(record, &n) && n <= kCodecConfigBytes) {
        memcpy(v->config, record, n);
        v->config_length = n;
    }
}

RtspTrack* TrackOfKind(RtspReader* r, uint32_t kind) {
    if (kind == kTrackAudio && r->has_audio)
        return r->tracks[r->first_audio];
    if (kind == kTrackVideo && r->has_video)
        return r->tracks[r->first_video];
    if (kind == kTrackText && r->has_text)
        return r->tracks[r->first_text];
    return nullptr;
}

// A sample was handed out, or the queue was reset: what the track reads from here on is
// judged afresh for a flood (see dropped_at_sample).
void RestartFloodWatch(RtspTrack* t) {
    t->dropped_at_sample = t->dropped;
    t->read_since_sample = 0;
}

void ResetTracks(RtspReader* r) {
    for (uint32_t i = 0; i < r->track_count; i++) {
        RtspTrack* t = r->tracks[i];
        if (!t || !t->reorder)
            continue;
        RtpReorderReset(t->reorder);
        PacketFifoClear(t->rtp_info);
        MemFree(t->pending);
        t->pending = nullptr;
        if (t->depacketizer)
            RtpDepacketizerReset(t->depacketizer);
        t->passed_packet = nullptr;
        t->over = 0;
        t->catching_up = 0;
        RestartFloodWatch(t);
    }
}

uint32_t Percent(uint64_t value, uint32_t of) {
    return of ? static_cast<uint32_t>(value * 100 / of) : 100;
}

// Every track waits the quiet time afresh after a PLAY.
void MarkPlayed(RtspReader* r) {
    const uint32_t now = TickCount();
    for (uint32_t i = 0; i < r->track_count; i++)
        if (r->tracks[i])
            r->tracks[i]->last_sample_tick = now;
}

// How much of a second's worth the track holds for reading: by bytes at its announced
// bit rate, or by the time its unread packets span, whichever is more (an SDP bit rate
// is often far above what a small stream sends). Without an announced bit rate only the
// time counts (the default rate assumed for it says nothing of this stream): the rate is
// that of what arrives. The packet read last is held in the queue but is no data to
// wait for: counting it would let a stream that went quiet look as if it still brought
// some.
uint32_t BufferedPercent(RtspTrack* t) {
    const uint32_t clock = SdpTrackGetClockRate(t->sdp);
    const bool announced = t->bytes_per_second && !SdpTrackBitrateAssumed(t->sdp);
    if (!clock && !announced)
        return 100;  // nothing to measure a second by
    const uint32_t by_bytes = announced ? Percent(RtpReorderBytesUnread(t->reorder, 0), t->bytes_per_second) : 0;
    const uint32_t by_time =
        clock ? static_cast<uint32_t>(uint64_t{RtpReorderTimeSpan(t->reorder, 0)} * 100 / clock) : 0;
    return by_bytes > by_time ? by_bytes : by_time;
}

// True when the sound sample of the given time, just taken from a live session's queue,
// is dropped to win back a delay (see kRtspLiveQueueMs). Whole samples go, after the
// depacketiser, so that it sees no gap to fill with made-up sound.
bool DropToCatchUp(RtspTrack* t, uint32_t time) {
    const uint32_t clock = SdpTrackGetClockRate(t->sdp);
    const uint64_t queued = clock ? uint64_t{RtpReorderTimeSpan(t->reorder, 0)} * 1000 / clock : 0;
    if (t->catching_up) {
        if (queued > kRtspLiveCatchUpMs)
            return true;
        t->catching_up = 0;
        return false;
    }
    if (queued <= kRtspLiveQueueMs) {
        t->over = 0;
        return false;
    }
    // A time stamp that steps back (a new sender) starts the hold again.
    if (!t->over || time < t->over_from) {
        t->over = 1;
        t->over_from = time;
        return false;
    }
    if (time - t->over_from < kRtspLiveHoldMs)
        return false;
    t->over = 0;
    t->catching_up = 1;
    DebugPrint("RTSP: live sound %u ms behind, dropping to catch up\n", static_cast<uint32_t>(queued));
    return true;
}

// A packet of a track that is described but not read (Motion JPEG): its payload as it
// came, one sample per packet, for a player that gives the track up once it has the
// first (no decoder serves its FourCC).
SdkStatus PassOn(RtspTrack* t, const uint8_t* packet, uint32_t length, uint32_t time, SampleRequest* request) {
    const uint32_t header = 12 + 4 * (packet[0] & 0x0Fu);
    const uint32_t n = length > header ? length - header : 0;
    if (n > request->capacity) {
        // Handed out at the next read: the queue keeps the packet read last.
        t->passed_packet = packet;
        t->passed_length = length;
        t->passed_time = time;
        request->capacity = n;
        return kSdkErrBufferTooSmall;
    }
    t->passed_any = 1;
    RestartFloodWatch(t);
    memcpy(request->buffer, packet + header, n);
    time += t->base_time;
    t->last_time = time;
    t->last_sample_tick = TickCount();
    request->time = time;
    request->duration = t->frame_duration;
    request->length = n;
    request->key = 1;
    return kSdkOk;
}

// Why no more data will come for the track once its queue is read, or 0x80000053 while
// more may come: its announced end was reached and nothing came since, the server said
// BYE, or the session has lost its server (the RTSP task or the track's receive task
// failed).
SdkStatus TrackEndStatus(const RtspReader* r, const RtspTrack* t) {
    const uint32_t last = t->last_time.load();
    if (t->duration != kSdpOpenDuration && (t->duration > last ? t->duration - last : last - t->duration) <= 2000 &&
        TickCount() - t->last_sample_tick.load() > kRtspEndQuietMs)
        return kSdkErrEndOfTrack;
    if (RtcpSessionByeReceived(t->rtcp))
        return kSdkErrEndOfTrack;
    if (r->rtsp_result)
        return static_cast<SdkStatus>(r->rtsp_result.load());
    if (t->result)
        return static_cast<SdkStatus>(t->result.load());
    return kSdkErrNotYetAvailable;
}

}  // namespace

void RtspSetHeldBytesForTest(uint32_t bytes) {
    g_held_bytes = bytes;
}

bool RtspIsLive(const RtspReader* r) {
    return r->sdp && SdpSessionGetDuration(r->sdp) == kSdpOpenDuration;
}

SdkStatus RtspOpen(void** handle, const ReaderOpenParams* params) {
    *handle = nullptr;
    auto* r = static_cast<RtspReader*>(MemAlloc(sizeof(RtspReader), "rtsp reader"));
    if (!r)
        return kSdkErrNoMemory;
    NetStartup();
    r->control = kSdkNoSocket;
    r->post_socket = kSdkNoSocket;
    if (params) {
        r->caller_stop = params->stop;
        r->caller_stop_arg = params->stop_arg;
    }
    r->url = params && params->path ? WideToAnsiAlloc(params->path) : nullptr;
    SdkStatus status = r->url ? kSdkOk : kSdkErrNoMemory;
    if (status == kSdkOk) {
        r->credentials = UrlTakeUserInfo(r->url, &r->credentials_length);
        r->config.url = r->url;
        r->open_deadline = (TickCount() + RtspOpenTimeLimit()) | 1;
        status = OpenSteps(r, params);
        r->open_deadline = 0;
    }
    if (status != kSdkOk) {
        RtspClose(r);
        return status;
    }
    *handle = r;
    return kSdkOk;
}

void RtspClose(void* handle) {
    auto* r = static_cast<RtspReader*>(handle);
    if (!r)
        return;
    // The RTCP task stops first: a keep-alive of its own that waits for its reply
    // would hold TEARDOWN back until the reply time ran out.
    r->stop = 1;
    if (r->msg && r->track_count && r->rtsp_thread)
        RtspTeardown(r);
    for (uint32_t i = 0; i < r->track_count; i++)
        if (r->tracks[i])
            RtspTasksStopRtp(r->tracks[i]);
    RtspTasksStopRtcp(r);
    RtspTasksStopRtsp(r);
    for (uint32_t i = 0; i < r->track_count; i++) {
        RtspTrack* t = r->tracks[i];
        if (!t)
            continue;
        if (t->dropped)
            DebugPrint("RTSP: track %u: %u packets dropped in all, beyond what the session may hold\n", i,
                       t->dropped.load());
        SocketClose(t->rtp_socket);
        SocketClose(t->rtcp_socket);
        RtpReorderDestroy(t->reorder);
        PacketFifoDestroy(t->rtp_info);
        RtcpSessionDestroy(t->rtcp);
        RtpDepacketizerDestroy(t->depacketizer);
        MemFree(t->pending);
        MemFree(t);
    }
    if (r->reply_event)
        HandleClose(r->reply_event);
    SocketClose(r->control);
    SocketClose(r->post_socket);
    RtspMsgDestroy(r->msg);
    SdpSessionDestroy(r->sdp);
    LockDelete(r->exchange_lock);
    LockDelete(r->msg_lock);
    NetCleanup();
    MemFree(r->host);
    MemFree(r->credentials);
    MemFree(r->group);
    MemFree(r->url);
    MemFree(r);
}

SdkStatus RtspGetInfo(void* handle, MediaInfo* info) {
    auto* r = static_cast<RtspReader*>(handle);
    info->container_type = kContainerRtsp;
    info->duration = SdpSessionGetDuration(r->sdp);
    info->buffering_step = 1000;
    uint32_t audio = 0, video = 0, text = 0;
    for (uint32_t i = 0; i < r->track_count; i++) {
        RtspTrack* t = r->tracks[i];
        // Formats without a depacketiser, and tracks beyond what MediaInfo holds, are left
        // out; but Motion JPEG is described when no video track is read, so that the
        // player names it as a codec it cannot play (no decoder serves its FourCC).
        if (!t || (!t->depacketizer && !(t->passthrough && TrackOfKind(r, kTrackVideo) == t)))
            continue;
        const SdpTrack* sdp = t->sdp;
        const PayloadKind kind = SdpTrackGetPayloadKind(sdp);
        if (t->kind == kTrackAudio && audio < kMaxAudioTracks) {
            AudioTrackInfo& a = info->audio[audio++];
            a.codec_id = PayloadKindToCodec(kind);
            a.bit_rate = SdpTrackGetBitrate(sdp);
            a.sample_rate = SdpTrackGetClockRate(sdp);
            a.channels = SdpTrackGetChannelsOrWidth(sdp);
            LatmStreamMuxConfig latm;
            // LATM's rtpmap often names no channels: its StreamMuxConfig does.
            if (kind >= kPayloadMp4aLatm && kind <= kPayloadMp4aLatmPs &&
                (LatmReadConfig(SdpTrackGetConfigPtr(sdp), SdpTrackGetConfigLength(sdp), &latm) || latm.sample_rate) &&
                latm.channel_config >= 1 && latm.channel_config <= 7)
                a.channels = latm.channel_config == 7 ? 8 : latm.channel_config;
            a.duration = t->duration;
            a.per_packet_time = 1;
            if (kind == kPayloadMp4aLatmSbr) {
                a.sample_rate *= 2;
            } else if (kind == kPayloadMp4aLatmPs) {
                a.sample_rate *= 2;
                a.channels *= 2;
            }
            t->frame_duration = AudioFrameDuration(kind, a.sample_rate);
            if (t->frame_duration == 0 && a.sample_rate)
                return kSdkErrStreamSyntax;
        } else if (t->kind == kTrackVideo && video < kMaxVideoTracks) {
            VideoTrackInfo& v = info->video[video++];
            v.fourcc = PayloadKindToCodec(kind);
            v.bit_rate = SdpTrackGetBitrate(sdp);
            v.width = SdpTrackGetChannelsOrWidth(sdp);
            v.height = SdpTrackGetHeight(sdp);
            v.frame_rate = SdpTrackGetFrameRate(sdp);
            if (kind == kPayloadH264) {
                FillH264Config(sdp, &v);
            } else {
                v.config_length = SdpTrackGetConfigLength(sdp);
                memcpy(v.config, SdpTrackGetConfigPtr(sdp), v.config_length);
                ParseVideoConfig(v.config, v.config_length, &v);
            }
            v.duration = t->duration;
            t->frame_duration = v.frame_rate ? 1000000 / v.frame_rate : 0;
        } else if (t->kind == kTrackText && text < kMaxTextTracks) {
            TextTrackInfo& x = info->text[text++];
            x.fourcc = PayloadKindToCodec(kind);
            x.bit_rate = SdpTrackGetBitrate(sdp);
            x.duration = t->duration;
        }
    }
    info->audio_count = audio;
    info->video_count = video;
    info->text_count = text;
    return kSdkOk;
}

SdkStatus RtspSetStartPosition(void* handle, uint32_t* ms) {
    auto* r = static_cast<RtspReader*>(handle);
    if (r->receive_only) {
        // The sender streams on its own: what arrives from now on is played from time 0.
        *ms = 0;
        MarkPlayed(r);
        return kSdkOk;
    }
    const SdkStatus status = RtspPlay(r, 0, *ms, 0);
    if (status != kSdkOk)
        return status;
    LockEnter(r->msg_lock);
    *ms = r->reply_range_start;
    LockLeave(r->msg_lock);
    r->keep_alive_tick = TickCount() | 1;
    MarkPlayed(r);
    return kSdkOk;
}

SdkStatus RtspReadSample(void* handle, SampleRequest* request) {
    auto* r = static_cast<RtspReader*>(handle);
    RtspTrack* t = TrackOfKind(r, request->kind);
    if (!t)
        return kSdkErrNoSuchTrack;
    request->length = 0;
    for (;;) {
        if (t->depacketizer && RtpDepacketizerHasSample(t->depacketizer)) {
            uint32_t length = 0;
            uint32_t time = 0;
            const SdkStatus status =
                RtpDepacketizerTakeSample(t->depacketizer, request->buffer, request->capacity, &length, &time);
            if (status == kSdkErrBufferTooSmall) {
                request->capacity = length;
                return status;
            }
            time += t->base_time;
            if (t->kind == kTrackAudio && RtspIsLive(r) && DropToCatchUp(t, time))
                continue;
            t->last_time = time;
            t->last_sample_tick = TickCount();
            RestartFloodWatch(t);
            request->time = time;
            request->duration = t->frame_duration;
            request->length = length;
            return kSdkOk;
        }
        if (t->passed_packet) {
            // The packet a too small buffer could not take, again.
            const uint8_t* packet = t->passed_packet;
            t->passed_packet = nullptr;
            return PassOn(t, packet, t->passed_length, t->passed_time, request);
        }
        if (!t->pending) {
            t->pending = static_cast<RtpInfoEntry*>(PacketFifoPop(t->rtp_info, nullptr));
            // The server names its own numbers; the packets may come renumbered (a new
            // sender, a restarted stream).
            if (t->pending && t->pending->has_rtp_info)
                RtcpMapAnnounced(t->rtcp, &t->pending->seq, &t->pending->rtptime);
        }
        uint32_t length = 0;
        const uint8_t* packet = RtpReorderNext(t->reorder, &length, 0);
        if (!packet)
            break;
        t->read_since_sample += length;
        const uint16_t seq = static_cast<uint16_t>(packet[2] << 8 | packet[3]);
        const bool before = t->pending && t->pending->has_rtp_info && RtpSeqDiff(t->pending->seq, seq) < 0;
        if (before && t->pending->drop_earlier)
            continue;  // sent before the server moved to the seek's position
        if (t->pending && !before) {
            // Packets before the reply's position (queued before a resume) are played
            // on the time line they came with.
            t->base_time = t->pending->range_start;
            if (t->pending->has_rtp_info)
                RtpClockSetBase(t->rtcp, t->pending->rtptime);
            else
                RtpClockClearBase(t->rtcp);  // this packet's time is the base
            MemFree(t->pending);
            t->pending = nullptr;
        }
        uint32_t time = RtpTimestampToMs(t->rtcp, packet);
        if (t->passthrough)
            return PassOn(t, packet, length, time, request);
        RtpDepacketizerPush(t->depacketizer, packet, length, &time);
    }
    // A flood: everything read since the last sample made none, and the server sent more
    // than the session may hold meanwhile (dropped, or read through).
    if (t->dropped != t->dropped_at_sample || (t->held_bytes && t->read_since_sample > t->held_bytes))
        return kSdkErrNoMemory;
    return TrackEndStatus(r, t);
}

int RtspSeek(void* handle, uint32_t* ms, uint32_t) {
    auto* r = static_cast<RtspReader*>(handle);
    if (r->receive_only || RtspPause(r) != kSdkOk)
        return 0;
    ResetTracks(r);
    if (RtspPlay(r, 0, *ms, 1) != kSdkOk)
        return 0;
    MarkPlayed(r);
    LockEnter(r->msg_lock);
    *ms = r->reply_range_start;
    LockLeave(r->msg_lock);
    // The stream starts again from there: a last time left near the end from before the
    // seek would end the tracks while the server is still on its way.
    for (uint32_t i = 0; i < r->track_count; i++)
        if (r->tracks[i])
            r->tracks[i]->last_time = *ms;
    return 1;
}

void RtspGetBufferState(void* handle, uint32_t state[5]) {
    auto* r = static_cast<RtspReader*>(handle);
    state[1] = 100;
    uint32_t smallest = 100;
    const uint32_t kinds[3] = {kTrackAudio, kTrackVideo, kTrackText};
    for (uint32_t k = 0; k < 3; k++) {
        RtspTrack* t = TrackOfKind(r, kinds[k]);
        const uint32_t q = t ? RtpReorderBytesQueued(t->reorder) : 0;
        state[2 + k] = t ? Percent(q, t->budget_30s) : 0;
        if (t && k < 2) {
            // A track that can bring nothing more holds all it will: waiting for it would
            // only delay playing out what it has, and its end. Nothing of a track passed
            // on is played: it is never waited for.
            const uint32_t p = t->passthrough ? (t->passed_any || RtpReorderBytesUnread(t->reorder, 0) ? 100 : 0)
                               : TrackEndStatus(r, t) == kSdkErrNotYetAvailable ? BufferedPercent(t)
                                                                                : 100;
            smallest = p < smallest ? p : smallest;
        }
    }
    state[0] = smallest;
}

int RtspControl(void* handle, uint32_t command) {
    auto* r = static_cast<RtspReader*>(handle);
    SdkStatus status = kSdkOk;
    if (r->receive_only)
        return 0;  // nobody to ask: the sender goes on
    if (command == kReaderPlay && r->paused) {
        status = RtspPlay(r, 1, 0, 0);
        if (status == kSdkOk)
            r->paused = 0;
    } else if (command == kReaderPause && !r->paused) {
        status = RtspPause(r);
        if (status == kSdkOk)
            r->paused = 1;
    }
    return static_cast<int>(status);
}


const ReaderInterface kRtspReaderInterface = {
    nullptr,      RtspOpen, RtspClose, nullptr, RtspGetInfo, RtspSetStartPosition, nullptr, nullptr,
    RtspReadSample, RtspSeek, nullptr, nullptr, nullptr, nullptr, RtspGetBufferState, RtspControl,
};
