// AVX2 parts of the HF generator (both members), the reference's integers:
// - the band reads and writes (SbrHfGatherBands, SbrHfScatterBands and their real
//   forms): eight bands of eight rows at a time, transposed;
// - the 16-bit copies (SbrHfToQ15, SbrHfToQ15Real): the headroom from the OR of every
//   value's magnitude bits, then the shift, the rounding and the top saturation eight
//   values at a time;
// - the correlations (SbrAutoCorrCplx, SbrAutoCorrReal): four samples at a time, each
//   16-bit value sign-extended in a 64-bit lane, the products and sums exact;
// - the real prediction filter (SbrHfFilterReal): as the complex one below, the
//   bracket of the two products clamped before the quarter sample is added;
// - the complex prediction filter (SbrHfFilterCplx): four samples at a time, each value
//   sign-extended in a 64-bit lane, the products exact, their bits 15..46 taken as the
//   reference's 32-bit result (lowest bit cleared, sign-extended again), the five-term
//   sums exact and saturated; when every input lies in [-2^28, 2^28) (the usual case),
//   eight samples at a time in 32-bit lanes instead (see Filter8).
#include <immintrin.h>

#include "engine/audio/sbr/sbr_avx2_transpose.h"
#include "engine/audio/sbr/sbr_hf_gen.h"

namespace {

inline __m256i Load8(const int32_t* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

inline __m256i Load4(const int32_t* p) {
    return _mm256_cvtepi32_epi64(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}

// x / 4 (arithmetic) of four values, sign-extended.
inline __m256i LoadQuarter4(const int32_t* p) {
    return _mm256_cvtepi32_epi64(_mm_srai_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), 2));
}

// int32_t((x c) >> 15) with bit 0 cleared, sign-extended: the low 32 bits of the shifted
// product are the same for a logical shift, then the sign of bit 31 fills the high half.
inline __m256i MulFilter(__m256i x, __m256i c) {
    const __m256i low = _mm256_and_si256(_mm256_srli_epi64(_mm256_mul_epi32(x, c), 15), _mm256_set1_epi64x(~int64_t{1}));
    const __m256i sign = _mm256_srai_epi32(_mm256_slli_epi64(low, 32), 31);
    return _mm256_blend_epi32(low, sign, 0xAA);
}

inline __m256i Clamp32(__m256i v) {
    const __m256i hi = _mm256_set1_epi64x(INT32_MAX);
    const __m256i lo = _mm256_set1_epi64x(INT32_MIN);
    v = _mm256_blendv_epi8(v, hi, _mm256_cmpgt_epi64(v, hi));
    return _mm256_blendv_epi8(v, lo, _mm256_cmpgt_epi64(lo, v));
}

// The low halves of the four 64-bit lanes.
inline void Store4(int32_t* p, __m256i v) {
    const __m256i packed = _mm256_permutevar8x32_epi32(v, _mm256_setr_epi32(0, 2, 4, 6, 0, 2, 4, 6));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm256_castsi256_si128(packed));
}

// Four 16-bit values sign-extended to 64 bits.
inline __m256i Load4x16(const int16_t* p) {
    return _mm256_cvtepi16_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)));
}

inline int64_t SumLanes(__m256i v) {
    const __m128i s = _mm_add_epi64(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
    return _mm_cvtsi128_si64(s) + _mm_extract_epi64(s, 1);
}

// True when every value of x[0 .. n) lies in [-2^28, 2^28); n >= 8 (the last eight are
// read as one block, overlapping the one before).
bool Within28(const int32_t* x, int n) {
    auto magnitude = [x](int i) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(x + i));
        return _mm256_xor_si256(v, _mm256_srai_epi32(v, 31));
    };
    __m256i acc = magnitude(n - 8);
    for (int i = 0; i + 8 < n; i += 8) acc = _mm256_or_si256(acc, magnitude(i));
    return _mm256_testz_si256(acc, _mm256_set1_epi32(~0x0FFFFFFF)) != 0;
}

