// One SBR channel: its QMF banks and slot history, the previous frame's envelope data,
// the HF generator's and envelope adjuster's state, and the per-frame pipeline
// (analysis, HF generation, envelope adjustment, synthesis).
//
// Contract:
// - The QMF matrix of a frame is 38 slots: the channel's six history slots, then the 32
//   frame slots in the caller's work area (shared by the channels in turn). Every slot
//   keeps its real and imaginary subband samples side by side (SbrQmfSlot), so the
//   complex set's data of each slot stays reachable until the synthesis has read it.
// - All subband samples are at one scale (sbr_env_adjust.h): the low band as analysed,
//   the high band brought to it by the envelope adjuster.
// - Nothing is allocated.
#pragma once

#include <cstdint>

#include "engine/audio/sbr/ps_state.h"
#include "engine/audio/sbr/sbr_env_adjust.h"
#include "engine/audio/sbr/sbr_frame_data.h"
#include "engine/audio/sbr/sbr_freq_bands.h"
#include "engine/audio/sbr/sbr_header.h"
#include "engine/audio/sbr/sbr_hf_gen.h"
#include "engine/audio/sbr/sbr_kernels.h"
#include "engine/audio/sbr/sbr_qmf.h"

struct SbrChannel {
    SbrQmfState qmf;
    SbrQmfSlot history[kSbrHistorySlots];  // the last six slots of the previous frame
    SbrPrevFrameData prev;
    SbrHfGenState hf;
    SbrEnvAdjustState adjust;
    int16_t degrees[64];                   // low power: degree of aliasing per QMF band
};

// Everything cleared; the previous frame ends at slot 16 (the first frame's start).
void SbrCreateChannel(SbrChannel* ch);

// After a header change from band kx `old_kx`: the adjuster's running values cleared and
// the bands between the old and the new kx that join the low band cleared in the
// history slots that do not yet hold this frame's high band and in the saved slots.
void SbrResetChannel(SbrChannel* ch, int old_kx, int new_kx);

// Parametric stereo on a mono channel: the tool's state, and the synthesis bank and
// output of the right channel.
struct SbrStereoOutput {
    AacPsState* ps;
    SbrQmfState* right_bank;
    int16_t* pcm_right;
};

// One frame of one channel, in place on 1,024 core samples (2,048 out, 1,024 in
// down-sampled mode). With `valid` the high band is generated and adjusted from `fd`
// (decoded envelope data); otherwise the core signal is resampled through the banks.
// With `stereo` (complex kernel set only) the synthesis runs through parametric stereo:
// `pcm` receives the left channel and stereo->pcm_right the right one.
void SbrDecodeChannel(SbrChannel* ch, int16_t* pcm, const SbrHeaderData* h, const SbrFreqBandData* fb,
                      const SbrPatchInfo* pi, const SbrFrameData* fd, bool valid, bool downsampled,
                      const SbrKernelTable* k, SbrQmfSlot* work, const SbrStereoOutput* stereo = nullptr);
