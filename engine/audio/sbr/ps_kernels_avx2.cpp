// AVX2 all-pass decorrelator: four bands at a time, each band's values sign-extended in
// a 64-bit lane, the products exact (32 x 32 bits) and every sum rounded and saturated
// as the reference does (ps_kernels.cpp); the last count % 4 bands go the reference way.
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

}  // namespace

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