// Products x c of eight samples, with x's odd lanes moved down (x_odd): each lane's
// floor(x c / 2^16) in its 32 bits, even lanes in *even, odd lanes in *odd (the other
// halves are don't-cares), added (sign +1) or subtracted.
template <int kSign>
inline void AddProducts(__m256i x, __m256i x_odd, __m256i c, __m256i* even, __m256i* odd) {
    const __m256i e = _mm256_srli_epi64(_mm256_mul_epi32(x, c), 16);
    const __m256i o = _mm256_slli_epi64(_mm256_mul_epi32(x_odd, c), 16);
    if (kSign > 0) {
        *even = _mm256_add_epi32(*even, e);
        *odd = _mm256_add_epi32(*odd, o);
    } else {
        *even = _mm256_sub_epi32(*even, e);
        *odd = _mm256_sub_epi32(*odd, o);
    }
}

// Eight samples of the filter in 32-bit lanes for inputs in [-2^28, 2^28): a product's
// (x c >> 15) with its lowest bit cleared is 2 floor(x c / 2^16), below 2^28 in
// magnitude, so x / 4 plus twice the sum of four such floors stays below 2^31 and
// wrapping 32-bit sums give the reference's exact, never saturated, integers.
inline void Filter8(const int32_t* x_re, const int32_t* x_im, const __m256i* c, int32_t* out_re, int32_t* out_im) {
    const __m256i r1 = Load8(x_re + 1), i1 = Load8(x_im + 1), r0 = Load8(x_re), i0 = Load8(x_im);
    const __m256i r1o = _mm256_srli_epi64(r1, 32), i1o = _mm256_srli_epi64(i1, 32);
    const __m256i r0o = _mm256_srli_epi64(r0, 32), i0o = _mm256_srli_epi64(i0, 32);
    __m256i re_e = _mm256_setzero_si256(), re_o = re_e, im_e = re_e, im_o = re_e;
    AddProducts<1>(r1, r1o, c[0], &re_e, &re_o);
    AddProducts<-1>(i1, i1o, c[1], &re_e, &re_o);
    AddProducts<1>(r0, r0o, c[2], &re_e, &re_o);
    AddProducts<-1>(i0, i0o, c[3], &re_e, &re_o);
    AddProducts<1>(i1, i1o, c[0], &im_e, &im_o);
    AddProducts<1>(r1, r1o, c[1], &im_e, &im_o);
    AddProducts<1>(i0, i0o, c[2], &im_e, &im_o);
    AddProducts<1>(r0, r0o, c[3], &im_e, &im_o);
    const __m256i sr = _mm256_slli_epi32(_mm256_blend_epi32(re_e, re_o, 0xAA), 1);
    const __m256i si = _mm256_slli_epi32(_mm256_blend_epi32(im_e, im_o, 0xAA), 1);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out_re), _mm256_add_epi32(_mm256_srai_epi32(Load8(x_re + 2), 2), sr));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out_im), _mm256_add_epi32(_mm256_srai_epi32(Load8(x_im + 2), 2), si));
}

}  // namespace

namespace {

// Band reads of the real parts, and of the imaginary parts too when im is given.
void Gather(const SbrQmfSlot* const* rows, int k, int32_t (*re)[40], int32_t (*im)[40]) {
    for (int n = 0; n < 40; n += 8) {
        __m256i r[8], m[8];
        for (int i = 0; i < 8; ++i) r[i] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows[n + i]->re + k));
        SbrTranspose8x8Epi32(r);
        for (int j = 0; j < 8; ++j) _mm256_storeu_si256(reinterpret_cast<__m256i*>(re[j] + n), r[j]);
        if (im == nullptr) continue;
        for (int i = 0; i < 8; ++i) m[i] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows[n + i]->im + k));
        SbrTranspose8x8Epi32(m);
        for (int j = 0; j < 8; ++j) _mm256_storeu_si256(reinterpret_cast<__m256i*>(im[j] + n), m[j]);
    }
}

