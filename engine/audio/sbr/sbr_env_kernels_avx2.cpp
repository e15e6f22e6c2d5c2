// AVX2 energy sums and slot adjustments of both kernel sets, eight bands at a time with
// the reference's integers (sbr_env_kernels.cpp). In the slot adjustments a block of
// eight goes the vector way when
// none of its bands carries a sinusoid, its noise index does not wrap within it, the
// smoothing weight lies in 1..32767 (or smoothing is off) and no smoothed gain is
// -32768; then no product or sum below can leave the ranges the reference's saturations
// guard, except where the vector code saturates as the reference does (the gain shift,
// the noise sum, the output shift). Other bands take the reference's band step. The real
// set has no smoothing; in odd harmonics its block also needs no sinusoid right before
// or after it, whose leak would reach the block's edge bands.
#include <immintrin.h>

#include <algorithm>

#include "engine/audio/aac/aac_sat_avx2.h"
#include "engine/audio/sbr/sbr_adjust_band.h"
#include "engine/audio/sbr/sbr_mant_exp.h"

namespace {

// ShiftLeftSat with a count per lane (already clamped to -32..32): left shifts saturate
// by the sign of x, right shifts are arithmetic (a count of 32 gives the sign).
inline __m256i ShiftLeftSat8(__m256i x, __m256i n) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i left = _mm256_max_epi32(n, zero);
    const __m256i right = _mm256_max_epi32(_mm256_sub_epi32(zero, n), zero);
    const __m256i y = _mm256_sllv_epi32(x, left);
    const __m256i exact = _mm256_cmpeq_epi32(_mm256_srav_epi32(y, left), x);
    const __m256i saturated = _mm256_xor_si256(_mm256_srai_epi32(x, 31), _mm256_set1_epi32(INT32_MAX));
    return _mm256_srav_epi32(_mm256_blendv_epi8(saturated, y, exact), right);
}

// MulQ15Sat (x g >> 15 with the lowest bit cleared) for |x g| < 2^46: the shifted
// product fits 32 bits, so the logical shifts' bits are the arithmetic shift's.
inline __m256i MulQ15(__m256i x, __m256i g) {
    const __m256i even = _mm256_srli_epi64(_mm256_mul_epi32(x, g), 15);
    const __m256i odd = _mm256_slli_epi64(_mm256_mul_epi32(_mm256_srli_epi64(x, 32), _mm256_srli_epi64(g, 32)), 17);
    return _mm256_and_si256(_mm256_blend_epi32(even, odd, 0xAA), _mm256_set1_epi32(~1));
}

// Smoothed gains (or noise levels) of eight bands: RoundSat16 (2 (v wc + p w)), which
// stays within 16 bits for weights in 1..32767.
inline __m256i Smooth8(const int16_t* v, const int16_t* prev, __m256i weights) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(v));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(prev));
    const __m256i pairs = _mm256_set_m128i(_mm_unpackhi_epi16(a, b), _mm_unpacklo_epi16(a, b));
    const __m256i sum = _mm256_slli_epi32(_mm256_madd_epi16(pairs, weights), 1);
    return _mm256_srai_epi32(_mm256_add_epi32(sum, _mm256_set1_epi32(0x8000)), 16);
}

inline __m256i Load16(const int16_t* v) {
    return _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(v)));
}

inline __m256i ClampedCounts(const int8_t* e, int shift) {
    const __m256i n = _mm256_sub_epi32(_mm256_cvtepi8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(e))),
                                       _mm256_set1_epi32(shift));
    return _mm256_max_epi32(_mm256_min_epi32(n, _mm256_set1_epi32(32)), _mm256_set1_epi32(-32));
}

