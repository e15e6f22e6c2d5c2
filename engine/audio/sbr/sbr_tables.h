// Constant tables of the SBR decoder.
//
// Q formats: the QMF prototype window is Q15 (generated from the standard's table by
// engine/audio/aac/tablegen/gen_aac_tables.py); the modulations' twiddles are Q31 and
// are computed once per process (sbr_qmf_fft.cpp, sbr_qmf_mod.cpp).
#pragma once

#include <cstdint>

#include "engine/audio/aac/aac_fixed.h"

// c[0..639], the 640-tap QMF prototype of ISO/IEC 14496-3 (Table 4.A.87), Q15.
extern const int16_t kSbrQmfWindow[640];

// The 512 complex values of the SBR noise table (Table 4.A.88), Q11 (real, imaginary).
extern const int16_t kSbrNoiseTable[512][2];

// A modulation sum brought to its output scale: shifted right by `shift` with rounding
// to nearest and saturated to 32 bits.
inline int32_t SbrCloseSum(int64_t acc, int shift) {
    return AacSaturate32((acc + (int64_t{1} << (shift - 1))) >> shift);
}
