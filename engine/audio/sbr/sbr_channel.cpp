// One SBR channel's pipeline (see sbr_channel.h).
#include "engine/audio/sbr/sbr_channel.h"

#include <cstring>

#include "engine/audio/sbr/sbr_envelope.h"
#include "engine/audio/sbr/sbr_qmf_stereo.h"

void SbrCreateChannel(SbrChannel* ch) {
    memset(ch, 0, sizeof(*ch));
    ch->prev.last_border = 16;
    SbrInitEnvAdjust(&ch->adjust);
}

void SbrResetChannel(SbrChannel* ch, int old_kx, int new_kx) {
    SbrClearEnvAdjust(&ch->adjust);
    if (new_kx <= old_kx) return;
    int first = (ch->prev.last_border - 16) * 2;
    if (first < 0) first = 0;
    const size_t bytes = static_cast<size_t>(new_kx - old_kx) * sizeof(int32_t);
    for (int s = first; s < kSbrHistorySlots; ++s) {
        memset(ch->history[s].re + old_kx, 0, bytes);
        memset(ch->history[s].im + old_kx, 0, bytes);
    }
    for (SbrQmfSlot& s : ch->hf.saved) {
        memset(s.re + old_kx, 0, bytes);
        memset(s.im + old_kx, 0, bytes);
    }
}

void SbrDecodeChannel(SbrChannel* ch, int16_t* pcm, const SbrHeaderData* h, const SbrFreqBandData* fb,
                      const SbrPatchInfo* pi, const SbrFrameData* fd, bool valid, bool downsampled,
                      const SbrKernelTable* k, SbrQmfSlot* work, const SbrStereoOutput* stereo) {
    SbrQmfSlot* slots[kSbrMatrixSlots];
    for (int i = 0; i < kSbrHistorySlots; ++i) slots[i] = &ch->history[i];
    for (int i = 0; i < kSbrFrameSlots; ++i) slots[kSbrHistorySlots + i] = &work[i];
    SbrQmfAnalysis(&ch->qmf, pcm, slots + kSbrHistorySlots, k);
    if (valid) {
        for (int b = fb->kx; b < fb->high_subband && b < 64; ++b) ch->degrees[b] = 0;
        const SbrFrameInfo& g = fd->info;
        k->hf_generate(&ch->hf, pi, slots, ch->degrees, h->time_step, g.borders[0],
                       g.borders[g.num_env] - h->num_time_slots, fb->n_noise, fd->invf, ch->prev.invf);
        SbrCalculateEnvelope(&ch->adjust, h, fb, fd, slots, ch->degrees, k);
        SbrRecordPrevFrame(fd, &ch->prev, fb->n_noise);
    }
    // The two slots before the six that become the next frame's history: the HF
    // generator's slots -2 and -1 of the next frame.
    ch->hf.saved[0] = *slots[kSbrFrameSlots - 2];
    ch->hf.saved[1] = *slots[kSbrFrameSlots - 1];
    // Bands from the high subband up are 0; the 32 analysed bands always count.
    int bands = (fb->high_subband + 7) & ~7;
    if (bands < 32) bands = 32;
    if (bands > 64) bands = 64;
    if (stereo) {
        const int upper = fb->high_subband < 64 ? fb->high_subband : 64;
        SbrQmfSynthesisStereo(&ch->qmf, stereo->right_bank, slots, upper, downsampled ? 32 : bands, downsampled, pcm,
                              stereo->pcm_right, k, stereo->ps, AacPsGetKernels());
    } else if (downsampled) {
        SbrQmfSynthesisDown(&ch->qmf, slots, pcm, k, 32);
    } else {
        SbrQmfSynthesis(&ch->qmf, slots, pcm, k, bands);
    }
    memcpy(ch->history, &work[kSbrFrameSlots - kSbrHistorySlots], sizeof(ch->history));
}
