// The protocol state of one RTSP control connection: the URL and its parts, transport
// flags, one record per track that SETUP, Transport and RTP-Info fill, the Session
// identifier, base URL, the request counter, and the fields of the last message parsed.
//
// Contract: the request writers (rtsp_request.h) read it and advance the CSeq counter;
// the message parser (rtsp_parser.h) writes it. Session, base URL and multicast
// destination are set by the first message that carries them and never replaced.
// Threads: the object has no lock of its own. The reader guards every request exchange
// (writing a request, sending it, and taking its reply) with one lock and lets the RTSP
// task parse under the same lock, so that the engine thread, the RTCP task and the RTSP
// task never touch it at the same time.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/base/sdk_status.h"

enum RtspMethodCode : uint32_t {
    kRtspAnnounce = 0,
    kRtspRedirect = 1,
    kRtspDescribe = 2,
    kRtspSetup = 3,
    kRtspPlay = 4,
    kRtspPause = 5,
    kRtspTeardown = 6,
    kRtspOptions = 7,
    kRtspSetParameter = 8,
    kRtspGetParameter = 9,
    kRtspResponse = 10,  // a reply, or a method this client does not know
};

struct RtspMsgTrack {
    uint32_t index;
    uint16_t client_rtp;   // client RTP port, or first interleaved channel
    uint16_t client_rtcp;  // client RTCP port, or second channel
    uint16_t server_rtp;   // server_port pair, or the confirmed interleaved pair
    uint16_t server_rtcp;
    uint16_t multicast_rtp;
    uint16_t multicast_rtcp;
    char* control;
    uint16_t rtp_info_seq;
    uint32_t rtp_info_time;
    uint32_t rtp_info_present;  // 1 when the last PLAY reply named this track in RTP-Info
    uint32_t ssrc;
};

// What RtspMsgCreate copies.
struct RtspMsgConfig {
    const char* url;
    const char* user_agent;
    const char* user_name;
    uint32_t udp;
    uint32_t tunnel;
    uint32_t multicast;
};

struct RtspMsgObject {
    uint32_t udp;
    uint32_t tunnel;
    uint32_t multicast;
    char* url;        // scheme letter removed: "rtspt://" reads "rtsp://"
    char* path;
    char* file_name;  // the last component of the URL
    // x-sessioncookie of the tunnel's requests; empty: a fixed one. The reader gives each
    // tunnel its own, as a server ties connections together by it.
    char tunnel_cookie[24];
    uint32_t redirected;
    RtspMsgTrack** tracks;
    RtspMsgTrack* current_track;
    uint32_t track_count;
    RtspMethodCode method;
    char* session;
    char* session_control;
    char* base_url;
    char* user_agent;
    char* user_name;
    // Basic credentials: base64 of the URL's "user:password" (null without), sent once
    // a 401 reply offered Basic (use_basic); basic_offered is of the last message.
    char* basic_credentials;
    uint32_t use_basic;
    uint32_t basic_offered;
    uint32_t session_timeout;  // s, from a reply's Session "timeout=" (0: not said)
    char* destination;
    uint32_t range_start;  // ms
    uint32_t range_end;    // ms
    uint32_t clock_start_date;  // a "clock=" Range: YYYYMMDD
    uint32_t clock_start_time;  // and HHMMSS.fff read as seconds, in ms
    uint32_t range_present;
    uint32_t range_npt;
    int32_t scale;
    uint32_t status;        // 200 for a request, else the reply's code
    uint32_t http_reply;    // the last message was a reply with an HTTP status line
    uint32_t cseq;          // CSeq of the last message parsed
    uint32_t cseq_present;  // 1 when that message carried one
    uint32_t next_cseq;     // own counter, 0 to 255
    uint32_t last_sent_cseq;
    uint32_t answered;
    uint32_t rtp_info_present;  // the last message carried RTP-Info
    char* sdp;
    uint32_t sdp_length;
    uint32_t has_body;
    char* body;
    uint32_t body_length;
};

SdkStatus RtspMsgCreate(RtspMsgObject** out, const RtspMsgConfig* config);
void RtspMsgDestroy(RtspMsgObject* msg);
// n zero-filled track records whose index is their position.
SdkStatus RtspMsgAllocTracks(RtspMsgObject* msg, uint32_t n);
// The reply status of the last message as a status code (0 for 200).
SdkStatus RtspMsgStatusToError(const RtspMsgObject* msg);
// The track whose control is a whole control of the first url_length bytes of url.
RtspMsgTrack* RtspMsgFindTrackByUrl(const RtspMsgObject* msg, const char* url, size_t url_length);
// The track an RTP-Info url names: the one RtspMsgFindTrackByUrl finds; else the only
// track when it has no control; else the track whose control's path shares the most
// whole segments with the url's path at their ends (host and port aside, so that a
// server behind NAT, or one that names tracks relatively, still matches). Null when no
// track shares a segment (an entry for the aggregate URL, or for no track at all).
RtspMsgTrack* RtspMsgFindTrackByRtpInfoUrl(const RtspMsgObject* msg, const char* url, size_t url_length);
// Replaces the URL by a copy of text (scheme letter removed) and derives path and file
// name again; 0x80000001 when memory runs out (the old values stay).
SdkStatus RtspMsgSetUrl(RtspMsgObject* msg, const char* text, size_t length);

// Replace the session-level or a track's control by a copy; null is ignored.
SdkStatus RtspMsgSetSessionControl(RtspMsgObject* msg, const char* control);
SdkStatus RtspMsgSetTrackControl(RtspMsgObject* msg, uint32_t track, const char* control);
void RtspMsgSetTrackClientPorts(RtspMsgObject* msg, uint32_t track, uint16_t rtp, uint16_t rtcp);
// Keeps the n bytes of "user:password" (zero bytes included) for a Basic login
// (base64); null is ignored. 0x80000001 when memory runs out.
SdkStatus RtspMsgSetCredentials(RtspMsgObject* msg, const char* user_password, size_t n);
// Null when no redirection was received.
const char* RtspMsgGetRedirectUrl(const RtspMsgObject* msg);
