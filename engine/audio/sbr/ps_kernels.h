// The parametric-stereo tool's per-slot loops over bands behind one table: the
// reference entries written for clarity, the SSE2 and AVX2 entries giving exactly the
// same integers (checked by the kernel tests at every level the processor offers).
//
// The entries over runs of bands take both components (real and imaginary) at once.
// Products by Q15 / Q14 coefficients are MulQ15Sat (32-bit value x 16-bit coefficient,
// 2 (a b >> 16)); coefficients are never -32768, so no product saturates.
#pragma once

#include <cstdint>

#include "engine/audio/sbr/ps_state.h"
#include "engine/base/cpu_level.h"

// The all-pass rings of one component: [ring position][band].
using AacPsRing = int32_t (*)[kAacPsAllpassStride];

struct AacPsKernelTable {
    // Mixing of the real and the imaginary components alike with the running matrix:
    // rows now + c kAacPsSpreadBands (c = 0..3: h11, h12, h21, h22, Q30). Where step is
    // given (rows likewise) each coefficient first moves on, now += step (modulo 2^32,
    // stored back). Each is then rounded to Q14 (AacPsRoundQ14), and with M = left[i]
    // (the mono value) and D = right[i] (the decorrelated one), left[i] =
    // 2 (M h11 + D h21) and right[i] = 2 (M h12 + D h22), each sum and doubling
    // saturated. The matrix never rounds to -32768 (its values lie within +-1.5). The
    // rows may be read up to count rounded up to 8 entries.
    void (*mix)(int32_t* l_re, int32_t* l_im, int32_t* r_re, int32_t* r_im, int32_t* now, const int32_t* step,
                int count);
    // Plain delay with one gain (Q15, 0..32767), both components:
    // out[i] = MulQ15Sat(line[i], gain), then line[i] = in[i].
    void (*delay)(const int32_t* in_re, const int32_t* in_im, int32_t* line_re, int32_t* line_im, int32_t* out_re,
                  int32_t* out_im, int16_t gain, int count);
    // A slot's power per stereo band (ps_tables.h): the sum of (re^2 + im^2) >> 16
    // (64-bit, per value, sums modulo 2^64) over the band's hybrid sub-bands (hyb_re,
    // hyb_im: 10 values) and its QMF bands from 3 to n - 1 (qmf_re, qmf_im: rows of 64).
    void (*power)(const int32_t* hyb_re, const int32_t* hyb_im, const int32_t* qmf_re, const int32_t* qmf_im, int n,
                  uint64_t* power);
    // Transient attenuation of the 20 stereo bands (Q15, 32767 = none) for a slot's
    // powers, updating the detector's per-band peak, smoothed power and smoothed peak
    // difference (AacPsState): the smoothed power over 1.5 x the smoothed difference
    // where it is the smaller (AacPsTransientGain).
    void (*gains)(uint64_t* peak, uint64_t* smooth_power, uint64_t* smooth_diff, const uint64_t* power,
                  int16_t* gain);
    // The all-pass decorrelator of all-pass bands 0..count - 1 (ps_tables.h) for one
    // slot: each band's input u[b] enters its ring at position ring (the slot's), the
    // ring's fractional delay and three linked all-pass stages give the band's output,
    // and y[b] = MulQ15Sat(output, gain[AacPsAllpassStereoBand(b)]) (gain: the 20
    // stereo bands' transient gains, 0..32767). Products are Q30 and
    // rounded once per sum (to nearest, saturated), as are the stored links. Ring
    // columns from count on are left as they are.
    void (*allpass)(AacPsRing ring_re, AacPsRing ring_im, int ring, const int32_t* u_re, const int32_t* u_im,
                    const int16_t* gain, int32_t* y_re, int32_t* y_im, int count);
    // The 8-band hybrid filter of one slot (ps_hybrid.h): six complex outputs from the
    // 13-value windows xr, xi of QMF band 0, each the exact 64-bit sum of its products
    // (taken modulo 2^64, so any order gives it) rounded by 28 bits and saturated.
    void (*hybrid8)(const int32_t* xr, const int32_t* xi, int32_t* out_re, int32_t* out_im);
    // The 2-band filters of QMF bands 1 and 2 for one slot (ps_hybrid.h): the 13-value
    // windows of band 1 (real, imaginary) and band 2 (likewise) at rows + w stride,
    // w = 0..3; out_re = band 1 low, band 1 high, band 2 low, band 2 high from the real
    // windows, out_im the same from the imaginary ones. Each output is the exact 64-bit
    // sum of its products rounded by 28 bits and saturated.
    void (*hybrid2)(const int32_t* rows, int stride, int32_t* out_re, int32_t* out_im);
};

