// Inverse MDCT core, fast version of AacImdctReference (same DCT-IV through an N/2-point
// complex FFT, same Q15 pre-twiddle and Q31 FFT and post-twiddle factors, same rounding
// and saturation of every value).
//
// What differs is only the bookkeeping: the pre-twiddle writes each complex value
// straight to its bit-reversed slot of a local buffer (no separate reordering pass),
// the twiddle factors come from tables built once instead of a quadrant switch, the
// butterflies with the factor 1 (k = 0) skip the multiplication and the saturation,
// which cannot trigger there (halved inputs sum and subtract within the 32-bit range),
// and the stages of length 2 and 4 run as one pass, the factor -j being exact.
// A bound on the magnitudes, measured and then grown stage by stage, tells which stages
// cannot saturate; those run without the saturating sums.
//
// With SSE2 the stages run two butterflies at a time. SSE2 multiplies only unsigned
// 32-bit lanes into 64 bits, so the exact signed products come from offset operands:
// for a halved value b (|b| <= 2^30), u = b + 2^30 and v = t + 2^31 (t a Q31 factor)
// are non-negative 32-bit numbers and
//   b t = u v - 2^31 u - 2^30 t,
// so  br c + bi s + 2^30 = ur vc + ui vs - 2^31 (ur + ui) - 2^30 (c + s - 1),
// the last term a per-factor constant. Bits 31..62 of that 64-bit sum (taken modulo
// 2^64) are the reference's rounded product; the sums then saturate as the
// reference's do, lane by lane. The pre- and post-twiddles use the same kind of
// exact decomposition (see there).
#include <cstring>
#include <initializer_list>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "engine/audio/aac/aac_fixed.h"
#include "engine/audio/aac/aac_internal.h"
#include "engine/audio/aac/aac_kernels.h"
#include "engine/audio/aac/aac_sat_sse2.h"
#include "engine/audio/aac/aac_tables.h"

