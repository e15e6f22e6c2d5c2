// Parametric-stereo signal processing of one QMF slot: hybrid analysis of the low
// bands, a decorrelated copy of the mono signal (all-pass chains for the hybrid
// sub-bands and QMF bands 3..22, delays above, all attenuated after transients), and the
// per-stereo-band 2x2 mixing of mono and decorrelated signal into left and right, its
// matrix moving linearly over each envelope from the previous target to the new one.
//
// Contract: for slots t = 0..31 of the synthesis (t = 0 being the first slot the
// synthesis bank outputs in the frame) the caller hands over the mono row of slot t
// (replaced by the left channel), the row of slot t + 6 (read: bands 0..2 feed the
// hybrid analysis, whose delay of six slots brings them back in line) and a right row
// (written, bands 0..63). Then AacPsFinishFrame. Nothing is allocated.
#pragma once

#include <cstdint>

#include "engine/audio/sbr/ps_kernels.h"
#include "engine/audio/sbr/ps_state.h"

// One slot. `upper` is the number of QMF bands carrying signal (the SBR high band's
// top, at most 64); it takes effect at the frame's first slot.
void AacPsSlot(AacPsState* ps, const AacPsKernelTable* k, int t, int upper, int32_t* left_re, int32_t* left_im,
               const int32_t* ahead_re, const int32_t* ahead_im, int32_t* right_re, int32_t* right_im);

void AacPsFinishFrame(AacPsState* ps);

// Internal steps, exposed for the tests.
// Starts envelope e: targets from its IID and ICC rows (at the frame's first envelope
// also the band count, clearing the memories of bands that join).
void AacPsUpdateMixMatrix(AacPsState* ps, int e, int upper);
// Transient attenuation, Q15 (32767 = none), of each stereo band for this slot's powers,
// updating the detector state.
void AacPsTransientGains(AacPsState* ps, const uint64_t* power, int16_t* gain);
