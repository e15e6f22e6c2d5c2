// The frame buffer of an RTP depacketiser: where the payload handler gathers the bytes of
// the frame being built, and how that frame splits into samples (access units).
//
// Contract: the buffer grows as payload bytes arrive, never beyond kRtpFrameMaxBytes; an
// append that would pass it, or that finds no memory, is refused and leaves the buffer as
// it was. Units: with unit_count 0 the whole buffer is one sample; otherwise unit_sizes
// lists consecutive samples that fill it (at most kRtpFrameMaxUnits).
// Threads: owned by one depacketiser, used on the engine's reading thread only.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr uint32_t kRtpFrameMaxBytes = 8u << 20;
inline constexpr uint32_t kRtpFrameMaxUnits = 64;

struct RtpFrameBuffer {
    uint8_t* data;
    uint32_t length;
    uint32_t capacity;
    uint32_t unit_count;
    uint32_t unit_sizes[kRtpFrameMaxUnits];
    // RTP clock units by which the frame's content starts before the packet that
    // completed it (speech frames put back in order from interleaved packets); 0 mostly.
    uint32_t time_back;
};

// Room for n more bytes at data + length (length is not changed); null when refused.
uint8_t* RtpFrameReserve(RtpFrameBuffer* frame, size_t n);
// Appends n bytes; 0 when refused.
int RtpFrameAppend(RtpFrameBuffer* frame, const void* bytes, size_t n);
// Appends n bytes as one more unit; 0 when refused (no room or no unit slot).
int RtpFrameAppendUnit(RtpFrameBuffer* frame, const void* bytes, size_t n);
// Forgets the gathered bytes and units, keeping the storage.
void RtpFrameClear(RtpFrameBuffer* frame);
void RtpFrameFree(RtpFrameBuffer* frame);