// Sums over slots [s0, s1) of (re >> 3)^2 (+ (im >> 3)^2 in the complex set), eight
// bands at a time: |x >> 3| < 2^28, so each square is the unsigned 32 x 32 -> 64-bit
// product, even lanes and odd lanes in two accumulators.
template <bool kComplex>
void Sums8(SbrQmfSlot* const* slots, int b0, int b1, int s0, int s1, uint64_t* sums) {
    if (b1 - b0 < 8) {
        (kComplex ? SbrBandSumsCplx : SbrBandSumsReal)(slots, b0, b1, s0, s1, sums);
        return;
    }
    // The last block ends at b1 and may overlap the one before it (same sums again).
    for (int next = b0; next < b1;) {
        const int b = next + 8 <= b1 ? next : b1 - 8;
        next = b + 8;
        __m256i even = _mm256_setzero_si256();
        __m256i odd = _mm256_setzero_si256();
        for (int s = s0; s < s1; ++s) {
            __m256i v = _mm256_abs_epi32(
                _mm256_srai_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(slots[s]->re + b)), 3));
            even = _mm256_add_epi64(even, _mm256_mul_epu32(v, v));
            v = _mm256_srli_epi64(v, 32);
            odd = _mm256_add_epi64(odd, _mm256_mul_epu32(v, v));
            if (kComplex) {
                v = _mm256_abs_epi32(
                    _mm256_srai_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(slots[s]->im + b)), 3));
                even = _mm256_add_epi64(even, _mm256_mul_epu32(v, v));
                v = _mm256_srli_epi64(v, 32);
                odd = _mm256_add_epi64(odd, _mm256_mul_epu32(v, v));
            }
        }
        // even holds bands 0 2 | 4 6, odd 1 3 | 5 7.
        const __m256i lo = _mm256_unpacklo_epi64(even, odd);  // 0 1 | 4 5
        const __m256i hi = _mm256_unpackhi_epi64(even, odd);  // 2 3 | 6 7
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(sums + (b - b0)), _mm256_permute2x128_si256(lo, hi, 0x20));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(sums + (b - b0) + 4), _mm256_permute2x128_si256(lo, hi, 0x31));
    }
}

}  // namespace

void SbrEnergyPerSubbandCplxAvx2(SbrQmfSlot* const* slots, int b0, int b1, int s0, int s1, int scale, int16_t* m,
                                 int8_t* e) {
    SbrEnergyPerSubbandWith<true, Sums8<true>>(slots, b0, b1, s0, s1, scale, m, e);
}

void SbrEnergyPerSubbandRealAvx2(SbrQmfSlot* const* slots, int b0, int b1, int s0, int s1, int scale, int16_t* m,
                                 int8_t* e) {
    SbrEnergyPerSubbandWith<false, Sums8<false>>(slots, b0, b1, s0, s1, scale, m, e);
}

void SbrEnergyPerBandCplxAvx2(SbrQmfSlot* const* slots, int n, const uint8_t* table, int s0, int s1, int scale,
                              int16_t* m, int8_t* e) {
    SbrEnergyPerBandWith<true, Sums8<true>>(slots, n, table, s0, s1, scale, m, e);
}

void SbrEnergyPerBandRealAvx2(SbrQmfSlot* const* slots, int n, const uint8_t* table, int s0, int s1, int scale,
                              int16_t* m, int8_t* e) {
    SbrEnergyPerBandWith<false, Sums8<false>>(slots, n, table, s0, s1, scale, m, e);
}

namespace {

// The output shift of every band: for counts of 0 and below (the usual case) a plain
// arithmetic shift.
struct OutShift {
    __m256i count;
    __m128i right;
    bool left;
};

inline OutShift MakeOutShift(int shift) {
    const int out = shift < -32 ? -32 : shift > 32 ? 32 : shift;
    return {_mm256_set1_epi32(out), _mm_cvtsi32_si128(out < -31 ? 31 : -out), out > 0};
}

inline __m256i ApplyOutShift(__m256i x, const OutShift& s) {
    return s.left ? ShiftLeftSat8(x, s.count) : _mm256_sra_epi32(x, s.right);
}

// Bands kx + k .. kx + k + 7 of one complex slot in eight lanes, lanes from `first` on
// (the ones below are left as they are), lane j with noise entry idx + j; false (nothing
// written) when a lane needs the reference's band step.
inline bool AdjustBlockCplx(const SbrAdjustSlotArgs* a, int k, int first, int idx, bool smooth, __m256i weights,
                            const OutShift& out_shift, SbrQmfSlot* slot) {
    const __m128i sines = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a->sine + k));
    if (!_mm_testz_si128(sines, sines)) return false;
    const __m256i g = smooth ? Smooth8(a->gain + k, a->prev_gain + k, weights) : Load16(a->gain + k);
    if (_mm256_movemask_epi8(_mm256_cmpeq_epi32(g, _mm256_set1_epi32(-32768))) != 0) return false;
    const int band = a->kx + k;
    const __m256i n = ClampedCounts(a->gain_exp + k, a->shift);
    const __m256i re0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(slot->re + band));
    const __m256i im0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(slot->im + band));
    __m256i re = ShiftLeftSat8(MulQ15(re0, g), n);
    __m256i im = ShiftLeftSat8(MulQ15(im0, g), n);
    if (!a->transient) {
        const __m256i q = smooth ? Smooth8(a->noise + k, a->prev_noise + k, weights) : Load16(a->noise + k);
        // Entries idx .. idx + 7 as (re, im) pairs of 16 bits; 2 v q fits 32 bits.
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(kSbrNoiseTable[idx]));
        const __m256i v_re = _mm256_srai_epi32(_mm256_slli_epi32(v, 16), 16);
        const __m256i v_im = _mm256_srai_epi32(v, 16);
        re = SatAdd(re, _mm256_slli_epi32(_mm256_mullo_epi32(v_re, q), 1));
        im = SatAdd(im, _mm256_slli_epi32(_mm256_mullo_epi32(v_im, q), 1));
    }
    re = ApplyOutShift(re, out_shift);
    im = ApplyOutShift(im, out_shift);
    if (first > 0) {
        const __m256i keep = _mm256_cmpgt_epi32(_mm256_set1_epi32(first), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
        re = _mm256_blendv_epi8(re, re0, keep);
        im = _mm256_blendv_epi8(im, im0, keep);
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(slot->re + band), re);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(slot->im + band), im);
    return true;
}

}  // namespace

