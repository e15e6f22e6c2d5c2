// Stereo QMF synthesis through the parametric-stereo tool.
#include "engine/audio/sbr/sbr_qmf_stereo.h"

#include <cstring>

#include "engine/audio/sbr/ps_stereo.h"

void SbrQmfSynthesisStereo(SbrQmfState* left, SbrQmfState* right, SbrQmfSlot* const* slots, int upper, int bands,
                           bool downsampled, int16_t* out_left, int16_t* out_right, const SbrKernelTable* k,
                           AacPsState* ps, const AacPsKernelTable* pk) {
    // The layout of SbrQmfSynthesis (128 V values per slot) or SbrQmfSynthesisDown (64).
    const int per_slot = downsampled ? 64 : 128;
    const int out_per_slot = downsampled ? 32 : 64;
    if (upper > out_per_slot) upper = out_per_slot;
    int32_t* vl = left->synthesis_v;
    int32_t* vr = right->synthesis_v;
    const size_t history = static_cast<size_t>(kSbrSynthesisLine / (128 / per_slot)) * sizeof(int32_t);
    memmove(vl + per_slot * kSbrFrameSlots, vl, history);
    memmove(vr + per_slot * kSbrFrameSlots, vr, history);
    SbrQmfSlot r;
    for (int t = 0; t < kSbrFrameSlots; ++t) {
        SbrQmfSlot* l = slots[t];
        const SbrQmfSlot* ahead = slots[t + kSbrHistorySlots];
        AacPsSlot(ps, pk, t, upper, l->re, l->im, ahead->re, ahead->im, r.re, r.im);
        const int at = per_slot * (kSbrFrameSlots - 1 - t);
        if (downsampled) {
            k->synthesis_mod_down(l->re, l->im, vl + at, bands);
            k->synthesis_window_down(vl + at, out_left + out_per_slot * t);
            k->synthesis_mod_down(r.re, r.im, vr + at, bands);
            k->synthesis_window_down(vr + at, out_right + out_per_slot * t);
        } else {
            k->synthesis_mod(l->re, l->im, vl + at, bands);
            k->synthesis_window(vl + at, out_left + out_per_slot * t);
            k->synthesis_mod(r.re, r.im, vr + at, bands);
            k->synthesis_window(vr + at, out_right + out_per_slot * t);
        }
    }
    AacPsFinishFrame(ps);
}