// Band writes of whole groups of eight rows (returns the rows written), the imaginary
// parts too when im is given.
int Scatter(SbrQmfSlot* const* rows, int n_rows, int t, int count, const int32_t (*re)[40], const int32_t (*im)[40]) {
    // Bands past the count are masked off the stores.
    const __m256i mask = _mm256_cmpgt_epi32(_mm256_set1_epi32(count), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
    int n = 0;
    for (; n + 8 <= n_rows; n += 8) {
        __m256i r[8], m[8];
        for (int j = 0; j < 8; ++j) r[j] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(re[j] + n));
        SbrTranspose8x8Epi32(r);
        for (int i = 0; i < 8; ++i) _mm256_maskstore_epi32(rows[n + i]->re + t, mask, r[i]);
        if (im == nullptr) continue;
        for (int j = 0; j < 8; ++j) m[j] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(im[j] + n));
        SbrTranspose8x8Epi32(m);
        for (int i = 0; i < 8; ++i) _mm256_maskstore_epi32(rows[n + i]->im + t, mask, m[i]);
    }
    return n;
}

}  // namespace

void SbrHfGatherBandsAvx2(const SbrQmfSlot* const* rows, int k, int count, int32_t (*re)[40], int32_t (*im)[40]) {
    // Eight bands are read whatever the count (the arrays hold eight); past the count
    // they go unused.
    if (count > kSbrHfGatherBands || k < 0 || k + 8 > 64) {
        SbrHfGatherBands(rows, k, count, re, im);
        return;
    }
    Gather(rows, k, re, im);
}

void SbrHfGatherBandsRealAvx2(const SbrQmfSlot* const* rows, int k, int count, int32_t (*re)[40]) {
    if (count > kSbrHfGatherBands || k < 0 || k + 8 > 64) {
        SbrHfGatherBandsReal(rows, k, count, re);
        return;
    }
    Gather(rows, k, re, nullptr);
}

void SbrHfScatterBandsAvx2(SbrQmfSlot* const* rows, int n_rows, int t, int count, const int32_t (*re)[40],
                           const int32_t (*im)[40]) {
    if (count > kSbrHfGatherBands || t < 0 || t + 8 > 64) {
        SbrHfScatterBands(rows, n_rows, t, count, re, im);
        return;
    }
    for (int n = Scatter(rows, n_rows, t, count, re, im); n < n_rows; ++n) {
        for (int j = 0; j < count; ++j) {
            rows[n]->re[t + j] = re[j][n];
            rows[n]->im[t + j] = im[j][n];
        }
    }
}

void SbrHfScatterBandsRealAvx2(SbrQmfSlot* const* rows, int n_rows, int t, int count, const int32_t (*re)[40]) {
    if (count > kSbrHfGatherBands || t < 0 || t + 8 > 64) {
        SbrHfScatterBandsReal(rows, n_rows, t, count, re);
        return;
    }
    for (int n = Scatter(rows, n_rows, t, count, re, nullptr); n < n_rows; ++n)
        for (int j = 0; j < count; ++j) rows[n]->re[t + j] = re[j][n];
}

namespace {

// The OR of the magnitude bits of a band's 40 values.
inline __m256i MagnitudeBits(const int32_t* x) {
    __m256i bits = _mm256_setzero_si256();
    for (int i = 0; i < 40; i += 8) {
        const __m256i v = Load8(x + i);
        bits = _mm256_or_si256(bits, _mm256_xor_si256(v, _mm256_srai_epi32(v, 31)));
    }
    return bits;
}

// HeadroomArray32 of the values whose magnitude bits are ORed in bits: 31 when every
// value is 0 or -1.
inline int Headroom(__m256i bits) {
    __m128i b = _mm_or_si128(_mm256_castsi256_si128(bits), _mm256_extracti128_si256(bits, 1));
    b = _mm_or_si128(b, _mm_shuffle_epi32(b, 0x4E));
    b = _mm_or_si128(b, _mm_shuffle_epi32(b, 0xB1));
    const uint32_t acc = static_cast<uint32_t>(_mm_cvtsi128_si32(b));
    return acc == 0 ? 31 : __builtin_clz(acc) - 1;
}

// A band's 40 values shifted left by head, rounded to their upper 16 bits (the top
// saturating). Inlined: the complex copies keep both parts' stores in one function.
inline __attribute__((always_inline)) void StoreQ15(const int32_t* x, int head, int16_t* h) {
    const __m128i count = _mm_cvtsi32_si128(head);
    const __m256i top = _mm256_set1_epi32(0x7FFF7FFF), half = _mm256_set1_epi32(0x8000);
    auto round16 = [&](__m256i v) {
        return _mm256_srai_epi32(_mm256_add_epi32(_mm256_min_epi32(_mm256_sll_epi32(v, count), top), half), 16);
    };
    for (int i = 0; i < 32; i += 16) {
        const __m256i packed = _mm256_packs_epi32(round16(Load8(x + i)), round16(Load8(x + i + 8)));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(h + i), _mm256_permute4x64_epi64(packed, 0xD8));
    }
    const __m256i last = round16(Load8(x + 32));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(h + 32),
                     _mm_packs_epi32(_mm256_castsi256_si128(last), _mm256_extracti128_si256(last, 1)));
}

}  // namespace

