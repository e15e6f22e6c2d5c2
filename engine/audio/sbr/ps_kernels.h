// The parametric-stereo tool's per-slot loops over QMF bands behind one table: the
// reference entries written for clarity, the SSE2 entries giving exactly the same
// integers (checked by the kernel tests at every level the processor offers).
//
// Both work on one component (real or imaginary) of a run of bands; coefficients are
// per band. Products are MulQ15Sat (32-bit value x 16-bit coefficient, 2 (a b >> 16));
// coefficients are never -32768, so no product saturates.
#pragma once

#include <cstdint>

#include "engine/base/cpu_level.h"

struct AacPsKernelTable {
    // Mixing, Q14 coefficients: with M = left[i] (the mono value) and D = right[i] (the
    // decorrelated one), left[i] = 2 (M h11 + D h21) and right[i] = 2 (M h12 + D h22),
    // each sum and doubling saturated.
    void (*mix)(int32_t* left, int32_t* right, const int16_t* h11, const int16_t* h12, const int16_t* h21,
                const int16_t* h22, int count);
    // Plain delay with gain: out[i] = line[i] x gain[i] (Q15), then line[i] = in[i].
    void (*delay)(const int32_t* in, int32_t* line, int32_t* out, const int16_t* gain, int count);
};

// The table of the processor level in force (CpuActiveLevel()).
const AacPsKernelTable* AacPsGetKernels();
// The table of a level, capped at what the processor offers.
const AacPsKernelTable* AacPsGetKernelsForLevel(CpuLevel level);
const AacPsKernelTable* AacPsGetReferenceKernels();

void AacPsMixReference(int32_t* left, int32_t* right, const int16_t* h11, const int16_t* h12, const int16_t* h21,
                       const int16_t* h22, int count);
void AacPsDelayReference(const int32_t* in, int32_t* line, int32_t* out, const int16_t* gain, int count);
void AacPsMixFast(int32_t* left, int32_t* right, const int16_t* h11, const int16_t* h12, const int16_t* h21,
                  const int16_t* h22, int count);
void AacPsDelayFast(const int32_t* in, int32_t* line, int32_t* out, const int16_t* gain, int count);
