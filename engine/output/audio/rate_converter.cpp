/*
 * Converts planar 16-bit blocks to another rate, speed or channel count. Setting a speed or an
 * output format folds both into one effective rate and rebuilds the resampler for it. Conversion
 * then appends each block to the accumulators, resamples from there and keeps the unconsumed tail
 * for the next block. While no output channel count is set, or when rate and channels both match
 * the input, blocks pass through untouched. Planes handed back from the converter's own buffers
 * are overwritten by later conversions.
 */
#include "engine/output/audio/rate_converter.h"

#include <algorithm>
#include <cstring>

#include "engine/base/mem.h"

namespace {

// At 48000 Hz, a speed of 150 percent gives 32000: fewer samples for the same input. An extreme
// speed can round this down to 0, which Rebuild refuses.
uint32_t EffectiveRate(const RateConverter* rc) {
    const uint32_t base = rc->requested_rate ? rc->requested_rate : rc->input_rate;
    return rc->speed ? static_cast<uint32_t>(static_cast<uint64_t>(base) * 100 / rc->speed) : base;
}

// The pointers are cleared too, because a null first plane is what sends the output of
// RateConverterConvert to the second block.
void FreeOutput(RateConverter* rc) {
    MemFree(rc->output[0]);
    MemFree(rc->output[1]);
    rc->output[0] = rc->output[1] = nullptr;
}

// Makes the resampler for the effective rate and sizes (and with allocate, makes) the
// output planes.
int Rebuild(RateConverter* rc, int allocate) {
    const uint32_t rate = EffectiveRate(rc);
    if (rate == 0)
        return 0;
    // With width 16 and 10 phase bits, creation fails when the effective rate is below 1/256 of
    // the input rate, as the filter would need more than 4096 taps.
    Resampler* r = ResamplerCreate(rate, rc->input_rate, 16, 10, 0, 1.0);
    if (!r)
        return 0;
    // The old resampler goes only once its successor exists, so a failed creation leaves it and
    // its rate in use.
    ResamplerDestroy(rc->resampler);
    rc->resampler = r;
    rc->effective_rate = rate;
    // One sample more than the exact share: the rational step can yield it.
    rc->output_capacity =
        static_cast<uint32_t>(static_cast<uint64_t>(rc->capacity) * rate / rc->input_rate) + 1;
    if (!allocate)
        return 1;
    FreeOutput(rc);
    for (int c = 0; c < 2; c++) {
        // With a capacity of 3456 samples, going from 44100 to 48000 Hz gives planes of 3762
        // samples.
        rc->output[c] = static_cast<int16_t*>(MemAlloc(sizeof(int16_t) * rc->output_capacity, "RateConverter", __LINE__));
        if (!rc->output[c]) {
            FreeOutput(rc);
            return 0;
        }
    }
    return 1;
}

}  // namespace

RateConverter* RateConverterCreate(uint32_t input_rate, uint32_t input_channels, uint32_t samples_per_frame,
                                   uint32_t pcm_block) {
    if (input_channels == 0 || input_channels > 2 || input_rate == 0 || samples_per_frame + pcm_block == 0)
        return nullptr;
    RateConverter* rc = MemNew<RateConverter>("RateConverterCreate", __LINE__);
    if (!rc)
        return nullptr;
    rc->input_rate = input_rate;
    rc->input_channels = input_channels;
    rc->samples_per_frame = samples_per_frame;
    rc->capacity = samples_per_frame + pcm_block;
    for (int c = 0; c < 2; c++) {
        rc->accumulator[c] = static_cast<int16_t*>(MemAlloc(sizeof(int16_t) * rc->capacity, "RateConverter", __LINE__));
        if (!rc->accumulator[c]) {
            RateConverterDestroy(rc);
            return nullptr;
        }
    }
    return rc;
}

void RateConverterDestroy(RateConverter* rc) {
    if (!rc)
        return;
    ResamplerDestroy(rc->resampler);
    MemFree(rc->accumulator[0]);
    MemFree(rc->accumulator[1]);
    FreeOutput(rc);
    MemDelete(rc);
}

