// AVX2 QMF windows, the reference windows' integers (sbr_qmf.cpp), eight outputs at a
// time: the synthesis windows' exact 64-bit sums with the products of even and odd
// outputs in two 64-bit accumulators, the analysis window's 16 x 16-bit products summed
// in 32 bits (the five taps of any output add up to less than 2^15 x 2^15 in magnitude,
// so the reference's sum never saturates).
#include <immintrin.h>

#include "engine/audio/sbr/sbr_kernels.h"
#include "engine/audio/sbr/sbr_tables.h"

namespace {

struct Sums {
    __m256i even;  // outputs 0, 2, 4, 6 of the eight
    __m256i odd;
};

inline void Accumulate(Sums* s, const int32_t* v, __m256i w) {
    const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(v));
    s->even = _mm256_add_epi64(s->even, _mm256_mul_epi32(x, w));
    s->odd = _mm256_add_epi64(s->odd, _mm256_mul_epi32(_mm256_srli_epi64(x, 32), _mm256_srli_epi64(w, 32)));
}

// The eight rounded sums (acc + 2^22) >> 23 as 32-bit lanes. Every sum is below 2^50 in
// magnitude, so its shifted value fits 32 bits and the logical shift's low half is the
// arithmetic shift's.
inline __m256i Round23(const Sums& s) {
    const __m256i half = _mm256_set1_epi64x(int64_t{1} << 22);
    const __m256i even = _mm256_srli_epi64(_mm256_add_epi64(s.even, half), 23);
    const __m256i odd = _mm256_slli_epi64(_mm256_add_epi64(s.odd, half), 9);
    return _mm256_blend_epi32(even, odd, 0xAA);
}

// Eight window coefficients c[0..7] sign-extended to 32 bits.
inline __m256i Coefs(const int16_t* c) {
    return _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(c)));
}

// Eight coefficients c[0], c[2], .. c[14] sign-extended to 32 bits.
inline __m256i EvenCoefs(const int16_t* c) {
    const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(c));
    return _mm256_srai_epi32(_mm256_slli_epi32(x, 16), 16);
}

// Sixteen 32-bit values saturated to 16 bits, in order.
inline void Store16(int16_t* out, __m256i a, __m256i b) {
    const __m256i packed = _mm256_permute4x64_epi64(_mm256_packs_epi32(a, b), 0xD8);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), packed);
}

// Both synthesis windows: kOut outputs from V values kOut x 4 apart per tap pair, the
// 64-band window with c(128 i + n) and c(128 i + 64 + n), the down-sampled one with
// every second coefficient, c(128 i + 2 n) and c(128 i + 64 + 2 n).
template <int kOut>
void SynthesisWindow(const int32_t* v, int16_t* out) {
    constexpr bool kDown = kOut == 32;
    for (int n = 0; n < kOut; n += 16) {
        __m256i half[2];
        for (int h = 0; h < 2; ++h) {
            const int m = n + 8 * h;
            const int16_t* c = kSbrQmfWindow + (kDown ? 2 * m : m);
            Sums s{_mm256_setzero_si256(), _mm256_setzero_si256()};
            for (int i = 0; i < 5; ++i) {
                Accumulate(&s, v + 4 * kOut * i + m, kDown ? EvenCoefs(c + 128 * i) : Coefs(c + 128 * i));
                Accumulate(&s, v + 4 * kOut * i + 3 * kOut + m,
                           kDown ? EvenCoefs(c + 128 * i + 64) : Coefs(c + 128 * i + 64));
            }
            half[h] = Round23(s);
        }
        Store16(out + n, half[0], half[1]);
    }
}

}  // namespace

void SbrQmfAnalysisWindowAvx2(const int16_t* newest, int32_t* u) {
    const __m256i reverse = _mm256_setr_epi32(7, 6, 5, 4, 3, 2, 1, 0);
    for (int n = 0; n < 64; n += 8) {
        __m256i acc = _mm256_setzero_si256();
        for (int j = 0; j < 5; ++j) {
            // x(n + 64 j + e) = newest[-(n + 64 j + e)] for e = 0..7: eight samples read
            // forwards from the oldest of them, then reversed.
            const int16_t* at = newest - (n + 64 * j) - 7;
            const __m256i x = _mm256_permutevar8x32_epi32(
                _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at))), reverse);
            acc = _mm256_add_epi32(acc, _mm256_mullo_epi32(x, EvenCoefs(kSbrQmfWindow + 2 * n + 128 * j)));
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(u + n), acc);
    }
}

void SbrQmfSynthesisWindowAvx2(const int32_t* v, int16_t* out) {
    SynthesisWindow<64>(v, out);
}

void SbrQmfSynthesisWindowDownAvx2(const int32_t* v, int16_t* out) {
    SynthesisWindow<32>(v, out);
}
