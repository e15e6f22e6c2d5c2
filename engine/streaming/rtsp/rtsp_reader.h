// The RTSP reader: an RTSP/RTP network source ("rtsp://", "rtspu://" over UDP,
// "rtspt://" interleaved on the RTSP connection, "rtspm://" multicast, "rtsph://"
// interleaved inside an HTTP tunnel, "rtspr://" with its description fetched by HTTP)
// or a local .sdp file, behind the reader interface. It gets the session description, sets up one RTP track per media line,
// runs the receive tasks (rtsp_tasks.h) and delivers depacketised frames as samples;
// play, pause and seek are PLAY and PAUSE requests.
//
// Threads: the engine calls the slots (serialised by the reader host's lock). The RTSP
// task reads the control connection, the RTP tasks the UDP sockets, the RTCP task sends
// reports, keeps the session alive and throttles the server. Requests go out from the
// engine thread and the RTCP task: exchange_lock serialises whole exchanges (write,
// send, wait for the reply of the same CSeq); msg_lock guards the RtspMsgObject, the
// request buffer and the reply fields, and the RTSP task parses under it. Reorder
// buffers and PacketFifos have their own locks; flags shared between threads are atomic.
// Fixed after open: the track table, sessions, sockets and ports.
#pragma once

#include <atomic>
#include <cstdint>

#include "engine/base/sdk_os.h"
#include "engine/readers/reader.h"
#include "engine/streaming/net/socket.h"
#include "engine/streaming/rtcp/rtcp_session.h"
#include "engine/streaming/rtp/rtp_depacketizer.h"
#include "engine/streaming/rtp/rtp_reorder.h"
#include "engine/streaming/rtsp/packet_fifo.h"
#include "engine/streaming/rtsp/rtsp_msg.h"
#include "engine/streaming/sdp/sdp_session.h"

inline constexpr uint32_t kRtspBufferBytes = 10000;
// The control connection's receive buffer holds a whole interleaved frame of the largest
// size its 16-bit length can give ('$', channel, length, 65,535 bytes); RTSP messages
// still have to fit into kRtspBufferBytes.
inline constexpr uint32_t kRtspReceiveBytes = 4 + 65535;
inline constexpr uint32_t kRtspReplyWaitMs = 5000;
// How long the single-connection tunnel's POST (its DESCRIBE) is waited for once the
// server has answered the GET: a server that answers the GET and ignores the POST speaks
// the two-connection form, which is tried then.
inline constexpr uint32_t kRtspTunnelPostWaitMs = 1000;
// The RTCP packet area of a track.
inline constexpr uint32_t kRtpDatagramBytes = 2000;
// The largest UDP datagram: RTP is received whole, whatever the network's frame size.
inline constexpr uint32_t kRtpMaxDatagramBytes = 65536;
// Near its announced end a track has ended once nothing came for this long (a server
// paces a file in real time, so an empty queue alone says nothing).
inline constexpr uint32_t kRtspEndQuietMs = 2000;

// What a PLAY reply says for one track.
struct RtpInfoEntry {
    uint32_t range_start;  // ms
    uint16_t seq;
    uint32_t rtptime;
    uint32_t has_rtp_info;  // 0: the first packet's time is the base
    // After a seek, packets before seq are stale (sent before the server moved) and are
    // dropped; otherwise they are played and the entry applies at seq.
    uint32_t drop_earlier;
};

inline constexpr size_t kRtspGroupChars = 64;

// What a description says of one track's group and ports: for a multicast SETUP reply
// that leaves them out, and for a description file's track that listens without RTSP.
struct RtspMulticastHint {
    uint16_t rtp_port;
    uint16_t rtcp_port;
    char group[kRtspGroupChars];
};

