// Hybrid filterbank of the parametric-stereo tool (20-band configuration): QMF band 0
// is split by the 8-band complex filter into six sub-bands (two pairs of its outputs
// combined), bands 1 and 2 by the 2-band real filter into two each; the synthesis adds
// the sub-bands back into their QMF bands.
//
// The filters have 13 taps and a delay of six slots: the analysis of slot n + 6 gives
// the sub-bands that line up with QMF bands 3 and up of slot n. Sums are exact 64-bit
// products rounded once and saturated to 32 bits.
#pragma once

#include <cstdint>

#include "engine/audio/sbr/ps_kernels.h"
#include "engine/audio/sbr/ps_state.h"

// Clears the windows.
void AacPsInitHybrid(AacPsHybrid* h);

// One slot: QMF bands 0..2 (re, im) enter the windows; out the 10 sub-bands
// (order: 8-band outputs 0, 1, 2 + 5, 3 + 4, 6, 7; band 1 low, high; band 2 low, high).
// The 8-band and the 2-band filters are the kernel table's.
void AacPsHybridAnalysis(AacPsHybrid* h, const AacPsKernelTable* k, const int32_t* qmf_re, const int32_t* qmf_im,
                         int32_t* out_re, int32_t* out_im);

// One slot, one channel: bands 0..2 of the QMF row become the saturating sums of their
// sub-bands.
void AacPsHybridSynthesis(const int32_t* hyb_re, const int32_t* hyb_im, int32_t* qmf_re, int32_t* qmf_im);

// After the frame's 32 slots: the last 12 samples of each window move to its start.
void AacPsHybridFrameEnd(AacPsHybrid* h);
