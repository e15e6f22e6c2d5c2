// The QMF modulation entries compiled for AVX2: the code of sbr_qmf_mod_impl.h, which
// the compiler vectorises where it can, and the four-slot synthesis written with AVX2
// intrinsics; the integers are the plain entries'.
#include <immintrin.h>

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
namespace {

inline __m256i MulEven(__m256i a, __m256i c) {
    return _mm256_mul_epi32(a, c);
}

// Odd lanes of a times the broadcast value c.
inline __m256i MulOdd(__m256i a, __m256i c) {
    return _mm256_mul_epi32(_mm256_srli_epi64(a, 32), c);
}

// SbrHalfQ30 of the even lanes' and the odd lanes' 64-bit sums, back in eight 32-bit
// lanes: (x + 2^30) << 1 keeps the result in the high half (every |x| < 2^62).
inline __m256i HalfQ30(__m256i even, __m256i odd) {
    const __m256i r = _mm256_set1_epi64x(int64_t{1} << 30);
    even = _mm256_slli_epi64(_mm256_add_epi64(even, r), 1);
    odd = _mm256_slli_epi64(_mm256_add_epi64(odd, r), 1);
    return _mm256_blend_epi32(_mm256_srli_epi64(even, 32), odd, 0xAA);
}

// HalfSum: (a + b + 1) >> 1 without a wider sum, as (a >> 1) + (b >> 1) + ((a | b) & 1).
inline __m256i HalfSum8(__m256i a, __m256i b) {
    const __m256i low = _mm256_and_si256(_mm256_or_si256(a, b), _mm256_set1_epi32(1));
    return _mm256_add_epi32(_mm256_add_epi32(_mm256_srai_epi32(a, 1), _mm256_srai_epi32(b, 1)), low);
}

inline __m256i Neg(__m256i a) {
    return _mm256_sub_epi32(_mm256_setzero_si256(), a);
}

// One stage of FftHalving over eight transforms (the values stay below 2^31 in
// magnitude, so negating never wraps).
template <int M, int kLen>
inline void StageLanes(__m256i* re, __m256i* im, const int32_t* wc, const int32_t* ws) {
    constexpr int kHalf = kLen / 2;
    constexpr int kStep = M / kLen;
    const __m256i k30 = _mm256_set1_epi32(1 << 30);
    for (int start = 0; start < M; start += kLen) {
        for (int j = 0; j < kHalf; ++j) {
            const int i0 = start + j;
            const int i1 = i0 + kHalf;
            const __m256i ar = re[i0], ai = im[i0], br = re[i1], bi = im[i1];
            if (j == 0) {
                re[i0] = HalfSum8(ar, br);
                im[i0] = HalfSum8(ai, bi);
                re[i1] = HalfSum8(ar, Neg(br));
                im[i1] = HalfSum8(ai, Neg(bi));
            } else if (4 * j == kLen) {
                re[i0] = HalfSum8(ar, bi);
                im[i0] = HalfSum8(ai, Neg(br));
                re[i1] = HalfSum8(ar, Neg(bi));
                im[i1] = HalfSum8(ai, br);
            } else {
                const __m256i c = _mm256_set1_epi32(wc[j * kStep]);
                const __m256i s = _mm256_set1_epi32(ws[j * kStep]);
                const __m256i tr_e = _mm256_add_epi64(MulEven(br, c), MulEven(bi, s));
                const __m256i tr_o = _mm256_add_epi64(MulOdd(br, c), MulOdd(bi, s));
                const __m256i ti_e = _mm256_sub_epi64(MulEven(bi, c), MulEven(br, s));
                const __m256i ti_o = _mm256_sub_epi64(MulOdd(bi, c), MulOdd(br, s));
                const __m256i ar_e = MulEven(ar, k30), ar_o = MulOdd(ar, k30);
                const __m256i ai_e = MulEven(ai, k30), ai_o = MulOdd(ai, k30);
                re[i0] = HalfQ30(_mm256_add_epi64(ar_e, tr_e), _mm256_add_epi64(ar_o, tr_o));
                im[i0] = HalfQ30(_mm256_add_epi64(ai_e, ti_e), _mm256_add_epi64(ai_o, ti_o));
                re[i1] = HalfQ30(_mm256_sub_epi64(ar_e, tr_e), _mm256_sub_epi64(ar_o, tr_o));
                im[i1] = HalfQ30(_mm256_sub_epi64(ai_e, ti_e), _mm256_sub_epi64(ai_o, ti_o));
            }
        }
    }
}

// Eight DCT-IVs of N values, x[k] holding value k of each; y_even[n] gets the outputs
// n of lanes 0, 2, 4, 6 and y_odd[n] those of lanes 1, 3, 5, 7 (64-bit).
template <int N>
void Dct4Lanes(const int32_t (*x)[8], int64_t (*y_even)[4], int64_t (*y_odd)[4]) {
    constexpr int M = N / 2;
    const SbrDct4Tables<N>& t = SbrGetDct4Tables<N>();
    __m256i re[M], im[M];
    for (int k = 0; k < M; ++k) {
        const __m256i a = _mm256_load_si256(reinterpret_cast<const __m256i*>(x[2 * k]));
        const __m256i b = _mm256_load_si256(reinterpret_cast<const __m256i*>(x[N - 1 - 2 * k]));
        const __m256i c = _mm256_set1_epi32(t.pre_cos[k]);
        const __m256i s = _mm256_set1_epi32(t.pre_sin[k]);
        re[t.reversed[k]] = HalfQ30(_mm256_add_epi64(MulEven(a, c), MulEven(b, s)),
                                    _mm256_add_epi64(MulOdd(a, c), MulOdd(b, s)));
        im[t.reversed[k]] = HalfQ30(_mm256_sub_epi64(MulEven(b, c), MulEven(a, s)),
                                    _mm256_sub_epi64(MulOdd(b, c), MulOdd(a, s)));
    }
    StageLanes<M, 2>(re, im, t.fft_cos, t.fft_sin);
    StageLanes<M, 4>(re, im, t.fft_cos, t.fft_sin);
    StageLanes<M, 8>(re, im, t.fft_cos, t.fft_sin);
    StageLanes<M, 16>(re, im, t.fft_cos, t.fft_sin);
    if constexpr (M == 32) StageLanes<M, 32>(re, im, t.fft_cos, t.fft_sin);
    for (int p = 0; p < M; ++p) {
        const __m256i zr = re[p], zi = im[p];
        const __m256i c = _mm256_set1_epi32(t.post_cos[p]);
        const __m256i s = _mm256_set1_epi32(t.post_sin[p]);
        auto store = [](int64_t* to, __m256i v) { _mm256_store_si256(reinterpret_cast<__m256i*>(to), v); };
        store(y_even[2 * p], _mm256_add_epi64(MulEven(zr, c), MulEven(zi, s)));
        store(y_odd[2 * p], _mm256_add_epi64(MulOdd(zr, c), MulOdd(zi, s)));
        store(y_even[N - 1 - 2 * p], _mm256_sub_epi64(MulEven(zr, s), MulEven(zi, c)));
        store(y_odd[N - 1 - 2 * p], _mm256_sub_epi64(MulOdd(zr, s), MulOdd(zi, c)));
    }
}

// Rows i of four 32-bit values become columns.
inline void Transpose4(__m128i* x) {
    const __m128i t0 = _mm_unpacklo_epi32(x[0], x[1]);
    const __m128i t1 = _mm_unpackhi_epi32(x[0], x[1]);
    const __m128i t2 = _mm_unpacklo_epi32(x[2], x[3]);
    const __m128i t3 = _mm_unpackhi_epi32(x[2], x[3]);
    x[0] = _mm_unpacklo_epi64(t0, t2);
    x[1] = _mm_unpackhi_epi64(t0, t2);
    x[2] = _mm_unpacklo_epi64(t1, t3);
    x[3] = _mm_unpackhi_epi64(t1, t3);
}

// SbrCloseSum of four 64-bit lanes: the rounding and saturation on 64-bit lanes,
// clamped before the shift, so that the low half of each lane after the logical shift
// is the arithmetic shift's (the high half is left as it falls).
inline __m256i CloseLanes(__m256i x, int shift) {
    const __m256i hi = _mm256_set1_epi64x((int64_t{1} << (31 + shift)) - 1);
    const __m256i lo = _mm256_set1_epi64x(-(int64_t{1} << (31 + shift)));
    x = _mm256_add_epi64(x, _mm256_set1_epi64x(int64_t{1} << (shift - 1)));
    x = _mm256_blendv_epi8(x, hi, _mm256_cmpgt_epi64(x, hi));
    x = _mm256_blendv_epi8(x, lo, _mm256_cmpgt_epi64(lo, x));
    return _mm256_srli_epi64(x, shift);
}

// The low (or high) halves of four 64-bit lanes as four 32-bit values.
inline __m128i Halves(__m256i x, bool high) {
    const __m256i pick = high ? _mm256_setr_epi32(1, 3, 5, 7, 1, 3, 5, 7) : _mm256_setr_epi32(0, 2, 4, 6, 0, 2, 4, 6);
    return _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(x, pick));
}

