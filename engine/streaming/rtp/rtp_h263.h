// The H.263+ RTP payload handler ("H263-1998" and "H263-2000", RFC 4629): removes the
// payload header of every packet and restores the two zero bytes of a picture, GOB or
// slice start code where the P bit says they were left out.
//
// Contract: output is the plain H.263 bitstream of one frame (the whole frame buffer is
// one sample). The VRC byte and the extra picture header never reach the output. A
// payload shorter than its header (2 bytes, the VRC byte, PLEN bytes) is refused. A lost
// packet discards what was gathered of the frame.
// Threads: the engine's reading thread, through the depacketiser.
#pragma once

#include <cstdint>

#include "engine/streaming/rtp/rtp_depacketizer.h"

struct RtpH263Context {
    RtpFrameBuffer* frame;
};

extern const RtpPayloadHandler kRtpH263Handler;

RtpH263Context* RtpH263Create();
