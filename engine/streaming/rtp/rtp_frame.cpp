// Growable frame storage of the RTP depacketisers.
#include "engine/streaming/rtp/rtp_frame.h"

#include <cstring>

#include "engine/base/mem.h"

uint8_t* RtpFrameReserve(RtpFrameBuffer* frame, size_t n) {
    if (n > kRtpFrameMaxBytes - frame->length)
        return nullptr;
    const uint32_t needed = frame->length + static_cast<uint32_t>(n);
    if (needed > frame->capacity) {
        uint32_t capacity = frame->capacity < 4096 ? 4096 : frame->capacity;
        while (capacity < needed)
            capacity = capacity > kRtpFrameMaxBytes / 2 ? kRtpFrameMaxBytes : capacity * 2;
        auto* data = static_cast<uint8_t*>(MemReallocCopy(frame->data, capacity, frame->length, "rtp"));
        if (!data)
            return nullptr;
        frame->data = data;
        frame->capacity = capacity;
    }
    return frame->data + frame->length;
}

int RtpFrameAppend(RtpFrameBuffer* frame, const void* bytes, size_t n) {
    if (n == 0)
        return 1;
    uint8_t* at = RtpFrameReserve(frame, n);
    if (!at)
        return 0;
    memcpy(at, bytes, n);
    frame->length += static_cast<uint32_t>(n);
    return 1;
}

int RtpFrameAppendUnit(RtpFrameBuffer* frame, const void* bytes, size_t n) {
    if (frame->unit_count >= kRtpFrameMaxUnits || n == 0)
        return 0;
    if (!RtpFrameAppend(frame, bytes, n))
        return 0;
    frame->unit_sizes[frame->unit_count++] = static_cast<uint32_t>(n);
    return 1;
}

void RtpFrameClear(RtpFrameBuffer* frame) {
    frame->length = 0;
    frame->unit_count = 0;
    frame->time_back = 0;
}

void RtpFrameFree(RtpFrameBuffer* frame) {
    MemFree(frame->data);
    *frame = RtpFrameBuffer{};
}