struct RtspTrack {
    uint32_t kind;  // 1 audio, 2 video, 3 text, 0 other
    uint32_t index;
    std::atomic<uint32_t> stop;
    std::atomic<uint32_t> result;
    SdkThread thread;
    uint8_t rtcp_area[kRtpDatagramBytes];
    RtcpSession* rtcp;
    SdkSocket rtp_socket;
    SdkSocket rtcp_socket;
    uint16_t client_rtp, client_rtcp, server_rtp, server_rtcp;
    RtpDepacketizer* depacketizer;
    // Described but not read (Motion JPEG, no depacketiser): its packets' payloads are
    // handed out as they come, so that the player meets the track and names its codec.
    uint32_t passthrough;
    // Engine's reading thread: a packet read but not taken (its buffer was too small; the
    // queue's packet read last stays valid until the next read or a reset), and whether
    // one was handed out.
    const uint8_t* passed_packet;
    uint32_t passed_length;
    uint32_t passed_time;
    std::atomic<uint32_t> passed_any;
    RtpReorderBuffer* reorder;
    uint32_t bytes_per_second;
    uint32_t budget_30s;
    // Written by the engine's reading thread, read also by the buffer state.
    std::atomic<uint32_t> last_time;
    std::atomic<uint32_t> last_sample_tick;  // TickCount of the last sample or PLAY
    uint32_t base_time;
    uint32_t frame_duration;
    uint32_t duration;
    PacketFifo* rtp_info;
    RtpInfoEntry* pending;
    const SdpTrack* sdp;
    // The bound of what the track's queue holds (fixed after open; see kRtspHeldBytes),
    // and the packets dropped to keep it (the receiving thread counts them).
    uint32_t held_bytes;
    uint32_t held_span;  // RTP timestamp units; 0: no bound by time
    std::atomic<uint32_t> dropped;
    // Engine's reading thread: what dropped counted when the track's last sample was
    // handed out (or its queue was reset), and the bytes of the packets read since. A
    // read that finds no sample once packets were dropped since then, or once more than
    // held_bytes were read, meets a server that sends more than the session may hold,
    // none of it a frame: it fails with 0x80000001.
    uint32_t dropped_at_sample;
    uint64_t read_since_sample;
    // The live catch-up of a sound track (engine's reading thread only): the time of the
    // first sample read while too much was queued (over set), and the drop under way.
    uint32_t over;
    uint32_t over_from;
    uint32_t catching_up;
};

struct RtspReader {
    RtspTrack* tracks[kSdpMaxTracks];
    uint32_t track_count;
    uint32_t first_audio, first_video, first_text;
    uint32_t has_audio, has_video, has_text;
    RtspMsgObject* msg;
    SdpSession* sdp;
    RtspMsgConfig config;
    SdkSocket control;
    char* url;          // without its login
    char* credentials;  // the URL's "user:password", or null
    size_t credentials_length;  // its bytes (a %00 escape gives a zero byte)
    char* host;
    uint16_t port;
    uint32_t udp;
    // A description file without an RTSP control URL: no control connection; each track
    // listens on the port of its media line (fixed after open).
    uint32_t receive_only;
    uint16_t media_ports[kSdpMaxTracks];
    // HTTP tunnel ("rtsph"): the POST connection of the two-connection form, whose
    // requests go out in base64 (kSdkNoSocket otherwise), and the flag set while the
    // single-connection form's DESCRIBE waits, when an HTTP 200 without CSeq is the
    // answer to the GET sent before it (msg_lock).
    SdkSocket post_socket;
    uint32_t tunnel_opening;
    uint32_t tunnel_get_answered;  // msg_lock: the GET's HTTP 200 arrived while tunnel_opening
    // Multicast ("rtspm"): the group the session's RTP and RTCP go to (owned), and what
    // the description said of each track.
    char* group;
    RtspMulticastHint multicast_hints[kSdpMaxTracks];
    // Request exchanges (see the top).
    SdkLock exchange_lock;
    SdkLock msg_lock;
    char request[kRtspBufferBytes];
    SdkEvent reply_event;
    uint32_t waiting;        // msg_lock
    uint32_t expected_cseq;  // msg_lock
    SdkStatus reply_result;  // msg_lock
    uint32_t reply_code;     // msg_lock: the status code of the matched reply
    std::atomic<uint32_t> open_deadline;  // TickCount by which RtspOpen gives up (0 once open)
    // The caller's stop test (ReaderOpenParams: the player's close), fixed at open. Every
    // wait for the server (a connect, a reply, the HTTP fetch of a description) gives up
    // when it answers true; it may be asked from any of the reader's threads.
    bool (*caller_stop)(void* arg);
    void* caller_stop_arg;
    // What the matched PLAY reply said, copied by the RTSP task when it matched (msg_lock).
    uint32_t reply_range_start;
    uint32_t reply_basic_offered;  // the matched reply offered a Basic login
    RtpInfoEntry reply_info[kSdpMaxTracks];
    // RTSP task only:
    char receive[kRtspReceiveBytes];
    uint32_t held;
    uint64_t discard;  // bytes of a message body too large to hold, still to be dropped
    SdkThread rtsp_thread;
    SdkThread rtcp_thread;
    std::atomic<uint32_t> rtsp_result;
    std::atomic<uint32_t> rtsp_stop;  // the RTSP task of the current connection
    std::atomic<uint32_t> stop;       // the RTCP task
    uint32_t budget_30s;
    std::atomic<uint32_t> paused;
    std::atomic<uint32_t> pause_refused;  // the server refused the flow control's PAUSE
    std::atomic<uint32_t> keep_alive_tick;
    // What the keep-alive sends (RTCP task only): 0 OPTIONS, 1 GET_PARAMETER once OPTIONS
    // was refused as not implemented, 2 SET_PARAMETER once that was too.
    uint32_t keep_alive_method;
};

