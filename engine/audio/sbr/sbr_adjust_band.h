// The per-band steps of the complex and the real slot adjustments and their helpers,
// shared by the reference kernels (sbr_env_kernels.cpp) and the AVX2 ones, which hand
// them the bands they do not take eight at a time. Internal to those two files.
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

// x sqrt(1/2). The real bank's synthesis keeps the whole energy of components that are
// independent from band to band (noise, sinusoids), where the complex bank's keeps half
// of it: the real set adds them at half power, so that both sets play them at the same
// level.
inline int32_t HalfPower(int32_t v) {
    return MulQ15Sat(v, 23170);
}

// What the real adjustment carries from band to band: the noise index, the sinusoids met
// so far, and the half-power sinusoid values y of bands k - 1 and k.
struct SbrRealAdjustState {
    int idx;
    int sines;
    int32_t y_prev;
    int32_t y_cur;
};

inline SbrRealAdjustState RealAdjustStart(const SbrAdjustSlotArgs* a) {
    return {*a->noise_index, 0, 0, a->m > 0 ? HalfPower(SineValue(a, 0)) : 0};
}

// Band kx + k of the real set with harmonic index h; a sinusoid in an odd harmonic also
// leaks into the neighbouring bands.
inline void AdjustBandReal(const SbrAdjustSlotArgs* a, int k, int h, SbrRealAdjustState* st, SbrQmfSlot* slot) {
    const int m = a->m;
    const int kx = a->kx;
    st->idx = (st->idx + 1) & 511;
    const int band = kx + k;
    const int32_t y_prev = st->y_prev;
    const int32_t y_cur = st->y_cur;
    const int32_t y_next = k + 1 < m ? HalfPower(SineValue(a, k + 1)) : 0;
    int32_t re = ShiftLeftSat(MulQ15Sat(slot->re[band], a->gain[k]), a->gain_exp[k] - a->shift);
    if (a->sine[k] == 0) {
        if (!a->transient) re = Add(re, HalfPower(LMult16Sat(kSbrNoiseTable[st->idx][0], a->noise[k])));
    } else {
        ++st->sines;
        if (h == 0) re = Add(re, y_cur);
        if (h == 2) re = Sub(re, y_cur);
    }
    if (h & 1) {
        // sigma = +1 when the band is odd for h = 1 (even for h = 3).
        const bool positive = ((band & 1) != 0) == (h == 1);
        auto signed_by = [positive](int32_t v) { return positive ? v : Sub(0, v); };
        if (k == 0) {
            if (kx > 0) {
                const int32_t leak = signed_by(MulQ15Sat(y_cur, 267));
                slot->re[kx - 1] = Add(slot->re[kx - 1], ShiftLeftSat(leak, a->out_shift));
            }
            if (m > 1) re = Sub(re, signed_by(MulQ15Sat(y_next, 267)));
        } else if (st->sines <= 16) {
            if (k + 1 < m) {
                re = Add(re, signed_by(AacMul32x32Shr31(AacSaturate32(static_cast<int64_t>(y_prev) - y_next),
                                                        0x10B0F28)));
            } else {
                re = Add(re, signed_by(MulQ15Sat(y_prev, 267)));
            }
        }
        if (k + 1 == m && band < 62 && (k == 0 || st->sines <= 16)) {
            const int32_t leak = signed_by(MulQ15Sat(y_cur, 267));
            slot->re[band + 1] = Sub(slot->re[band + 1], ShiftLeftSat(leak, a->out_shift));
        }
    }
    slot->re[band] = ShiftLeftSat(re, a->out_shift);
    st->y_prev = y_cur;
    st->y_cur = y_next;
}

}  // namespace
