// The QMF modulation entries compiled for AVX2: the code of sbr_qmf_mod_impl.h, which
// the compiler vectorises where it can, and the four-slot synthesis written with AVX2
// intrinsics; the integers are the plain entries'.
#include <immintrin.h>

#include <utility>

#include "engine/audio/sbr/sbr_avx2_transpose.h"
#include "engine/audio/sbr/sbr_kernels.h"
#include "engine/audio/sbr/sbr_qmf_mod_impl.h"

void SbrQmfAnalysisModCplxAvx2(const int32_t* u, int32_t* re, int32_t* im) {
    AnalysisMod(false, u, re, im);
}

void SbrQmfAnalysisModRealAvx2(const int32_t* u, int32_t* re, int32_t*) {
    AnalysisMod(true, u, re, nullptr);
}

void SbrQmfSynthesisModCplxAvx2(const int32_t* re, const int32_t* im, int32_t* v, int bands) {
    SynthesisMod(false, re, im, v, bands);
}

void SbrQmfSynthesisModRealAvx2(const int32_t* re, const int32_t*, int32_t* v, int bands) {
    SynthesisMod(true, re, nullptr, v, bands);
}

void SbrQmfSynthesisModCplxDownAvx2(const int32_t* re, const int32_t* im, int32_t* v, int bands) {
    SynthesisModCplxDown(re, im, v, bands);
}

void SbrQmfSynthesisModRealDownAvx2(const int32_t* re, const int32_t*, int32_t* v, int bands) {
    SynthesisModRealDown(re, v, bands);
}