void SbrHfToQ15Avx2(const int32_t* x_re, const int32_t* x_im, int16_t* h_re, int16_t* h_im) {
    const int head = Headroom(_mm256_or_si256(MagnitudeBits(x_re), MagnitudeBits(x_im)));
    StoreQ15(x_re, head, h_re);
    StoreQ15(x_im, head, h_im);
}

void SbrHfToQ15RealAvx2(const int32_t* x, int16_t* h) {
    StoreQ15(x, Headroom(MagnitudeBits(x)), h);
}

void SbrAutoCorrCplxAvx2(SbrAutoCorr* ac, const int16_t* re, const int16_t* im, int len) {
    __m256i r11 = _mm256_setzero_si256(), r02r = r11, r02i = r11, r12r = r11, r12i = r11;
    int n = 0;
    for (; n + 4 <= len; n += 4) {
        const __m256i a_re = Load4x16(re + n + 2), a_im = Load4x16(im + n + 2);  // x(n)
        const __m256i b_re = Load4x16(re + n + 1), b_im = Load4x16(im + n + 1);  // x(n - 1)
        const __m256i c_re = Load4x16(re + n), c_im = Load4x16(im + n);          // x(n - 2)
        r11 = _mm256_add_epi64(r11, _mm256_add_epi64(_mm256_mul_epi32(b_re, b_re), _mm256_mul_epi32(b_im, b_im)));
        r02r = _mm256_add_epi64(r02r, _mm256_add_epi64(_mm256_mul_epi32(a_re, c_re), _mm256_mul_epi32(a_im, c_im)));
        r02i = _mm256_add_epi64(r02i, _mm256_sub_epi64(_mm256_mul_epi32(a_im, c_re), _mm256_mul_epi32(a_re, c_im)));
        r12r = _mm256_add_epi64(r12r, _mm256_add_epi64(_mm256_mul_epi32(b_re, c_re), _mm256_mul_epi32(b_im, c_im)));
        r12i = _mm256_add_epi64(r12i, _mm256_sub_epi64(_mm256_mul_epi32(b_im, c_re), _mm256_mul_epi32(b_re, c_im)));
    }
    int64_t sums[5] = {SumLanes(r11), SumLanes(r02r), SumLanes(r02i), SumLanes(r12r), SumLanes(r12i)};
    SbrAutoCorrCplxAddTerms(re, im, n, len, sums);
    SbrAutoCorrCplxFinish(ac, sums, re, im, len);
}

