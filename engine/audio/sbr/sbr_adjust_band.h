// The per-band step of the complex slot adjustment and its helpers, shared by the
// reference kernel (sbr_env_kernels.cpp) and the AVX2 one, which hands it the bands it
// does not take eight at a time. Internal to those two files.
#pragma once

#include <cstdint>

#include "engine/audio/aac/aac_fixed.h"
#include "engine/audio/sbr/sbr_kernels.h"
#include "engine/audio/sbr/sbr_qmf.h"
#include "engine/audio/sbr/sbr_tables.h"

namespace {

// Gain and noise of band k, smoothed with the previous ones when w > 0.
inline void Smoothed(const SbrAdjustSlotArgs* a, int k, int16_t* g, int16_t* q) {
    if (a->weight > 0) {
        const int16_t w = static_cast<int16_t>(a->weight);
        const int16_t wc = static_cast<int16_t>(32767 - a->weight);
        *g = RoundSat16(AacSaturate32(static_cast<int64_t>(LMult16Sat(a->gain[k], wc)) + LMult16Sat(a->prev_gain[k], w)));
        *q = RoundSat16(
            AacSaturate32(static_cast<int64_t>(LMult16Sat(a->noise[k], wc)) + LMult16Sat(a->prev_noise[k], w)));
    } else {
        *g = a->gain[k];
        *q = a->noise[k];
    }
}

inline int32_t SineValue(const SbrAdjustSlotArgs* a, int k) {
    if (a->sine[k] == 0) return 0;
    return ShiftLeftSat(static_cast<int32_t>(a->sine[k]) * 65536, a->sine_exp[k] - a->out_exp);
}

inline int32_t Add(int32_t a, int32_t b) {
    return AacSaturate32(static_cast<int64_t>(a) + b);
}

inline int32_t Sub(int32_t a, int32_t b) {
    return AacSaturate32(static_cast<int64_t>(a) - b);
}

// Band kx + k of one slot with noise index idx and harmonic index h.
inline void AdjustBandCplx(const SbrAdjustSlotArgs* a, int k, int idx, int h, SbrQmfSlot* slot) {
    int16_t g, q;
    Smoothed(a, k, &g, &q);
    const int band = a->kx + k;
    const int gs = a->gain_exp[k] - a->shift;
    int32_t re = ShiftLeftSat(MulQ15Sat(slot->re[band], g), gs);
    int32_t im = ShiftLeftSat(MulQ15Sat(slot->im[band], g), gs);
    if (a->sine[k] == 0) {
        if (!a->transient) {
            re = Add(re, LMult16Sat(kSbrNoiseTable[idx][0], q));
            im = Add(im, LMult16Sat(kSbrNoiseTable[idx][1], q));
        }
    } else {
        const int32_t y = SineValue(a, k);
        const bool odd = (band & 1) != 0;
        switch (h) {
            case 0: re = Add(re, y); break;
            case 1: im = odd ? Sub(im, y) : Add(im, y); break;
            case 2: re = Sub(re, y); break;
            default: im = odd ? Add(im, y) : Sub(im, y); break;
        }
    }
    slot->re[band] = ShiftLeftSat(re, a->out_shift);
    slot->im[band] = ShiftLeftSat(im, a->out_shift);
}

}  // namespace