// A live session's sound (no range: a camera) is played as it comes, and the clock follows
// the sound device: each stall of the device leaves the sound further behind the camera
// while the network keeps delivering, so the queue grows. Once the queued sound spans
// more than kRtspLiveQueueMs (beyond the engine's own half second of device buffer, more
// than half a second over the one-second buffering target) for as long as
// kRtspLiveHoldMs of sound is read, whole frames are dropped until it spans
// kRtspLiveCatchUpMs; the clock, and the pictures with it, then jump forward.
inline constexpr uint32_t kRtspLiveQueueMs = 1000;
inline constexpr uint32_t kRtspLiveHoldMs = 1000;
inline constexpr uint32_t kRtspLiveCatchUpMs = 500;
// True for a session whose description names no range (a live source).
bool RtspIsLive(const RtspReader* r);

// What one track may hold, whatever its server sends: a server that sends faster than
// it plays (a broken or hostile camera) would otherwise fill the memory. A live session's
// queue holds at most kRtspLiveHeldMs of media by its time stamps (the one-second
// buffering target and five more), and every session's at most kRtspHeldBytes (far
// above the 95 % of 30 s at which the flow control pauses a recording's server of up to
// 17 Mbit/s). Beyond either, the oldest packets not yet read are dropped as new ones
// arrive; the debug log says so once per session and at its end how many went.
inline constexpr uint32_t kRtspLiveHeldMs = 6000;
inline constexpr uint32_t kRtspHeldBytes = 64u << 20;
// Sets the byte bound of sessions opened after it, for tests; 0 restores kRtspHeldBytes.
void RtspSetHeldBytesForTest(uint32_t bytes);

// Sequence numbers a live session's queue may span before the flow control pauses it:
// beyond half the 16-bit range the reorder buffer could not place newer packets.
inline constexpr uint32_t kRtspLiveSeqSpan = 30000;
// The keep-alive interval for a session timeout of the given seconds (0: not said).
uint32_t RtspKeepAliveMs(uint32_t timeout_s);

extern const ReaderInterface kRtspReaderInterface;

SdkStatus RtspOpen(void** handle, const ReaderOpenParams* params);
void RtspClose(void* handle);
SdkStatus RtspGetInfo(void* handle, MediaInfo* info);
SdkStatus RtspSetStartPosition(void* handle, uint32_t* ms);
SdkStatus RtspReadSample(void* handle, SampleRequest* request);
int RtspSeek(void* handle, uint32_t* ms, uint32_t flag);
void RtspGetBufferState(void* handle, uint32_t state[5]);
int RtspControl(void* handle, uint32_t command);