void SbrAdjustSlotCplxAvx2(const SbrAdjustSlotArgs* a, SbrQmfSlot* slot) {
    int idx = *a->noise_index;
    const int h = *a->harmonic;
    const bool smooth = a->weight > 0;
    const bool weight_ok = a->weight <= 32767;
    const __m256i weights = _mm256_set1_epi32(static_cast<int32_t>(
        (static_cast<uint32_t>(static_cast<uint16_t>(a->weight)) << 16) | static_cast<uint16_t>(32767 - a->weight)));
    const OutShift out_shift = MakeOutShift(a->out_shift);
    int k = 0;
    while (k < a->m) {
        // A block of eight from band k, or the last eight bands when fewer remain (the
        // bands before k among them already done): band k takes noise entry idx + 1.
        const int rest = a->m - k;
        const int first = rest >= 8 ? 0 : 8 - rest;
        const int entry = idx + 1 - first;
        if (weight_ok && a->m >= 8 && entry >= 0 && entry + 8 <= 512 &&
            AdjustBlockCplx(a, k - first, first, entry, smooth, weights, out_shift, slot)) {
            const int done = 8 - first;
            idx += done;
            k += done;
            continue;
        }
        idx = (idx + 1) & 511;
        AdjustBandCplx(a, k, idx, h, slot);
        ++k;
    }
    *a->noise_index = idx;
    *a->harmonic = (h + 1) & 3;
}

void SbrAdjustSlotRealAvx2(const SbrAdjustSlotArgs* a, SbrQmfSlot* slot) {
    const int h = *a->harmonic;
    const OutShift out_shift = MakeOutShift(a->out_shift);
    const __m256i half_power = _mm256_set1_epi32(23170);
    SbrRealAdjustState st = RealAdjustStart(a);
    int k = 0;
    while (k < a->m) {
        bool vector = k + 8 <= a->m && st.idx + 8 <= 511;
        if (vector) {
            const __m128i sines = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a->sine + k));
            vector = _mm_testz_si128(sines, sines) != 0;
        }
        // The block's bands carry no sinusoid, so its y values are 0; in odd harmonics its
        // neighbours' must be 0 too.
        const int32_t y_after = vector && k + 8 < a->m ? HalfPower(SineValue(a, k + 8)) : 0;
        if (vector && (h & 1)) vector = st.y_prev == 0 && y_after == 0;
        __m256i g;
        if (vector) {
            g = Load16(a->gain + k);
            vector = _mm256_movemask_epi8(_mm256_cmpeq_epi32(g, _mm256_set1_epi32(-32768))) == 0;
        }
        if (!vector) {
            AdjustBandReal(a, k, h, &st, slot);
            ++k;
            continue;
        }
        const int band = a->kx + k;
        __m256i re = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(slot->re + band));
        re = ShiftLeftSat8(MulQ15(re, g), ClampedCounts(a->gain_exp + k, a->shift));
        if (!a->transient) {
            // Entries idx + 1 .. idx + 8, real parts; 2 v q fits 32 bits.
            const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(kSbrNoiseTable[st.idx + 1]));
            const __m256i v_re = _mm256_srai_epi32(_mm256_slli_epi32(v, 16), 16);
            const __m256i noise = _mm256_slli_epi32(_mm256_mullo_epi32(v_re, Load16(a->noise + k)), 1);
            re = SatAdd(re, MulQ15(noise, half_power));
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(slot->re + band), ApplyOutShift(re, out_shift));
        st.idx += 8;
        st.y_prev = 0;
        st.y_cur = y_after;
        k += 8;
    }
    *a->noise_index = st.idx;
    *a->harmonic = (h + 1) & 3;
}

