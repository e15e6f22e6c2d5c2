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

struct SbrQmfSlot;
struct SbrHfGenState;
struct SbrPatchInfo;

// What the slot adjustment needs besides the slot (sbr_env_adjust.cpp fills it once per
// envelope). Per band k = 0..m - 1 (QMF band kx + k): the gain as a Q15 mantissa at
// exponent gain_exp[k] (the previous gain shares it), the noise level and the previous
// noise level as 16-bit values at the output exponent - 4, the sinusoid level as
// mantissa and exponent (mantissa 0: no sinusoid).
struct SbrAdjustSlotArgs {
    int kx;
    int m;
    const int16_t* gain;
    const int16_t* prev_gain;
    const int8_t* gain_exp;
    const int16_t* noise;
    const int16_t* prev_noise;
    const int16_t* sine;
    const int8_t* sine_exp;
    int weight;         // Q15 weight of the previous gain and noise (0: no smoothing)
    int out_exp;        // output exponent O: a value y stands for y x 2^(O - 31)
    int shift;          // O - (31 - the generated band's scale exponent)
    int out_shift;      // left shift that brings the result to the low band's scale
    int transient;      // no noise in bands without a sinusoid
    int* harmonic;      // in/out, 0..3
    int* noise_index;   // in/out, 0..511
};

struct SbrKernelTable {
    uint8_t high_quality;  // 1: complex set, 0: low-power set
    // One analysis slot: 64 windowed sums -> subband samples re[0..31] (and im[0..31]
    // in the complex set; the real set leaves im untouched).
    void (*analysis_mod)(const int32_t* u, int32_t* re, int32_t* im);
    // Four analysis slots at once: slot j's 64 windowed sums u[j] -> slots[j]'s bands
    // 0..31, the same integers as four calls of analysis_mod.
    void (*analysis_mod4)(const int32_t (*u)[64], SbrQmfSlot* const* slots);
    // One synthesis slot: 64 subband samples -> 128 V values (the real set reads no im).
    // Only bands below `bands` (a multiple of 8, at most 64) are read: the others are 0.
    void (*synthesis_mod)(const int32_t* re, const int32_t* im, int32_t* v, int bands);
    // Four synthesis slots at once, slot j's V values to v[j]; the same integers as four
    // calls of synthesis_mod.
    void (*synthesis_mod4)(SbrQmfSlot* const* slots, int32_t* const* v, int bands);
    // One down-sampled synthesis slot: 32 subband samples -> 64 V values.
    void (*synthesis_mod_down)(const int32_t* re, const int32_t* im, int32_t* v, int bands);
    // The analysis window (sbr_qmf.h): 64 windowed sums of the 320 samples ending at
    // `newest` (read backwards).
    void (*analysis_window)(const int16_t* newest, int32_t* u);
    // The synthesis windows (sbr_qmf.h): one slot's 64 (down-sampled: 32) output samples
    // from the V history positioned at the slot's values.
    void (*synthesis_window)(const int32_t* v, int16_t* out);
    // Four consecutive 64-band slots at once: slot j's 64 outputs from the history at
    // v - 128 j to out + 64 j, the same integers as four calls of synthesis_window.
    void (*synthesis_window4)(const int32_t* v, int16_t* out);
    void (*synthesis_window_down)(const int32_t* v, int16_t* out);
    // HF generation of one frame (sbr_hf_gen.h); the real member also writes the
    // per-band degrees of aliasing.
    void (*hf_generate)(SbrHfGenState* st, const SbrPatchInfo* pi, SbrQmfSlot* const* slots, int16_t* degrees,
                        int time_step, int first_border, int overhang, int nq, const int32_t* invf,
                        const int32_t* prev_invf);
    // Mean energy over slots [s0, s1) of each scale-factor band given by the n + 1
    // borders of `table` (every QMF band of a band gets its mean), written from index 0
    // for QMF band table[0]. Values are mantissa/exponent numbers in the standard's
    // units for subband samples that are the standard's times 2^(31 - scale).
    void (*energy_per_band)(SbrQmfSlot* const* slots, int n, const uint8_t* table, int s0, int s1, int scale,
                            int16_t* m, int8_t* e);
    // The same per QMF band b0..b1 - 1.
    void (*energy_per_subband)(SbrQmfSlot* const* slots, int b0, int b1, int s0, int s1, int scale, int16_t* m,
                               int8_t* e);
    // Low-power aliasing reduction of the gains (energy form); null in the complex set.
    void (*aliasing_reduction)(const int16_t* degrees, int16_t* gm, int8_t* ge, const int16_t* em,
                               const int8_t* ee, const uint8_t* no_sine, int m);
    // Gains (energy form) of bands 0 .. m - 1: g = num / ((1 + e) den) per band, or
    // num / (1 + e) where `direct` is set (sbr_mant_exp.h arithmetic: the sum, its
    // normalised copy times den, the quotient).
    void (*band_gains)(const int16_t* em, const int8_t* ee, const int16_t* num_m, const int8_t* num_e,
                       const int16_t* den_m, const int8_t* den_e, const uint8_t* direct, int16_t* gm, int8_t* ge, int m);
    // The limiter's boost b of bands 0 .. m - 1 where `boosted` is set: gain and noise
    // level become normalised(x) x b, a non-zero sinusoid level too (sbr_mant_exp.h).
    void (*apply_boost)(int16_t* gm, int8_t* ge, int16_t* qm, int8_t* qe, int16_t* sm, int8_t* se,
                        const int16_t* bm, const int8_t* be, const uint8_t* boosted, int m);
    // Energy-form levels of bands 0 .. m - 1 (m <= 48) to amplitudes: the gains and the
    // sinusoid levels to their square roots in place (a sinusoid level of 0 stays 0, at
    // exponent 0), the noise levels' square roots to 16-bit values at exponent
    // noise_exp (rounded, saturated).
    void (*envelope_roots)(int16_t* gm, int8_t* ge, int16_t* sm, int8_t* se, const int16_t* qm, const int8_t* qe,
                           int noise_exp, int16_t* noise, int m);
    // Gains, smoothing, noise and sinusoids of one slot, bands kx .. kx + m - 1.
    void (*adjust_slot)(const SbrAdjustSlotArgs* a, SbrQmfSlot* slot);
};

