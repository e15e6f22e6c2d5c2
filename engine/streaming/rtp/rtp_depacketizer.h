// The RTP depacketiser of one track: parses the fixed RTP header, detects lost and stale
// packets, decides where a frame ends (every packet for audio and T.140 text, whose
// marker bit only flags the end of an idle period; the marker bit or a new timestamp for
// video and other text), and hands payloads to the payload handler chosen once
// from the track's payload kind.
//
// Contract: the depacketiser owns the frame buffer (rtp_frame.h) into which its handler
// gathers; a completed frame stays pending there until the reader has taken every one of
// its samples (RtpDepacketizerTakeSample). While a frame is pending Push refuses packets,
// so the reader takes the pending frame first. A sample larger than the caller's buffer
// is reported with its size and stays pending. Packets shorter than their header, with a
// CSRC list, extension or padding that does not fit, are dropped.
// Lost sound: on an AAC track, the access units that lost packets carried (counted from
// the sequence gap and the RTP timestamps) are handed out first, each as a sample of
// length 0 at its own time, which the audio decoder conceals; so the sound keeps the
// sender's time line. A gap that would take more than kRtpLostSoundLimitMs of sound, or
// more units than the lost packets can have carried, is not filled (the time then jumps,
// as after an outage): a hostile timestamp costs no memory and at most that much sound.
// All the filled sound together is bounded by the time that really passed: the sound
// handed out (received and filled) may run ahead of the reading's clock by at most what
// the received sound alone ever did, plus kRtpLostSoundLimitMs; so a sender whose time
// stamps jump on every packet gets at most that much made-up sound in all.
// Threads: the engine's reading thread only; nothing here is locked.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/base/sdk_status.h"
#include "engine/streaming/rtp/rtp_frame.h"
#include "engine/streaming/sdp/sdp_session.h"

// The operations of an RTP payload format; ctx is the handler's own record.
struct RtpPayloadHandler {
    void (*destroy)(void* ctx);
    // Where the handler gathers: the depacketiser's frame buffer, given once at creation.
    void (*set_output)(void* ctx, RtpFrameBuffer* frame);
    // Forgets the gathered output and any unit half built, after a frame was handed out.
    void (*reset)(void* ctx);
    uint8_t* (*get_output)(void* ctx, uint32_t* length);
    // Before the payload of the first packet after a gap of lost packets; may be null.
    void (*on_loss)(void* ctx, uint32_t lost);
    // 1 when the payload was taken, 0 when refused (the output is then as it was).
    int (*process)(void* ctx, const uint8_t* payload, uint32_t length, uint32_t timestamp, uint32_t payload_type);
};

struct RtpDepacketizer {
    SdpMediaType media_type;
    PayloadKind payload_kind;
    void* ctx;
    // A payload held back because it starts a new frame while the old one is unfinished.
    uint8_t* held;
    uint32_t held_length;
    uint32_t held_time;
    uint32_t held_marker;
    uint32_t held_timestamp;  // RTP timestamp and payload type, passed on with the payload
    uint32_t held_payload_type;
    uint32_t first_packet;
    uint32_t ready;
    uint16_t last_seq;
    uint32_t last_timestamp;
    const RtpPayloadHandler* handler;
    RtpFrameBuffer frame;
    // The completed frame waiting to be taken: its time and the next unit to hand out.
    uint32_t pending;
    uint32_t frame_time;
    uint32_t next_unit;
    uint32_t next_offset;
    uint32_t clock_rate;  // for the times of the later units of a frame
    // Lost sound (AAC tracks only): RTP clock units per access unit (1,024 until two
    // packets without a gap between them tell), the units of the last packet, and the
    // lost units still to hand out before the pending frame's own.
    uint32_t fill_lost;
    uint32_t unit_ticks;
    uint32_t seen_ticks;  // the last spacing seen; taken as unit_ticks once it repeats
    uint32_t last_units;
    uint32_t lost_units;
    // The bound of all filled sound: units received and filled since the first packet
    // (TickCount at first_tick), and the most the received sound ran ahead of that clock.
    uint32_t first_tick;
    uint64_t received_units;
    uint64_t filled_units;
    int64_t most_ahead_ms;
};

// The longest stretch of lost sound that is filled.
inline constexpr uint32_t kRtpLostSoundLimitMs = 1000;

// The access units lost between two packets of an AAC track: the packet before the gap
// had timestamp `last` and `last_units` units of `unit_ticks` each; `gap` packets are
// missing before the one with timestamp `timestamp`. 0 when the timestamps tell of no
// missing sound (or of time going back), or of more than the limit or than `gap` packets
// can carry. Timestamps wrap around.
uint32_t RtpLostUnits(uint32_t last, uint32_t last_units, uint32_t timestamp, uint32_t gap, uint32_t unit_ticks,
                      uint32_t clock_rate);

// The handler for the track's payload kind, or null (allocation failure, or a kind
// without a handler in this client).
RtpDepacketizer* RtpDepacketizerCreate(const SdpTrack* track);
// With a given handler and its context (which the depacketiser then owns).
RtpDepacketizer* RtpDepacketizerCreateWith(SdpMediaType media_type, PayloadKind kind, uint32_t clock_rate,
                                           const RtpPayloadHandler* handler, void* ctx);
void RtpDepacketizerDestroy(RtpDepacketizer* depacketizer);
// Forgets the held packet, the pending frame and loss tracking (the next packet counts as
// the first); used at seek. The handler's gathered output is cleared as well.
void RtpDepacketizerReset(RtpDepacketizer* depacketizer);
// Pushes one RTP packet whose time (ms) is *time. Returns the byte length of a completed
// frame, which then is pending, with *time its time; 0 while no frame is complete.
uint32_t RtpDepacketizerPush(RtpDepacketizer* depacketizer, const uint8_t* packet, uint32_t length, uint32_t* time);
// 1 while a completed frame has samples left to take.
int RtpDepacketizerHasSample(const RtpDepacketizer* depacketizer);
// Copies the next sample of the pending frame into buffer: 0 with *length and *time set
// (a lost access unit comes out with length 0);
// 0x80000051 with *length the size needed when capacity is too small (the sample stays);
// 0x80000053 when no frame is pending.
SdkStatus RtpDepacketizerTakeSample(RtpDepacketizer* depacketizer, uint8_t* buffer, uint32_t capacity,
                                    uint32_t* length, uint32_t* time);

// The fixed RTP header (RFC 3550) of a packet.
struct RtpHeader {
    uint32_t payload_type;
    uint32_t marker;
    uint16_t seq;
    uint32_t timestamp;
    uint32_t ssrc;
    uint32_t payload_offset;  // after CSRCs and any extension
    uint32_t payload_length;  // without padding
};
// 1 when the packet holds a version-2 header, its CSRC list, extension and padding.
int RtpParseHeader(const uint8_t* packet, uint32_t length, RtpHeader* header);
