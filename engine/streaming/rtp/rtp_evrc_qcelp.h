// The EVRC (RFC 3558, interleaved/bundled format) and QCELP (RFC 2658) RTP payload
// handlers: turn a packet into storage-format frames, each one rate byte followed by that
// frame's speech bytes.
//
// Contract: EVRC reads the two-byte header (interleave fields, then the count of ToC
// entries minus one in the low five bits of the second byte), the 4-bit ToC rates and
// the frames; QCELP skips its one-byte interleave header, and its frames already begin
// with their rate bytes. A packet is taken whole or refused (output unchanged): refused
// are rates without a size (EVRC 6-15; QCELP 5-13) and frames that pass the packet's
// end. Frames are passed on in packet order: interleaved packets are not put back in
// speech order. A lost packet becomes one erasure frame (EVRC rate 5, QCELP rate 14).
// Threads: the engine's reading thread, through the depacketiser.
#pragma once

#include <cstdint>

#include "engine/streaming/rtp/rtp_depacketizer.h"

struct RtpSpeechContext {
    RtpFrameBuffer* frame;
};

extern const RtpPayloadHandler kRtpEvrcHandler;
extern const RtpPayloadHandler kRtpQcelpHandler;

RtpSpeechContext* RtpSpeechCreate();