namespace {

struct CosSin {
    int32_t c;
    int32_t s;
};

// cos and sin of i x pi / 1024 for 0 <= i < 1024 (angles in [0, pi)), Q31, from the
// quarter-sine table as the reference computes them.
CosSin g_twiddle[1024];
// The factor -j of the length-4 stage is exactly (0, 2^31 - 1) in the quarter-sine table.
bool g_quarter_turn_exact = false;
// Bit reversal of 9-bit (512-point FFT) indices; 6-bit indices are these shifted by 3.
uint16_t g_bit_reverse[512];

// The factors as signed (c, s) pairs, for the levels with a signed 32x32->64 multiply:
// per FFT stage of length len >= 8 those of k = 0 .. len/2 - 1 (508 pairs in all), and
// the post-twiddle factors of the long (512) and short (64) transform.
alignas(32) int32_t g_stage_cs[2 * 512];
alignas(32) int32_t g_post_cs_long[2 * 512];
alignas(32) int32_t g_post_cs_short[2 * 64];
AacImdctFactors g_signed_factors;

#if defined(__SSE2__)
// Factors of butterflies k and k + 1 (k = 0, 2, ...) of one stage, as the vector code
// uses them: vc = c + 2^31 (twice each), vs = s + 2^31 and -s + 2^31 per butterfly,
// and the constants of the real and imaginary sums.
struct alignas(16) PairFactors {
    uint32_t vc[4];
    uint32_t vs[4];
    uint64_t kr[2];
    uint64_t ki[2];
};

PairFactors g_pairs[256];
int g_pair_start[10];  // first entry of the stage of length 2^i (i >= 3)

// Pre-twiddle weights of lanes (k, N-1-k pairs) two values of k at a time, as 16-bit
// pairs (low half: the factor of x[2k + j], high half: that of x[N-1-2k-j]) for the real
// and the imaginary output, with the constants that undo the offset low halves.
struct alignas(16) PreFactors {
    int32_t re[4];
    int32_t im[4];
    int32_t re_fix[4];
    int32_t im_fix[4];
};

PreFactors g_pre_long[128];
PreFactors g_pre_short[16];

// Post-twiddle factors of complex values j, j + 1 (j even) in the PairFactors layout,
// with the constants 2^31 (c +- s) - 2^30 of full-range (not halved) values.
PairFactors g_post_long[256];
PairFactors g_post_short[32];
#endif

inline int32_t Sat(int64_t v) {
    return AacSaturate32(v);
}

inline int32_t RotateRe(int32_t re, int32_t im, CosSin t) {
    return static_cast<int32_t>((static_cast<int64_t>(re) * t.c + static_cast<int64_t>(im) * t.s +
                                 (int64_t{1} << 30)) >> 31);
}

inline int32_t RotateIm(int32_t re, int32_t im, CosSin t) {
    return static_cast<int32_t>((static_cast<int64_t>(im) * t.c - static_cast<int64_t>(re) * t.s +
                                 (int64_t{1} << 30)) >> 31);
}

// A power of two >= every |x[i]|.
int64_t MagnitudeBound(const int32_t* x, int count, const AacImdctStages& stages) {
    uint32_t acc = stages.magnitude_or(x, count);
    return acc == 0 ? 1 : int64_t{1} << (32 - __builtin_clz(acc));
}

// With every |x| <= 2^30 a general butterfly cannot saturate: |ar| <= 2^29 and
// |br c + bi s| <= 2^29 (|c| + |s|) <= 2^29 sqrt(2) 2^31 (1 + 2^-30), so |tr| <= 0.7072 2^30 + 1
// and |ar +- tr| < 2^31. Its outputs then stay within 1.2072 times the bound plus 1,
// which GrownBound covers, so later stages need a new measurement only when the grown
// bound passes 2^30.
constexpr int64_t kNoSaturationBound = int64_t{1} << 30;

inline int64_t GrownBound(int64_t bound) {
    return bound + (bound >> 2) + 2;
}

// One radix-2 stage of butterflies of length `len` >= 4. kSaturate selects the
// reference's saturating sums; the caller drops them only where they cannot trigger.
template <bool kSaturate>
void Stage(int32_t* x, int n, int len) {
    int half = len >> 1;
    int step = 2048 / len;
    for (int base = 0; base < n; base += len) {
        int32_t* a = x + 2 * base;
        int32_t* b = a + 2 * half;
        {
            int32_t ar = a[0] >> 1, ai = a[1] >> 1;
            int32_t br = b[0] >> 1, bi = b[1] >> 1;
            a[0] = ar + br;
            a[1] = ai + bi;
            b[0] = ar - br;
            b[1] = ai - bi;
        }
        for (int k = 1; k < half; ++k) {
            CosSin t = g_twiddle[k * step];
            int32_t ar = a[2 * k] >> 1, ai = a[2 * k + 1] >> 1;
            int32_t br = b[2 * k] >> 1, bi = b[2 * k + 1] >> 1;
            int32_t tr = RotateRe(br, bi, t);
            int32_t ti = RotateIm(br, bi, t);
            if (kSaturate) {
                a[2 * k] = Sat(static_cast<int64_t>(ar) + tr);
                a[2 * k + 1] = Sat(static_cast<int64_t>(ai) + ti);
                b[2 * k] = Sat(static_cast<int64_t>(ar) - tr);
                b[2 * k + 1] = Sat(static_cast<int64_t>(ai) - ti);
            } else {
                a[2 * k] = ar + tr;
                a[2 * k + 1] = ai + ti;
                b[2 * k] = ar - tr;
                b[2 * k + 1] = ai - ti;
            }
        }
    }
}

#if defined(__SSE2__)
// Two butterflies k, k + 1 of a stage (factors f); `first` for k = 0, whose factor 1
// the reference applies without rounding: those lanes take b itself.
template <bool kSaturate, bool kFirst>
inline void ButterflyPair(int32_t* a, int32_t* b, const PairFactors& f) {
    const __m128i offset = _mm_set1_epi32(1 << 30);
    const __m128i low = _mm_set_epi32(0, -1, 0, -1);
    const __m128i high = _mm_set_epi32(-1, 0, -1, 0);
    __m128i vc = _mm_load_si128(reinterpret_cast<const __m128i*>(f.vc));
    __m128i vs = _mm_load_si128(reinterpret_cast<const __m128i*>(f.vs));
    __m128i kr = _mm_load_si128(reinterpret_cast<const __m128i*>(f.kr));
    __m128i ki = _mm_load_si128(reinterpret_cast<const __m128i*>(f.ki));
    __m128i av = _mm_srai_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a)), 1);
    __m128i bv = _mm_srai_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(b)), 1);
    __m128i u = _mm_add_epi32(bv, offset);          // ur0 ui0 ur1 ui1
    __m128i us = _mm_shuffle_epi32(u, 0xB1);        // ui0 ur0 ui1 ur1
    __m128i sum = _mm_slli_epi64(_mm_and_si128(_mm_add_epi32(u, us), low), 31);
    __m128i re = _mm_add_epi64(_mm_mul_epu32(u, vc), _mm_mul_epu32(us, vs));
    __m128i im = _mm_add_epi64(_mm_mul_epu32(_mm_srli_epi64(u, 32), vc),
                               _mm_mul_epu32(_mm_srli_epi64(us, 32), _mm_srli_epi64(vs, 32)));
    re = _mm_sub_epi64(_mm_sub_epi64(re, sum), kr);
    im = _mm_sub_epi64(_mm_sub_epi64(im, sum), ki);
    __m128i t = _mm_or_si128(_mm_and_si128(_mm_srli_epi64(re, 31), low), _mm_and_si128(_mm_slli_epi64(im, 1), high));
    if (kFirst) {
        const __m128i k0 = _mm_set_epi32(0, 0, -1, -1);
        t = _mm_or_si128(_mm_and_si128(k0, bv), _mm_andnot_si128(k0, t));
    }
    // For k = 0 the sums cannot overflow, so the saturating forms give the plain sums.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(a), kSaturate ? SatAdd(av, t) : _mm_add_epi32(av, t));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(b), kSaturate ? SatSub(av, t) : _mm_sub_epi32(av, t));
}

