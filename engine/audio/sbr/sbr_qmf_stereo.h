// QMF synthesis of a mono SBR channel with parametric stereo: slot by slot the
// parametric-stereo tool (ps_stereo.h) turns the mono subband samples into a left and a
// right row, and each row goes through its own synthesis bank.
//
// Contract: `slots` is the channel's 38-slot matrix (six history slots, then the frame's
// 32); slots 0..31 are synthesised (and overwritten with the left rows), slots 6..37
// feed the tool's hybrid analysis. The right rows live only on the stack. Nothing is
// allocated; the complex kernel set is required (the tool works on complex samples).
#pragma once

#include <cstdint>

#include "engine/audio/sbr/ps_kernels.h"
#include "engine/audio/sbr/ps_state.h"
#include "engine/audio/sbr/sbr_kernels.h"
#include "engine/audio/sbr/sbr_qmf.h"

// 2,048 samples (1,024 with the down-sampled 32-band banks) into each of out_left and
// out_right; `upper` is the number of QMF bands that carry signal (the SBR high band's
// top, at most 32 down-sampled), `bands` the bands the synthesis modulation reads (a
// multiple of 8 at or above upper, as for SbrQmfSynthesis).
void SbrQmfSynthesisStereo(SbrQmfState* left, SbrQmfState* right, SbrQmfSlot* const* slots, int upper, int bands,
                           bool downsampled, int16_t* out_left, int16_t* out_right, const SbrKernelTable* k,
                           AacPsState* ps, const AacPsKernelTable* pk);
