// The T.140 text RTP payload handler (RFC 4103), with RFC 2198 redundancy: a plain T.140
// packet is its text; a redundancy packet (the track's RED payload type) carries
// generations of earlier text before its primary text.
//
// Contract: output is the text of one packet (the depacketiser frames text per packet).
// A redundancy packet's block headers and lengths must fit the packet, or the packet is
// refused (output unchanged). Normally only the primary block is output; after lost
// packets, the redundant blocks that hold the lost text (the newest generations, up to
// the lost count) come first, oldest first, and the primary text follows.
// Threads: the engine's reading thread, through the depacketiser.
#pragma once

#include <cstdint>

#include "engine/streaming/rtp/rtp_depacketizer.h"

// The payload type of redundancy packets when the description names none.
inline constexpr uint32_t kRtpT140DefaultRedType = 125;
// Redundant generations read from one packet; more are refused.
inline constexpr uint32_t kRtpT140MaxGenerations = 16;

struct RtpT140Context {
    uint32_t lost;  // packets lost since the last one taken
    uint32_t red_payload_type;
    RtpFrameBuffer* frame;
};

extern const RtpPayloadHandler kRtpT140Handler;

RtpT140Context* RtpT140Create(uint32_t red_payload_type);