// Four slots' 64-band synthesis or analysis: their eight DCT-IVs (slot j's in lanes 2j
// and 2j + 1) run side by side, one per 32-bit lane, through the steps of Dct4
// (sbr_qmf_mod_impl.h) with the same integers: each 64-bit product sum is formed for the
// even and the odd lanes apart, and every rounding is the plain code's.
//
// A rounded half of a Q30 product sum, (x + 2^30) >> 31, is formed doubled: with the Q31
// twiddles (sbr_qmf_fft.h) 2x + 2^31 holds it in its high 32 bits, where an odd lane
// wants it; the even lanes' move down by one shift and a blend joins the two (the doubled
// sum may pass 2^63 and wrap, which leaves its high half, the 32-bit result, as it is). The
// pre-twiddle feeds the first three FFT stages in registers, and the post-twiddle feeds
// the final rounding directly, so no 64-bit sums go through memory.
namespace {

// Value i of each of the eight transforms.
struct Lanes {
    __m256i re, im;
};

inline __m256i Mul(__m256i a, __m256i c) {
    return _mm256_mul_epi32(a, c);
}

// The odd lanes moved down into the even ones (for Mul).
inline __m256i Odd(__m256i a) {
    return _mm256_srli_epi64(a, 32);
}

inline __m256i Add64(__m256i a, __m256i b) {
    return _mm256_add_epi64(a, b);
}

inline __m256i Sub64(__m256i a, __m256i b) {
    return _mm256_sub_epi64(a, b);
}

inline __m256i Bias31() {
    return _mm256_set1_epi64x(int64_t{1} << 31);
}

// The high halves of the even lanes' and of the odd lanes' 64-bit sums, as eight lanes.
inline __m256i HighHalves(__m256i even, __m256i odd) {
    return _mm256_blend_epi32(_mm256_srli_epi64(even, 32), odd, 0xAA);
}

// HalfSum (a, b) and HalfSum (a, -b) of eight lanes without a wider sum:
// ceil((a + b) / 2) = (a | b) - ((a ^ b) >> 1), and a - floor((a + b) / 2) with
// floor((a + b) / 2) = (a & b) + ((a ^ b) >> 1).
inline void HalfSums(__m256i a, __m256i b, __m256i* plus, __m256i* minus) {
    const __m256i h = _mm256_srai_epi32(_mm256_xor_si256(a, b), 1);
    *plus = _mm256_sub_epi32(_mm256_or_si256(a, b), h);
    *minus = _mm256_sub_epi32(a, _mm256_add_epi32(_mm256_and_si256(a, b), h));
}

// The FFT twiddle of a butterfly: 1, -i, a general c - i s, and the two with |c| = |s|,
// c (1 - i) and c (-1 - i), which need half the products.
enum class Twiddle { kOne, kMinusI, kGeneral, kDiagonal, kAntiDiagonal };

constexpr Twiddle TwiddleOf(int len, int j) {
    if (j == 0) return Twiddle::kOne;
    if (4 * j == len) return Twiddle::kMinusI;
    if (8 * j == len) return Twiddle::kDiagonal;
    if (8 * j == 3 * len) return Twiddle::kAntiDiagonal;
    return Twiddle::kGeneral;
}

// a' = (a + t) / 2 and b' = (a - t) / 2 with t = W b, rounded as Stage does; c2 and s2
// point at W's Q31 cosine and sine. With products: 2 (a 2^30 + 2^30) = 2^31 (a + 1),
// and 2 t from the Q31 twiddle, so a' is the high half of their sum.
// kSmall: every value is below 2^29 in magnitude, so that the plain 32-bit sums cannot
// wrap and HalfSum is (a + 1 +- b) >> 1.
template <Twiddle kTw, bool kSmall>
inline void Butterfly(Lanes& a, Lanes& b, const int32_t* c2, const int32_t* s2) {
    auto half_sums = [](__m256i x, __m256i y, __m256i* plus, __m256i* minus) {
        if constexpr (kSmall) {
            const __m256i x1 = _mm256_add_epi32(x, _mm256_set1_epi32(1));
            *plus = _mm256_srai_epi32(_mm256_add_epi32(x1, y), 1);
            *minus = _mm256_srai_epi32(_mm256_sub_epi32(x1, y), 1);
        } else {
            HalfSums(x, y, plus, minus);
        }
    };
    if constexpr (kTw == Twiddle::kOne) {
        half_sums(a.re, b.re, &a.re, &b.re);
        half_sums(a.im, b.im, &a.im, &b.im);
    } else if constexpr (kTw == Twiddle::kMinusI) {
        const Lanes x = a, y = b;
        half_sums(x.re, y.im, &a.re, &b.re);
        half_sums(x.im, y.re, &b.im, &a.im);
    } else {
        // 2^31 (a + 1) = ~a (-2^31): ~a = -a - 1 (exact for every a, the product below 2^63).
        const __m256i k31 = _mm256_set1_epi32(INT32_MIN), ones = _mm256_set1_epi32(-1);
        const __m256i nr = _mm256_xor_si256(a.re, ones), ni = _mm256_xor_si256(a.im, ones);
        const __m256i ar_e = Mul(nr, k31), ar_o = Mul(Odd(nr), k31);
        const __m256i ai_e = Mul(ni, k31), ai_o = Mul(Odd(ni), k31);
        const __m256i br_o = Odd(b.re), bi_o = Odd(b.im);
        __m256i tr_e, tr_o, ti_e, ti_o;  // 2 t, its imaginary part negated for kAntiDiagonal
        if constexpr (kTw == Twiddle::kGeneral) {
            const __m256i c = _mm256_set1_epi32(*c2), s = _mm256_set1_epi32(*s2);
            tr_e = Add64(Mul(b.re, c), Mul(b.im, s));
            tr_o = Add64(Mul(br_o, c), Mul(bi_o, s));
            ti_e = Sub64(Mul(b.im, c), Mul(b.re, s));
            ti_o = Sub64(Mul(bi_o, c), Mul(br_o, s));
        } else {
            // c = s: t = c (br + bi) + i c (bi - br); c = -s: t = s (bi - br) - i s (br + bi).
            const __m256i c = _mm256_set1_epi32(kTw == Twiddle::kDiagonal ? *c2 : *s2);
            const __m256i pr_e = Mul(b.re, c), pr_o = Mul(br_o, c);
            const __m256i pi_e = Mul(b.im, c), pi_o = Mul(bi_o, c);
            const bool diagonal = kTw == Twiddle::kDiagonal;
            tr_e = diagonal ? Add64(pr_e, pi_e) : Sub64(pi_e, pr_e);
            tr_o = diagonal ? Add64(pr_o, pi_o) : Sub64(pi_o, pr_o);
            ti_e = diagonal ? Sub64(pi_e, pr_e) : Add64(pr_e, pi_e);
            ti_o = diagonal ? Sub64(pi_o, pr_o) : Add64(pr_o, pi_o);
        }
        a.re = HighHalves(Add64(ar_e, tr_e), Add64(ar_o, tr_o));
        b.re = HighHalves(Sub64(ar_e, tr_e), Sub64(ar_o, tr_o));
        const __m256i plus = HighHalves(Add64(ai_e, ti_e), Add64(ai_o, ti_o));
        const __m256i minus = HighHalves(Sub64(ai_e, ti_e), Sub64(ai_o, ti_o));
        a.im = kTw == Twiddle::kAntiDiagonal ? minus : plus;
        b.im = kTw == Twiddle::kAntiDiagonal ? plus : minus;
    }
}

// The butterflies of one block of kLen values in the stage of that length, unrolled.
template <int M, int kLen, bool kSmall, int... J>
inline void StageBlock(Lanes* z, const int32_t* c2, const int32_t* s2, std::integer_sequence<int, J...>) {
    constexpr int kStep = M / kLen;
    (Butterfly<TwiddleOf(kLen, J), kSmall>(z[J], z[J + kLen / 2], c2 + J * kStep, s2 + J * kStep), ...);
}

template <int M, int kLen, bool kSmall>
inline void StageBlock(Lanes* z, const int32_t* c2, const int32_t* s2) {
    StageBlock<M, kLen, kSmall>(z, c2, s2, std::make_integer_sequence<int, kLen / 2>());
}

// One stage of FftHalving over the eight transforms.
template <int M, int kLen, bool kSmall>
inline void StageLanes(Lanes* z, const int32_t* c2, const int32_t* s2) {
    for (int start = 0; start < M; start += kLen) StageBlock<M, kLen, kSmall>(z + start, c2, s2);
}

// Dct4's pre-twiddle into position p of the bit-reversed order: value k = reversed(p),
// (x(2k) + i x(N - 1 - 2k)) exp(-i pi (4k + 1) / (4N)), halved.
template <int N>
inline Lanes PreTwiddle(const int32_t (*x)[8], int p, const SbrDct4Tables<N>& t) {
    const __m256i a = _mm256_load_si256(reinterpret_cast<const __m256i*>(x[t.pre_rows[p][0]]));
    const __m256i b = _mm256_load_si256(reinterpret_cast<const __m256i*>(x[t.pre_rows[p][1]]));
    const __m256i c = _mm256_set1_epi32(t.pre_cos2[p]);
    const __m256i s = _mm256_set1_epi32(t.pre_sin2[p]);
    const __m256i a_o = Odd(a), b_o = Odd(b), bias = Bias31();
    return {HighHalves(Add64(Add64(Mul(a, c), Mul(b, s)), bias), Add64(Add64(Mul(a_o, c), Mul(b_o, s)), bias)),
            HighHalves(Add64(Sub64(Mul(b, c), Mul(a, s)), bias), Add64(Sub64(Mul(b_o, c), Mul(a_o, s)), bias))};
}

// Dct4's output 2p (kSecond false) or N - 1 - 2p (kSecond true) from FFT value p, as
// the even lanes' and the odd lanes' 64-bit sums; the odd lanes' second output negated
// (the DST-IV's odd outputs change sign).
template <bool kSecond>
inline void PostTwiddle(const Lanes& z, int32_t cos, int32_t sin, __m256i* c_out, __m256i* s_out) {
    const __m256i c = _mm256_set1_epi32(cos), s = _mm256_set1_epi32(sin);
    const __m256i zr_o = Odd(z.re), zi_o = Odd(z.im);
    if constexpr (kSecond) {
        *c_out = Sub64(Mul(z.re, s), Mul(z.im, c));
        *s_out = Sub64(Mul(zi_o, c), Mul(zr_o, s));
    } else {
        *c_out = Add64(Mul(z.re, c), Mul(z.im, s));
        *s_out = Add64(Mul(zr_o, c), Mul(zi_o, s));
    }
}

// The pre-twiddle and FFT of eight DCT-IVs of N values, x[k] holding value k of each:
// z[p] gets FFT value p (Dct4's re[p] and im[p]), for PostTwiddle. kSmall: every input
// is below 2^28 in magnitude, which keeps every FFT value below 2^28 (the pre-twiddle
// halves a pair, each stage keeps the bound up to a rounding).
template <int N, bool kSmall>
[[gnu::noinline]] void FftLanes(const int32_t (*x)[8], Lanes* z) {
    constexpr int M = N / 2;
    const SbrDct4Tables<N>& t = SbrGetDct4Tables<N>();
    // The pre-twiddle straight into the first three stages: positions 8g .. 8g + 7 of
    // the bit-reversed order, two radix-4 blocks and a stage of length 8.
    for (int g = 0; g < M; g += 8) {
        Lanes w[8];
#pragma GCC unroll 2
        for (int h = 0; h < 8; h += 4) {
#pragma GCC unroll 4
            for (int i = h; i < h + 4; ++i) w[i] = PreTwiddle<N>(x, g + i, t);
            // Lengths 2 and 4 have only the twiddles 1 and -i, which read no table;
            // the tables are still passed, as real pointers to step through.
            StageBlock<M, 2, kSmall>(w + h, t.fft_cos2, t.fft_sin2);
            StageBlock<M, 2, kSmall>(w + h + 2, t.fft_cos2, t.fft_sin2);
            StageBlock<M, 4, kSmall>(w + h, t.fft_cos2, t.fft_sin2);
        }
        StageBlock<M, 8, kSmall>(w, t.fft_cos2, t.fft_sin2);
#pragma GCC unroll 8
        for (int i = 0; i < 8; ++i) z[g + i] = w[i];
    }
    StageLanes<M, 16, kSmall>(z, t.fft_cos2, t.fft_sin2);
    if constexpr (M == 32) StageLanes<M, 32, kSmall>(z, t.fft_cos2, t.fft_sin2);
}

// SbrCloseSum's rounding term.
template <int kShift>
inline __m256i CloseBias() {
    return _mm256_set1_epi64x(int64_t{1} << (kShift - 1));
}

// CloseLanes of x with its rounding term 2^(kShift - 1) already added.
template <int kShift, bool kHigh, bool kClamp>
inline __m256i CloseBiased(__m256i x) {
    if constexpr (kClamp) {
        const __m256i hi = _mm256_set1_epi64x((int64_t{1} << (31 + kShift)) - 1);
        const __m256i lo = _mm256_set1_epi64x(-(int64_t{1} << (31 + kShift)));
        x = _mm256_blendv_epi8(x, hi, _mm256_cmpgt_epi64(x, hi));
        x = _mm256_blendv_epi8(x, lo, _mm256_cmpgt_epi64(lo, x));
    }
    return kHigh ? _mm256_slli_epi64(x, 32 - kShift) : _mm256_srli_epi64(x, kShift);
}

// SbrCloseSum of four 64-bit lanes, the result in the low (kHigh false) or the high half
// of each lane: the rounding and saturation on the 64-bit lanes, clamped before the
// logical shift, so that the half kept is the arithmetic shift's (the other is left as
// it falls). kClamp false leaves out the saturation where the sums are known to fit.
template <int kShift, bool kHigh, bool kClamp = true>
inline __m256i CloseLanes(__m256i x) {
    return CloseBiased<kShift, kHigh, kClamp>(_mm256_add_epi64(x, CloseBias<kShift>()));
}

// Two rows of four 32-bit values in one vector: row 0 in the low halves of the 64-bit
// lanes of `low`, row 1 in the high halves of `high`.
inline __m256i Pair(__m256i low, __m256i high) {
    return _mm256_blend_epi32(low, high, 0xAA);
}

// Rows 0 .. 3 of four values (value j of a row for slot j), rows 0 and 1 paired in t0,
// rows 2 and 3 in t1: slot j's four values to to[j] + at .. to[j] + at + 3.
inline void StorePairs(__m256i t0, __m256i t1, int32_t* const* to, int at) {
    const __m256i even = _mm256_unpacklo_epi64(t0, t1), odd = _mm256_unpackhi_epi64(t0, t1);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to[0] + at), _mm256_castsi256_si128(even));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to[1] + at), _mm256_castsi256_si128(odd));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to[2] + at), _mm256_extracti128_si256(even, 1));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to[3] + at), _mm256_extracti128_si256(odd, 1));
}

