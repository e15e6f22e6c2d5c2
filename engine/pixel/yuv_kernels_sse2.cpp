// SSE2 entries of the pixel kernels.
//
// Nearest-sampled rows to RGB: the samples are gathered one by one (no SSE2 gather),
// eight pixels at a time, straight into 16-bit lanes y - 16, u - 128, v - 128; the products
// then run in 32-bit lanes through pmaddwd with each 16.16 constant split so that its
// part below 65536 fits a signed 16-bit factor:
//   76309 = 65536 + 10773        132201 = 2 * 65536 + 1129
//   104597 = 2 * 65536 - 26475   53279 = 65536 - 12257
// so that, with L = y << 16, U = u << 16, V = v << 16 and h = 32768,
//   B = y * 10773 + u * 1129 + L + 2U + h
//   G = y * 10773 - u * 25675 + v * 12257 + L - V + h
//   R = y * 10773 - v * 26475 + L + 2V + h
// which are the reference's sums exactly (every term stays far below 2^31). The >> 16
// is arithmetic and the two saturating packs clamp to 0..255 as the reference does.
#if defined(__x86_64__) || defined(__i386__)
#include <cstddef>

#include <emmintrin.h>

#include "engine/pixel/yuv_kernels.h"

namespace {

// pmaddwd factors: lo for the even 16-bit lane of each pair, hi for the odd one.
inline __m128i Factors(int lo, int hi) {
    return _mm_set1_epi32(static_cast<int>(static_cast<uint32_t>(hi) << 16 | (static_cast<uint32_t>(lo) & 0xFFFFu)));
}

struct Lanes {
    __m128i y, u, v;  // eight signed 16-bit samples each
};

// Four pixels' B, G, R in 32-bit lanes (before the shift) from lanes 0-3 or 4-7.
inline void Terms(__m128i y, __m128i u, __m128i v, __m128i* b, __m128i* g, __m128i* r) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i half = _mm_set1_epi32(32768);
    const __m128i l16 = _mm_unpacklo_epi16(zero, y);  // y << 16
    const __m128i u16 = _mm_unpacklo_epi16(zero, u);
    const __m128i v16 = _mm_unpacklo_epi16(zero, v);
    const __m128i yu = _mm_unpacklo_epi16(y, u);
    const __m128i yv = _mm_unpacklo_epi16(y, v);
    const __m128i base = _mm_add_epi32(l16, half);
    *b = _mm_add_epi32(_mm_madd_epi16(yu, Factors(10773, 1129)),
                       _mm_add_epi32(base, _mm_slli_epi32(u16, 1)));
    const __m128i vz = _mm_unpacklo_epi16(v, zero);
    *g = _mm_add_epi32(_mm_add_epi32(_mm_madd_epi16(yu, Factors(10773, -25675)),
                                     _mm_madd_epi16(vz, Factors(12257, 0))),
                       _mm_sub_epi32(base, v16));
    *r = _mm_add_epi32(_mm_madd_epi16(yv, Factors(10773, -26475)),
                       _mm_add_epi32(base, _mm_slli_epi32(v16, 1)));
}

// Eight pixels B G R 0 to dst (32 bytes).
inline void Convert8(uint8_t* dst, const Lanes& s) {
    __m128i b0, g0, r0, b1, g1, r1;
    Terms(s.y, s.u, s.v, &b0, &g0, &r0);
    Terms(_mm_unpackhi_epi64(s.y, s.y), _mm_unpackhi_epi64(s.u, s.u), _mm_unpackhi_epi64(s.v, s.v), &b1, &g1, &r1);
    const __m128i b = _mm_packs_epi32(_mm_srai_epi32(b0, 16), _mm_srai_epi32(b1, 16));
    const __m128i g = _mm_packs_epi32(_mm_srai_epi32(g0, 16), _mm_srai_epi32(g1, 16));
    const __m128i r = _mm_packs_epi32(_mm_srai_epi32(r0, 16), _mm_srai_epi32(r1, 16));
    const __m128i zero = _mm_setzero_si128();
    const __m128i bg = _mm_unpacklo_epi8(_mm_packus_epi16(b, zero), _mm_packus_epi16(g, zero));
    const __m128i r8 = _mm_unpacklo_epi8(_mm_packus_epi16(r, zero), zero);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), _mm_unpacklo_epi16(bg, r8));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 16), _mm_unpackhi_epi16(bg, r8));
}

}  // namespace

void YuvNearestRowRgb32Sse2(uint8_t* dst, const uint8_t* y, const uint8_t* u, const uint8_t* v, const uint32_t* cols,
                            uint32_t count) {
    uint32_t i = 0;
    const __m128i luma_bias = _mm_set1_epi16(16), chroma_bias = _mm_set1_epi16(128);
    for (; i + 8 <= count; i += 8) {
        const uint32_t* c = cols + i;
        // Built in registers (no store and reload of a scratch array).
        const __m128i ys = _mm_set_epi16(y[c[7]], y[c[6]], y[c[5]], y[c[4]], y[c[3]], y[c[2]], y[c[1]], y[c[0]]);
        const __m128i us = _mm_set_epi16(u[c[7] / 2], u[c[6] / 2], u[c[5] / 2], u[c[4] / 2], u[c[3] / 2],
                                         u[c[2] / 2], u[c[1] / 2], u[c[0] / 2]);
        const __m128i vs = _mm_set_epi16(v[c[7] / 2], v[c[6] / 2], v[c[5] / 2], v[c[4] / 2], v[c[3] / 2],
                                         v[c[2] / 2], v[c[1] / 2], v[c[0] / 2]);
        const Lanes lanes{_mm_sub_epi16(ys, luma_bias), _mm_sub_epi16(us, chroma_bias), _mm_sub_epi16(vs, chroma_bias)};
        Convert8(dst + 4 * static_cast<size_t>(i), lanes);
    }
    if (i < count)
        YuvNearestRowRgb32Reference(dst + 4 * static_cast<size_t>(i), y, u, v, cols + i, count - i);
}
#endif