// SynthesisCombine<64> for the four slots at once, from the lanes' sums.
void CombineLanes(const int64_t (*c)[4], const int64_t (*s)[4], int32_t* const* v, int shift, bool real) {
    auto close = [shift](__m256i x) { return Halves(CloseLanes(x, shift), false); };
    // Four outputs n .. n + 3 at a time: the four slots' values of each, transposed into
    // each slot's four consecutive values (reversed for the second half).
    for (int n = 0; n < 64; n += 4) {
        __m128i first[4], second[4];
        for (int i = 0; i < 4; ++i) {
            const __m256i cn = _mm256_load_si256(reinterpret_cast<const __m256i*>(c[n + i]));
            __m256i sn = _mm256_load_si256(reinterpret_cast<const __m256i*>(s[n + i]));
            if (i & 1) sn = _mm256_sub_epi64(_mm256_setzero_si256(), sn);
            const __m256i diff = _mm256_sub_epi64(sn, cn);
            const __m256i sum = _mm256_add_epi64(cn, sn);
            first[i] = close(real ? sum : diff);
            second[i] = close(real ? diff : sum);
        }
        Transpose4(first);
        Transpose4(second);
        for (int j = 0; j < 4; ++j) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(v[j] + n), first[j]);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(v[j] + 124 - n), _mm_shuffle_epi32(second[j], 0x1B));
        }
    }
}

