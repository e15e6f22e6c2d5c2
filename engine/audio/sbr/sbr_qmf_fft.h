// Fixed-point DCT-IV of 32 or 64 values through one complex FFT of half the length, the
// transform under every QMF modulation kernel (sbr_qmf_mod_impl.h):
//   C(n) = sum_k x(k) cos(pi (2k + 1)(2n + 1) / (4N)),  n, k = 0 .. N - 1.
//
// Contract:
// - Any 32-bit input is allowed. The output y(n) = C(n) x 2^30 / N, as the 64-bit sum of
//   two Q30 products of the FFT's last values (|y| < 2^61), so that the caller rounds
//   once, where it knows the final scale.
// - Steps: pre-twiddle of (x(2k) + i x(N - 1 - 2k)) by exp(-i pi (4k + 1) / (4N)), which
//   halves; a radix-2 decimation-in-time FFT of N/2 points whose every stage halves
//   (so no value grows past the input's range and 32 bits suffice); post-twiddle by
//   exp(-i pi p / N). Every halving rounds to nearest (half up).
// - The DST-IV follows from it: S(n) = (-1)^n C'(n), C' the DCT-IV of x reversed.
// - The transform itself lives in sbr_qmf_mod_impl.h, compiled once per processor level
//   (the integers are the same at every level); this header holds its tables, built once
//   per process, and the plain entries (sbr_qmf_mod.cpp). No allocation.
#pragma once

#include <cstdint>

void SbrDct4x32(const int32_t* x, int64_t* y);
void SbrDct4x64(const int32_t* x, int64_t* y);

// Tables of one transform length N (M = N / 2 FFT points), Q30.
template <int N>
struct SbrDct4Tables {
    static constexpr int M = N / 2;
    int32_t pre_cos[M], pre_sin[M];    // pi (4k + 1) / (4N)
    int32_t post_cos[M], post_sin[M];  // pi p / N
    int32_t fft_cos[M / 2], fft_sin[M / 2];  // 2 pi j / M
    uint8_t reversed[M];               // bit-reversed index of p
    // For kernels that want a rounded half in the high 32 bits of a 64-bit sum, the
    // twiddles doubled (Q31; all below 1 in magnitude but W^0 = 1 and W^(M/4) = -i,
    // whose places hold 0: no kernel multiplies by them); the pre-twiddle's by the
    // position p its value goes to, with the input indices 2k and N - 1 - 2k of
    // k = reversed[p].
    int32_t pre_cos2[M], pre_sin2[M];
    uint8_t pre_rows[M][2];
    int32_t fft_cos2[M / 2], fft_sin2[M / 2];

    SbrDct4Tables();
};

// round(x / 2^31) of a 64-bit sum: the half of a Q30 product, rounded (half up).
inline int32_t SbrHalfQ30(int64_t x) {
    return static_cast<int32_t>((x + (int64_t{1} << 30)) >> 31);
}

// The Q30 value of f, |f| <= 1 (1.0 is 2^30, exactly).
int32_t SbrQ30(double f);

// The tables of N = 32 and N = 64, built on first use (thread-safe).
template <int N>
const SbrDct4Tables<N>& SbrGetDct4Tables();
extern template const SbrDct4Tables<32>& SbrGetDct4Tables<32>();
extern template const SbrDct4Tables<64>& SbrGetDct4Tables<64>();

// Q30 cosines and sines of the modulations' band rotations, angle(k) = step x (2k + 1).
// Every angle lies at least pi / 256 from a multiple of pi / 2, so |c| and |s| stay below
// 2^30 and their doubled values (Q31) fit 32 bits.
template <int kBands>
struct SbrRotation {
    int32_t c[kBands], s[kBands];
    int32_t c2[kBands], s2[kBands];  // 2 c and 2 s
    explicit SbrRotation(double step);
};
struct SbrRotationTables {
    SbrRotation<32> analysis;       // 3 pi / 256: the complex analysis
    SbrRotation<32> analysis_real;  // 97 pi / 128: the low-power analysis
    SbrRotation<32> down;           // pi / 256: the complex down-sampled synthesis
    SbrRotation<64> synthesis_real; // 65 pi / 256: the low-power synthesis
    SbrRotation<32> down_real;      // 33 pi / 128: the low-power down-sampled synthesis
    SbrRotationTables();
};
const SbrRotationTables& SbrGetRotationTables();
