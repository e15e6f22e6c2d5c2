// M/S and intensity stereo of a channel_pair_element (ISO/IEC 14496-3), carried out on
// band mantissas and band exponents before the block exponents are formed.
#include <cstring>

#include "engine/audio/aac/aac_fixed.h"
#include "engine/audio/aac/aac_internal.h"
#include "engine/audio/aac/aac_kernels.h"
#include "engine/audio/aac/aac_tables.h"

void AacReadMsMask(AacBitReader* r, AacMsRecord* ms, int groups, int max_sfb) {
    memset(ms->used, 0, sizeof(ms->used));
    ms->mask_present = static_cast<uint8_t>(AacGetBits(r, 2));
    if (ms->mask_present == 1) {
        for (int g = 0; g < groups; ++g)
            for (int b = 0; b < max_sfb; ++b)
                if (AacGetBit(r)) ms->used[b] |= static_cast<uint8_t>(1u << g);
    } else if (ms->mask_present == 2) {
        for (int b = 0; b < max_sfb; ++b) ms->used[b] = 0xFF;
    }
}

void AacMsBandReference(int32_t* l, int32_t* r, int count, int s0, int s1) {
    for (int k = 0; k < count; ++k) {
        int32_t a = ShiftLeftSat(l[k], s0);
        int32_t c = ShiftLeftSat(r[k], s1);
        l[k] = AacSaturate32(static_cast<int64_t>(a) + c);
        r[k] = AacSaturate32(static_cast<int64_t>(a) - c);
    }
}

void AacApplyMsStereo(AacIcs* ics0, AacIcs* ics1, const AacMsRecord* ms) {
    const AacIcsInfo& info = ics0->info;
    const uint16_t* swb = AacGetSfbOffsets(info);
    bool is_short = info.window_sequence == kAacEightShort;
    void (*ms_band)(int32_t*, int32_t*, int, int, int) = AacGetKernels()->ms_band;
    int window = 0;
    for (int g = 0; g < info.num_window_groups; ++g) {
        for (int w = window; w < window + info.group_length[g]; ++w) {
            int32_t* l = ics0->spectrum + (is_short ? w * 128 : 0);
            int32_t* r = ics1->spectrum + (is_short ? w * 128 : 0);
            int16_t* e0 = ics0->band_exp + (is_short ? w * 16 : 0);
            int16_t* e1 = ics1->band_exp + (is_short ? w * 16 : 0);
            for (int b = 0; b < info.max_sfb; ++b) {
                if (!((ms->used[b] >> g) & 1)) continue;
                int cb1 = ics1->codebook[g * 16 + b];
                int cb0 = ics0->codebook[g * 16 + b];
                if (cb1 == kAacIntensityCodebook || cb1 == kAacIntensityCodebook2) continue;
                if (cb0 == kAacNoiseCodebook || cb1 == kAacNoiseCodebook) continue;
                int e = (e0[b] > e1[b] ? e0[b] : e1[b]) + 1;
                ms_band(l + swb[b], r + swb[b], swb[b + 1] - swb[b], e0[b] - e, e1[b] - e);
                e0[b] = static_cast<int16_t>(e);
                e1[b] = static_cast<int16_t>(e);
            }
        }
        window += info.group_length[g];
    }
}

void AacApplyIntensityStereo(AacIcs* ics0, AacIcs* ics1, const AacMsRecord* ms, int common_window) {
    const AacIcsInfo& info = ics1->info;
    const uint16_t* swb = AacGetSfbOffsets(info);
    bool is_short = info.window_sequence == kAacEightShort;
    int window = 0;
    for (int g = 0; g < info.num_window_groups; ++g) {
        for (int b = 0; b < info.max_sfb; ++b) {
            int cb = ics1->codebook[g * 16 + b];
            if (cb != kAacIntensityCodebook && cb != kAacIntensityCodebook2) continue;
            int p = -(ics1->scale_factor[g * 16 + b] + 100);
            int32_t gain = kAacPowMantissa[14 * (p & 3)];
            bool negate = (cb == kAacIntensityCodebook2);
            if (common_window && ((ms->used[b] >> g) & 1)) negate = !negate;
            if (negate) gain = -gain;
            for (int w = window; w < window + info.group_length[g]; ++w) {
                int32_t* l = ics0->spectrum + (is_short ? w * 128 : 0);
                int32_t* r = ics1->spectrum + (is_short ? w * 128 : 0);
                int16_t* e0 = ics0->band_exp + (is_short ? w * 16 : 0);
                int16_t* e1 = ics1->band_exp + (is_short ? w * 16 : 0);
                e1[b] = static_cast<int16_t>((p >> 2) + e0[b] + 1);
                for (int k = swb[b]; k < swb[b + 1]; ++k) r[k] = AacMul32x32Shr31(l[k], gain);
            }
        }
        window += info.group_length[g];
    }
}