// A Q30 value rounded to Q14 (to nearest) and saturated, in 32-bit arithmetic: values
// from 2^31 - 2^15 up are clamped first, the only ones that round past 32767, so
// v + 2^15 cannot wrap (a form the compiler vectorises).
inline int16_t AacPsRoundQ14(int32_t v) {
    return static_cast<int16_t>(((v < 0x7FFF7FFF ? v : 0x7FFF7FFF) + 0x8000) >> 16);
}

// The table of the processor level in force (CpuActiveLevel()).
const AacPsKernelTable* AacPsGetKernels();
// The table of a level, capped at what the processor offers.
const AacPsKernelTable* AacPsGetKernelsForLevel(CpuLevel level);
const AacPsKernelTable* AacPsGetReferenceKernels();

void AacPsMixReference(int32_t* l_re, int32_t* l_im, int32_t* r_re, int32_t* r_im, int32_t* now, const int32_t* step,
                       int count);
void AacPsDelayReference(const int32_t* in_re, const int32_t* in_im, int32_t* line_re, int32_t* line_im,
                         int32_t* out_re, int32_t* out_im, int16_t gain, int count);
void AacPsPowerReference(const int32_t* hyb_re, const int32_t* hyb_im, const int32_t* qmf_re, const int32_t* qmf_im,
                         int n, uint64_t* power);
void AacPsGainsReference(uint64_t* peak, uint64_t* smooth_power, uint64_t* smooth_diff, const uint64_t* power,
                         int16_t* gain);
void AacPsGainsAvx2(uint64_t* peak, uint64_t* smooth_power, uint64_t* smooth_diff, const uint64_t* power,
                    int16_t* gain);
// One band's gain from its smoothed power e and limit (1.5 x the smoothed difference),
// e < limit: both halved until the limit is below 2^47, then (e << 15) / limit rounded
// down, at most 32767.
int16_t AacPsTransientGain(uint64_t e, uint64_t limit);
// The matrix of a run: the reference's steps and rounding into h (rows of count).
void AacPsMixCoefficients(int32_t* now, const int32_t* step, int16_t (*h)[kAacPsSpreadBands], int count);
// The reference's mixing of entries first..end - 1 with the rounded matrix h.
void AacPsMixWith(int32_t* l_re, int32_t* l_im, int32_t* r_re, int32_t* r_im, const int16_t (*h)[kAacPsSpreadBands],
                  int first, int end);
void AacPsMixFast(int32_t* l_re, int32_t* l_im, int32_t* r_re, int32_t* r_im, int32_t* now, const int32_t* step,
                  int count);
void AacPsDelayFast(const int32_t* in_re, const int32_t* in_im, int32_t* line_re, int32_t* line_im, int32_t* out_re,
                    int32_t* out_im, int16_t gain, int count);
void AacPsAllpassReference(AacPsRing ring_re, AacPsRing ring_im, int ring, const int32_t* u_re, const int32_t* u_im,
                           const int16_t* gain, int32_t* y_re, int32_t* y_im, int count);
// The reference over bands first..end - 1 only (the faster entries' fallback).
void AacPsAllpassRange(AacPsRing ring_re, AacPsRing ring_im, int ring, const int32_t* u_re, const int32_t* u_im,
                       const int16_t* gain, int32_t* y_re, int32_t* y_im, int first, int end);
// AVX2 (ps_kernels_avx2.cpp): mixing, delays and the all-pass eight bands at a time,
// the powers and the transient gains four at a time.
void AacPsMixAvx2(int32_t* l_re, int32_t* l_im, int32_t* r_re, int32_t* r_im, int32_t* now, const int32_t* step,
                  int count);
void AacPsDelayAvx2(const int32_t* in_re, const int32_t* in_im, int32_t* line_re, int32_t* line_im, int32_t* out_re,
                    int32_t* out_im, int16_t gain, int count);
void AacPsPowerAvx2(const int32_t* hyb_re, const int32_t* hyb_im, const int32_t* qmf_re, const int32_t* qmf_im, int n,
                    uint64_t* power);
void AacPsAllpassAvx2(AacPsRing ring_re, AacPsRing ring_im, int ring, const int32_t* u_re, const int32_t* u_im,
                      const int16_t* gain, int32_t* y_re, int32_t* y_im, int count);

void AacPsHybrid8Reference(const int32_t* xr, const int32_t* xi, int32_t* out_re, int32_t* out_im);
void AacPsHybrid8Avx2(const int32_t* xr, const int32_t* xi, int32_t* out_re, int32_t* out_im);
void AacPsHybrid2Reference(const int32_t* rows, int stride, int32_t* out_re, int32_t* out_im);
void AacPsHybrid2Avx2(const int32_t* rows, int stride, int32_t* out_re, int32_t* out_im);

// Ring positions (after the slot's own) where the delayed input and the three link
// states are read and written: the input stays 2 slots, the links 3, 4 and 5.
inline constexpr int kAacPsLinkWrite[3] = {5, 9, 14};
inline constexpr int kAacPsLinkRead[3] = {2, 5, 9};
