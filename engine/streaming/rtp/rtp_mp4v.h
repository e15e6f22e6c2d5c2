// The MPEG-4 Visual RTP payload handler ("MP4V-ES", RFC 3016): the payloads of one frame
// already carry the start codes, so the frame is the payloads back to back.
//
// Contract: output is the plain MPEG-4 Part 2 bitstream of one frame (the whole frame
// buffer is one sample). A lost packet discards what was gathered of the frame; the
// packets of the same frame after the loss are still gathered.
// Threads: the engine's reading thread, through the depacketiser.
#pragma once

#include <cstdint>

#include "engine/streaming/rtp/rtp_depacketizer.h"

struct RtpMp4vContext {
    RtpFrameBuffer* frame;
};

extern const RtpPayloadHandler kRtpMp4vHandler;

RtpMp4vContext* RtpMp4vCreate();