namespace {

// The first n (< 8) values of src as a block of eight, the rest 0: the kernels' last
// bands go through such copies, so that nothing past band m - 1 is read or written.
template <typename T>
struct Copy8 {
    T v[8] = {};
    Copy8(const T* src, int n) { std::copy_n(src, n, v); }
};

// SbrSqrtMantExp of eight numbers (mantissas and exponents in 32-bit lanes).
inline void Sqrt8(__m256i m, __m256i e, __m256i* root_m, __m256i* root_e) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i one = _mm256_set1_epi32(1);
    const __m256i positive = _mm256_cmpgt_epi32(m, zero);
    const __m256i mc = _mm256_max_epi32(m, one);
    // The normalising shift 14 - floor(log2 m), the logarithm from the exponent of m as a
    // float (exact for 16-bit values).
    const __m256i log2 = _mm256_sub_epi32(_mm256_srli_epi32(_mm256_castps_si256(_mm256_cvtepi32_ps(mc)), 23),
                                          _mm256_set1_epi32(127));
    const __m256i n = _mm256_sub_epi32(_mm256_set1_epi32(14), log2);
    const __m256i index = _mm256_and_si256(_mm256_srai_epi32(_mm256_sllv_epi32(mc, n), 5), _mm256_set1_epi32(0x1FF));
    const __m256i entry = _mm256_max_epi32(_mm256_srai_epi32(_mm256_sub_epi32(index, one), 1), zero);
    __m256i r = _mm256_i32gather_epi32(kSbrSqrt32.data(), entry, 4);
    r = _mm256_blendv_epi8(r, _mm256_set1_epi32(0x5A82), _mm256_cmpeq_epi32(index, zero));
    __m256i ex = _mm256_sub_epi32(e, n);
    const __m256i odd = _mm256_and_si256(ex, one);
    const __m256i r_odd =
        _mm256_srai_epi32(_mm256_add_epi32(_mm256_mullo_epi32(r, _mm256_set1_epi32(46340)), _mm256_set1_epi32(0x8000)), 16);
    r = _mm256_blendv_epi8(r, r_odd, _mm256_cmpeq_epi32(odd, one));
    ex = _mm256_srai_epi32(_mm256_add_epi32(ex, odd), 1);
    *root_m = _mm256_and_si256(r, positive);
    *root_e = _mm256_blendv_epi8(_mm256_set1_epi32(-16), ex, positive);
}

// Eight 32-bit lanes (within 16 bits) as 16-bit values.
inline __m128i Pack16(__m256i v) {
    return _mm256_castsi256_si128(_mm256_permute4x64_epi64(_mm256_packs_epi32(v, v), 0x08));
}

// Eight 32-bit lanes (within 8 bits) as 8-bit values in the low 8 bytes.
inline __m128i Pack8(__m256i v) {
    const __m128i w = Pack16(v);
    return _mm_packs_epi16(w, w);
}

