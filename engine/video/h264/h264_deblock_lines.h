// Transposes of the deblocking kernels at a vertical edge: for luma, 16 picture rows of
// the 8 samples p3..q3 into 8 registers of 16 lines, and back; for chroma, 8 picture rows
// of p1..q1 into registers of positions, and p0, q0 written back. Each kernel file compiled
// for its own instruction set includes this header, so the functions have internal
// linkage: every file keeps its own copy, encoded for its own target.
#pragma once

#include <emmintrin.h>

#include <cstdint>
#include <cstring>

namespace {

// 16 picture rows of 8 samples (p3..q3 of each line) into 8 rows of 16 lines.
inline void GatherLines(const uint8_t* pix, int stride, __m128i (&rows)[8]) {
    __m128i a[8];
    for (int k = 0; k < 8; ++k) {
        const __m128i r0 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(pix + (2 * k) * stride));
        const __m128i r1 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(pix + (2 * k + 1) * stride));
        a[k] = _mm_unpacklo_epi8(r0, r1);
    }
    __m128i b[8];
    for (int k = 0; k < 4; ++k) {
        b[2 * k] = _mm_unpacklo_epi16(a[2 * k], a[2 * k + 1]);       // positions 0-3, lines 4k..4k+3
        b[2 * k + 1] = _mm_unpackhi_epi16(a[2 * k], a[2 * k + 1]);   // positions 4-7
    }
    // c: lines 0-7, d: lines 8-15; each holds two positions.
    const __m128i c0 = _mm_unpacklo_epi32(b[0], b[2]);
    const __m128i c1 = _mm_unpackhi_epi32(b[0], b[2]);
    const __m128i c2 = _mm_unpacklo_epi32(b[1], b[3]);
    const __m128i c3 = _mm_unpackhi_epi32(b[1], b[3]);
    const __m128i d0 = _mm_unpacklo_epi32(b[4], b[6]);
    const __m128i d1 = _mm_unpackhi_epi32(b[4], b[6]);
    const __m128i d2 = _mm_unpacklo_epi32(b[5], b[7]);
    const __m128i d3 = _mm_unpackhi_epi32(b[5], b[7]);
    rows[0] = _mm_unpacklo_epi64(c0, d0);
    rows[1] = _mm_unpackhi_epi64(c0, d0);
    rows[2] = _mm_unpacklo_epi64(c1, d1);
    rows[3] = _mm_unpackhi_epi64(c1, d1);
    rows[4] = _mm_unpacklo_epi64(c2, d2);
    rows[5] = _mm_unpackhi_epi64(c2, d2);
    rows[6] = _mm_unpacklo_epi64(c3, d3);
    rows[7] = _mm_unpackhi_epi64(c3, d3);
}

// The inverse of GatherLines.
inline void ScatterLines(uint8_t* pix, int stride, const __m128i (&rows)[8]) {
    __m128i e[8];
    for (int k = 0; k < 4; ++k) {
        e[2 * k] = _mm_unpacklo_epi8(rows[2 * k], rows[2 * k + 1]);       // lines 0-7
        e[2 * k + 1] = _mm_unpackhi_epi8(rows[2 * k], rows[2 * k + 1]);   // lines 8-15
    }
    // f: positions 0-3, g: positions 4-7; four lines each.
    const __m128i f[4] = {_mm_unpacklo_epi16(e[0], e[2]), _mm_unpackhi_epi16(e[0], e[2]),
                          _mm_unpacklo_epi16(e[1], e[3]), _mm_unpackhi_epi16(e[1], e[3])};
    const __m128i g[4] = {_mm_unpacklo_epi16(e[4], e[6]), _mm_unpackhi_epi16(e[4], e[6]),
                          _mm_unpacklo_epi16(e[5], e[7]), _mm_unpackhi_epi16(e[5], e[7])};
    for (int k = 0; k < 4; ++k) {
        const __m128i lo = _mm_unpacklo_epi32(f[k], g[k]);   // lines 4k, 4k + 1
        const __m128i hi = _mm_unpackhi_epi32(f[k], g[k]);   // lines 4k + 2, 4k + 3
        uint8_t* line = pix + 4 * k * stride;
        _mm_storel_epi64(reinterpret_cast<__m128i*>(line), lo);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(line + stride), _mm_unpackhi_epi64(lo, lo));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(line + 2 * stride), hi);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(line + 3 * stride), _mm_unpackhi_epi64(hi, hi));
    }
}

// 8 lines of p1, p0, q0, q1 (4 samples from pix - 2) transposed: (p1 | p0) and (q0 | q1),
// 8 samples each.
inline void GatherChroma(const uint8_t* pix, int stride, __m128i* pp, __m128i* qq) {
    __m128i a[8];
    for (int i = 0; i < 8; ++i) {
        int32_t w;
        std::memcpy(&w, pix + i * stride - 2, 4);
        a[i] = _mm_cvtsi32_si128(w);
    }
    const __m128i x0 = _mm_unpacklo_epi64(_mm_unpacklo_epi32(a[0], a[1]), _mm_unpacklo_epi32(a[2], a[3]));
    const __m128i x1 = _mm_unpacklo_epi64(_mm_unpacklo_epi32(a[4], a[5]), _mm_unpacklo_epi32(a[6], a[7]));
    const __m128i y0 = _mm_unpacklo_epi8(x0, x1);   // lines 0, 4, 1, 5
    const __m128i y1 = _mm_unpackhi_epi8(x0, x1);   // lines 2, 6, 3, 7
    const __m128i z0 = _mm_unpacklo_epi8(y0, y1);   // lines 0, 2, 4, 6 per position
    const __m128i z1 = _mm_unpackhi_epi8(y0, y1);   // lines 1, 3, 5, 7 per position
    *pp = _mm_unpacklo_epi8(z0, z1);
    *qq = _mm_unpackhi_epi8(z0, z1);
}

// Writes the (p0, q0) pairs of 8 lines.
inline void ScatterChroma(uint8_t* pix, int stride, __m128i pairs) {
    alignas(16) uint8_t out[16];
    _mm_store_si128(reinterpret_cast<__m128i*>(out), pairs);
    for (int i = 0; i < 8; ++i) {
        std::memcpy(pix + i * stride - 1, out + 2 * i, 2);
    }
}

}  // namespace
