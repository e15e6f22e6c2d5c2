// The IMDCT's FFT stages and its post-twiddle with AVX2, four complex values at a time
// (eight in the fused first two stages), and the magnitude bound the FFT measures
// (this file is built with -mavx2 and reached only from the AVX2 kernel table).
//
// The products are the reference's own, formed with the signed 32x32->64 multiply:
// for the FFT stages, of a halved value b (|b| <= 2^30) and a Q31 factor (c, s),
//   tr = (br c + bi s + 2^30) >> 31,  ti = (bi c - br s + 2^30) >> 31
// (k = 0 takes b unrounded); for the post-twiddle, of a full-range value z, the same
// sums below 2^63 in magnitude, saturated to 32 bits where bits 62 and 63 differ, and
// the imaginary part negated with -2^31 going to 2^31 - 1.
#include <immintrin.h>

#include "engine/audio/aac/aac_kernels.h"
#include "engine/audio/aac/aac_sat_avx2.h"
#include "engine/audio/aac/aac_tables.h"

namespace {

// 64-bit sums re = zr c + zi s + 2^30 and im = zi c - zr s + 2^30 of four complex
// values z (re, im pairs) and factors f (c, s pairs).
inline void Rotate(__m256i z, __m256i f, __m256i* re, __m256i* im) {
    const __m256i round = _mm256_set1_epi64x(int64_t{1} << 30);
    __m256i fs = _mm256_srli_epi64(f, 32);
    __m256i zi = _mm256_srli_epi64(z, 32);
    *re = _mm256_add_epi64(_mm256_add_epi64(_mm256_mul_epi32(z, f), _mm256_mul_epi32(zi, fs)), round);
    *im = _mm256_add_epi64(_mm256_sub_epi64(_mm256_mul_epi32(zi, f), _mm256_mul_epi32(z, fs)), round);
}

// Bits 31..62 of re and im, interleaved as (re, im) pairs.
inline __m256i Middle(__m256i re, __m256i im) {
    return _mm256_blend_epi32(_mm256_srli_epi64(re, 31), _mm256_slli_epi64(im, 1), 0xAA);
}

// Butterflies k .. k + 3 (cs: their factors); kFirst for k = 0.
template <bool kSaturate, bool kFirst>
inline void Butterfly4(int32_t* a, int32_t* b, const int32_t* cs) {
    __m256i f = _mm256_load_si256(reinterpret_cast<const __m256i*>(cs));
    __m256i av = _mm256_srai_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(a)), 1);
    __m256i bv = _mm256_srai_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(b)), 1);
    __m256i re, im;
    Rotate(bv, f, &re, &im);
    __m256i t = Middle(re, im);
    if (kFirst) t = _mm256_blend_epi32(t, bv, 0x03);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(a), kSaturate ? SatAdd(av, t) : _mm256_add_epi32(av, t));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(b), kSaturate ? SatSub(av, t) : _mm256_sub_epi32(av, t));
}

template <bool kSaturate>
void Stage(int32_t* x, int n, int len) {
    int half = len >> 1;
    const int32_t* cs = AacImdctSignedFactors()->stage[__builtin_ctz(static_cast<unsigned>(len))];
    for (int base = 0; base < n; base += len) {
        int32_t* a = x + 2 * base;
        int32_t* b = a + 2 * half;
        Butterfly4<kSaturate, true>(a, b, cs);
        for (int k = 4; k < half; k += 4) Butterfly4<kSaturate, false>(a + 2 * k, b + 2 * k, cs + 2 * k);
    }
}

// The butterflies of one stage on a (in place) and b (in place) without saturation,
// from halved inputs; kFirst for k = 0, whose factor 1 takes b unrounded.
template <bool kFirst>
inline void ButterflyValues(__m256i* a, __m256i* b, __m256i f) {
    __m256i av = _mm256_srai_epi32(*a, 1);
    __m256i bv = _mm256_srai_epi32(*b, 1);
    __m256i re, im;
    Rotate(bv, f, &re, &im);
    __m256i t = Middle(re, im);
    if (kFirst) t = _mm256_blend_epi32(t, bv, 0x03);
    *a = _mm256_add_epi32(av, t);
    *b = _mm256_sub_epi32(av, t);
}