// Bands k .. k + 7 of envelope_roots, results to the given outputs.
inline void Roots8(const int16_t* gm, const int8_t* ge, const int16_t* sm, const int8_t* se, const int16_t* qm,
                   const int8_t* qe, int noise_exp, int16_t* gm_out, int8_t* ge_out, int16_t* sm_out, int8_t* se_out,
                   int16_t* noise) {
    auto exps = [](const int8_t* p) { return _mm256_cvtepi8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p))); };
    __m256i m, e;
    Sqrt8(Load16(gm), exps(ge), &m, &e);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(gm_out), Pack16(m));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(ge_out), Pack8(e));
    const __m256i s_in = Load16(sm);
    Sqrt8(s_in, exps(se), &m, &e);
    e = _mm256_andnot_si256(_mm256_cmpeq_epi32(s_in, _mm256_setzero_si256()), e);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(sm_out), Pack16(m));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(se_out), Pack8(e));
    // The noise: RoundSat16 (ShiftLeftSat (m 2^16, e - noise_exp)) of a non-negative m,
    // rounded as ((x >> 1) + 2^14) >> 15, which cannot overflow.
    Sqrt8(Load16(qm), exps(qe), &m, &e);
    const __m256i counts = _mm256_max_epi32(
        _mm256_min_epi32(_mm256_sub_epi32(e, _mm256_set1_epi32(noise_exp)), _mm256_set1_epi32(32)), _mm256_set1_epi32(-32));
    const __m256i x = ShiftLeftSat8(_mm256_slli_epi32(m, 16), counts);
    const __m256i rounded = _mm256_srai_epi32(_mm256_add_epi32(_mm256_srai_epi32(x, 1), _mm256_set1_epi32(0x4000)), 15);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(noise), Pack16(_mm256_min_epi32(rounded, _mm256_set1_epi32(32767))));
}

}  // namespace

void SbrEnvelopeRootsAvx2(int16_t* gm, int8_t* ge, int16_t* sm, int8_t* se, const int16_t* qm, const int8_t* qe,
                          int noise_exp, int16_t* noise, int m) {
    int k = 0;
    for (; k + 8 <= m; k += 8)
        Roots8(gm + k, ge + k, sm + k, se + k, qm + k, qe + k, noise_exp, gm + k, ge + k, sm + k, se + k, noise + k);
    if (k < m) {
        const int rest = m - k;
        Copy8<int16_t> g_m(gm + k, rest), s_m(sm + k, rest), q_m(qm + k, rest);
        Copy8<int8_t> g_e(ge + k, rest), s_e(se + k, rest), q_e(qe + k, rest);
        int16_t noise8[8];
        Roots8(g_m.v, g_e.v, s_m.v, s_e.v, q_m.v, q_e.v, noise_exp, g_m.v, g_e.v, s_m.v, s_e.v, noise8);
        std::copy_n(g_m.v, rest, gm + k);
        std::copy_n(g_e.v, rest, ge + k);
        std::copy_n(s_m.v, rest, sm + k);
        std::copy_n(s_e.v, rest, se + k);
        std::copy_n(noise8, rest, noise + k);
    }
}

namespace {

// Low 8 (16) bits of each lane, sign-extended: the int8_t (int16_t) casts of the
// reference.
inline __m256i Wrap8(__m256i x) {
    return _mm256_srai_epi32(_mm256_slli_epi32(x, 24), 24);
}

inline __m256i Wrap16(__m256i x) {
    return _mm256_srai_epi32(_mm256_slli_epi32(x, 16), 16);
}

// SbrNorm16 of eight 16-bit values: 15 - bit length of m ^ sign, from the exponent of
// 2 (m ^ sign) + 1 as a float (exact); 0 for 0.
inline __m256i Norm16x8(__m256i m) {
    const __m256i x = _mm256_xor_si256(m, _mm256_srai_epi32(m, 31));
    const __m256i y = _mm256_add_epi32(_mm256_add_epi32(x, x), _mm256_set1_epi32(1));
    const __m256i log2 =
        _mm256_sub_epi32(_mm256_srli_epi32(_mm256_castps_si256(_mm256_cvtepi32_ps(y)), 23), _mm256_set1_epi32(127));
    const __m256i n = _mm256_sub_epi32(_mm256_set1_epi32(15), log2);
    return _mm256_andnot_si256(_mm256_cmpeq_epi32(m, _mm256_setzero_si256()), n);
}

struct MantExp8 {
    __m256i m, e;
};

inline MantExp8 LoadMantExp8(const int16_t* m, const int8_t* e) {
    return {Load16(m), _mm256_cvtepi8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(e)))};
}

