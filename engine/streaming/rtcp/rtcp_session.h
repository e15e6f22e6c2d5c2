// RTCP of one RTP track: reception statistics, the RTP clock that turns timestamps into
// milliseconds, parsing of the server's RTCP (SR, RR, BYE), and the compound report the
// client sends every two seconds (RR with a vendor extension word, SDES CNAME, APP "bill").
//
// Contract: the sender is the SSRC of the first RTP packet (what SETUP or RTP-Info named
// only stands for it in reports until then). A packet of another SSRC is refused
// (0x8000004E); when the next packet comes from that SSRC too, it becomes the sender, the
// statistics restart, and from then on its sequence numbers and time stamps are rewritten
// in each packet to continue the previous sender's (the dropped packet counted as lost),
// so that a restarted encoder plays on. A sender mixed in among the session's packets
// never takes over. A session that follows restarts (a live one) treats a packet of the
// sender whose time stamp steps back by more than kRtcpRestartStepBackMs as the start
// of its stream again, and continues its numbers the same way, one sequence number left
// out. Sequence numbers are extended across wraps,
// so loss counts stay right past 65,536 packets. RTP times are extended by half-range
// steps: a timestamp a little below the last one (B-frames) is earlier, not a wrap.
// Threads: no lock. RtcpOnRtpPacket runs on the thread that receives the track's RTP,
// RtcpBuildReport and RtcpParse on the RTCP task (RtcpParse also on the RTSP task for
// interleaved RTCP), the clock and the BYE flag on the engine's reading thread. Every
// shared field is a 32-bit atomic written by one thread, but for the BYE flag, which a
// new sender's take-over also clears; a report may combine counters a packet apart.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "engine/base/sdk_status.h"
#include "engine/streaming/sdp/sdp_session.h"

// The first RTP packet of a new sender. Internal to the receive path (the packet is
// dropped; no reader operation returns it), so it has no text in the status table.
inline constexpr SdkStatus kSdkErrOtherSsrc = static_cast<SdkStatus>(0x8000004Eu);
inline constexpr uint32_t kRtcpReportInterval = 2000;
inline constexpr uint32_t kRtcpRestartStepBackMs = 1500;
inline constexpr uint32_t kRtcpReportBytes = 36 + 32 + 36;

struct RtcpSession {
    uint32_t own_ssrc;
    // Written by the receiving thread (and by the setup before reception starts):
    std::atomic<uint32_t> first_packet;
    std::atomic<uint32_t> sender_ssrc;
    std::atomic<uint32_t> base_seq;
    std::atomic<uint32_t> extended_seq;  // cycles << 16 | last sequence number
    std::atomic<uint32_t> last_timestamp;
    std::atomic<uint32_t> packets;
    std::atomic<uint32_t> bytes;
    std::atomic<uint32_t> arrival_tick;
    std::atomic<uint32_t> jitter;  // 16 x the smoothed inter-arrival time, ms
    // What a new sender's numbers are moved by, and the last sequence number and time
    // stamp handed on (after the move).
    std::atomic<uint32_t> seq_offset;
    std::atomic<uint32_t> ts_offset;
    std::atomic<uint32_t> out_seq;
    std::atomic<uint32_t> out_ts;
    std::atomic<uint32_t> sender_changes;
    uint32_t follow_restarts;  // set before reception starts
    // The SSRC SETUP's Transport or PLAY's RTP-Info named (0 once another sender took
    // over): a goodbye may name it rather than the SSRC the packets carry.
    std::atomic<uint32_t> announced_ssrc;
    // A new SSRC seen once (any value, 0 too, when has_candidate is set), and what its
    // numbers would be moved by (receiving thread).
    uint32_t has_candidate;
    uint32_t candidate_ssrc;
    uint32_t candidate_seq;
    uint32_t candidate_seq_offset;
    uint32_t candidate_ts_offset;
    // The RTP clock, reading thread only:
    uint32_t clock_rate;
    uint32_t clock_base_set;
    uint32_t clock_last;
    int64_t clock_extended;  // the last timestamp's distance from the base
    uint32_t clock_converted;
    // RTCP task only (the SR fields also from the RTSP task for interleaved RTCP):
    uint32_t expected_prior;
    uint32_t received_prior;
    uint32_t reported_changes;  // sender_changes when the priors were last reset
    std::atomic<uint32_t> reporter_ssrc;  // of an RR that came before any RTP
    std::atomic<uint32_t> sr_tick;
    std::atomic<uint32_t> lsr;
    std::atomic<uint32_t> bye;
    uint32_t last_report_tick;
    uint32_t report_interval;
    uint32_t app_counter;
    uint8_t extension_constant;
    uint8_t extension_counter;
};

// With a track, the clock rate is its rtpmap rate.
SdkStatus RtcpSessionCreate(RtcpSession** out, const SdpTrack* track);
void RtcpSessionDestroy(RtcpSession* session);
// The sender SSRC SETUP's Transport or PLAY's RTP-Info named; 0 is ignored.
void RtcpSetSenderSsrc(RtcpSession* session, uint32_t ssrc);
// On every received RTP datagram: 0 with *seq its sequence number (as rewritten for a
// sender that took over), 0x80000041 for a packet too short for an RTP header or not of version 2,
// 0x8000004E for a packet of another sender (which the caller drops).
SdkStatus RtcpOnRtpPacket(RtcpSession* session, uint8_t* packet, uint32_t length, uint16_t* seq);
// Whether a packet of the sender whose time stamp steps back far starts its stream
// again (see the top); off at creation. Called before reception starts.
void RtcpFollowRestarts(RtcpSession* session, int follow);
// The sequence number and time stamp a PLAY reply's RTP-Info names, in the numbering
// the packets are handed on with (moved as a new sender's or a restart's are).
void RtcpMapAnnounced(const RtcpSession* session, uint16_t* seq, uint32_t* timestamp);
void RtpClockSetBase(RtcpSession* session, uint32_t timestamp);
// Forgets the base: the next packet converted becomes it (a PLAY without RTP-Info).
void RtpClockClearBase(RtcpSession* session);
// Milliseconds of the packet's timestamp since the base (the first packet's when no base
// was set); 0 for a clock rate of 0 and for a packet before the base.
uint32_t RtpTimestampToMs(RtcpSession* session, const uint8_t* packet);
// Writes RR + SDES + APP (kRtcpReportBytes) when a report is due; the bytes written, or 0.
uint32_t RtcpBuildReport(RtcpSession* session, uint8_t* buffer, uint32_t level, uint32_t extra);
int RtcpParse(RtcpSession* session, const uint8_t* packet, uint32_t length);
// 1 once the track's sender said BYE: a BYE that names the SSRC of its packets (or the
// one the server announced) while that sender is known. Goodbyes of other sources are
// ignored, and a new sender taking over clears the flag.
uint32_t RtcpSessionByeReceived(const RtcpSession* session);
uint32_t RtcpWriteRR(RtcpSession* session, uint8_t* at, uint32_t level, uint32_t extra);
uint32_t RtcpWriteSdes(RtcpSession* session, uint8_t* at);
uint32_t RtcpWriteApp(RtcpSession* session, uint8_t* at);
