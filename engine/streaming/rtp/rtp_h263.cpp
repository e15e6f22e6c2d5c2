// H.263+ payloads (RFC 4629) to H.263 frames.
#include "engine/streaming/rtp/rtp_h263.h"

#include "engine/base/mem.h"

namespace {

void SetOutput(void* ctx, RtpFrameBuffer* frame) {
    static_cast<RtpH263Context*>(ctx)->frame = frame;
}

void Reset(void* ctx) {
    RtpFrameClear(static_cast<RtpH263Context*>(ctx)->frame);
}

uint8_t* GetOutput(void* ctx, uint32_t* length) {
    RtpFrameBuffer* f = static_cast<RtpH263Context*>(ctx)->frame;
    *length = f->length;
    return f->data;
}

void OnLoss(void* ctx, uint32_t lost) {
    if (lost)
        RtpFrameClear(static_cast<RtpH263Context*>(ctx)->frame);
}

int Process(void* ctx, const uint8_t* payload, uint32_t length, uint32_t, uint32_t) {
    auto* c = static_cast<RtpH263Context*>(ctx);
    if (!payload || !c->frame || length < 2)
        return 0;
    // Payload header: 5 reserved bits, P, V, then 6 bits PLEN and 3 bits PEBIT.
    const bool p = payload[0] & 0x04;
    const bool v = payload[0] & 0x02;
    const uint32_t plen = (payload[0] & 0x01) * 32u + (payload[1] >> 3);
    const uint32_t header = 2 + (v ? 1 : 0) + plen;
    if (header > length)
        return 0;
    const uint8_t* data = payload + header;
    const uint32_t n = length - header;
    if (!p)
        return RtpFrameAppend(c->frame, data, n);
    // P: the packet starts a picture, GOB or slice whose start code lost its two zero
    // bytes; they take the header's place.
    uint8_t* at = RtpFrameReserve(c->frame, 2 + static_cast<size_t>(n));
    if (!at)
        return 0;
    const uint8_t zeros[2] = {0, 0};
    RtpFrameAppend(c->frame, zeros, 2);
    RtpFrameAppend(c->frame, data, n);
    return 1;
}

}  // namespace

const RtpPayloadHandler kRtpH263Handler = {SdkObjectFree, SetOutput, Reset, GetOutput, OnLoss, Process};

RtpH263Context* RtpH263Create() {
    return static_cast<RtpH263Context*>(MemAlloc(sizeof(RtpH263Context), "rtp h263"));
}
