// The SBR decoder's per-slot kernels behind one table, in two sets chosen once when the
// decoder is set up: the high-quality set works on complex QMF subband samples, the
// low-power set on their real parts only.
//
// Scales (the integers stand for these values of ISO/IEC 14496-3's filterbanks):
// - windowed analysis sums u: PCM x 2^15 (16-bit samples times the Q15 window);
// - subband samples X: the standard's X x 2^7, in [-2^31, 2^31) after saturation;
// - synthesis values V: the standard's v x 2^8.
// Every kernel rounds to nearest and saturates to 32 bits; none allocates.
#pragma once

#include <cstdint>

#include "engine/base/cpu_level.h"

struct SbrKernelTable {
    uint8_t high_quality;  // 1: complex set, 0: low-power set
    // One analysis slot: 64 windowed sums -> subband samples re[0..31] (and im[0..31]
    // in the complex set; the real set leaves im untouched).
    void (*analysis_mod)(const int32_t* u, int32_t* re, int32_t* im);
    // One synthesis slot: 64 subband samples -> 128 V values (the real set reads no im).
    void (*synthesis_mod)(const int32_t* re, const int32_t* im, int32_t* v);
};

// Fills the table with the high-quality (flag non-zero) or the low-power set of the
// processor level in force (CpuActiveLevel()); returns 0.
int SbrSelectKernels(SbrKernelTable* table, int high_quality);
// The set a given level installs: the reference versions at kCpuLevelReference, the
// faster ones from SSE2 up (none needs more yet). The kernel tests run every level the
// processor offers.
int SbrSelectKernelsForLevel(SbrKernelTable* table, int high_quality, CpuLevel level);
// The same sets made of the reference versions only (for the kernel tests).
int SbrSelectReferenceKernels(SbrKernelTable* table, int high_quality);

// Reference versions (plain matrix products).
void SbrQmfAnalysisModCplx(const int32_t* u, int32_t* re, int32_t* im);
void SbrQmfAnalysisModReal(const int32_t* u, int32_t* re, int32_t* im);
void SbrQmfSynthesisModCplx(const int32_t* re, const int32_t* im, int32_t* v);
void SbrQmfSynthesisModReal(const int32_t* re, const int32_t* im, int32_t* v);

// Faster versions, exactly equal to the reference ones: the synthesis rows come in
// mirrored pairs (sbr_modulation_tables.cpp), so each pair's products are summed once.
void SbrQmfSynthesisModCplxFast(const int32_t* re, const int32_t* im, int32_t* v);
void SbrQmfSynthesisModRealFast(const int32_t* re, const int32_t* im, int32_t* v);