// SynthesisCombine<64> of one output n of the transforms: v[j][n] (first) and
// v[j][127 - n] (second) closed, the first in the low halves and the second in the high
// halves of the lanes, or the other way round (kSwap). kClamp false: the sums fit (see
// SynthesisMod4Lanes).
template <bool kReal, bool kClamp, bool kSwap>
inline void CloseOutputs(__m256i c, __m256i s, __m256i* first, __m256i* second) {
    constexpr int kShift = kReal ? kSynthesisShiftReal : kSynthesisShiftCplx;
    const __m256i sb = _mm256_add_epi64(s, CloseBias<kShift>());  // the rounding term rides on s
    const __m256i diff = _mm256_sub_epi64(sb, c);
    const __m256i sum = _mm256_add_epi64(c, sb);
    *first = CloseBiased<kShift, kSwap, kClamp>(kReal ? sum : diff);
    *second = CloseBiased<kShift, !kSwap, kClamp>(kReal ? diff : sum);
}

// The synthesis output of the four slots from the FFT values: values 2q, 2q + 1, 30 - 2q
// and 31 - 2q give outputs 4q .. 4q + 3 (and their mirrors 124 - 4q .. 127 - 4q) and
// 60 - 4q .. 63 - 4q (and 64 + 4q .. 67 + 4q), each value one output of either group.
template <bool kReal, bool kClamp>
inline void SynthesisOutputs(const Lanes* z, int32_t* const* v) {
    const SbrDct4Tables<64>& t = SbrGetDct4Tables<64>();
    for (int q = 0; q < 8; ++q) {
        const int pa = 2 * q, pb = pa + 1, pc = 30 - pa, pd = 31 - pa;
        __m256i c, s, lf[4], ls[4], hf[4], hs[4];  // first and second of outputs 4q + i, 60 - 4q + i
        PostTwiddle<false>(z[pa], t.post_cos[pa], t.post_sin[pa], &c, &s);  // 4q
        CloseOutputs<kReal, kClamp, false>(c, s, &lf[0], &ls[0]);
        PostTwiddle<true>(z[pa], t.post_cos[pa], t.post_sin[pa], &c, &s);  // 63 - 4q
        CloseOutputs<kReal, kClamp, true>(c, s, &hf[3], &hs[3]);
        PostTwiddle<false>(z[pd], t.post_cos[pd], t.post_sin[pd], &c, &s);  // 62 - 4q
        CloseOutputs<kReal, kClamp, false>(c, s, &hf[2], &hs[2]);
        PostTwiddle<true>(z[pd], t.post_cos[pd], t.post_sin[pd], &c, &s);  // 4q + 1
        CloseOutputs<kReal, kClamp, true>(c, s, &lf[1], &ls[1]);
        const __m256i low_first0 = Pair(lf[0], lf[1]), low_second1 = Pair(ls[1], ls[0]);
        const __m256i high_first1 = Pair(hf[2], hf[3]), high_second0 = Pair(hs[3], hs[2]);
        PostTwiddle<false>(z[pb], t.post_cos[pb], t.post_sin[pb], &c, &s);  // 4q + 2
        CloseOutputs<kReal, kClamp, false>(c, s, &lf[2], &ls[2]);
        PostTwiddle<true>(z[pb], t.post_cos[pb], t.post_sin[pb], &c, &s);  // 61 - 4q
        CloseOutputs<kReal, kClamp, true>(c, s, &hf[1], &hs[1]);
        PostTwiddle<false>(z[pc], t.post_cos[pc], t.post_sin[pc], &c, &s);  // 60 - 4q
        CloseOutputs<kReal, kClamp, false>(c, s, &hf[0], &hs[0]);
        PostTwiddle<true>(z[pc], t.post_cos[pc], t.post_sin[pc], &c, &s);  // 4q + 3
        CloseOutputs<kReal, kClamp, true>(c, s, &lf[3], &ls[3]);
        StorePairs(low_first0, Pair(lf[2], lf[3]), v, 4 * q);
        StorePairs(Pair(ls[3], ls[2]), low_second1, v, 124 - 4 * q);
        StorePairs(Pair(hf[0], hf[1]), high_first1, v, 60 - 4 * q);
        StorePairs(high_second0, Pair(hs[1], hs[0]), v, 64 + 4 * q);
    }
}

