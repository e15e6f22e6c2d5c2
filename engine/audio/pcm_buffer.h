// The PCM buffer between the audio decoder and the audio renderer: planar 16-bit sound
// collected until it cannot take another frame (or the stream ended), then handed to
// the renderer as one block. Audio task only.
//
// A block stamped kAudioStampStepMs or more away from the end of the sound before it
// (later or earlier) starts a new stretch of the time line: the buffer takes it but hands
// out the sound before it first, as a block of its own, and takes no more until that is
// gone; the new stretch keeps its own time.
#pragma once

#include "engine/audio/audio_dec_types.h"

struct PcmBuffer {
    uint32_t sample_rate;
    uint32_t channels;       // 1 or 2
    uint32_t min_room;       // samples per channel one frame needs
    uint32_t end_of_stream;  // set once; the rest is delivered however little it is
    uint32_t time;           // ms of the first buffered sample
    int16_t* plane[2];       // plane[1] is null for mono
    uint32_t capacity;       // samples per channel
    uint32_t filled;         // samples per channel
    uint32_t break_at;       // samples before a break in the time line; 0: none
    uint32_t break_time;     // ms of the first sample after the break
};

// Null when memory runs out or an argument is 0 (channels above 2 are refused).
PcmBuffer* PcmBufferCreate(uint32_t sample_rate, uint32_t channels, uint32_t min_room, uint32_t capacity);
void PcmBufferDestroy(PcmBuffer* buffer);
// 1 with the block on the free part, or 0 when less than min_room is free or the
// buffer holds a break.
int PcmBufferGetWrite(PcmBuffer* buffer, PcmBlock* block);
// Adds the block's samples (written through GetWrite).
void PcmBufferCommit(PcmBuffer* buffer, const PcmBlock* block);
// 1 with the whole content, or 0 while the buffer can still take a frame (and the
// stream has not ended) or is empty. With a break, 1 with the content before it.
int PcmBufferGetRead(PcmBuffer* buffer, PcmBlock* block);
// Keeps the block's `filled` samples that the consumer did not take (the last ones of
// the block) and whatever followed the block as the new content.
void PcmBufferRelease(PcmBuffer* buffer, const PcmBlock* block);
void PcmBufferReset(PcmBuffer* buffer);
void PcmBufferSetEos(PcmBuffer* buffer);
