// Stereo QMF synthesis through the parametric-stereo tool.
#include "engine/audio/sbr/sbr_qmf_stereo.h"

#include <cstring>

#include "engine/audio/sbr/ps_stereo.h"

// Runs one frame of 32 slots: each channel's V history is moved up, then AacPsSlot makes the left
// and right rows of a slot, the modulation writes their V values and the window turns these into
// PCM. Slots must go in ascending order, because slot t is overwritten with its left row while
// slot t + 6 is still read as mono input.
void SbrQmfSynthesisStereo(SbrQmfState* left, SbrQmfState* right, SbrQmfSlot* const* slots, int upper, int bands,
                           bool downsampled, int16_t* out_left, int16_t* out_right, const SbrKernelTable* k,
                           AacPsState* ps, const AacPsKernelTable* pk) {
    // The layout of SbrQmfSynthesis (128 V values per slot) or SbrQmfSynthesisDown (64).
    const int per_slot = downsampled ? 64 : 128;
    const int out_per_slot = downsampled ? 32 : 64;
    if (upper > out_per_slot) upper = out_per_slot;
    int32_t* vl = left->synthesis_v;
    int32_t* vr = right->synthesis_v;
    // The down-sampled bank keeps half as many V values, since its slots are 64 values long
    // instead of 128.
    const size_t history = static_cast<size_t>(kSbrSynthesisLine / (128 / per_slot)) * sizeof(int32_t);
    memmove(vl + per_slot * kSbrFrameSlots, vl, history);
    memmove(vr + per_slot * kSbrFrameSlots, vr, history);
    if (downsampled) {
        SbrQmfSlot r;
        for (int t = 0; t < kSbrFrameSlots; ++t) {
            SbrQmfSlot* l = slots[t];
            const SbrQmfSlot* ahead = slots[t + kSbrHistorySlots];
            AacPsSlot(ps, pk, t, upper, l->re, l->im, ahead->re, ahead->im, r.re, r.im);
            // V runs backwards in time: with 128 values per slot, slot 0 goes to 3968, right below
            // the history moved to 4096, and slot 31 to 0, so a window reading upwards meets ever
            // older slots.
            const int at = per_slot * (kSbrFrameSlots - 1 - t);
            k->synthesis_mod_down(l->re, l->im, vl + at, bands);
            k->synthesis_window_down(vl + at, out_left + out_per_slot * t);
            k->synthesis_mod_down(r.re, r.im, vr + at, bands);
            k->synthesis_window_down(vr + at, out_right + out_per_slot * t);
        }
    } else {
        // Four slots at a time: parametric stereo slot by slot (it reads the slots ahead
        // before their turn, as one slot at a time would), then both channels' four
        // modulations and windows.
        SbrQmfSlot r[4];
        SbrQmfSlot* r_slots[4] = {&r[0], &r[1], &r[2], &r[3]};
        for (int t = 0; t < kSbrFrameSlots; t += 4) {
            int32_t* at_l[4];
            int32_t* at_r[4];
            for (int j = 0; j < 4; ++j) {
                SbrQmfSlot* l = slots[t + j];
                const SbrQmfSlot* ahead = slots[t + j + kSbrHistorySlots];
                AacPsSlot(ps, pk, t + j, upper, l->re, l->im, ahead->re, ahead->im, r[j].re, r[j].im);
                at_l[j] = vl + per_slot * (kSbrFrameSlots - 1 - (t + j));
                at_r[j] = vr + per_slot * (kSbrFrameSlots - 1 - (t + j));
            }
            k->synthesis_mod4(slots + t, at_l, bands);
            k->synthesis_mod4(r_slots, at_r, bands);
            // Only the first slot's pointer is passed: the other three slots lie 128, 256 and 384
            // values below it, and 256 samples come out in time order.
            k->synthesis_window4(at_l[0], out_left + out_per_slot * t);
            k->synthesis_window4(at_r[0], out_right + out_per_slot * t);
        }
    }
    AacPsFinishFrame(ps);
}