// Stage<kSaturate> for len >= 8, the butterflies in pairs.
template <bool kSaturate>
void StageSse2(int32_t* x, int n, int len) {
    int half = len >> 1;
    int log2len = __builtin_ctz(static_cast<unsigned>(len));
    const PairFactors* pairs = g_pairs + g_pair_start[log2len];
    for (int base = 0; base < n; base += len) {
        int32_t* a = x + 2 * base;
        int32_t* b = a + 2 * half;
        ButterflyPair<kSaturate, true>(a, b, pairs[0]);
        for (int k = 2, p = 1; k < half; k += 2, ++p) ButterflyPair<kSaturate, false>(a + 2 * k, b + 2 * k, pairs[p]);
    }
}
#endif

// Radix-2 stages on bit-reversed input, halving at every stage.
void Fft(int32_t* x, int n, const AacImdctStages& stages) {
    stages.first_stages(x, n);
    int64_t bound = kNoSaturationBound + 1;  // not known yet
    for (int len = 8; len <= n; len <<= 1) {
        if (bound > kNoSaturationBound) bound = MagnitudeBound(x, 2 * n, stages);
        bool saturate = bound > kNoSaturationBound;
        if (!saturate && 2 * len <= n && GrownBound(bound) <= kNoSaturationBound) {
            // Neither this stage nor the next can saturate: both in one pass.
            stages.fft_two_stages(x, n, len);
            bound = GrownBound(GrownBound(bound));
            len <<= 1;
            continue;
        }
        stages.fft_stage(x, n, len, saturate);
        if (!saturate) bound = GrownBound(bound);
    }
}

const AacImdctStages kStagesSse2 = {AacFftStageFast, AacImdctPostTwiddleFast, AacFftFirstStagesFast,
                                    AacFftTwoStagesFast, AacMagnitudeOrFast};
#if defined(__x86_64__) || defined(__i386__)
const AacImdctStages kStagesSse41 = {AacFftStageSse41, AacImdctPostTwiddleFast, AacFftFirstStagesFast,
                                     AacFftTwoStagesSse41, AacMagnitudeOrFast};
const AacImdctStages kStagesAvx2 = {AacFftStageAvx2, AacImdctPostTwiddleAvx2, AacFftFirstStagesAvx2,
                                    AacFftTwoStagesAvx2, AacMagnitudeOrAvx2};
#endif

void Imdct(int32_t* x, int n, const AacImdctStages& stages);

}  // namespace