// Fills the table with the high-quality (flag non-zero) or the low-power set of the
// processor level in force (CpuActiveLevel()); returns 0. Every faster entry gives the
// reference entry's integers exactly.
int SbrSelectKernels(SbrKernelTable* table, int high_quality);
// The set a given level installs: the reference versions at kCpuLevelReference, the
// faster ones from SSE2 up, the AVX2 windows and modulations (four slots' transforms in
// the lanes of one register) from AVX2 up. The kernel tests run every level the
// processor offers.
int SbrSelectKernelsForLevel(SbrKernelTable* table, int high_quality, CpuLevel level);
// The same sets made of the reference versions only (for the kernel tests).
int SbrSelectReferenceKernels(SbrKernelTable* table, int high_quality);

// The modulations (sbr_qmf_mod.cpp): DCT-IV / DST-IV pairs through half-length FFTs
// (sbr_qmf_mod_impl.h); the same plain entries serve the reference and the SSE2 level.
void SbrQmfAnalysisModCplx(const int32_t* u, int32_t* re, int32_t* im);
void SbrQmfAnalysisModReal(const int32_t* u, int32_t* re, int32_t* im);
void SbrQmfSynthesisModCplx(const int32_t* re, const int32_t* im, int32_t* v, int bands);
void SbrQmfSynthesisModReal(const int32_t* re, const int32_t* im, int32_t* v, int bands);

void SbrQmfSynthesisModCplxDown(const int32_t* re, const int32_t* im, int32_t* v, int bands);
void SbrQmfSynthesisModRealDown(const int32_t* re, const int32_t* im, int32_t* v, int bands);
void SbrQmfAnalysisMod4Cplx(const int32_t (*u)[64], SbrQmfSlot* const* slots);
void SbrQmfAnalysisMod4Real(const int32_t (*u)[64], SbrQmfSlot* const* slots);
void SbrQmfSynthesisMod4Cplx(SbrQmfSlot* const* slots, int32_t* const* v, int bands);
void SbrQmfSynthesisMod4Real(SbrQmfSlot* const* slots, int32_t* const* v, int bands);

// Envelope-side reference kernels (sbr_env_kernels.cpp).
void SbrEnergyPerBandCplx(SbrQmfSlot* const* slots, int n, const uint8_t* table, int s0, int s1, int scale,
                          int16_t* m, int8_t* e);