// Stages len and 2 len on values k .. k + 3 of each quarter of a block of 2 len:
// the first stage pairs quarters 0, 1 and 2, 3 (factors k), the second 0, 2
// (factors k) and 1, 3 (factors k + len/2).
template <bool kFirst>
inline void TwoStages4(int32_t* p, int quarter, const int32_t* cs1, const int32_t* cs2) {
    __m256i* v0 = reinterpret_cast<__m256i*>(p);
    __m256i* v1 = reinterpret_cast<__m256i*>(p + 2 * quarter);
    __m256i* v2 = reinterpret_cast<__m256i*>(p + 4 * quarter);
    __m256i* v3 = reinterpret_cast<__m256i*>(p + 6 * quarter);
    __m256i a = _mm256_loadu_si256(v0), b = _mm256_loadu_si256(v1);
    __m256i c = _mm256_loadu_si256(v2), d = _mm256_loadu_si256(v3);
    __m256i f1 = _mm256_load_si256(reinterpret_cast<const __m256i*>(cs1));
    ButterflyValues<kFirst>(&a, &b, f1);
    ButterflyValues<kFirst>(&c, &d, f1);
    ButterflyValues<kFirst>(&a, &c, _mm256_load_si256(reinterpret_cast<const __m256i*>(cs2)));
    ButterflyValues<false>(&b, &d, _mm256_load_si256(reinterpret_cast<const __m256i*>(cs2 + 2 * quarter)));
    _mm256_storeu_si256(v0, a);
    _mm256_storeu_si256(v1, b);
    _mm256_storeu_si256(v2, c);
    _mm256_storeu_si256(v3, d);
}

// The post-twiddled values k .. k + 3 as (re, im) pairs, saturated.
inline __m256i PostRotate(const int32_t* y, const int32_t* cs) {
    __m256i z = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(y));
    __m256i f = _mm256_load_si256(reinterpret_cast<const __m256i*>(cs));
    __m256i re, im;
    Rotate(z, f, &re, &im);
    __m256i value = Middle(re, im);
    __m256i top = _mm256_blend_epi32(_mm256_srli_epi64(re, 32), im, 0xAA);  // bits 32..63
    __m256i overflow = _mm256_srai_epi32(_mm256_xor_si256(top, _mm256_slli_epi32(top, 1)), 31);
    __m256i clamp = _mm256_xor_si256(_mm256_srai_epi32(top, 31), _mm256_set1_epi32(INT32_MAX));
    return _mm256_blendv_epi8(value, clamp, overflow);
}

}  // namespace

void AacFftStageAvx2(int32_t* x, int n, int len, bool saturate) {
    if (len < 8) {
        AacFftStageFast(x, n, len, saturate);
    } else if (saturate) {
        Stage<true>(x, n, len);
    } else {
        Stage<false>(x, n, len);
    }
}

void AacFftTwoStagesAvx2(int32_t* x, int n, int len) {
    int quarter = len >> 1;  // a quarter of the block of 2 len
    const AacImdctFactors* factors = AacImdctSignedFactors();
    const int32_t* cs1 = factors->stage[__builtin_ctz(static_cast<unsigned>(len))];
    const int32_t* cs2 = factors->stage[__builtin_ctz(static_cast<unsigned>(len)) + 1];
    for (int base = 0; base < n; base += 2 * len) {
        int32_t* p = x + 2 * base;
        TwoStages4<true>(p, quarter, cs1, cs2);
        for (int k = 4; k < quarter; k += 4) TwoStages4<false>(p + 2 * k, quarter, cs1 + 2 * k, cs2 + 2 * k);
    }
}

