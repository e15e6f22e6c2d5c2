// Stereo QMF synthesis through the parametric-stereo tool.
#include "engine/audio/sbr/sbr_qmf_stereo.h"

#include <cstring>

#include "engine/audio/sbr/ps_stereo.h"

void SbrQmfSynthesisStereo(SbrQmfState* left, SbrQmfState* right, SbrQmfSlot* const* slots, int upper,
                           int16_t* out_left, int16_t* out_right, const SbrKernelTable* k, AacPsState* ps,
                           const AacPsKernelTable* pk) {
    int32_t* vl = left->synthesis_v;
    int32_t* vr = right->synthesis_v;
    memmove(vl + 128 * kSbrFrameSlots, vl, kSbrSynthesisLine * sizeof(int32_t));
    memmove(vr + 128 * kSbrFrameSlots, vr, kSbrSynthesisLine * sizeof(int32_t));
    SbrQmfSlot r;
    for (int t = 0; t < kSbrFrameSlots; ++t) {
        SbrQmfSlot* l = slots[t];
        const SbrQmfSlot* ahead = slots[t + kSbrHistorySlots];
        AacPsSlot(ps, pk, t, upper, l->re, l->im, ahead->re, ahead->im, r.re, r.im);
        const int at = 128 * (kSbrFrameSlots - 1 - t);
        k->synthesis_mod(l->re, l->im, vl + at);
        SbrQmfSynthesisWindow(vl + at, out_left + 64 * t);
        k->synthesis_mod(r.re, r.im, vr + at);
        SbrQmfSynthesisWindow(vr + at, out_right + 64 * t);
    }
    AacPsFinishFrame(ps);
}
