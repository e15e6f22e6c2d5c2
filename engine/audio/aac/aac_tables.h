// Constant tables of the AAC core. Formats:
// - windows: Q15 rising halves (kAacSineLong/kAacKbdLong 1,024 values, short 128);
// - kAacQuarterSineQ31: Q31 sin(pi/2 i/512), i = 0..512 (FFT and post-twiddle factors);
// - kAacPow43: Q31 (0.5 + i/512)^(4/3), i = 0..256 (cube law, linear interpolation);
// - kAacPowMantissa/kAacPowExponent: Q31 mantissa in [0.5, 1) and exponent with
//   m x 2^e = 2^(4k/3 + f/4), index 14 f + k;
// - kAacQuarterPowQ30: Q30 2^(f/4), f = 0..3;
// - kAacTnsCoef3/4: Q31 TNS reflection coefficients (index + 4 or + 8);
// - scale-factor band offsets in spectral lines (integers).
#pragma once

#include <cstdint>

extern const int16_t kAacSineLong[1024];
extern const int16_t kAacKbdLong[1024];
extern const int16_t kAacSineShort[128];
extern const int16_t kAacKbdShort[128];
extern const int32_t kAacQuarterSineQ31[513];
extern const int32_t kAacPow43[257];
extern const int32_t kAacPowMantissa[56];
extern const int8_t kAacPowExponent[56];
extern const int32_t kAacQuarterPowQ30[4];
extern const int32_t kAacTnsCoef3[8];
extern const int32_t kAacTnsCoef4[16];
// Bit i set: line i's sign flips in a concealed frame (signs of the SBR noise table).
extern const uint32_t kAacConcealSigns[16];

// One row per sampling-frequency index 0..11.
struct AacSampleRateInfo {
    int32_t rate;               // Hz
    uint8_t num_swb_long;       // scale-factor bands of a 1,024-line window
    uint8_t num_swb_short;      // scale-factor bands of a 128-line window
    const uint16_t* swb_long;   // num_swb_long + 1 offsets, the last 1,024
    const uint16_t* swb_short;  // num_swb_short + 1 offsets, the last 128
};

inline constexpr int kAacNumSampleRates = 12;
extern const AacSampleRateInfo kAacSampleRates[kAacNumSampleRates];

// TNS_MAX_BANDS of ISO/IEC 14496-3: [index][0 long LC, 1 short LC, 2 long SSR, 3 short SSR].
extern const uint8_t kAacTnsMaxBands[kAacNumSampleRates][4];

// Sampling-frequency index of a rate, or -1 when it is not one of the twelve.
int AacSampleRateIndex(int32_t rate);