void SbrEnergyPerBandReal(SbrQmfSlot* const* slots, int n, const uint8_t* table, int s0, int s1, int scale,
                          int16_t* m, int8_t* e);
void SbrEnergyPerSubbandCplx(SbrQmfSlot* const* slots, int b0, int b1, int s0, int s1, int scale, int16_t* m,
                             int8_t* e);
void SbrEnergyPerSubbandReal(SbrQmfSlot* const* slots, int b0, int b1, int s0, int s1, int scale, int16_t* m,
                             int8_t* e);
// The energy kernels' second half, shared by every level: per-band sums of squares
// (band b at index b - first band) to mantissa/exponent energies.
void SbrSubbandEnergiesFromSums(const uint64_t* sums, int count, int slots, int scale, bool complex, int16_t* m,
                                int8_t* e);
void SbrBandEnergiesFromSums(const uint64_t* sums, int count, const uint8_t* table, int slots, int scale,
                             bool complex, int16_t* m, int8_t* e);
// An energy kernel from a per-band sums function (the part that differs by level).
using SbrBandSumsFn = void (*)(SbrQmfSlot* const* slots, int b0, int b1, int s0, int s1, uint64_t* sums);
// The reference sums: over slots [s0, s1) of (re >> 3)^2 (+ (im >> 3)^2 in the complex
// set), band b at index b - b0 (the faster ones' last bands too).
void SbrBandSumsCplx(SbrQmfSlot* const* slots, int b0, int b1, int s0, int s1, uint64_t* sums);
void SbrBandSumsReal(SbrQmfSlot* const* slots, int b0, int b1, int s0, int s1, uint64_t* sums);
template <bool kComplex, SbrBandSumsFn kSums>
void SbrEnergyPerSubbandWith(SbrQmfSlot* const* slots, int b0, int b1, int s0, int s1, int scale, int16_t* m,
                             int8_t* e) {
    uint64_t sums[64];
    kSums(slots, b0, b1, s0, s1, sums);
    SbrSubbandEnergiesFromSums(sums, b1 - b0, s1 - s0, scale, kComplex, m, e);
}
template <bool kComplex, SbrBandSumsFn kSums>
void SbrEnergyPerBandWith(SbrQmfSlot* const* slots, int n, const uint8_t* table, int s0, int s1, int scale,
                          int16_t* m, int8_t* e) {
    uint64_t sums[64];
    kSums(slots, table[0], table[n], s0, s1, sums);
    SbrBandEnergiesFromSums(sums, n, table, s1 - s0, scale, kComplex, m, e);
}
// SSE2 energy kernels (sbr_env_kernels_fast.cpp): the sums four bands at a time.
void SbrEnergyPerBandCplxFast(SbrQmfSlot* const* slots, int n, const uint8_t* table, int s0, int s1, int scale,
                              int16_t* m, int8_t* e);
void SbrEnergyPerBandRealFast(SbrQmfSlot* const* slots, int n, const uint8_t* table, int s0, int s1, int scale,
                              int16_t* m, int8_t* e);
void SbrEnergyPerSubbandCplxFast(SbrQmfSlot* const* slots, int b0, int b1, int s0, int s1, int scale, int16_t* m,
                                 int8_t* e);
void SbrEnergyPerSubbandRealFast(SbrQmfSlot* const* slots, int b0, int b1, int s0, int s1, int scale, int16_t* m,
                                 int8_t* e);
// AVX2 band_gains, apply_boost and envelope_roots (sbr_env_kernels_avx2.cpp), eight
// bands at a time.
void SbrApplyBoostAvx2(int16_t* gm, int8_t* ge, int16_t* qm, int8_t* qe, int16_t* sm, int8_t* se, const int16_t* bm,
                       const int8_t* be, const uint8_t* boosted, int m);
void SbrBandGainsAvx2(const int16_t* em, const int8_t* ee, const int16_t* num_m, const int8_t* num_e,
                      const int16_t* den_m, const int8_t* den_e, const uint8_t* direct, int16_t* gm, int8_t* ge, int m);
void SbrEnvelopeRootsAvx2(int16_t* gm, int8_t* ge, int16_t* sm, int8_t* se, const int16_t* qm, const int8_t* qe,
                          int noise_exp, int16_t* noise, int m);
// AVX2 energy kernels (sbr_env_kernels_avx2.cpp): the sums eight bands at a time.
void SbrEnergyPerBandCplxAvx2(SbrQmfSlot* const* slots, int n, const uint8_t* table, int s0, int s1, int scale,
                              int16_t* m, int8_t* e);