int RateConverterSetSpeed(RateConverter* rc, uint32_t percent) {
    if (!rc || percent == 0)
        return 0;
    // Rebuild reads the speed through EffectiveRate, so the new value is stored first and put back
    // on failure.
    const uint32_t old_speed = rc->speed;
    rc->speed = percent;
    // A speed may be set before any output format; the input's channel count then stands in, since
    // zero channels would turn conversion off.
    if (rc->output_channels == 0) {
        rc->output_channels = rc->input_channels;
        rc->converted_channels = rc->input_channels;
    }
    if (!Rebuild(rc, 1)) {
        rc->speed = old_speed;
        return 0;
    }
    return 1;
}

int RateConverterSetOutput(RateConverter* rc, uint32_t rate, uint32_t channels, int allocate) {
    if (!rc || rate == 0 || channels > 2)
        return 0;
    rc->requested_rate = rate == rc->input_rate ? 0 : rate;
    rc->output_channels = channels ? channels : rc->input_channels;
    // Only the smaller count is resampled: stereo is mixed down before the filter and mono is
    // duplicated after it.
    rc->converted_channels = std::min(std::min(rc->input_channels, rc->output_channels), 2u);
    return Rebuild(rc, allocate);
}

int RateConverterConvert(RateConverter* rc, PcmBlock* block, PcmBlock* second) {
    if (!rc || rc->output_channels == 0)
        return 1;
    const bool same_rate = rc->effective_rate == rc->input_rate;
    if (same_rate && rc->output_channels == rc->input_channels)
        return 1;

    // Append; the accumulators hold a frame plus a block, and what stays between blocks
    // is less than a filter length, so this never has to drop (it would, rather than
    // write past the end).
    const uint32_t n = std::min(block->filled, rc->capacity - rc->accumulated);
    int16_t* acc0 = rc->accumulator[0] + rc->accumulated;
    int16_t* acc1 = rc->accumulator[1] + rc->accumulated;
    if (rc->output_channels == 1 && rc->input_channels == 2) {
        PcmStereoToMono(acc0, block->plane[0], block->plane[1], n);
    } else {
        std::memcpy(acc0, block->plane[0], sizeof(int16_t) * n);
        if (rc->input_channels == 2)
            std::memcpy(acc1, block->plane[1], sizeof(int16_t) * n);
        else if (rc->output_channels == 2 && same_rate)
            std::memcpy(acc1, block->plane[0], sizeof(int16_t) * n);
    }
    rc->accumulated += n;
    block->filled = 0;

    // Any channel change is already done in the accumulators, so they are handed out directly.
    if (same_rate) {
        block->plane[0] = rc->accumulator[0];
        block->plane[1] = rc->output_channels == 2 ? rc->accumulator[1] : nullptr;
        block->filled = rc->accumulated;
        rc->accumulated = 0;
        return 1;
    }

    PcmBlock* target = block;
    int16_t* out[2] = {rc->output[0], rc->output[1]};
    // The second block's planes need room for output_capacity samples each, the bound given to the
    // resampler.
    if (!out[0] && second) {
        target = second;
        out[0] = second->plane[0];
        out[1] = second->plane[1];
    }
    // With nowhere to write, the input stays accumulated and the block comes back empty.
    if (!out[0])
        return 1;
    uint32_t produced = 0;
    uint32_t consumed = 0;
    // Each channel starts from the same resampler position; only the last one stores the advanced
    // position, which keeps the two in step.
    for (uint32_t c = 0; c < rc->converted_channels; c++) {
        produced = ResamplerProcess(rc->resampler, out[c], rc->accumulator[c], &consumed, rc->accumulated,
                                    rc->output_capacity, c + 1 == rc->converted_channels);
    }
    // The clamp keeps the subtraction below from wrapping. From 44100 to 48000 Hz the filter has
    // 16 taps, so a first block of 1152 samples consumes 1137 and leaves 15.
    consumed = std::min(consumed, rc->accumulated);
    const uint32_t left = rc->accumulated - consumed;
    for (uint32_t c = 0; c < rc->converted_channels; c++)
        std::memmove(rc->accumulator[c], rc->accumulator[c] + consumed, sizeof(int16_t) * left);
    rc->accumulated = left;
    if (rc->output_channels == 2 && rc->input_channels == 1 && out[1])
        PcmMonoToStereo(out[0], out[1], out[0], produced);
    target->plane[0] = out[0];
    target->plane[1] = rc->output_channels == 2 ? out[1] : nullptr;
    target->filled = produced;
    // The first block keeps its own planes and is left empty, so the time must travel with the
    // samples.
    if (target != block)
        target->time = block->time;
    return 1;
}