// AnalysisBands of band k for the four slots at once: C and S closed to 32 bits in their
// 64-bit lanes, then the rotation's doubled Q30 products, whose high halves are the
// rounded halves SbrHalfQ30 gives (moved to the low halves unless kHigh). The closing
// never saturates: the halved fold and pre-twiddle keep every FFT value within 2^30.5 in
// magnitude (each halving stage keeps that bound, up to a rounding), so C and S, a unit
// rotation of one times 2^30, stay below 2^61 and their shifts by 30 below 2^31.
template <bool kReal, bool kHigh>
inline void AnalysisBand(const SbrRotation<32>& r, int k, __m256i yc, __m256i ys, __m256i* re, __m256i* im) {
    const __m256i c = CloseLanes<30, false, false>(yc);
    const __m256i s = CloseLanes<30, false, false>(ys);
    const __m256i rc = _mm256_set1_epi32(r.c2[k]), rs = _mm256_set1_epi32(r.s2[k]);
    auto place = [](__m256i x) { return kHigh ? x : _mm256_srli_epi64(x, 32); };
    *re = place(Add64(Add64(Mul(c, rc), Mul(s, rs)), Bias31()));
    if (!kReal) *im = place(Add64(Sub64(Mul(s, rc), Mul(c, rs)), Bias31()));
}