// The time limits of a reply (5,000 ms, also of a connection) and of a whole open with
// its redirections and SETUPs (20,000 ms). For tests; 0 restores a default.
void RtspSetTimeLimitsForTest(uint32_t reply_ms, uint32_t open_ms);
uint32_t RtspOpenTimeLimit();
// The wait for one reply or connection: the reply limit, cut short by what is left of
// the open's time while the open runs.
uint32_t RtspWaitLimit(const RtspReader* reader);
// Whether the caller asks the reader to give its waits up (its stop test answers true);
// the argument is the reader, so that it serves as a socket's stop test.
bool RtspStopAsked(void* reader);

// Request exchanges (rtsp_exchange.cpp).
SdkStatus RtspConnect(RtspReader* reader, const char* url);
SdkStatus RtspSendDescribe(RtspReader* reader);
SdkStatus RtspSetup(RtspReader* reader, uint32_t track);
// A successful PLAY queues the reply's Range start and RTP-Info for every track; after a
// seek, packets before the RTP-Info position are dropped as stale.
SdkStatus RtspPlay(RtspReader* reader, int resume, uint32_t start_ms, int after_seek);
SdkStatus RtspPause(RtspReader* reader);
SdkStatus RtspOptions(RtspReader* reader);
// The keep-alive: OPTIONS, its reply waited for; a server that refuses it as not
// implemented (405, 501) gets GET_PARAMETER instead, and SET_PARAMETER when it refuses
// that too, from then on.
SdkStatus RtspKeepAlive(RtspReader* reader);
SdkStatus RtspTeardown(RtspReader* reader);
// One exchange of a request that write puts into the request buffer (under msg_lock).
SdkStatus RtspExchangeWith(RtspReader* reader, SdkStatus (*write)(RtspReader*), int wait);
// Sends bytes to the server on the control connection, or base64-coded on the tunnel's
// POST connection when there is one: n, or 0x80000042.
int64_t RtspSendControl(RtspReader* reader, const void* data, size_t n);
// DESCRIBE through the HTTP tunnel (rtsp_tunnel.cpp): connects to url and opens the
// tunnel, one connection first and, when the server refuses that, two.
SdkStatus RtspTunnelDescribe(RtspReader* reader, const char* url);
// The session description of an "rtspr" URL: fetched by GET and form POST (a new
// MemAlloc text, rtsp_sdp_post.cpp), within the open's time (0x80000048 once it is up)
// and until the caller's stop; a redirection is not followed (0x8000004F).
SdkStatus RtspFetchSdpHttp(RtspReader* reader, char** text, size_t* length);
// Multicast (rtsp_multicast.cpp): notes the group and ports the description gives each
// track; then SETUP of track i and its sockets joined to the group.
void RtspMulticastReadSdp(RtspReader* reader, const char* text, size_t length);
// True for a dotted-quad address of the IPv4 multicast range (224.0.0.0 to 239.255.255.255).
bool RtspIsMulticastGroup(const char* address);
SdkStatus RtspMulticastSetUpTrack(RtspReader* reader, RtspTrack* track, uint32_t i);
// After the tracks are set up: 0 when a track of audio, video or text can be read (or
// is described for the player to name, Motion JPEG). Otherwise why nothing plays, from
// the first such track: the kind's "Unsupported ... codec" when its payload format is
// not read (VP8, say), 0x80000049 (no data) when a description file's media line names
// no port to listen on ("m=video 0"), and 0x80000019 (unsupported file) when the
// description has no audio, video or text track at all.
SdkStatus RtspWhyNothingPlays(const RtspReader* reader);
// Where a description obtained without DESCRIBE sends its control connection: the
// session-level control, else the first track control that is a whole RTSP URL; null
// when neither is.
const char* RtspOutOfBandControl(const SdpSession* sdp);
// The RTSP task, after parsing a message under msg_lock: wakes the requester whose CSeq
// the reply carries.
void RtspOnMessageParsed(RtspReader* reader);
