// EVRC and QCELP payloads to storage-format frames, interleaved groups put back in order.
#include "engine/streaming/rtp/rtp_evrc_qcelp.h"

#include <cstring>

#include "engine/base/mem.h"

namespace {

// Speech bytes per rate; -1 for rates without a frame size.
// EVRC: blank, eighth, quarter, half, full, erasure.
const int8_t kEvrcBytes[16] = {0, 2, 5, 10, 22, 0, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
// QCELP: blank, eighth, quarter, half, full; 14 erasure, 15 full rate with bit errors.
const int8_t kQcelpBytes[16] = {0, 3, 7, 16, 34, -1, -1, -1, -1, -1, -1, -1, -1, -1, 0, 34};

// Both codecs code 20 ms frames at an 8 kHz RTP clock.
const uint32_t kFrameTicks = 160;

struct SpeechFrame {
    uint8_t rate;
    uint32_t size;
    const uint8_t* bytes;
};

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

void OnLoss(void* ctx, uint32_t lost) {
    auto* c = static_cast<RtpSpeechContext*>(ctx);
    if (c->interleaved)
        return;  // the frames of a lost interleaved packet are erased when its group is given out
    for (uint32_t i = 0; i < lost; i++)
        if (!RtpFrameAppend(c->frame, &c->erasure, 1))
            break;
}

// Gives out the open group in frame order, an erasure for every frame not received; the
// sample starts at the group's first frame, timestamp ticks before the current packet.
void FlushGroup(RtpSpeechContext* c, uint32_t timestamp) {
    const uint32_t total = c->group_length * c->group_frames;
    if (c->frame->length == 0)
        c->frame->time_back = timestamp - c->group_start < 0x80000000u ? timestamp - c->group_start : 0;
    for (uint32_t i = 0; i < total; i++) {
        const RtpSpeechSlot& s = c->slots[i];
        if (!s.filled) {
            RtpFrameAppend(c->frame, &c->erasure, 1);
        } else if (RtpFrameAppend(c->frame, &s.rate, 1)) {
            RtpFrameAppend(c->frame, s.bytes, s.size);
        }
    }
    c->group_length = 0;
}

// The frames of one packet with interleave octet `interleave`; 0 when refused.
int Deliver(RtpSpeechContext* c, uint8_t interleave, const SpeechFrame* frames, uint32_t count,
            uint32_t timestamp) {
    const uint32_t length = ((interleave >> 3) & 7) + 1u;  // L + 1
    const uint32_t index = interleave & 7;
    if (index >= length)
        return 0;
    if (length == 1) {
        size_t size = 0;
        for (uint32_t i = 0; i < count; i++)
            size += 1 + frames[i].size;
        if (c->group_length)
            FlushGroup(c, timestamp);
        if (size && !RtpFrameReserve(c->frame, size))
            return 0;
        for (uint32_t i = 0; i < count; i++) {
            RtpFrameAppend(c->frame, &frames[i].rate, 1);
            RtpFrameAppend(c->frame, frames[i].bytes, frames[i].size);
        }
        c->interleaved = 0;
        return 1;
    }
    if (count > kRtpSpeechMaxPacketFrames)
        return 0;
    // A packet of another group, or one that does not come later in this one, closes the
    // open group.
    const uint32_t start = timestamp - index * kFrameTicks;
    if (c->group_length && (c->group_length != length || index < c->next_index || start != c->group_start))
        FlushGroup(c, timestamp);
    if (!c->group_length) {
        c->group_length = length;
        c->group_frames = 0;
        c->group_start = start;
        for (RtpSpeechSlot& s : c->slots)
            s.filled = 0;
    }
    for (uint32_t k = 0; k < count; k++) {
        RtpSpeechSlot& s = c->slots[k * length + index];
        s.filled = 1;
        s.rate = frames[k].rate;
        s.size = static_cast<uint8_t>(frames[k].size);
        memcpy(s.bytes, frames[k].bytes, frames[k].size);
    }
    if (count > c->group_frames)
        c->group_frames = count;
    c->next_index = index + 1;
    c->interleaved = 1;
    if (index + 1 == length)
        FlushGroup(c, timestamp);
    return 1;
}

int ProcessEvrc(void* ctx, const uint8_t* payload, uint32_t length, uint32_t timestamp, uint32_t) {
    auto* c = static_cast<RtpSpeechContext*>(ctx);
    if (!payload || !c->frame || length < 3)
        return 0;
    const uint32_t count = (payload[1] & 0x1F) + 1u;
    const uint32_t toc_bytes = (count + 1) / 2;
    if (2 + toc_bytes > length)
        return 0;
    SpeechFrame frames[32];
    uint32_t at = 2 + toc_bytes;
    for (uint32_t i = 0; i < count; i++) {
        const uint8_t rate = static_cast<uint8_t>((payload[2 + i / 2] >> (i % 2 ? 0 : 4)) & 15);
        const int32_t size = kEvrcBytes[rate];
        if (size < 0 || static_cast<uint32_t>(size) > length - at)
            return 0;
        frames[i] = SpeechFrame{rate, static_cast<uint32_t>(size), payload + at};
        at += static_cast<uint32_t>(size);
    }
    return Deliver(c, payload[0], frames, count, timestamp);
}

int ProcessQcelp(void* ctx, const uint8_t* payload, uint32_t length, uint32_t timestamp, uint32_t) {
    auto* c = static_cast<RtpSpeechContext*>(ctx);
    if (!payload || !c->frame || length < 1)
        return 0;
    // Every frame is its rate byte and the bytes that rate gives; together they fill the
    // packet to its end (a part frame at the end is refused with the packet).
    uint32_t count = 0;
    for (uint32_t at = 1; at < length; count++) {
        const int32_t size = payload[at] > 15 ? -1 : kQcelpBytes[payload[at]];
        if (size < 0 || static_cast<uint32_t>(size) >= length - at)
            return 0;
        at += 1 + static_cast<uint32_t>(size);
    }
    if ((payload[0] & 0x38) == 0) {
        // Bundled: the frames as they stand (the index must be 0 as well).
        if (payload[0] & 7)
            return 0;
        if (c->group_length)
            FlushGroup(c, timestamp);
        c->interleaved = 0;
        return RtpFrameAppend(c->frame, payload + 1, length - 1);
    }
    if (count > kRtpSpeechMaxPacketFrames)
        return 0;
    SpeechFrame frames[kRtpSpeechMaxPacketFrames];
    uint32_t at = 1;
    for (uint32_t i = 0; i < count; i++) {
        const uint32_t size = static_cast<uint32_t>(kQcelpBytes[payload[at]]);
        frames[i] = SpeechFrame{payload[at], size, payload + at + 1};
        at += 1 + size;
    }
    return Deliver(c, payload[0], frames, count, timestamp);
}

RtpSpeechContext* Create(uint8_t erasure) {
    auto* c = static_cast<RtpSpeechContext*>(MemAlloc(sizeof(RtpSpeechContext), "rtp speech"));
    if (c)
        c->erasure = erasure;
    return c;
}

}  // namespace

const RtpPayloadHandler kRtpEvrcHandler = {SdkObjectFree, SetOutput, Reset, GetOutput, OnLoss, ProcessEvrc};
const RtpPayloadHandler kRtpQcelpHandler = {SdkObjectFree, SetOutput, Reset, GetOutput, OnLoss, ProcessQcelp};

RtpSpeechContext* RtpEvrcCreate() {
    return Create(5);
}

RtpSpeechContext* RtpQcelpCreate() {
    return Create(14);
}
