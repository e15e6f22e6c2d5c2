// The EVRC (RFC 3558, interleaved/bundled format) and QCELP (RFC 2658) RTP payload
// handlers: turn packets into storage-format frames, each one rate byte followed by that
// frame's speech bytes, in speech order.
//
// Contract: both payloads start with the interleave octet (2 reserved bits, interleave
// length L, index n). EVRC follows it with the mode request and the count of ToC entries
// minus one (low five bits of the second byte), the 4-bit ToC rates and the frames;
// QCELP's frames follow at once, each beginning with its rate byte. A packet is taken
// whole or refused (output unchanged): refused are rates without a size (EVRC 6-15;
// QCELP 5-13 and above 15), frames that pass the packet's end, an index above L, and
// interleaved packets of more than kRtpSpeechMaxPacketFrames frames.
// Bundled packets (L = 0) give their frames at once; a lost one becomes one erasure frame
// (EVRC rate 5, QCELP rate 14). Interleaved packets (L > 0) are gathered per group of
// L + 1 packets, packet n holding the group's frames n, n + L + 1, ...; the group's frames
// come out in order when its last packet arrives, or when a packet of another group does,
// with an erasure frame for every frame of a lost packet. The sample then starts at the
// group's first frame (RtpFrameBuffer::time_back).
// Threads: the engine's reading thread, through the depacketiser.
#pragma once

#include <cstdint>

#include "engine/streaming/rtp/rtp_depacketizer.h"

inline constexpr uint32_t kRtpSpeechMaxPacketFrames = 32;
inline constexpr uint32_t kRtpSpeechMaxGroupFrames = 8 * kRtpSpeechMaxPacketFrames;
inline constexpr uint32_t kRtpSpeechMaxFrameBytes = 34;

struct RtpSpeechSlot {
    uint8_t filled;
    uint8_t rate;
    uint8_t size;
    uint8_t bytes[kRtpSpeechMaxFrameBytes];
};

struct RtpSpeechContext {
    RtpFrameBuffer* frame;
    uint8_t erasure;        // rate byte of an erasure frame
    uint8_t interleaved;    // the last packet taken was interleaved
    uint32_t group_length;  // L + 1 of the open interleave group; 0 when none is open
    uint32_t next_index;    // index after the last packet stored in the group
    uint32_t group_frames;  // most frames of one packet of the group
    uint32_t group_start;   // RTP timestamp of the group's first frame
    RtpSpeechSlot slots[kRtpSpeechMaxGroupFrames];
};

extern const RtpPayloadHandler kRtpEvrcHandler;
extern const RtpPayloadHandler kRtpQcelpHandler;

RtpSpeechContext* RtpEvrcCreate();
RtpSpeechContext* RtpQcelpCreate();
