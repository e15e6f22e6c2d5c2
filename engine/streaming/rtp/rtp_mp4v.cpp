// MP4V-ES payloads to MPEG-4 Part 2 frames.
#include "engine/streaming/rtp/rtp_mp4v.h"

#include "engine/base/mem.h"

namespace {

void SetOutput(void* ctx, RtpFrameBuffer* frame) {
    static_cast<RtpMp4vContext*>(ctx)->frame = frame;
}

void Reset(void* ctx) {
    RtpFrameClear(static_cast<RtpMp4vContext*>(ctx)->frame);
}

uint8_t* GetOutput(void* ctx, uint32_t* length) {
    RtpFrameBuffer* f = static_cast<RtpMp4vContext*>(ctx)->frame;
    *length = f->length;
    return f->data;
}

void OnLoss(void* ctx, uint32_t lost) {
    if (lost)
        RtpFrameClear(static_cast<RtpMp4vContext*>(ctx)->frame);
}

int Process(void* ctx, const uint8_t* payload, uint32_t length, uint32_t, uint32_t) {
    auto* c = static_cast<RtpMp4vContext*>(ctx);
    if (!payload || !c->frame)
        return 0;
    return RtpFrameAppend(c->frame, payload, length);
}

}  // namespace

const RtpPayloadHandler kRtpMp4vHandler = {SdkObjectFree, SetOutput, Reset, GetOutput, OnLoss, Process};

RtpMp4vContext* RtpMp4vCreate() {
    return static_cast<RtpMp4vContext*>(MemAlloc(sizeof(RtpMp4vContext), "rtp mp4v"));
}
