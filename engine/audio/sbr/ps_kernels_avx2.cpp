// AVX2 parametric-stereo kernels, the reference's integers (ps_kernels.cpp).
// - Mixing: eight bands at a time, MulQ15Sat from exact 64-bit products; the running
//   matrix's step and rounding sixteen coefficients at a time.
// - All-pass decorrelator: four bands at a time, each band's values sign-extended in a
//   64-bit lane, the products exact (32 x 32 bits) and every sum rounded and saturated
//   as the reference does; the last count % 4 bands go the reference way.
// - 8-band hybrid filter: the 13 products of each sum four at a time (taps 8..12 through
//   masked loads), added modulo 2^64 like the reference's sums.
#include <immintrin.h>

#include "engine/audio/sbr/ps_kernels.h"
#include "engine/audio/sbr/ps_tables.h"

namespace {

// Four 32-bit values sign-extended to 64-bit lanes.
inline __m256i Load4(const int32_t* p) {
    return _mm256_cvtepi32_epi64(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}

// The low halves of the four 64-bit lanes.
inline void Store4(int32_t* p, __m256i v) {
    const __m256i packed = _mm256_permutevar8x32_epi32(v, _mm256_setr_epi32(0, 2, 4, 6, 0, 2, 4, 6));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm256_castsi256_si128(packed));
}

inline __m256i Clamp32(__m256i v) {
    const __m256i hi = _mm256_set1_epi64x(INT32_MAX);
    const __m256i lo = _mm256_set1_epi64x(INT32_MIN);
    v = _mm256_blendv_epi8(v, hi, _mm256_cmpgt_epi64(v, hi));
    return _mm256_blendv_epi8(v, lo, _mm256_cmpgt_epi64(lo, v));
}

// (acc + 2^29) >> 30 (arithmetic), saturated to 32 bits.
inline __m256i Round30(__m256i acc) {
    const __m256i r = _mm256_add_epi64(acc, _mm256_set1_epi64x(int64_t{1} << 29));
    const __m256i sign = _mm256_cmpgt_epi64(_mm256_setzero_si256(), r);
    return Clamp32(_mm256_or_si256(_mm256_srli_epi64(r, 30), _mm256_slli_epi64(sign, 34)));
}

inline __m256i Mul(__m256i a, __m256i b) {
    return _mm256_mul_epi32(a, b);
}

// Eight coefficients sign-extended to 32-bit lanes.
inline __m256i LoadCoef(const int16_t* c) {
    return _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(c)));
}

// MulQ15Sat of eight values by eight coefficients (none -32768, so nothing saturates):
// bits 15..46 of each exact product with the lowest cleared.
inline __m256i MulQ15(__m256i x, __m256i c) {
    const __m256i even = _mm256_srli_epi64(_mm256_mul_epi32(x, c), 15);
    const __m256i odd = _mm256_slli_epi64(_mm256_mul_epi32(_mm256_srli_epi64(x, 32), _mm256_srli_epi64(c, 32)), 17);
    return _mm256_and_si256(_mm256_blend_epi32(even, odd, 0xAA), _mm256_set1_epi32(~1));
}

// a + b per lane, saturated to 32 bits.
inline __m256i SatAdd(__m256i a, __m256i b) {
    const __m256i sum = _mm256_add_epi32(a, b);
    const __m256i overflow = _mm256_srai_epi32(_mm256_and_si256(_mm256_xor_si256(a, sum), _mm256_xor_si256(b, sum)), 31);
    const __m256i clamp = _mm256_xor_si256(_mm256_srai_epi32(a, 31), _mm256_set1_epi32(INT32_MAX));
    return _mm256_blendv_epi8(sum, clamp, overflow);
}

}  // namespace

void AacPsMixAvx2(int32_t* left, int32_t* right, const int16_t* h11, const int16_t* h12, const int16_t* h21,
                  const int16_t* h22, int count) {
    int i = 0;
    for (; i + 8 <= count; i += 8) {
        __m256i* lp = reinterpret_cast<__m256i*>(left + i);
        __m256i* rp = reinterpret_cast<__m256i*>(right + i);
        const __m256i m = _mm256_loadu_si256(lp);
        const __m256i d = _mm256_loadu_si256(rp);
        const __m256i l = SatAdd(MulQ15(m, LoadCoef(h11 + i)), MulQ15(d, LoadCoef(h21 + i)));
        const __m256i r = SatAdd(MulQ15(m, LoadCoef(h12 + i)), MulQ15(d, LoadCoef(h22 + i)));
        _mm256_storeu_si256(lp, SatAdd(l, l));
        _mm256_storeu_si256(rp, SatAdd(r, r));
    }
    if (i < count) AacPsMixFast(left + i, right + i, h11 + i, h12 + i, h21 + i, h22 + i, count - i);
}

void AacPsMixStepAvx2(int32_t* now, const int32_t* step, int16_t* h, int count) {
    const __m256i top = _mm256_set1_epi32(0x7FFF7FFF);
    const __m256i half = _mm256_set1_epi32(0x8000);
    int i = 0;
    for (; i + 16 <= count; i += 16) {
        __m256i* p = reinterpret_cast<__m256i*>(now + i);
        const __m256i* q = reinterpret_cast<const __m256i*>(step + i);
        const __m256i a = _mm256_add_epi32(_mm256_loadu_si256(p), _mm256_loadu_si256(q));
        const __m256i b = _mm256_add_epi32(_mm256_loadu_si256(p + 1), _mm256_loadu_si256(q + 1));
        _mm256_storeu_si256(p, a);
        _mm256_storeu_si256(p + 1, b);
        // The rounded values lie in -32768..32767, so the saturating pack is exact; it
        // works per 128-bit lane, the permute restores the order.
        const __m256i ra = _mm256_srai_epi32(_mm256_add_epi32(_mm256_min_epi32(a, top), half), 16);
        const __m256i rb = _mm256_srai_epi32(_mm256_add_epi32(_mm256_min_epi32(b, top), half), 16);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(h + i),
                            _mm256_permute4x64_epi64(_mm256_packs_epi32(ra, rb), 0xD8));
    }
    if (i < count) AacPsMixStepReference(now + i, step + i, h + i, count - i);
}