inline __m256i Reversed(__m256i x) {
    return _mm256_permutevar8x32_epi32(x, _mm256_setr_epi32(7, 6, 5, 4, 3, 2, 1, 0));
}

// SbrHalfQ30 (x c) of eight lanes, each with its own Q31 factor c2 = 2 c.
inline __m256i HalfQ30Products(__m256i x, __m256i c2) {
    const __m256i bias = Bias31();
    return HighHalves(Add64(Mul(x, c2), bias), Add64(Mul(Odd(x), Odd(c2)), bias));
}

// SynthesisInputs for four slots, eight bands at a time: row k of x holds slot j's first
// input at band k in lane 2j and its second at band 63 - k in lane 2j + 1 (complex: re and
// im; low power: re cos r_k and re sin r_k, halved), bands from `bands` on as 0. Returns
// whether every input is below `limit` in magnitude.
bool SynthesisInputsLanes(bool real, SbrQmfSlot* const* slots, int bands, int32_t (*x)[8], int32_t limit) {
    alignas(32) int32_t first[4][64], second[4][64];
    const int32_t* a[4];
    const int32_t* b[4];
    if (real) {
        const SbrRotation<64>& r = SbrGetRotationTables().synthesis_real;
        for (int j = 0; j < 4; ++j) {
            for (int k = 0; k < 64; k += 8) {
                const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(slots[j]->re + k));
                const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(r.c2 + k));
                const __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(r.s2 + k));
                _mm256_store_si256(reinterpret_cast<__m256i*>(first[j] + k), HalfQ30Products(v, c));
                _mm256_store_si256(reinterpret_cast<__m256i*>(second[j] + k), HalfQ30Products(v, s));
            }
            a[j] = first[j];
            b[j] = second[j];
        }
    } else {
        for (int j = 0; j < 4; ++j) {
            a[j] = slots[j]->re;
            b[j] = slots[j]->im;
        }
    }
    const __m256i used = _mm256_set1_epi32(bands < 64 ? (bands > 0 ? bands : 0) : 64);
    const __m256i iota = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    __m256i magnitudes = _mm256_setzero_si256();  // |x| of all, or-ed (|-2^31| keeps bit 31)
    for (int k0 = 0; k0 < 64; k0 += 8) {
        const __m256i k = _mm256_add_epi32(_mm256_set1_epi32(k0), iota);
        const __m256i keep_re = _mm256_cmpgt_epi32(used, k);
        const __m256i keep_im = _mm256_cmpgt_epi32(used, _mm256_sub_epi32(_mm256_set1_epi32(63), k));
        __m256i rows[8];
        for (int j = 0; j < 4; ++j) {
            const __m256i re = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a[j] + k0));
            const __m256i im = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b[j] + 56 - k0));
            rows[2 * j] = _mm256_and_si256(re, keep_re);
            rows[2 * j + 1] = _mm256_and_si256(Reversed(im), keep_im);
        }
        SbrTranspose8x8Epi32(rows);
        for (int i = 0; i < 8; ++i) {
            magnitudes = _mm256_or_si256(magnitudes, _mm256_abs_epi32(rows[i]));
            _mm256_store_si256(reinterpret_cast<__m256i*>(x[k0 + i]), rows[i]);
        }
    }
    return _mm256_testz_si256(magnitudes, _mm256_set1_epi32(-limit)) != 0;
}

