// A payload handler under test: created context and frame buffer wired together, the
// payloads fed as byte vectors, the gathered frame read back; destroyed at scope end.
// kPayloadType is what Process() passes when the test names no payload type.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/streaming/rtp/rtp_depacketizer.h"
#include "engine/streaming/rtp/rtp_frame.h"

namespace rrtest {

template <typename Ctx, uint32_t kPayloadType>
struct RtpHandlerRig {
    using Bytes = std::vector<uint8_t>;

    const RtpPayloadHandler& ops;
    Ctx* ctx;
    RtpFrameBuffer frame{};

    RtpHandlerRig(const RtpPayloadHandler& h, Ctx* c) : ops(h), ctx(c) { ops.set_output(ctx, &frame); }
    ~RtpHandlerRig() {
        ops.destroy(ctx);
        RtpFrameFree(&frame);
    }
    RtpHandlerRig(const RtpHandlerRig&) = delete;
    RtpHandlerRig& operator=(const RtpHandlerRig&) = delete;

    int Process(const Bytes& p, uint32_t payload_type = kPayloadType) {
        return ops.process(ctx, p.data(), static_cast<uint32_t>(p.size()), 0, payload_type);
    }
    // The frame gathered so far.
    Bytes Output() const { return Bytes(frame.data, frame.data + frame.length); }
    // The frame gathered so far, the handler then reset as after a frame was handed out.
    Bytes Take() {
        Bytes out = Output();
        ops.reset(ctx);
        return out;
    }
};

}  // namespace rrtest
