// Multicast tracks ("rtspm://"): SETUP asks for multicast, the reply names the group and
// the RTP/RTCP port pair, and the track's sockets join that group. What the reply leaves
// out comes from the session description (c=, m= and a=rtcp lines); the RTCP port is the
// second port of the pair, the description's a=rtcp, or the RTP port + 1, so that the
// receiver reports reach the group's RTCP port. A description file read the same way
// tells the tracks that listen without RTSP which group to join.
#include <cstring>

#include "engine/base/mem.h"
#include "engine/base/text_util.h"
#include "engine/streaming/rtsp/rtsp_reader.h"

namespace {

// The number at p (digits only), or 0 when there is none or it is not a port.
uint16_t PortAt(const char* p, const char* end) {
    uint32_t value = 0;
    const char* q = p;
    while (q < end && *q >= '0' && *q <= '9' && value <= 0xFFFF)
        value = value * 10 + static_cast<uint32_t>(*q++ - '0');
    return q == p || value > 0xFFFF ? 0 : static_cast<uint16_t>(value);
}

// The n-th blank-separated word of a line [p, end): its start and length (0 when absent).
const char* Word(const char* p, const char* end, int n, size_t* length) {
    for (int i = 0;; i++) {
        while (p < end && *p == ' ')
            p++;
        const char* start = p;
        while (p < end && *p != ' ')
            p++;
        if (i == n) {
            *length = static_cast<size_t>(p - start);
            return start;
        }
        if (p >= end) {
            *length = 0;
            return end;
        }
    }
}

// Copies the address of a "c=IN IP4 addr[/ttl]" line into group.
void ReadConnection(const char* p, const char* end, char* group, size_t capacity) {
    size_t n = 0;
    const char* address = Word(p, end, 2, &n);
    size_t k = 0;
    while (k < n && address[k] != '/')
        k++;
    if (k == 0 || k >= capacity)
        return;
    memcpy(group, address, k);
    group[k] = '\0';
}

}  // namespace

bool RtspIsMulticastGroup(const char* address) {
    const uint32_t parsed = SocketParseIpv4(address);
    if (parsed == 0 || parsed == 0xFFFFFFFFu)
        return false;
    // Network byte order: the first number is the first byte in memory.
    uint8_t bytes[4];
    memcpy(bytes, &parsed, sizeof bytes);
    return bytes[0] >= 224 && bytes[0] <= 239;
}

void RtspMulticastReadSdp(RtspReader* r, const char* text, size_t length) {
    char session_group[kRtspGroupChars] = {};
    int track = -1;
    for (const char* p = text; p < text + length;) {
        const char* end = p;
        while (end < text + length && *end != '\r' && *end != '\n')
            end++;
        if (end - p > 2 && p[1] == '=') {
            RtspMulticastHint* hint = track >= 0 ? &r->multicast_hints[track] : nullptr;
            if (p[0] == 'm') {
                if (++track >= static_cast<int>(kSdpMaxTracks))
                    break;
                hint = &r->multicast_hints[track];
                size_t n = 0;
                const char* port = Word(p + 2, end, 1, &n);
                hint->rtp_port = PortAt(port, port + n);
                memcpy(hint->group, session_group, sizeof(session_group));
            } else if (p[0] == 'c') {
                ReadConnection(p + 2, end, hint ? hint->group : session_group, kRtspGroupChars);
            } else if (p[0] == 'a' && hint && end - p > 7 && strncmp(p + 2, "rtcp:", 5) == 0) {
                hint->rtcp_port = PortAt(p + 7, end);
            }
        }
        p = end;
        while (p < text + length && (*p == '\r' || *p == '\n'))
            p++;
    }
}

SdkStatus RtspMulticastSetUpTrack(RtspReader* r, RtspTrack* t, uint32_t i) {
    SdkStatus status = RtspSetup(r, i);
    if (status != kSdkOk)
        return status;
    const RtspMulticastHint& hint = r->multicast_hints[i < kSdpMaxTracks ? i : 0];
    char group[kRtspGroupChars] = {};
    LockEnter(r->msg_lock);
    const RtspMsgTrack* reply = r->msg->tracks[i];
    const char* named = r->msg->destination ? r->msg->destination : hint.group;
    if (strlen(named) < sizeof(group))
        memcpy(group, named, strlen(named) + 1);
    uint16_t rtp = reply->multicast_rtp ? reply->multicast_rtp : hint.rtp_port;
    uint16_t rtcp = reply->multicast_rtp ? reply->multicast_rtcp : hint.rtcp_port;
    LockLeave(r->msg_lock);
    if (rtcp == 0 && rtp != 0 && rtp < 0xFFFF)
        rtcp = static_cast<uint16_t>(rtp + 1);
    if (group[0] == '\0' || rtp == 0)
        return kSdkErrProtocolSyntax;  // nowhere to listen
    if (!r->group) {
        r->group = StrDup(group);
        if (!r->group)
            return kSdkErrNoMemory;
    }
    status = SocketOpenBind(&t->rtp_socket, group, nullptr, &rtp, 1);
    if (status == kSdkOk)
        status = SocketOpenBind(&t->rtcp_socket, group, nullptr, &rtcp, 1);
    if (status != kSdkOk)
        return status;
    t->client_rtp = t->server_rtp = rtp;
    t->client_rtcp = t->server_rtcp = rtcp;
    LockEnter(r->msg_lock);
    RtspMsgSetTrackClientPorts(r->msg, i, rtp, rtcp);
    LockLeave(r->msg_lock);
    return kSdkOk;
}
