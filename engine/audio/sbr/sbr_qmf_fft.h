// Fixed-point DCT-IV of 32 or 64 values through one complex FFT of half the length, the
// transform under every QMF modulation kernel (sbr_qmf_mod.cpp):
//   C(n) = sum_k x(k) cos(pi (2k + 1)(2n + 1) / (4N)),  n, k = 0 .. N - 1.
//
// Contract:
// - Any 32-bit input is allowed. The output y(n) = C(n) x 2^31 / N, as the 64-bit sum of
//   two Q31 products of the FFT's last values (|y| < 2^62), so that the caller rounds
//   once, where it knows the final scale.
// - Steps: pre-twiddle of (x(2k) + i x(N - 1 - 2k)) by exp(-i pi (4k + 1) / (4N)), which
//   halves; a radix-2 decimation-in-frequency FFT of N/2 points whose every stage halves
//   (so no value grows past the input's range and 32 bits suffice); post-twiddle by
//   exp(-i pi p / N). Every halving rounds to nearest (half up).
// - The DST-IV follows from it: S(n) = (-1)^n C'(n), C' the DCT-IV of x reversed.
// - Plain C++; no allocation; tables built once per process on first use.
#pragma once

#include <cstdint>

void SbrDct4x32(const int32_t* x, int64_t* y);
void SbrDct4x64(const int32_t* x, int64_t* y);

// round(x / 2^32) of a 64-bit sum: the half of a Q31 product, rounded (half up).
inline int32_t SbrHalfQ31(int64_t x) {
    return static_cast<int32_t>((x + (int64_t{1} << 31)) >> 32);
}

// A Q31 value of f (|f| <= 1; 1 is stored as 2^31 - 1).
int32_t SbrQ31(double f);