// SbrAddMantExp (1, x).
inline MantExp8 AddOne8(MantExp8 x) {
    const __m256i d = Wrap8(_mm256_sub_epi32(_mm256_set1_epi32(1), x.e));
    const __m256i x_smaller = _mm256_cmpgt_epi32(d, _mm256_setzero_si256());
    const __m256i thirty_one = _mm256_set1_epi32(31);
    const __m256i round = _mm256_set1_epi32(0x8000);
    auto align = [&](__m256i m, __m256i count) {
        return _mm256_srai_epi32(
            _mm256_add_epi32(_mm256_srav_epi32(_mm256_slli_epi32(m, 16), _mm256_min_epi32(count, thirty_one)), round), 16);
    };
    const __m256i one = _mm256_set1_epi32(0x4000);
    const __m256i am = _mm256_blendv_epi8(align(one, _mm256_sub_epi32(_mm256_setzero_si256(), d)), one, x_smaller);
    const __m256i bm = _mm256_blendv_epi8(x.m, align(x.m, d), x_smaller);
    const __m256i e = _mm256_blendv_epi8(x.e, _mm256_set1_epi32(1), x_smaller);
    const __m256i unit = _mm256_set1_epi32(1);
    const __m256i halves = _mm256_add_epi32(_mm256_srai_epi32(_mm256_add_epi32(am, unit), 1),
                                            _mm256_srai_epi32(_mm256_add_epi32(bm, unit), 1));
    const __m256i carry = _mm256_or_si256(_mm256_cmpgt_epi32(halves, _mm256_set1_epi32(0x3FFE)),
                                          _mm256_cmpgt_epi32(_mm256_set1_epi32(-0x3FFF), halves));
    return {_mm256_blendv_epi8(Wrap16(_mm256_add_epi32(am, bm)), _mm256_min_epi32(halves, _mm256_set1_epi32(32767)),
                               carry),
            _mm256_blendv_epi8(e, Wrap8(_mm256_add_epi32(e, unit)), carry)};
}

inline MantExp8 Normalise8(MantExp8 x) {
    const __m256i n = Norm16x8(x.m);
    const __m256i zero = _mm256_cmpeq_epi32(x.m, _mm256_setzero_si256());
    return {Wrap16(_mm256_sllv_epi32(x.m, n)), _mm256_blendv_epi8(Wrap8(_mm256_sub_epi32(x.e, n)),
                                                                   _mm256_set1_epi32(-16), zero)};
}

// SbrMulMantExp: (a b + 2^14) >> 15 equals the reference's (2 a b + 2^15) >> 16.
inline MantExp8 Mul8(MantExp8 a, MantExp8 b) {
    const __m256i r =
        _mm256_srai_epi32(_mm256_add_epi32(_mm256_mullo_epi32(a.m, b.m), _mm256_set1_epi32(0x4000)), 15);
    return {_mm256_min_epi32(r, _mm256_set1_epi32(32767)), Wrap8(_mm256_add_epi32(a.e, b.e))};
}

// SbrDivMantExp.
inline MantExp8 Div8(MantExp8 a, MantExp8 b) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i nb = Norm16x8(b.m);
    const __m256i index = _mm256_and_si256(_mm256_srai_epi32(_mm256_sllv_epi32(b.m, nb), 5), _mm256_set1_epi32(0x1FF));
    const __m256i entry = _mm256_max_epi32(_mm256_srai_epi32(_mm256_sub_epi32(index, _mm256_set1_epi32(1)), 1), zero);
    const __m256i recip = _mm256_i32gather_epi32(kSbrReciprocal32.data(), entry, 4);
    const __m256i scaled = _mm256_srai_epi32(
        _mm256_add_epi32(_mm256_slli_epi32(_mm256_mullo_epi32(a.m, recip), 1), _mm256_set1_epi32(0x8000)), 16);
    const __m256i q = Wrap16(_mm256_blendv_epi8(scaled, a.m, _mm256_cmpeq_epi32(index, zero)));
    const __m256i nq = Norm16x8(q);
    const __m256i e = _mm256_add_epi32(_mm256_sub_epi32(_mm256_sub_epi32(a.e, b.e), nq), _mm256_add_epi32(nb, _mm256_set1_epi32(1)));
    return {Wrap16(_mm256_sllv_epi32(q, nq)), Wrap8(e)};
}