void AacPsAllpassAvx2(int32_t (*ring_re)[kAacPsAllpassBands], int32_t (*ring_im)[kAacPsAllpassBands], int ring,
                      const int32_t* u_re, const int32_t* u_im, int32_t* y_re, int32_t* y_im, int count) {
    const AacPsTables& t = AacPsGetTables();
    const int i = ring;
    const int read0 = (i + kAacPsLinkRead[0]) & 15;
    int b = 0;
    for (; b + 4 <= count; b += 4) {
        const __m256i dr = Load4(ring_re[i] + b), di = Load4(ring_im[i] + b);
        const __m256i pr = Load4(t.phi_re + b), pi = Load4(t.phi_im + b);
        __m256i xr = Round30(_mm256_sub_epi64(Mul(dr, pr), Mul(di, pi)));
        __m256i xi = Round30(_mm256_add_epi64(Mul(dr, pi), Mul(di, pr)));
        __m256i prev_r = Load4(ring_re[read0] + b);
        __m256i prev_i = Load4(ring_im[read0] + b);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(ring_re[read0] + b),
                         _mm_loadu_si128(reinterpret_cast<const __m128i*>(u_re + b)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(ring_im[read0] + b),
                         _mm_loadu_si128(reinterpret_cast<const __m128i*>(u_im + b)));
        for (int m = 0; m < 3; ++m) {
            const __m256i c = Load4(t.link_coef[m] + b);
            const __m256i lr = Load4(t.link_re[m] + b), li = Load4(t.link_im[m] + b);
            const __m256i outr =
                Round30(_mm256_sub_epi64(_mm256_sub_epi64(Mul(lr, prev_r), Mul(li, prev_i)), Mul(c, xr)));
            const __m256i outi =
                Round30(_mm256_sub_epi64(_mm256_add_epi64(Mul(lr, prev_i), Mul(li, prev_r)), Mul(c, xi)));
            const int w = (i + kAacPsLinkWrite[m]) & 15;
            if (m < 2) {
                prev_r = Load4(ring_re[w] + b);
                prev_i = Load4(ring_im[w] + b);
            }
            Store4(ring_re[w] + b, Clamp32(_mm256_add_epi64(xr, Round30(Mul(c, outr)))));
            Store4(ring_im[w] + b, Clamp32(_mm256_add_epi64(xi, Round30(Mul(c, outi)))));
            xr = outr;
            xi = outi;
        }
        Store4(y_re + b, xr);
        Store4(y_im + b, xi);
    }
    AacPsAllpassRange(ring_re, ring_im, ring, u_re, u_im, y_re, y_im, b, count);
}

void AacPsHybrid8Avx2(const int32_t* xr, const int32_t* xi, int32_t* out_re, int32_t* out_im) {
    const AacPsTables& t = AacPsGetTables();
    const __m256i tail = _mm256_setr_epi32(-1, -1, -1, -1, -1, 0, 0, 0);  // taps 8..12
    auto load = [&](const int32_t* p, int half) {
        return half ? _mm256_maskload_epi32(p + 8, tail) : _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    };
    // The sum of x[p] c[p] over the eight values of x and c as four 64-bit lanes.
    auto products = [](__m256i x, __m256i c) {
        return _mm256_add_epi64(_mm256_mul_epi32(x, c),
                                _mm256_mul_epi32(_mm256_srli_epi64(x, 32), _mm256_srli_epi64(c, 32)));
    };
    auto total = [](__m256i v) {
        const __m128i s = _mm_add_epi64(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
        return static_cast<int64_t>(static_cast<uint64_t>(_mm_cvtsi128_si64(s)) +
                                    static_cast<uint64_t>(_mm_extract_epi64(s, 1)));
    };
    const __m256i r0 = load(xr, 0), r1 = load(xr, 1), i0 = load(xi, 0), i1 = load(xi, 1);
    for (int o = 0; o < 6; ++o) {
        const __m256i hr0 = load(t.hyb8_re[o], 0), hr1 = load(t.hyb8_re[o], 1);
        const __m256i hi0 = load(t.hyb8_im[o], 0), hi1 = load(t.hyb8_im[o], 1);
        const __m256i re = _mm256_sub_epi64(_mm256_add_epi64(products(r0, hr0), products(r1, hr1)),
                                            _mm256_add_epi64(products(i0, hi0), products(i1, hi1)));
        const __m256i im = _mm256_add_epi64(_mm256_add_epi64(products(r0, hi0), products(r1, hi1)),
                                            _mm256_add_epi64(products(i0, hr0), products(i1, hr1)));
        const int64_t half = int64_t{1} << 27;
        const int64_t sr = static_cast<int64_t>(static_cast<uint64_t>(total(re)) + half) >> 28;
        const int64_t si = static_cast<int64_t>(static_cast<uint64_t>(total(im)) + half) >> 28;
        out_re[o] = static_cast<int32_t>(sr > INT32_MAX ? INT32_MAX : sr < INT32_MIN ? INT32_MIN : sr);
        out_im[o] = static_cast<int32_t>(si > INT32_MAX ? INT32_MAX : si < INT32_MIN ? INT32_MIN : si);
    }
}
