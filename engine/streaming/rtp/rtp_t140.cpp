// T.140 text payloads, with or without RFC 2198 redundancy.
#include "engine/streaming/rtp/rtp_t140.h"

#include "engine/base/mem.h"

namespace {

void SetOutput(void* ctx, RtpFrameBuffer* frame) {
    static_cast<RtpT140Context*>(ctx)->frame = frame;
}

void Reset(void* ctx) {
    RtpFrameClear(static_cast<RtpT140Context*>(ctx)->frame);
}

uint8_t* GetOutput(void* ctx, uint32_t* length) {
    RtpFrameBuffer* f = static_cast<RtpT140Context*>(ctx)->frame;
    *length = f->length;
    return f->data;
}

void OnLoss(void* ctx, uint32_t lost) {
    auto* c = static_cast<RtpT140Context*>(ctx);
    const uint32_t total = c->lost + (lost > 0xFFFF ? 0xFFFF : lost);
    c->lost = total > 0xFFFF ? 0xFFFF : total;
}

// A redundancy packet: 4-byte headers (F, block type, timestamp offset, 10-bit length) of
// the redundant blocks, the 1-byte header of the primary block, then the blocks.
int ProcessRed(RtpT140Context* c, const uint8_t* p, uint32_t n) {
    uint32_t lengths[kRtpT140MaxGenerations];
    uint32_t generations = 0;
    uint32_t at = 0;
    uint32_t redundant = 0;
    for (;;) {
        if (at >= n)
            return 0;
        if (!(p[at] & 0x80)) {
            at += 1;  // the primary block's header
            break;
        }
        if (generations >= kRtpT140MaxGenerations || n - at < 4)
            return 0;
        lengths[generations] = static_cast<uint32_t>((p[at + 2] & 3) << 8 | p[at + 3]);
        redundant += lengths[generations++];
        at += 4;
    }
    if (redundant > n - at)
        return 0;
    const uint32_t primary = n - at - redundant;
    const uint32_t recover = c->lost < generations ? c->lost : generations;
    uint32_t from = at;
    size_t size = primary;
    for (uint32_t i = 0; i < generations; i++) {
        if (i >= generations - recover)
            size += lengths[i];
    }
    if (size && !RtpFrameReserve(c->frame, size))
        return 0;
    for (uint32_t i = 0; i < generations; i++) {
        if (i >= generations - recover)
            RtpFrameAppend(c->frame, p + from, lengths[i]);
        from += lengths[i];
    }
    RtpFrameAppend(c->frame, p + from, primary);
    return 1;
}

int Process(void* ctx, const uint8_t* payload, uint32_t length, uint32_t, uint32_t payload_type) {
    auto* c = static_cast<RtpT140Context*>(ctx);
    if (!payload || !c->frame)
        return 0;
    const int taken = payload_type == c->red_payload_type ? ProcessRed(c, payload, length)
                                                          : RtpFrameAppend(c->frame, payload, length);
    if (taken)
        c->lost = 0;
    return taken;
}

}  // namespace

const RtpPayloadHandler kRtpT140Handler = {SdkObjectFree, SetOutput, Reset, GetOutput, OnLoss, Process};

RtpT140Context* RtpT140Create(uint32_t red_payload_type) {
    auto* c = static_cast<RtpT140Context*>(MemAlloc(sizeof(RtpT140Context), "rtp t140"));
    if (c)
        c->red_payload_type = red_payload_type;
    return c;
}
