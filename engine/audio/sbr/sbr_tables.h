// Constant tables of the SBR decoder.
//
// Q formats: the QMF prototype window is Q15 (generated from the standard's table by
// engine/audio/aac/tablegen/gen_aac_tables.py); the modulation matrices are Q24 and are
// computed once per process from their cosine formulas (SbrGetModulationTables).
#pragma once

#include <cstdint>

#include "engine/audio/aac/aac_fixed.h"

// c[0..639], the 640-tap QMF prototype of ISO/IEC 14496-3 (Table 4.A.87), Q15.
extern const int16_t kSbrQmfWindow[640];

// The 512 complex values of the SBR noise table (Table 4.A.88), Q11 (real, imaginary).
extern const int16_t kSbrNoiseTable[512][2];

// Modulation matrices of the QMF banks, Q24 (n: windowed sample or V index, k: band).
struct SbrModulationTables {
    // Complex analysis: 2 exp(i pi (k + 1/2)(2n - 1/2) / 64), k < 32, n < 64.
    int32_t analysis_cos[32][64];
    int32_t analysis_sin[32][64];
    // Real analysis: 2 cos(pi (k + 1/2)(2n - 96) / 64).
    int32_t analysis_real[32][64];
    // Complex synthesis: exp(i pi (k + 1/2)(2n - 255) / 128), n < 128, k < 64; the bank
    // divides by 64.
    int32_t synthesis_cos[128][64];
    int32_t synthesis_sin[128][64];
    // Real synthesis: 2 cos(pi (k + 1/2)(2n - 64) / 128); the bank divides by 64.
    int32_t synthesis_real[128][64];
    // Down-sampled (32-band) synthesis: exp(i pi (k + 1/2)(2n - 127.5) / 64) (the half
    // step undoes the analysis phase of the normal bank) and 2 cos(pi (k + 1/2)(2n - 32) / 64),
    // n < 64, k < 32; the bank divides by 64.
    int32_t down_cos[64][32];
    int32_t down_sin[64][32];
    int32_t down_real[64][32];
};

// Built once, on first use; safe to call from any thread.
const SbrModulationTables& SbrGetModulationTables();

// A modulation sum brought to its output scale: shifted right by `shift` with rounding
// to nearest and saturated to 32 bits.
inline int32_t SbrCloseSum(int64_t acc, int shift) {
    return AacSaturate32((acc + (int64_t{1} << (shift - 1))) >> shift);
}
