// The tables of the QMF modulations' transforms (sbr_qmf_fft.h), built once per process.
#include "engine/audio/sbr/sbr_qmf_fft.h"

#include <cmath>

namespace {

// Computes the Q30 cosines, sines and index orders that the QMF transforms and band rotations
// read. The constructors work in double precision and round through SbrQ30, and the doubled
// entries are taken from the rounded ones, so both forms agree exactly. Each getter holds a
// function-local static, which its first call builds and later calls return by const reference.
constexpr double kPi = 3.14159265358979323846;

}  // namespace

int32_t SbrQ30(double f) {
    return static_cast<int32_t>(std::nearbyint(f * 1073741824.0));
}

template <int N>
SbrDct4Tables<N>::SbrDct4Tables() {
    int bits = 0;
    while ((1 << bits) < M) ++bits;
    for (int k = 0; k < M; ++k) {
        pre_cos[k] = SbrQ30(std::cos(kPi * (4 * k + 1) / (4.0 * N)));
        pre_sin[k] = SbrQ30(std::sin(kPi * (4 * k + 1) / (4.0 * N)));
        post_cos[k] = SbrQ30(std::cos(kPi * k / N));
        post_sin[k] = SbrQ30(std::sin(kPi * k / N));
        int r = 0;
        // Bit b of k moves to bit bits - 1 - b: with M = 16 and bits = 4, k = 3 (0011) becomes 12
        // (1100).
        for (int b = 0; b < bits; ++b) r |= ((k >> b) & 1) << (bits - 1 - b);
        reversed[k] = static_cast<uint8_t>(r);
    }
    for (int p = 0; p < M; ++p) {
        const int k = reversed[p];  // bit reversal is its own inverse
        pre_cos2[p] = 2 * pre_cos[k];
        pre_sin2[p] = 2 * pre_sin[k];
        // For N = 32, position p = 1 has k = 8, so it reads inputs 16 and 15.
        pre_rows[p][0] = static_cast<uint8_t>(2 * k);
        pre_rows[p][1] = static_cast<uint8_t>(N - 1 - 2 * k);
    }
    for (int j = 0; j < M / 2; ++j) {
        fft_cos[j] = SbrQ30(std::cos(2 * kPi * j / M));
        fft_sin[j] = SbrQ30(std::sin(2 * kPi * j / M));
        const bool unit = j == 0 || 4 * j == M;  // 1 and -i: never multiplied
        // Doubling 2^30, the cosine at j = 0 and the sine at j = M / 4, would overflow int32_t.
        fft_cos2[j] = unit ? 0 : 2 * fft_cos[j];
        fft_sin2[j] = unit ? 0 : 2 * fft_sin[j];
    }
}

template <int N>
const SbrDct4Tables<N>& SbrGetDct4Tables() {
    static const SbrDct4Tables<N> tables;
    return tables;
}
template const SbrDct4Tables<32>& SbrGetDct4Tables<32>();
template const SbrDct4Tables<64>& SbrGetDct4Tables<64>();

template <int kBands>
SbrRotation<kBands>::SbrRotation(double step) {
    for (int k = 0; k < kBands; ++k) {
        c[k] = SbrQ30(std::cos(step * (2 * k + 1)));
        s[k] = SbrQ30(std::sin(step * (2 * k + 1)));
        c2[k] = 2 * c[k];
        s2[k] = 2 * s[k];
    }
}

// Each step is an odd multiple of pi / 128 or pi / 256 and 2k + 1 is odd, so no angle reaches a
// multiple of pi / 2.
SbrRotationTables::SbrRotationTables()
    : analysis(3 * kPi / 256),
      analysis_real(97 * kPi / 128),
      down(kPi / 256),
      synthesis_real(65 * kPi / 256),
      down_real(33 * kPi / 128) {}

const SbrRotationTables& SbrGetRotationTables() {
    static const SbrRotationTables tables;
    return tables;
}