void AacImdctFastInit() {
    g_quarter_turn_exact = kAacQuarterSineQ31[0] == 0 && kAacQuarterSineQ31[512] == INT32_MAX;
    for (int i = 0; i < 1024; ++i) {
        int r = i & 511;
        int32_t a = kAacQuarterSineQ31[r];
        int32_t b = kAacQuarterSineQ31[512 - r];
        g_twiddle[i] = i < 512 ? CosSin{b, a} : CosSin{-a, b};
    }
#if defined(__SSE2__)
    int next = 0;
    for (int log2len = 3; log2len <= 9; ++log2len) {
        int len = 1 << log2len;
        int step = 2048 / len;
        g_pair_start[log2len] = next;
        for (int k = 0; k < len / 2; k += 2) {
            PairFactors& f = g_pairs[next++];
            for (int j = 0; j < 2; ++j) {
                CosSin t = g_twiddle[(k + j) * step];
                uint32_t vc = static_cast<uint32_t>(t.c) + 0x80000000u;
                f.vc[2 * j] = f.vc[2 * j + 1] = vc;
                f.vs[2 * j] = static_cast<uint32_t>(t.s) + 0x80000000u;
                f.vs[2 * j + 1] = static_cast<uint32_t>(-t.s) + 0x80000000u;
                f.kr[j] = static_cast<uint64_t>((int64_t{t.c} + t.s - 1) * (int64_t{1} << 30));
                f.ki[j] = static_cast<uint64_t>((int64_t{t.c} - t.s - 1) * (int64_t{1} << 30));
            }
        }
    }
#endif
#if defined(__SSE2__)
    for (int n : {1024, 128}) {
        PairFactors* post = n == 1024 ? g_post_long : g_post_short;
        int step = 1024 / n;
        for (int j = 0; j < n / 2; j += 2) {
            PairFactors& f = post[j / 2];
            for (int i = 0; i < 2; ++i) {
                CosSin t = g_twiddle[(j + i) * step];
                f.vc[2 * i] = f.vc[2 * i + 1] = static_cast<uint32_t>(t.c) + 0x80000000u;
                f.vs[2 * i] = static_cast<uint32_t>(t.s) + 0x80000000u;
                f.vs[2 * i + 1] = static_cast<uint32_t>(-t.s) + 0x80000000u;
                f.kr[i] = (static_cast<uint64_t>(static_cast<int64_t>(t.c) + t.s) << 31) - (uint64_t{1} << 30);
                f.ki[i] = (static_cast<uint64_t>(static_cast<int64_t>(t.c) - t.s) << 31) - (uint64_t{1} << 30);
            }
        }
    }
    for (int n : {1024, 128}) {
        const int16_t* w = n == 1024 ? kAacSineLong : kAacSineShort;
        PreFactors* pre = n == 1024 ? g_pre_long : g_pre_short;
        for (int k = 0; k < n / 4; ++k) {
            for (int j = 0; j < 2; ++j) {
                int32_t sine = w[2 * k + j], cosine = w[n - 1 - 2 * k - j];
                // Lane j = 0: re = a cos + b sin, im = b cos - a sin; lane j = 1:
                // re = c cos + d sin, im = c sin - d cos (a, c from the front, b, d from the back).
                int32_t re_a = cosine, re_b = sine;
                int32_t im_a = j == 0 ? -sine : sine, im_b = j == 0 ? cosine : -cosine;
                int lane = 2 * (k & 1) + j;
                PreFactors& f = pre[k / 2];
                f.re[lane] = static_cast<int32_t>(static_cast<uint16_t>(re_a) | (static_cast<uint32_t>(static_cast<uint16_t>(re_b)) << 16));
                f.im[lane] = static_cast<int32_t>(static_cast<uint16_t>(im_a) | (static_cast<uint32_t>(static_cast<uint16_t>(im_b)) << 16));
                f.re_fix[lane] = static_cast<int32_t>(static_cast<uint32_t>(re_a + re_b) << 15);
                f.im_fix[lane] = (im_a + im_b) * 32768;
            }
        }
    }
#endif
    for (int i = 0; i < 512; ++i) {
        int v = 0;
        for (int bit = 0; bit < 9; ++bit) v |= ((i >> bit) & 1) << (8 - bit);
        g_bit_reverse[i] = static_cast<uint16_t>(v);
    }
    int pair = 0;
    for (int log2len = 3; log2len <= 9; ++log2len) {
        int len = 1 << log2len;
        g_signed_factors.stage[log2len] = g_stage_cs + 2 * pair;
        for (int k = 0; k < len / 2; ++k, ++pair) {
            CosSin t = g_twiddle[k * (2048 / len)];
            g_stage_cs[2 * pair] = t.c;
            g_stage_cs[2 * pair + 1] = t.s;
        }
    }
    for (int k = 0; k < 512; ++k) {
        g_post_cs_long[2 * k] = g_twiddle[k].c;
        g_post_cs_long[2 * k + 1] = g_twiddle[k].s;
    }
    for (int k = 0; k < 64; ++k) {
        g_post_cs_short[2 * k] = g_twiddle[8 * k].c;
        g_post_cs_short[2 * k + 1] = g_twiddle[8 * k].s;
    }
    g_signed_factors.post_long = g_post_cs_long;
    g_signed_factors.post_short = g_post_cs_short;
}

