// SBR QMF analysis and synthesis banks of one channel.
//
// Contract:
// - The analysis splits 1,024 core samples into 32 slots of 32 subband samples (bands
//   32..63 of each slot are cleared); the 64-band synthesis turns 32 slots of 64 subband
//   samples into 2,048 samples at twice the core rate. Analysis followed by synthesis is
//   an interpolation by two at unity gain that delays by 577 output samples.
// - The modulation of each slot is the kernel table's (complex or low-power set); the
//   windows are shared. Scales: sbr_kernels.h.
// - State (delay line and V history) lives in the caller's SbrQmfState; nothing is
//   allocated. The synthesis output may overwrite the analysis input (the input is
//   copied into the delay line first).
#pragma once

#include <cstdint>

#include "engine/audio/sbr/sbr_kernels.h"

inline constexpr int kSbrFrameSlots = 32;     // QMF slots per 1,024-sample frame
inline constexpr int kSbrHistorySlots = 6;    // slots carried into the next frame
inline constexpr int kSbrMatrixSlots = kSbrFrameSlots + kSbrHistorySlots;
inline constexpr int kSbrAnalysisLine = 320;  // input samples the analysis window spans
inline constexpr int kSbrSynthesisLine = 1280;

// One slot of the QMF matrix: 64 real then 64 imaginary subband samples (512 bytes).
struct SbrQmfSlot {
    int32_t re[64];
    int32_t im[64];
};

struct SbrQmfState {
    // Input samples in time order: the last 320 of the previous frame, then this frame's.
    int16_t analysis_line[kSbrAnalysisLine + 1024];
    // V values, newest first from the current slot's position 128 x (31 - slot); the last
    // frame's 1,280 values are moved behind the frame's room at the start of a frame.
    int32_t synthesis_v[kSbrSynthesisLine + 128 * kSbrFrameSlots];
};

void SbrQmfReset(SbrQmfState* q);

// 64 windowed sums of one slot: u(n) = sum_j x(n + 64 j) c(2n + 128 j), with x(0) the
// newest of the 320 samples that end at `newest` (x(m) = newest[-m]).
void SbrQmfAnalysisWindow(const int16_t* newest, int32_t* u);

// One output slot of 64 samples from the V history positioned at the slot's values.
void SbrQmfSynthesisWindow(const int32_t* v, int16_t* out);
// Four consecutive slots of the bank: slot j's 64 samples from the V history
// positioned at v - 128 j, to out + 64 j.
void SbrQmfSynthesisWindow4(const int32_t* v, int16_t* out);

// The down-sampled synthesis: 32 slots of the 32 lowest bands -> 1,024 samples at the
// core rate (V of 64 values per slot, window c(2n)); analysis followed by it delays by
// 481 samples at unity gain.
void SbrQmfSynthesisWindowDown(const int32_t* v, int16_t* out);
void SbrQmfSynthesisDown(SbrQmfState* q, SbrQmfSlot* const* slots, int16_t* out, const SbrKernelTable* k,
                         int bands);

void SbrQmfAnalysis(SbrQmfState* q, const int16_t* pcm, SbrQmfSlot* const* slots, const SbrKernelTable* k);
// `bands`: the synthesis reads bands below it only (a multiple of 8; the bands above the
// SBR range are 0).
void SbrQmfSynthesis(SbrQmfState* q, SbrQmfSlot* const* slots, int16_t* out, const SbrKernelTable* k, int bands);