void SbrEnergyPerBandRealAvx2(SbrQmfSlot* const* slots, int n, const uint8_t* table, int s0, int s1, int scale,
                              int16_t* m, int8_t* e);
void SbrEnergyPerSubbandCplxAvx2(SbrQmfSlot* const* slots, int b0, int b1, int s0, int s1, int scale, int16_t* m,
                                 int8_t* e);
void SbrEnergyPerSubbandRealAvx2(SbrQmfSlot* const* slots, int b0, int b1, int s0, int s1, int scale, int16_t* m,
                                 int8_t* e);
void SbrAliasingReductionReal(const int16_t* degrees, int16_t* gm, int8_t* ge, const int16_t* em, const int8_t* ee,
                              const uint8_t* no_sine, int m);
void SbrBandGains(const int16_t* em, const int8_t* ee, const int16_t* num_m, const int8_t* num_e, const int16_t* den_m,
                  const int8_t* den_e, const uint8_t* direct, int16_t* gm, int8_t* ge, int m);
void SbrApplyBoost(int16_t* gm, int8_t* ge, int16_t* qm, int8_t* qe, int16_t* sm, int8_t* se, const int16_t* bm,
                   const int8_t* be, const uint8_t* boosted, int m);
void SbrEnvelopeRoots(int16_t* gm, int8_t* ge, int16_t* sm, int8_t* se, const int16_t* qm, const int8_t* qe,
                      int noise_exp, int16_t* noise, int m);
void SbrAdjustSlotCplx(const SbrAdjustSlotArgs* a, SbrQmfSlot* slot);
void SbrAdjustSlotReal(const SbrAdjustSlotArgs* a, SbrQmfSlot* slot);

// The modulations compiled for AVX2 (sbr_qmf_mod_avx2.cpp), equal to the plain ones.
void SbrQmfAnalysisModCplxAvx2(const int32_t* u, int32_t* re, int32_t* im);
void SbrQmfAnalysisModRealAvx2(const int32_t* u, int32_t* re, int32_t* im);
void SbrQmfSynthesisModCplxAvx2(const int32_t* re, const int32_t* im, int32_t* v, int bands);
void SbrQmfSynthesisModRealAvx2(const int32_t* re, const int32_t* im, int32_t* v, int bands);
void SbrQmfSynthesisModCplxDownAvx2(const int32_t* re, const int32_t* im, int32_t* v, int bands);
void SbrQmfSynthesisModRealDownAvx2(const int32_t* re, const int32_t* im, int32_t* v, int bands);
// Four slots' eight transforms side by side, one per 32-bit lane.
void SbrQmfAnalysisMod4CplxAvx2(const int32_t (*u)[64], SbrQmfSlot* const* slots);
void SbrQmfAnalysisMod4RealAvx2(const int32_t (*u)[64], SbrQmfSlot* const* slots);
void SbrQmfSynthesisMod4CplxAvx2(SbrQmfSlot* const* slots, int32_t* const* v, int bands);
void SbrQmfSynthesisMod4RealAvx2(SbrQmfSlot* const* slots, int32_t* const* v, int bands);
// AVX2 complex slot adjustment (sbr_env_kernels_avx2.cpp), equal to SbrAdjustSlotCplx:
// eight bands at a time where no sinusoid, noise-index wrap or extreme value needs the
// reference's band step.
void SbrAdjustSlotCplxAvx2(const SbrAdjustSlotArgs* a, SbrQmfSlot* slot);
// The same for the real set, equal to SbrAdjustSlotReal.
void SbrAdjustSlotRealAvx2(const SbrAdjustSlotArgs* a, SbrQmfSlot* slot);
// AVX2 windows (sbr_qmf_window_avx2.cpp), equal to SbrQmfAnalysisWindow,
// SbrQmfSynthesisWindow, SbrQmfSynthesisWindow4 and SbrQmfSynthesisWindowDown.
void SbrQmfAnalysisWindowAvx2(const int16_t* newest, int32_t* u);
void SbrQmfSynthesisWindowAvx2(const int32_t* v, int16_t* out);
void SbrQmfSynthesisWindow4Avx2(const int32_t* v, int16_t* out);
void SbrQmfSynthesisWindowDownAvx2(const int32_t* v, int16_t* out);
