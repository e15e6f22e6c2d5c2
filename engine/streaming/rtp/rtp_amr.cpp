// AMR and AMR-WB octet-aligned payloads to storage-format frames.
#include "engine/streaming/rtp/rtp_amr.h"

#include "engine/base/mem.h"

namespace {

// Speech bytes per frame type; the types without a size (reserved, SPEECH_LOST, NO_DATA)
// carry none.
const uint8_t kAmrBytes[16] = {12, 13, 15, 17, 19, 20, 26, 31, 5, 0, 0, 0, 0, 0, 0, 0};
const uint8_t kAmrWbBytes[16] = {17, 23, 32, 36, 40, 46, 50, 58, 60, 5, 0, 0, 0, 0, 0, 0};

// The highest codec mode request each codec defines (15 is "no request").
const uint32_t kMaxCmr[2] = {7, 8};

const uint8_t kNoData = 0x78;

void SetOutput(void* ctx, RtpFrameBuffer* frame) {
    static_cast<RtpAmrContext*>(ctx)->frame = frame;
}

void Reset(void* ctx) {
    RtpFrameClear(static_cast<RtpAmrContext*>(ctx)->frame);
}

uint8_t* GetOutput(void* ctx, uint32_t* length) {
    RtpFrameBuffer* f = static_cast<RtpAmrContext*>(ctx)->frame;
    *length = f->length;
    return f->data;
}

void OnLoss(void* ctx, uint32_t lost) {
    auto* c = static_cast<RtpAmrContext*>(ctx);
    for (uint32_t i = 0; i < lost; i++)
        if (!RtpFrameAppend(c->frame, &kNoData, 1))
            break;
}

int Process(void* ctx, const uint8_t* payload, uint32_t length, uint32_t, uint32_t) {
    auto* c = static_cast<RtpAmrContext*>(ctx);
    if (!payload || !c->frame || length < 2)
        return 0;
    const uint32_t cmr = payload[0] >> 4;
    if (cmr != 15 && cmr > kMaxCmr[c->wideband])
        return 0;
    // Table of contents: entries while the F bit of the one just read is set.
    uint32_t at = 1;
    uint32_t count = 0;
    for (;;) {
        if (at >= length || count >= kRtpAmrMaxToc)
            return 0;
        const uint8_t entry = payload[at++];
        // The storage header: frame type and Q bit, with F and the padding bits clear.
        c->toc[count++] = static_cast<uint8_t>(entry & 0x7C);
        if (!(entry & 0x80))
            break;
    }
    c->toc_count = count;
    uint32_t speech = 0;
    for (uint32_t i = 0; i < count; i++) {
        const uint32_t frame_type = (c->toc[i] >> 3) & 15;
        speech += RtpAmrFrameBytes(c->wideband, frame_type);
    }
    if (speech > length - at)
        return 0;
    uint8_t* out = RtpFrameReserve(c->frame, static_cast<size_t>(count) + speech);
    if (!out)
        return 0;
    for (uint32_t i = 0; i < count; i++) {
        const uint32_t n = RtpAmrFrameBytes(c->wideband, (c->toc[i] >> 3) & 15);
        RtpFrameAppend(c->frame, &c->toc[i], 1);
        RtpFrameAppend(c->frame, payload + at, n);
        at += n;
    }
    return 1;
}

}  // namespace

const RtpPayloadHandler kRtpAmrHandler = {SdkObjectFree, SetOutput, Reset, GetOutput, OnLoss, Process};

uint32_t RtpAmrFrameBytes(uint32_t wideband, uint32_t frame_type) {
    return (wideband ? kAmrWbBytes : kAmrBytes)[frame_type & 15];
}

RtpAmrContext* RtpAmrCreate(uint32_t wideband) {
    auto* c = static_cast<RtpAmrContext*>(MemAlloc(sizeof(RtpAmrContext), "rtp amr"));
    if (c)
        c->wideband = wideband ? 1 : 0;
    return c;
}