void SbrHfFilterCplxAvx2(const int32_t* x_re, const int32_t* x_im, const int16_t* c0, const int16_t* c2,
                         int32_t* out_re, int32_t* out_im, int count) {
    const __m256i c0r = _mm256_set1_epi64x(c0[0]), c0i = _mm256_set1_epi64x(c0[1]);
    const __m256i c2r = _mm256_set1_epi64x(c2[0]), c2i = _mm256_set1_epi64x(c2[1]);
    int j = 0;
    if (count >= 8 && Within28(x_re, count + 2) && Within28(x_im, count + 2)) {
        const __m256i c[4] = {_mm256_set1_epi32(c0[0]), _mm256_set1_epi32(c0[1]), _mm256_set1_epi32(c2[0]),
                              _mm256_set1_epi32(c2[1])};
        for (; j + 8 <= count; j += 8) Filter8(x_re + j, x_im + j, c, out_re + j, out_im + j);
        // The last samples as the run's last eight (the overlap is written twice alike).
        if (j < count) Filter8(x_re + count - 8, x_im + count - 8, c, out_re + count - 8, out_im + count - 8);
        return;
    }
    for (; j + 4 <= count; j += 4) {
        const __m256i r1 = Load4(x_re + j + 1), i1 = Load4(x_im + j + 1);
        const __m256i r0 = Load4(x_re + j), i0 = Load4(x_im + j);
        __m256i sr = _mm256_add_epi64(LoadQuarter4(x_re + j + 2), MulFilter(r1, c0r));
        sr = _mm256_sub_epi64(sr, MulFilter(i1, c0i));
        sr = _mm256_add_epi64(sr, MulFilter(r0, c2r));
        sr = _mm256_sub_epi64(sr, MulFilter(i0, c2i));
        __m256i si = _mm256_add_epi64(LoadQuarter4(x_im + j + 2), MulFilter(i1, c0r));
        si = _mm256_add_epi64(si, MulFilter(r1, c0i));
        si = _mm256_add_epi64(si, MulFilter(i0, c2r));
        si = _mm256_add_epi64(si, MulFilter(r0, c2i));
        Store4(out_re + j, Clamp32(sr));
        Store4(out_im + j, Clamp32(si));
    }
    if (j < count) SbrHfFilterCplx(x_re + j, x_im + j, c0, c2, out_re + j, out_im + j, count - j);
}

void SbrAutoCorrRealAvx2(SbrAutoCorr* ac, const int16_t* x, int len) {
    __m256i r11 = _mm256_setzero_si256(), r02 = r11, r12 = r11;
    int n = 0;
    for (; n + 4 <= len; n += 4) {
        const __m256i a = Load4x16(x + n + 2), b = Load4x16(x + n + 1), c = Load4x16(x + n);
        r11 = _mm256_add_epi64(r11, _mm256_mul_epi32(b, b));
        r02 = _mm256_add_epi64(r02, _mm256_mul_epi32(a, c));
        r12 = _mm256_add_epi64(r12, _mm256_mul_epi32(b, c));
    }
    int64_t sums[3] = {SumLanes(r11), SumLanes(r02), SumLanes(r12)};
    SbrAutoCorrRealAddTerms(x, n, len, sums);
    SbrAutoCorrRealFinish(ac, sums, x, len);
}

void SbrHfFilterRealAvx2(const int32_t* x, int16_t c0, int16_t c2, int32_t* out, int count) {
    int j = 0;
    if (count >= 8 && Within28(x, count + 2)) {
        // As Filter8: every product's floor(x c / 2^16) below 2^27 in magnitude, so no
        // sum saturates and wrapping 32-bit lanes give the exact integers.
        const __m256i k0 = _mm256_set1_epi32(c0), k2 = _mm256_set1_epi32(c2);
        auto filter8 = [&](int i) {
            const __m256i x1 = Load8(x + i + 1), x0 = Load8(x + i);
            __m256i e = _mm256_setzero_si256(), o = e;
            AddProducts<1>(x1, _mm256_srli_epi64(x1, 32), k0, &e, &o);
            AddProducts<1>(x0, _mm256_srli_epi64(x0, 32), k2, &e, &o);
            const __m256i pred = _mm256_slli_epi32(_mm256_blend_epi32(e, o, 0xAA), 1);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i),
                                _mm256_add_epi32(_mm256_srai_epi32(Load8(x + i + 2), 2), pred));
        };
        for (; j + 8 <= count; j += 8) filter8(j);
        // The last samples as the run's last eight (the overlap is written twice alike).
        if (j < count) filter8(count - 8);
        return;
    }
    const __m256i k0 = _mm256_set1_epi64x(c0), k2 = _mm256_set1_epi64x(c2);
    for (; j + 4 <= count; j += 4) {
        const __m256i pred = Clamp32(_mm256_add_epi64(MulFilter(Load4(x + j + 1), k0), MulFilter(Load4(x + j), k2)));
        Store4(out + j, Clamp32(_mm256_add_epi64(LoadQuarter4(x + j + 2), pred)));
    }
    if (j < count) SbrHfFilterReal(x + j, c0, c2, out + j, count - j);
}
