// Rate and channel conversion of the renderer's planar 16-bit blocks: used when the
// output format differs from the source's, or when a speed change must be done in
// software (a faster speed gives fewer output samples: the sound plays faster and
// higher). Input collects in accumulators; the resampler reads them in place and only
// the unconsumed tail is moved to the front after each block. Renderer thread only
// (under the renderer's lock).
#pragma once

#include "engine/base/media_types.h"
#include "engine/base/sdk_status.h"
#include "engine/output/audio/resampler.h"

struct RateConverter {
    Resampler* resampler;
    uint32_t input_rate;           // Hz
    uint32_t input_channels;       // 1 or 2
    uint32_t samples_per_frame;
    uint32_t speed;                // percent; 0 until a speed is set
    uint32_t requested_rate;       // Hz; 0 when it equals the input rate
    uint32_t effective_rate;       // Hz the resampler produces
    uint32_t output_channels;
    uint32_t converted_channels;   // min(input, output), at most 2
    int16_t* accumulator[2];       // capacity samples each
    uint32_t accumulated;          // samples per channel in the accumulators
    uint32_t capacity;             // samples per frame + PCM block
    int16_t* output[2];            // output capacity samples each
    uint32_t output_capacity;      // capacity x effective rate / input rate
};

// Null when input channels exceed 2, a value is 0 or memory runs out.
RateConverter* RateConverterCreate(uint32_t input_rate, uint32_t input_channels, uint32_t samples_per_frame,
                                   uint32_t pcm_block);
void RateConverterDestroy(RateConverter* rc);
// 1, or 0 when the resampler or the output planes cannot be made.
int RateConverterSetSpeed(RateConverter* rc, uint32_t percent);
// 1, or 0 on failure; allocate: make the output planes for the new rate.
int RateConverterSetOutput(RateConverter* rc, uint32_t rate, uint32_t channels, int allocate);
// Converts the block; afterwards it points at the converter's output (or, with a second
// block and no output planes, the output goes there). 1.
int RateConverterConvert(RateConverter* rc, PcmBlock* block, PcmBlock* second);