const AacImdctFactors* AacImdctSignedFactors() {
    return &g_signed_factors;
}

const AacImdctStages* AacGetImdctStagesForLevel(CpuLevel level) {
#if defined(__x86_64__) || defined(__i386__)
    if (level >= kCpuLevelAvx2) return &kStagesAvx2;
    if (level >= kCpuLevelSse41) return &kStagesSse41;
#else
    (void)level;
#endif
    return &kStagesSse2;
}

void AacImdctFast(int32_t* x, int n) {
    Imdct(x, n, kStagesSse2);
}

#if defined(__x86_64__) || defined(__i386__)
void AacImdctSse41(int32_t* x, int n) {
    Imdct(x, n, kStagesSse41);
}

void AacImdctAvx2(int32_t* x, int n) {
    Imdct(x, n, kStagesAvx2);
}
#endif

namespace {

void Imdct(int32_t* x, int n, const AacImdctStages& stages) {
    alignas(16) int32_t y[1024];
    int half = n / 2;
    int rev_shift = n == 1024 ? 0 : 3;
#if defined(__SSE2__)
    // Products of 32-bit values and Q15 weights from 16-bit halves: with v = vh 2^16 + vl,
    // (a wa + b wb) >> 16 = (ah wa + bh wb) + ((al wa + bl wb) >> 16), the low sums formed
    // from the offset halves vl - 2^15 and corrected by 2^15 (wa + wb). The real low sum
    // lies in [0, 2^32) (non-negative weights), the imaginary one in (-2^31, 2^31)
    // (weights of opposite signs); no result reaches the saturation bounds.
    const PreFactors* pre = n == 1024 ? g_pre_long : g_pre_short;
    const __m128i low16 = _mm_set1_epi32(0xFFFF);
    const __m128i high16 = _mm_set1_epi32(static_cast<int32_t>(0xFFFF0000u));
    const __m128i flip = _mm_set1_epi32(static_cast<int32_t>(0x80008000u));
    for (int k = 0; k < n / 4; k += 2) {
        const PreFactors& f = pre[k / 2];
        __m128i front = _mm_loadu_si128(reinterpret_cast<const __m128i*>(x + 2 * k));
        __m128i back = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(x + n - 4 - 2 * k)), 0x1B);
        __m128i high_pair = _mm_or_si128(_mm_srli_epi32(front, 16), _mm_and_si128(back, high16));
        __m128i low_pair = _mm_xor_si128(_mm_or_si128(_mm_and_si128(front, low16), _mm_slli_epi32(back, 16)), flip);
        __m128i wre = _mm_load_si128(reinterpret_cast<const __m128i*>(f.re));
        __m128i wim = _mm_load_si128(reinterpret_cast<const __m128i*>(f.im));
        __m128i re_low = _mm_add_epi32(_mm_madd_epi16(low_pair, wre), _mm_load_si128(reinterpret_cast<const __m128i*>(f.re_fix)));
        __m128i im_low = _mm_add_epi32(_mm_madd_epi16(low_pair, wim), _mm_load_si128(reinterpret_cast<const __m128i*>(f.im_fix)));
        __m128i re = _mm_add_epi32(_mm_madd_epi16(high_pair, wre), _mm_srli_epi32(re_low, 16));
        __m128i im = _mm_add_epi32(_mm_madd_epi16(high_pair, wim), _mm_srai_epi32(im_low, 16));
        // Lanes: complex k, complex half-1-k, complex k+1, complex half-2-k.
        __m128i first = _mm_unpacklo_epi32(re, im);
        __m128i second = _mm_unpackhi_epi32(re, im);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(y + 2 * (g_bit_reverse[k] >> rev_shift)), first);
        _mm_storeh_pd(reinterpret_cast<double*>(y + 2 * (g_bit_reverse[half - 1 - k] >> rev_shift)), _mm_castsi128_pd(first));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(y + 2 * (g_bit_reverse[k + 1] >> rev_shift)), second);
        _mm_storeh_pd(reinterpret_cast<double*>(y + 2 * (g_bit_reverse[half - 2 - k] >> rev_shift)), _mm_castsi128_pd(second));
    }
