// AVX2 QMF windows, the reference windows' integers (sbr_qmf.cpp), eight outputs at a
// time: the synthesis windows' exact 64-bit sums with the products of even and odd
// outputs in two 64-bit accumulators, the analysis window's 16 x 16-bit products summed
// in 32 bits (the five taps of any output add up to less than 2^15 x 2^15 in magnitude,
// so the reference's sum never saturates). The synthesis windows take their
// coefficients from tables laid out for the 64-bit multiplies (one coefficient in the
// low half of each 64-bit lane, even and odd outputs apart), and the odd outputs' V
// values from a load one value further on, so a tap costs two multiplies and two adds.
#include <immintrin.h>

#include "engine/audio/sbr/sbr_kernels.h"
#include "engine/audio/sbr/sbr_tables.h"

namespace {

struct Sums {
    __m256i even;  // outputs 0, 2, 4, 6 of the eight
    __m256i odd;
};

// The products of one tap: V values v[0..7] with the coefficients of the even and the odd
// outputs (w[0], w[1]). The odd values come from the loads at v + 1 (their low halves),
// except at the window's last value, which has nothing after it to read.
inline void Accumulate(Sums* s, const int32_t* v, const __m256i* w, bool last) {
    const __m256i even = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(v));
    const __m256i odd = last ? _mm256_srli_epi64(even, 32) : _mm256_loadu_si256(reinterpret_cast<const __m256i*>(v + 1));
    s->even = _mm256_add_epi64(s->even, _mm256_mul_epi32(even, w[0]));
    s->odd = _mm256_add_epi64(s->odd, _mm256_mul_epi32(odd, w[1]));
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

// A synthesis window's coefficients per group of eight outputs m..m + 7 and tap t
// (0..9; even t: c(128 (t / 2) + m'), odd t: c(128 (t / 2) + 64 + m'), with m' = m or
// 2 m): the even outputs' four, then the odd outputs'.
template <int kOut>
struct SynthesisCoefs {
    __m256i w[kOut / 8][10][2];
};

template <int kOut>
SynthesisCoefs<kOut> MakeSynthesisCoefs() {
    constexpr int kStep = kOut == 32 ? 2 : 1;
    SynthesisCoefs<kOut> t;
    for (int g = 0; g < kOut / 8; ++g) {
        for (int tap = 0; tap < 10; ++tap) {
            alignas(32) int64_t lanes[2][4];
            for (int o = 0; o < 8; ++o) {
                const int n = 8 * g + o;
                lanes[o & 1][o >> 1] = kSbrQmfWindow[128 * (tap / 2) + 64 * (tap & 1) + kStep * n];
            }
            for (int h = 0; h < 2; ++h) t.w[g][tap][h] = _mm256_load_si256(reinterpret_cast<const __m256i*>(lanes[h]));
        }
    }
    return t;
}

// The window is constant-initialised, so it is complete before these are made.
const SynthesisCoefs<64> kSynthesisCoefs = MakeSynthesisCoefs<64>();
const SynthesisCoefs<32> kSynthesisCoefsDown = MakeSynthesisCoefs<32>();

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

// Both synthesis windows: kOut outputs from V values kOut x 4 apart per tap pair (the
// 64-band window's coefficients c(128 i + n) and c(128 i + 64 + n), the down-sampled
// one's every second coefficient, c(128 i + 2 n) and c(128 i + 64 + 2 n)).
template <int kOut>
void SynthesisWindow(const int32_t* v, int16_t* out, const SynthesisCoefs<kOut>& coefs) {
    for (int n = 0; n < kOut; n += 16) {
        __m256i half[2];
        for (int h = 0; h < 2; ++h) {
            const int m = n + 8 * h;
            const auto& w = coefs.w[m / 8];
            Sums s{_mm256_setzero_si256(), _mm256_setzero_si256()};
            for (int i = 0; i < 5; ++i) {
                Accumulate(&s, v + 4 * kOut * i + m, w[2 * i], false);
                Accumulate(&s, v + 4 * kOut * i + 3 * kOut + m, w[2 * i + 1], i == 4 && m + 8 == kOut);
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
    SynthesisWindow<64>(v, out, kSynthesisCoefs);
}

void SbrQmfSynthesisWindowDownAvx2(const int32_t* v, int16_t* out) {
    SynthesisWindow<32>(v, out, kSynthesisCoefsDown);
}