// AnalysisBands for the four slots at once (slot j's sums in lane j): C and S closed to
// 32 bits in their 64-bit lanes, the rotation's Q30 products summed in 64 bits and
// halved as SbrHalfQ30 does, four bands at a time transposed into each slot's row.
void AnalysisBandsLanes(bool real, const int64_t (*yc)[4], const int64_t (*ys)[4], SbrQmfSlot* const* slots) {
    const SbrRotation<32>& r = real ? SbrGetRotationTables().analysis_real : SbrGetRotationTables().analysis;
    const __m256i half = _mm256_set1_epi64x(int64_t{1} << 30);
    // (x + 2^30) << 1: the rounded half of x in the lane's high 32 bits (|x| < 2^62).
    auto half_q30 = [&half](__m256i x) { return _mm256_slli_epi64(_mm256_add_epi64(x, half), 1); };
    for (int k0 = 0; k0 < 32; k0 += 4) {
        __m128i re[4], im[4];
        for (int i = 0; i < 4; ++i) {
            const int k = k0 + i;
            const __m256i c = CloseLanes(_mm256_load_si256(reinterpret_cast<const __m256i*>(yc[k])), 30);
            __m256i sum = _mm256_load_si256(reinterpret_cast<const __m256i*>(ys[k]));
            if (k & 1) sum = _mm256_sub_epi64(_mm256_setzero_si256(), sum);
            const __m256i s = CloseLanes(sum, 30);
            const __m256i rc = _mm256_set1_epi64x(r.c[k]);
            const __m256i rs = _mm256_set1_epi64x(r.s[k]);
            re[i] = Halves(half_q30(_mm256_add_epi64(_mm256_mul_epi32(c, rc), _mm256_mul_epi32(s, rs))), true);
            if (!real)
                im[i] = Halves(half_q30(_mm256_sub_epi64(_mm256_mul_epi32(s, rc), _mm256_mul_epi32(c, rs))), true);
        }
        Transpose4(re);
        for (int j = 0; j < 4; ++j) _mm_storeu_si128(reinterpret_cast<__m128i*>(slots[j]->re + k0), re[j]);
        if (!real) {
            Transpose4(im);
            for (int j = 0; j < 4; ++j) _mm_storeu_si128(reinterpret_cast<__m128i*>(slots[j]->im + k0), im[j]);
        }
    }
}

// Rows r of eight 32-bit values become columns.
inline void Transpose8(__m256i* r) {
    __m256i t[8], u[8];
    for (int i = 0; i < 8; i += 2) {
        t[i] = _mm256_unpacklo_epi32(r[i], r[i + 1]);
        t[i + 1] = _mm256_unpackhi_epi32(r[i], r[i + 1]);
    }
    for (int i = 0; i < 8; i += 4) {
        u[i] = _mm256_unpacklo_epi64(t[i], t[i + 2]);
        u[i + 1] = _mm256_unpackhi_epi64(t[i], t[i + 2]);
        u[i + 2] = _mm256_unpacklo_epi64(t[i + 1], t[i + 3]);
        u[i + 3] = _mm256_unpackhi_epi64(t[i + 1], t[i + 3]);
    }
    for (int i = 0; i < 4; ++i) {
        r[i] = _mm256_permute2x128_si256(u[i], u[i + 4], 0x20);
        r[i + 4] = _mm256_permute2x128_si256(u[i], u[i + 4], 0x31);
    }
}