#else
    const int16_t* w = n == 1024 ? kAacSineLong : kAacSineShort;
    for (int k = 0; k < n / 4; ++k) {
        int64_t a = x[2 * k], b = x[n - 1 - 2 * k];
        int64_t c = x[2 * k + 1], d = x[n - 2 - 2 * k];
        int64_t cos0 = w[n - 1 - 2 * k], sin0 = w[2 * k];
        int64_t cos1 = w[n - 2 - 2 * k], sin1 = w[2 * k + 1];
        int m0 = g_bit_reverse[k] >> rev_shift;
        int m1 = g_bit_reverse[half - 1 - k] >> rev_shift;
        y[2 * m0] = Sat((a * cos0 + b * sin0) >> 16);
        y[2 * m0 + 1] = Sat((b * cos0 - a * sin0) >> 16);
        y[2 * m1] = Sat((c * cos1 + d * sin1) >> 16);
        y[2 * m1 + 1] = Sat((c * sin1 - d * cos1) >> 16);
    }
#endif
    Fft(y, half, stages);
    stages.post_twiddle(y, x, n);
}

}  // namespace

void AacFftTwoStagesFast(int32_t* x, int n, int len) {
    AacFftStageFast(x, n, len, false);
    AacFftStageFast(x, n, 2 * len, false);
}

#if defined(__x86_64__) || defined(__i386__)
void AacFftTwoStagesSse41(int32_t* x, int n, int len) {
    AacFftStageSse41(x, n, len, false);
    AacFftStageSse41(x, n, 2 * len, false);
}
#endif

uint32_t AacMagnitudeOrReference(const int32_t* x, int count) {
    uint32_t acc = 0;
    for (int i = 0; i < count; ++i) acc |= static_cast<uint32_t>(x[i] ^ (x[i] >> 31));
    return acc;
}

uint32_t AacMagnitudeOrFast(const int32_t* x, int count) {
    uint32_t acc = 0;
    int i = 0;
#if defined(__SSE2__)
    __m128i v = _mm_setzero_si128();
    for (; i + 4 <= count; i += 4) {
        __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(x + i));
        v = _mm_or_si128(v, _mm_xor_si128(a, _mm_srai_epi32(a, 31)));
    }
    v = _mm_or_si128(v, _mm_shuffle_epi32(v, 0x4E));
    v = _mm_or_si128(v, _mm_shuffle_epi32(v, 0xB1));
    acc = static_cast<uint32_t>(_mm_cvtsi128_si32(v));
#endif
    return acc | AacMagnitudeOrReference(x + i, count - i);
}

void AacFftStageFast(int32_t* x, int n, int len, bool saturate) {
#if defined(__SSE2__)
    if (len >= 8) {
        if (saturate) {
            StageSse2<true>(x, n, len);
        } else {
            StageSse2<false>(x, n, len);
        }
        return;
    }
#endif
    if (saturate) {
        Stage<true>(x, n, len);
    } else {
        Stage<false>(x, n, len);
    }
}