// AnalysisFold for four slots, eight values at a time: row n of x holds slot j's A(n) in
// lane 2j and B(31 - n) in lane 2j + 1, the halved sums formed without a wider sum as
// floor((a - b) / 2) = ((a ^ b) >> 1) - (~a & b) and floor((a + b) / 2) = (a & b) + ((a ^ b) >> 1).
void AnalysisFoldLanes(const int32_t (*u)[64], int32_t (*x)[8]) {
    for (int n0 = 0; n0 < 32; n0 += 8) {
        __m256i rows[8];
        for (int j = 0; j < 4; ++j) {
            const __m256i p = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(u[j] + n0));
            const __m256i q = Reversed(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(u[j] + 56 - n0)));
            const __m256i e = Reversed(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(u[j] + 24 - n0)));
            const __m256i f = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(u[j] + 32 + n0));
            rows[2 * j] = _mm256_sub_epi32(_mm256_srai_epi32(_mm256_xor_si256(p, q), 1), _mm256_andnot_si256(p, q));
            rows[2 * j + 1] = _mm256_add_epi32(_mm256_and_si256(e, f), _mm256_srai_epi32(_mm256_xor_si256(e, f), 1));
        }
        SbrTranspose8x8Epi32(rows);
        for (int i = 0; i < 8; ++i) _mm256_store_si256(reinterpret_cast<__m256i*>(x[n0 + i]), rows[i]);
    }
}

