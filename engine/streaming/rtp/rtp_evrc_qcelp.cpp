// EVRC and QCELP payloads to storage-format frames.
#include "engine/streaming/rtp/rtp_evrc_qcelp.h"

#include "engine/base/mem.h"

namespace {

// Speech bytes per rate; -1 for rates without a frame size.
// EVRC: blank, eighth, quarter, half, full, erasure.
const int8_t kEvrcBytes[16] = {0, 2, 5, 10, 22, 0, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
// QCELP: blank, eighth, quarter, half, full; 14 erasure, 15 full rate with bit errors.
const int8_t kQcelpBytes[16] = {0, 3, 7, 16, 34, -1, -1, -1, -1, -1, -1, -1, -1, -1, 0, 34};

const uint8_t kEvrcErasure = 5;
const uint8_t kQcelpErasure = 14;

void SetOutput(void* ctx, RtpFrameBuffer* frame) {
    static_cast<RtpSpeechContext*>(ctx)->frame = frame;
}

void Reset(void* ctx) {
    RtpFrameClear(static_cast<RtpSpeechContext*>(ctx)->frame);
}

uint8_t* GetOutput(void* ctx, uint32_t* length) {
    RtpFrameBuffer* f = static_cast<RtpSpeechContext*>(ctx)->frame;
    *length = f->length;
    return f->data;
}

void AppendErasures(void* ctx, uint32_t lost, uint8_t rate) {
    auto* c = static_cast<RtpSpeechContext*>(ctx);
    for (uint32_t i = 0; i < lost; i++)
        if (!RtpFrameAppend(c->frame, &rate, 1))
            break;
}

void OnLossEvrc(void* ctx, uint32_t lost) {
    AppendErasures(ctx, lost, kEvrcErasure);
}

void OnLossQcelp(void* ctx, uint32_t lost) {
    AppendErasures(ctx, lost, kQcelpErasure);
}

int ProcessEvrc(void* ctx, const uint8_t* payload, uint32_t length, uint32_t, uint32_t) {
    auto* c = static_cast<RtpSpeechContext*>(ctx);
    if (!payload || !c->frame || length < 3)
        return 0;
    const uint32_t count = (payload[1] & 0x1F) + 1u;
    const uint32_t toc_bytes = (count + 1) / 2;
    if (2 + toc_bytes > length)
        return 0;
    uint32_t speech = 0;
    for (uint32_t i = 0; i < count; i++) {
        const uint32_t rate = (payload[2 + i / 2] >> (i % 2 ? 0 : 4)) & 15;
        if (kEvrcBytes[rate] < 0)
            return 0;
        speech += static_cast<uint32_t>(kEvrcBytes[rate]);
    }
    uint32_t at = 2 + toc_bytes;
    if (speech > length - at || !RtpFrameReserve(c->frame, static_cast<size_t>(count) + speech))
        return 0;
    for (uint32_t i = 0; i < count; i++) {
        const uint8_t rate = static_cast<uint8_t>((payload[2 + i / 2] >> (i % 2 ? 0 : 4)) & 15);
        const uint32_t n = static_cast<uint32_t>(kEvrcBytes[rate]);
        RtpFrameAppend(c->frame, &rate, 1);
        RtpFrameAppend(c->frame, payload + at, n);
        at += n;
    }
    return 1;
}

int ProcessQcelp(void* ctx, const uint8_t* payload, uint32_t length, uint32_t, uint32_t) {
    auto* c = static_cast<RtpSpeechContext*>(ctx);
    if (!payload || !c->frame || length < 1)
        return 0;
    // Every frame is its rate byte and the bytes that rate gives; they must fill the packet
    // up to its end exactly (a trailing part frame is refused with the packet).
    for (uint32_t at = 1; at < length;) {
        const int32_t n = kQcelpBytes[payload[at] & 15];
        if (payload[at] > 15 || n < 0 || static_cast<uint32_t>(n) >= length - at)
            return 0;
        at += 1 + static_cast<uint32_t>(n);
    }
    return RtpFrameAppend(c->frame, payload + 1, length - 1);
}

}  // namespace

const RtpPayloadHandler kRtpEvrcHandler = {SdkObjectFree, SetOutput, Reset, GetOutput, OnLossEvrc, ProcessEvrc};
const RtpPayloadHandler kRtpQcelpHandler = {SdkObjectFree, SetOutput, Reset, GetOutput, OnLossQcelp, ProcessQcelp};

RtpSpeechContext* RtpSpeechCreate() {
    return static_cast<RtpSpeechContext*>(MemAlloc(sizeof(RtpSpeechContext), "rtp speech"));
}