void AacFftFirstStagesFast(int32_t* x, int n) {
    if (!g_quarter_turn_exact) {
        for (int i = 0; i < 2 * n; i += 4) {
            int32_t ar = x[i] >> 1, ai = x[i + 1] >> 1;
            int32_t br = x[i + 2] >> 1, bi = x[i + 3] >> 1;
            x[i] = ar + br;
            x[i + 1] = ai + bi;
            x[i + 2] = ar - br;
            x[i + 3] = ai - bi;
        }
        AacFftStageFast(x, n, 4, true);
        return;
    }
    // The stages of length 2 and 4 together, four values at a time. Length 2 has only the
    // factor 1; length 4 has 1 and -j (c = 0, s = 2^31 - 1), for which the rounded
    // products are exact: tr = bi, or bi + 1 for bi = -2^30, and ti = -br. Halved
    // values keep every sum inside 32 bits, so nothing saturates.
#if defined(__SSE2__)
    // Values 0, 1 in one register, 2, 3 in another: the length-2 sums and differences
    // come from each register and its halves swapped; then (s0 s1) +- (s2, t).
    const __m128i lane2 = _mm_set_epi32(0, -1, 0, 0);
    const __m128i lane3 = _mm_set_epi32(-1, 0, 0, 0);
    const __m128i low_limit = _mm_set1_epi32(-(1 << 30));
    for (int i = 0; i < 2 * n; i += 8) {
        __m128i* v = reinterpret_cast<__m128i*>(x + i);
        __m128i a = _mm_srai_epi32(_mm_loadu_si128(v), 1);
        __m128i b = _mm_srai_epi32(_mm_loadu_si128(v + 1), 1);
        __m128i sa = _mm_shuffle_epi32(a, 0x4E);
        __m128i sb = _mm_shuffle_epi32(b, 0x4E);
        // (s0r s0i s1r s1i) and (s2r s2i s3r s3i), halved.
        __m128i p = _mm_srai_epi32(_mm_unpacklo_epi64(_mm_add_epi32(a, sa), _mm_sub_epi32(a, sa)), 1);
        __m128i q = _mm_srai_epi32(_mm_unpacklo_epi64(_mm_add_epi32(b, sb), _mm_sub_epi32(b, sb)), 1);
        // (s2r s2i tr ti): lanes 2, 3 become bi (+1 at -2^30) and -br.
        __m128i t = _mm_shuffle_epi32(q, 0xB4);
        t = _mm_sub_epi32(_mm_xor_si128(t, lane3), lane3);
        t = _mm_sub_epi32(t, _mm_and_si128(_mm_cmpeq_epi32(t, low_limit), lane2));
        _mm_storeu_si128(v, _mm_add_epi32(p, t));
        _mm_storeu_si128(v + 1, _mm_sub_epi32(p, t));
    }
#else
    for (int i = 0; i < 2 * n; i += 8) {
        int32_t* v = x + i;
        int32_t s0r = (v[0] >> 1) + (v[2] >> 1), s0i = (v[1] >> 1) + (v[3] >> 1);
        int32_t s1r = (v[0] >> 1) - (v[2] >> 1), s1i = (v[1] >> 1) - (v[3] >> 1);
        int32_t s2r = (v[4] >> 1) + (v[6] >> 1), s2i = (v[5] >> 1) + (v[7] >> 1);
        int32_t s3r = (v[4] >> 1) - (v[6] >> 1), s3i = (v[5] >> 1) - (v[7] >> 1);
        int32_t ar = s1r >> 1, ai = s1i >> 1, br = s3r >> 1, bi = s3i >> 1;
        int32_t tr = bi + (bi == -(1 << 30) ? 1 : 0);
        int32_t ti = -br;
        v[0] = (s0r >> 1) + (s2r >> 1);
        v[1] = (s0i >> 1) + (s2i >> 1);
        v[4] = (s0r >> 1) - (s2r >> 1);
        v[5] = (s0i >> 1) - (s2i >> 1);
        v[2] = ar + tr;
        v[3] = ai + ti;
        v[6] = ar - tr;
        v[7] = ai - ti;
    }
#endif
}