template <bool kReal, bool kClamp>
void SynthesisOutLanes(const int32_t (*x)[8], int32_t* const* v) {
    Lanes z[32];
    FftLanes<64, !kClamp>(x, z);
    int32_t* const out[4] = {v[0], v[1], v[2], v[3]};  // copies, which the stores cannot change
    SynthesisOutputs<kReal, kClamp>(z, out);
}

// The outputs need no saturation when every input is below 2^(shift - 1): the FFT values
// then stay below 0.71 x 2^(shift - 1) + 6 in magnitude (the pre-twiddle halves a pair of
// inputs, each stage keeps the bound up to a rounding), and a sum c +- s of two of their
// unit rotations times 2^30 below 2^(shift + 30), whose shift by `shift` fits 32 bits.
void SynthesisMod4Lanes(bool real, SbrQmfSlot* const* slots, int32_t* const* v, int bands) {
    alignas(32) int32_t x[64][8];
    const int shift = real ? kSynthesisShiftReal : kSynthesisShiftCplx;
    const bool fits = SynthesisInputsLanes(real, slots, bands, x, int32_t{1} << (shift - 1));
    if (real) {
        fits ? SynthesisOutLanes<true, false>(x, v) : SynthesisOutLanes<true, true>(x, v);
    } else {
        fits ? SynthesisOutLanes<false, false>(x, v) : SynthesisOutLanes<false, true>(x, v);
    }
}

