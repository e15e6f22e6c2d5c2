// The AMR and AMR-WB RTP payload handler (RFC 4867, octet-aligned mode, without CRCs or
// interleaving): turns the table of contents and speech frames of a packet into
// storage-format frames, each one header byte (the ToC entry with its F and padding bits
// cleared, so frame type and Q bit) followed by that frame's speech bytes.
//
// Contract: a packet is taken whole or refused (output unchanged): refused are a CMR the
// codec does not define, a table of contents of more than kRtpAmrMaxToc entries or one
// that runs to the packet's end, and frames whose sizes pass the packet's end. A lost
// packet becomes one NO_DATA frame (0x78) before the next packet's frames.
// Threads: the engine's reading thread, through the depacketiser.
#pragma once

#include <cstdint>

#include "engine/streaming/rtp/rtp_depacketizer.h"

inline constexpr uint32_t kRtpAmrMaxToc = 128;

struct RtpAmrContext {
    uint32_t wideband;  // 0 AMR, 1 AMR-WB
    uint8_t toc[kRtpAmrMaxToc];
    uint32_t toc_count;
    RtpFrameBuffer* frame;
};

extern const RtpPayloadHandler kRtpAmrHandler;

RtpAmrContext* RtpAmrCreate(uint32_t wideband);
// Speech bytes of a frame type (0-15) after its header byte.
uint32_t RtpAmrFrameBytes(uint32_t wideband, uint32_t frame_type);