// AacFftFirstStagesFast on two groups of four complex values at once, one per 128-bit
// half (the groups x[i..i+8) and x[i+8..i+16) gathered into the halves, the results
// put back), with the same sums and the same exact factor -j.
void AacFftFirstStagesAvx2(int32_t* x, int n) {
    bool quarter_turn_exact = kAacQuarterSineQ31[0] == 0 && kAacQuarterSineQ31[512] == INT32_MAX;
    if (!quarter_turn_exact) {
        AacFftFirstStagesFast(x, n);
        return;
    }
    const __m256i lane2 = _mm256_setr_epi32(0, 0, -1, 0, 0, 0, -1, 0);
    const __m256i lane3 = _mm256_setr_epi32(0, 0, 0, -1, 0, 0, 0, -1);
    const __m256i low_limit = _mm256_set1_epi32(-(1 << 30));
    int i = 0;
    for (; i + 16 <= 2 * n; i += 16) {
        __m256i v0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(x + i));
        __m256i v1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(x + i + 8));
        __m256i a = _mm256_srai_epi32(_mm256_permute2x128_si256(v0, v1, 0x20), 1);
        __m256i b = _mm256_srai_epi32(_mm256_permute2x128_si256(v0, v1, 0x31), 1);
        __m256i sa = _mm256_shuffle_epi32(a, 0x4E);
        __m256i sb = _mm256_shuffle_epi32(b, 0x4E);
        __m256i p = _mm256_srai_epi32(_mm256_unpacklo_epi64(_mm256_add_epi32(a, sa), _mm256_sub_epi32(a, sa)), 1);
        __m256i q = _mm256_srai_epi32(_mm256_unpacklo_epi64(_mm256_add_epi32(b, sb), _mm256_sub_epi32(b, sb)), 1);
        __m256i t = _mm256_shuffle_epi32(q, 0xB4);
        t = _mm256_sub_epi32(_mm256_xor_si256(t, lane3), lane3);
        t = _mm256_sub_epi32(t, _mm256_and_si256(_mm256_cmpeq_epi32(t, low_limit), lane2));
        __m256i sum = _mm256_add_epi32(p, t);
        __m256i difference = _mm256_sub_epi32(p, t);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(x + i), _mm256_permute2x128_si256(sum, difference, 0x20));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(x + i + 8), _mm256_permute2x128_si256(sum, difference, 0x31));
    }
    if (i < 2 * n) AacFftFirstStagesFast(x + i, (2 * n - i) / 2);
}

uint32_t AacMagnitudeOrAvx2(const int32_t* x, int count) {
    __m256i v0 = _mm256_setzero_si256();
    __m256i v1 = _mm256_setzero_si256();
    int i = 0;
    for (; i + 16 <= count; i += 16) {
        __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(x + i));
        __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(x + i + 8));
        v0 = _mm256_or_si256(v0, _mm256_xor_si256(a, _mm256_srai_epi32(a, 31)));
        v1 = _mm256_or_si256(v1, _mm256_xor_si256(b, _mm256_srai_epi32(b, 31)));
    }
    __m256i v = _mm256_or_si256(v0, v1);
    __m128i h = _mm_or_si128(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
    h = _mm_or_si128(h, _mm_shuffle_epi32(h, 0x4E));
    h = _mm_or_si128(h, _mm_shuffle_epi32(h, 0xB1));
    uint32_t acc = static_cast<uint32_t>(_mm_cvtsi128_si32(h));
    for (; i < count; ++i) acc |= static_cast<uint32_t>(x[i] ^ (x[i] >> 31));
    return acc;
}

// x[2k] = Re R(k) and x[n - 1 - 2k] = -Im R(k) for k < n/2: the values k .. k + 3 fill
// the even slots of x[2k .. 2k + 8) and the odd slots of the mirrored run
// x[n - 8 - 2k .. n - 2k), whose even slots come from the values m = n/2 - 4 - k .. m + 3.
void AacImdctPostTwiddleAvx2(const int32_t* y, int32_t* x, int n) {
    int half = n / 2;
    const AacImdctFactors* factors = AacImdctSignedFactors();
    const int32_t* cs = n == 1024 ? factors->post_long : factors->post_short;
    // Odd lanes take the imaginary parts of the other run in reverse order.
    const __m256i reverse_im = _mm256_setr_epi32(0, 7, 2, 5, 4, 3, 6, 1);
    for (int k = 0; k < half / 2; k += 4) {
        int m = half - 4 - k;
        __m256i v1 = PostRotate(y + 2 * k, cs + 2 * k);
        __m256i v2 = PostRotate(y + 2 * m, cs + 2 * m);
        __m256i n1 = _mm256_permutevar8x32_epi32(NegateSat(v1), reverse_im);
        __m256i n2 = _mm256_permutevar8x32_epi32(NegateSat(v2), reverse_im);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(x + 2 * k), _mm256_blend_epi32(v1, n2, 0xAA));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(x + 2 * m), _mm256_blend_epi32(v2, n1, 0xAA));
    }
}