inline void Gains8(const int16_t* em, const int8_t* ee, const int16_t* num_m, const int8_t* num_e,
                   const int16_t* den_m, const int8_t* den_e, const uint8_t* direct_flags, int16_t* gm, int8_t* ge) {
    const MantExp8 t = AddOne8(LoadMantExp8(em, ee));
    const MantExp8 den = LoadMantExp8(den_m, den_e);
    const MantExp8 scaled = Mul8(Normalise8(t), den);
    const __m256i direct = _mm256_cmpgt_epi32(
        _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(direct_flags))), _mm256_setzero_si256());
    const MantExp8 d = {_mm256_blendv_epi8(scaled.m, t.m, direct), _mm256_blendv_epi8(scaled.e, t.e, direct)};
    const MantExp8 g = Div8(LoadMantExp8(num_m, num_e), d);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(gm), Pack16(g.m));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(ge), Pack8(g.e));
}

}  // namespace

void SbrBandGainsAvx2(const int16_t* em, const int8_t* ee, const int16_t* num_m, const int8_t* num_e,
                      const int16_t* den_m, const int8_t* den_e, const uint8_t* direct, int16_t* gm, int8_t* ge, int m) {
    int k = 0;
    for (; k + 8 <= m; k += 8)
        Gains8(em + k, ee + k, num_m + k, num_e + k, den_m + k, den_e + k, direct + k, gm + k, ge + k);
    if (k < m) {
        const int rest = m - k;
        const Copy8<int16_t> e_m(em + k, rest), n_m(num_m + k, rest), d_m(den_m + k, rest);
        const Copy8<int8_t> e_e(ee + k, rest), n_e(num_e + k, rest), d_e(den_e + k, rest);
        const Copy8<uint8_t> d(direct + k, rest);
        int16_t gm8[8];
        int8_t ge8[8];
        Gains8(e_m.v, e_e.v, n_m.v, n_e.v, d_m.v, d_e.v, d.v, gm8, ge8);
        std::copy_n(gm8, rest, gm + k);
        std::copy_n(ge8, rest, ge + k);
    }
}

namespace {

// Bands k .. k + 7 of apply_boost.
inline void Boost8(int16_t* gm, int8_t* ge, int16_t* qm, int8_t* qe, int16_t* sm, int8_t* se, const int16_t* bm,
                   const int8_t* be, const uint8_t* boosted) {
    const __m256i on = _mm256_cmpgt_epi32(
        _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(boosted))), _mm256_setzero_si256());
    const MantExp8 b = LoadMantExp8(bm, be);
    auto boost = [&b](int16_t* xm, int8_t* xe, __m256i lanes) {
        const MantExp8 x = LoadMantExp8(xm, xe);
        const MantExp8 y = Mul8(Normalise8(x), b);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(xm), Pack16(_mm256_blendv_epi8(x.m, y.m, lanes)));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(xe), Pack8(_mm256_blendv_epi8(x.e, y.e, lanes)));
    };
    boost(gm, ge, on);
    boost(qm, qe, on);
    boost(sm, se, _mm256_andnot_si256(_mm256_cmpeq_epi32(Load16(sm), _mm256_setzero_si256()), on));
}

}  // namespace

void SbrApplyBoostAvx2(int16_t* gm, int8_t* ge, int16_t* qm, int8_t* qe, int16_t* sm, int8_t* se, const int16_t* bm,
                       const int8_t* be, const uint8_t* boosted, int m) {
    int k = 0;
    for (; k + 8 <= m; k += 8) Boost8(gm + k, ge + k, qm + k, qe + k, sm + k, se + k, bm + k, be + k, boosted + k);
    if (k < m) {
        const int rest = m - k;
        Copy8<int16_t> g_m(gm + k, rest), q_m(qm + k, rest), s_m(sm + k, rest);
        Copy8<int8_t> g_e(ge + k, rest), q_e(qe + k, rest), s_e(se + k, rest);
        const Copy8<int16_t> b_m(bm + k, rest);
        const Copy8<int8_t> b_e(be + k, rest);
        const Copy8<uint8_t> on(boosted + k, rest);
        Boost8(g_m.v, g_e.v, q_m.v, q_e.v, s_m.v, s_e.v, b_m.v, b_e.v, on.v);
        std::copy_n(g_m.v, rest, gm + k);
        std::copy_n(g_e.v, rest, ge + k);
        std::copy_n(q_m.v, rest, qm + k);
        std::copy_n(q_e.v, rest, qe + k);
        std::copy_n(s_m.v, rest, sm + k);
        std::copy_n(s_e.v, rest, se + k);
    }
}