// SbrHalfQ30 (x c) of eight lanes, each with its own Q30 factor.
inline __m256i HalfQ30Products(__m256i x, __m256i c) {
    return HalfQ30(_mm256_mul_epi32(x, c), _mm256_mul_epi32(_mm256_srli_epi64(x, 32), _mm256_srli_epi64(c, 32)));
}

// SynthesisInputs for four slots, eight bands at a time: row k of x holds slot j's first
// input at band k in lane 2j and its second at band 63 - k in lane 2j + 1 (complex: re and
// im; low power: re cos r_k and re sin r_k, halved), bands from `bands` on as 0.
void SynthesisInputsLanes(bool real, SbrQmfSlot* const* slots, int bands, int32_t (*x)[8]) {
    alignas(32) int32_t first[4][64], second[4][64];
    const int32_t* a[4];
    const int32_t* b[4];
    if (real) {
        const SbrRotation<64>& r = SbrGetRotationTables().synthesis_real;
        for (int j = 0; j < 4; ++j) {
            for (int k = 0; k < 64; k += 8) {
                const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(slots[j]->re + k));
                const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(r.c + k));
                const __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(r.s + k));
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
    const __m256i reverse = _mm256_setr_epi32(7, 6, 5, 4, 3, 2, 1, 0);
    for (int k0 = 0; k0 < 64; k0 += 8) {
        const __m256i k = _mm256_add_epi32(_mm256_set1_epi32(k0), iota);
        const __m256i keep_re = _mm256_cmpgt_epi32(used, k);
        const __m256i keep_im = _mm256_cmpgt_epi32(used, _mm256_sub_epi32(_mm256_set1_epi32(63), k));
        __m256i rows[8];
        for (int j = 0; j < 4; ++j) {
            const __m256i re = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a[j] + k0));
            const __m256i im = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b[j] + 56 - k0));
            rows[2 * j] = _mm256_and_si256(re, keep_re);
            rows[2 * j + 1] = _mm256_and_si256(_mm256_permutevar8x32_epi32(im, reverse), keep_im);
        }
        Transpose8(rows);
        for (int i = 0; i < 8; ++i) _mm256_store_si256(reinterpret_cast<__m256i*>(x[k0 + i]), rows[i]);
    }
}

void SynthesisMod4Lanes(bool real, SbrQmfSlot* const* slots, int32_t* const* v, int bands) {
    alignas(32) int32_t x[64][8];
    alignas(32) int64_t y_even[64][4];
    alignas(32) int64_t y_odd[64][4];
    SynthesisInputsLanes(real, slots, bands, x);
    Dct4Lanes<64>(x, y_even, y_odd);
    CombineLanes(y_even, y_odd, v, real ? kSynthesisShiftReal : kSynthesisShiftCplx, real);
}

void AnalysisMod4Lanes(bool real, const int32_t (*u)[64], SbrQmfSlot* const* slots) {
    alignas(32) int32_t x[32][8];
    alignas(32) int64_t y_even[32][4];
    alignas(32) int64_t y_odd[32][4];
    for (int j = 0; j < 4; ++j) AnalysisFold(u[j], &x[0][2 * j], &x[0][2 * j + 1], 8);
    Dct4Lanes<32>(x, y_even, y_odd);
    AnalysisBandsLanes(real, y_even, y_odd, slots);
}

}  // namespace

void SbrQmfAnalysisMod4CplxAvx2(const int32_t (*u)[64], SbrQmfSlot* const* slots) {
    AnalysisMod4Lanes(false, u, slots);
}

void SbrQmfAnalysisMod4RealAvx2(const int32_t (*u)[64], SbrQmfSlot* const* slots) {
    AnalysisMod4Lanes(true, u, slots);
}

void SbrQmfSynthesisMod4CplxAvx2(SbrQmfSlot* const* slots, int32_t* const* v, int bands) {
    SynthesisMod4Lanes(false, slots, v, bands);
}

void SbrQmfSynthesisMod4RealAvx2(SbrQmfSlot* const* slots, int32_t* const* v, int bands) {
    SynthesisMod4Lanes(true, slots, v, bands);
}