// FFT values 2q, 2q + 1, 14 - 2q and 15 - 2q give bands 4q .. 4q + 3 and 28 - 4q ..
// 31 - 4q, each value one band of either group.
template <bool kReal>
void AnalysisMod4Lanes(const int32_t (*u)[64], SbrQmfSlot* const* slots) {
    alignas(32) int32_t x[32][8];
    AnalysisFoldLanes(u, x);
    Lanes z[16];
    FftLanes<32, false>(x, z);
    const SbrDct4Tables<32>& t = SbrGetDct4Tables<32>();
    const SbrRotation<32>& r = kReal ? SbrGetRotationTables().analysis_real : SbrGetRotationTables().analysis;
    int32_t* const re[4] = {slots[0]->re, slots[1]->re, slots[2]->re, slots[3]->re};
    int32_t* const im[4] = {slots[0]->im, slots[1]->im, slots[2]->im, slots[3]->im};
    for (int q = 0; q < 4; ++q) {
        const int pa = 2 * q, pb = pa + 1, pc = 14 - pa, pd = 15 - pa;
        __m256i c, s, lr[4], li[4], hr[4], hi[4];  // bands 4q + i and 28 - 4q + i
        PostTwiddle<false>(z[pa], t.post_cos[pa], t.post_sin[pa], &c, &s);
        AnalysisBand<kReal, false>(r, 4 * q, c, s, &lr[0], &li[0]);
        PostTwiddle<true>(z[pa], t.post_cos[pa], t.post_sin[pa], &c, &s);
        AnalysisBand<kReal, true>(r, 31 - 4 * q, c, s, &hr[3], &hi[3]);
        PostTwiddle<false>(z[pd], t.post_cos[pd], t.post_sin[pd], &c, &s);
        AnalysisBand<kReal, false>(r, 30 - 4 * q, c, s, &hr[2], &hi[2]);
        PostTwiddle<true>(z[pd], t.post_cos[pd], t.post_sin[pd], &c, &s);
        AnalysisBand<kReal, true>(r, 4 * q + 1, c, s, &lr[1], &li[1]);
        PostTwiddle<false>(z[pb], t.post_cos[pb], t.post_sin[pb], &c, &s);
        AnalysisBand<kReal, false>(r, 4 * q + 2, c, s, &lr[2], &li[2]);
        PostTwiddle<true>(z[pb], t.post_cos[pb], t.post_sin[pb], &c, &s);
        AnalysisBand<kReal, true>(r, 29 - 4 * q, c, s, &hr[1], &hi[1]);
        PostTwiddle<false>(z[pc], t.post_cos[pc], t.post_sin[pc], &c, &s);
        AnalysisBand<kReal, false>(r, 28 - 4 * q, c, s, &hr[0], &hi[0]);
        PostTwiddle<true>(z[pc], t.post_cos[pc], t.post_sin[pc], &c, &s);
        AnalysisBand<kReal, true>(r, 4 * q + 3, c, s, &lr[3], &li[3]);
        StorePairs(Pair(lr[0], lr[1]), Pair(lr[2], lr[3]), re, 4 * q);
        StorePairs(Pair(hr[0], hr[1]), Pair(hr[2], hr[3]), re, 28 - 4 * q);
        if (kReal) continue;
        StorePairs(Pair(li[0], li[1]), Pair(li[2], li[3]), im, 4 * q);
        StorePairs(Pair(hi[0], hi[1]), Pair(hi[2], hi[3]), im, 28 - 4 * q);
    }
}

}  // namespace

void SbrQmfAnalysisMod4CplxAvx2(const int32_t (*u)[64], SbrQmfSlot* const* slots) {
    AnalysisMod4Lanes<false>(u, slots);
}

void SbrQmfAnalysisMod4RealAvx2(const int32_t (*u)[64], SbrQmfSlot* const* slots) {
    AnalysisMod4Lanes<true>(u, slots);
}

void SbrQmfSynthesisMod4CplxAvx2(SbrQmfSlot* const* slots, int32_t* const* v, int bands) {
    SynthesisMod4Lanes(false, slots, v, bands);
}

void SbrQmfSynthesisMod4RealAvx2(SbrQmfSlot* const* slots, int32_t* const* v, int bands) {
    SynthesisMod4Lanes(true, slots, v, bands);
}