void AacImdctPostTwiddleFast(const int32_t* y, int32_t* x, int n) {
    int half = n / 2;
#if defined(__SSE2__)
    // Post-twiddle of complex values j, j + 1 and of their mirror pair j', j' + 1 with
    // j' = half - 2 - j, whose outputs interleave in x. The products use the offset form
    // of the FFT stages with full-range values: u = z + 2^31, v = t + 2^31,
    //   zr c + zi s + 2^30 = ur vc + ui vs - 2^31 (ur + ui) - (2^31 (c + s) - 2^30),
    // exact modulo 2^64 and inside the signed 64-bit range; a result saturates where
    // bits 62 and 63 of that sum differ.
    const PairFactors* post = n == 1024 ? g_post_long : g_post_short;
    const __m128i low = _mm_set_epi32(0, -1, 0, -1);
    const __m128i high = _mm_set_epi32(-1, 0, -1, 0);
    const __m128i sign = _mm_set1_epi32(INT32_MIN);
    const __m128i max = _mm_set1_epi32(INT32_MAX);
    auto rotate = [&](int j) {
        const PairFactors& f = post[j / 2];
        __m128i vc = _mm_load_si128(reinterpret_cast<const __m128i*>(f.vc));
        __m128i vs = _mm_load_si128(reinterpret_cast<const __m128i*>(f.vs));
        __m128i u = _mm_xor_si128(_mm_load_si128(reinterpret_cast<const __m128i*>(y + 2 * j)), sign);
        __m128i us = _mm_shuffle_epi32(u, 0xB1);
        __m128i sum = _mm_slli_epi64(_mm_add_epi64(_mm_and_si128(u, low), _mm_and_si128(us, low)), 31);
        __m128i re = _mm_add_epi64(_mm_mul_epu32(u, vc), _mm_mul_epu32(us, vs));
        __m128i im = _mm_add_epi64(_mm_mul_epu32(_mm_srli_epi64(u, 32), vc),
                                   _mm_mul_epu32(_mm_srli_epi64(us, 32), _mm_srli_epi64(vs, 32)));
        re = _mm_sub_epi64(_mm_sub_epi64(re, sum), _mm_load_si128(reinterpret_cast<const __m128i*>(f.kr)));
        im = _mm_sub_epi64(_mm_sub_epi64(im, sum), _mm_load_si128(reinterpret_cast<const __m128i*>(f.ki)));
        __m128i value = _mm_or_si128(_mm_and_si128(_mm_srli_epi64(re, 31), low), _mm_and_si128(_mm_slli_epi64(im, 1), high));
        __m128i top = _mm_or_si128(_mm_and_si128(_mm_srli_epi64(re, 32), low), _mm_and_si128(im, high));
        __m128i overflow = _mm_srai_epi32(_mm_xor_si128(top, _mm_slli_epi32(top, 1)), 31);
        __m128i clamp = _mm_xor_si128(_mm_srai_epi32(top, 31), max);
        return _mm_or_si128(_mm_andnot_si128(overflow, value), _mm_and_si128(overflow, clamp));
    };
    auto negate = [&](__m128i v) {
        return _mm_add_epi32(_mm_sub_epi32(_mm_setzero_si128(), v), _mm_cmpeq_epi32(v, sign));
    };
    for (int j = 0; j < half / 2; j += 2) {
        int mirror = half - 2 - j;
        __m128i v1 = rotate(j);
        __m128i v2 = rotate(mirror);
        // x[2j..]: R(j), -I(mirror + 1), R(j + 1), -I(mirror); x[2 mirror..] likewise.
        __m128i n1 = _mm_shuffle_epi32(negate(v1), 0x4E);
        __m128i n2 = _mm_shuffle_epi32(negate(v2), 0x4E);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(x + 2 * j), _mm_or_si128(_mm_and_si128(v1, low), _mm_and_si128(n2, high)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(x + 2 * mirror),
                         _mm_or_si128(_mm_and_si128(v2, low), _mm_and_si128(n1, high)));
    }
#else
    int step = 1024 / n;
    for (int k = 0; k < half / 2; ++k) {
        int k2 = half - 1 - k;
        CosSin t1 = g_twiddle[k * step];
        CosSin t2 = g_twiddle[k2 * step];
        int32_t zr = y[2 * k], zi = y[2 * k + 1];
        int32_t yr = y[2 * k2], yi = y[2 * k2 + 1];
        int32_t re1 = Sat((static_cast<int64_t>(zr) * t1.c + static_cast<int64_t>(zi) * t1.s + (int64_t{1} << 30)) >> 31);
        int32_t im1 = Sat((static_cast<int64_t>(zi) * t1.c - static_cast<int64_t>(zr) * t1.s + (int64_t{1} << 30)) >> 31);
        int32_t re2 = Sat((static_cast<int64_t>(yr) * t2.c + static_cast<int64_t>(yi) * t2.s + (int64_t{1} << 30)) >> 31);
        int32_t im2 = Sat((static_cast<int64_t>(yi) * t2.c - static_cast<int64_t>(yr) * t2.s + (int64_t{1} << 30)) >> 31);
        x[2 * k] = re1;
        x[n - 1 - 2 * k] = im1 == INT32_MIN ? INT32_MAX : -im1;
        x[2 * k2] = re2;
        x[n - 1 - 2 * k2] = im2 == INT32_MIN ? INT32_MAX : -im2;
    }
#endif
}
