// SSE2 forms of the quarter-sample passes, block averaging and the GMC interpolation
// kernels (same results as mp4v_kernels_asp.cpp; the kernel tests compare them bit for
// bit). The 8-tap filter runs in 16-bit lanes: its largest magnitude, 23 x 510, fits.
// Mirroring is done by copying each line with its three mirrored samples on either side
// into a small buffer first, so the inner step is plain unaligned loads.
#include "engine/video/mpeg4/mp4v_kernels.h"

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>

#include <cstring>

namespace {

inline __m128i Load8(const uint8_t* p) {
    return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
}
inline void Store8(uint8_t* p, __m128i v) {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v);
}
inline __m128i Widen(const uint8_t* p) {
    return _mm_unpacklo_epi8(Load8(p), _mm_setzero_si128());
}

// (a + b + 1 - r) >> 1 per byte.
inline __m128i Average(__m128i a, __m128i b, int rounding) {
    const __m128i avg = _mm_avg_epu8(a, b);
    if (!rounding)
        return avg;
    return _mm_sub_epi8(avg, _mm_and_si128(_mm_xor_si128(a, b), _mm_set1_epi8(1)));
}

// Eight outputs of the filter from a mirrored line `m` (m[3] is s0): positions i .. i + 7.
inline __m128i Filter8(const uint8_t* m, int frac, int rounding) {
    const uint8_t* c = m + 3;   // c[i] = s_i
    const __m128i s0 = Widen(c), s1 = Widen(c + 1);
    const __m128i sm1 = Widen(c - 1), s2 = Widen(c + 2);
    const __m128i sm2 = Widen(c - 2), s3 = Widen(c + 3);
    const __m128i sm3 = Widen(c - 3), s4 = Widen(c + 4);
    __m128i v = _mm_mullo_epi16(_mm_add_epi16(s0, s1), _mm_set1_epi16(20));
    v = _mm_sub_epi16(v, _mm_mullo_epi16(_mm_add_epi16(sm1, s2), _mm_set1_epi16(6)));
    v = _mm_add_epi16(v, _mm_mullo_epi16(_mm_add_epi16(sm2, s3), _mm_set1_epi16(3)));
    v = _mm_sub_epi16(v, _mm_add_epi16(sm3, s4));
    v = _mm_srai_epi16(_mm_add_epi16(v, _mm_set1_epi16(static_cast<int16_t>(16 - rounding))), 5);
    __m128i half = _mm_packus_epi16(v, v);
    if (frac == 1)
        half = Average(half, Load8(c), rounding);
    else if (frac == 3)
        half = Average(half, Load8(c + 1), rounding);
    return half;
}

void QpelH(uint8_t* dst, const uint8_t* src, int ds, int ss, int width, int rows, int fx, int, int rounding) {
    alignas(16) uint8_t m[32];
    for (int y = 0; y < rows; ++y) {
        const uint8_t* s = src + y * ss;
        if (fx == 0) {
            std::memcpy(dst + y * ds, s, static_cast<size_t>(width));
            continue;
        }
        std::memcpy(m + 3, s, static_cast<size_t>(width) + 1);
        m[2] = m[3];
        m[1] = m[4];
        m[0] = m[5];
        m[width + 4] = m[width + 3];
        m[width + 5] = m[width + 2];
        m[width + 6] = m[width + 1];
        for (int x = 0; x < width; x += 8)
            Store8(dst + y * ds + x, Filter8(m + x, fx, rounding));
    }
}

// Vertical pass: the same filter down the columns, eight columns at a time. The mirrored
// column block is kept as rows of 8 bytes.
void QpelV(uint8_t* dst, const uint8_t* src, int ds, int ss, int width, int rows, int, int fy, int rounding) {
    if (fy == 0) {
        for (int y = 0; y < rows; ++y)
            std::memcpy(dst + y * ds, src + y * ss, static_cast<size_t>(width));
        return;
    }
    for (int x = 0; x < width; x += 8) {
        const uint8_t* rowPtr[23];
        for (int j = 0; j < rows + 7; ++j) {
            int r = j - 3;
            if (r < 0)
                r = -1 - r;
            else if (r > rows)
                r = 2 * rows + 1 - r;
            rowPtr[j] = src + r * ss + x;
        }
        const __m128i bias = _mm_set1_epi16(static_cast<int16_t>(16 - rounding));
        for (int y = 0; y < rows; ++y) {
            const uint8_t* const* p = rowPtr + y;   // p[3] is s0
            const __m128i s0 = Widen(p[3]), s1 = Widen(p[4]);
            __m128i v = _mm_mullo_epi16(_mm_add_epi16(s0, s1), _mm_set1_epi16(20));
            v = _mm_sub_epi16(v, _mm_mullo_epi16(_mm_add_epi16(Widen(p[2]), Widen(p[5])), _mm_set1_epi16(6)));
            v = _mm_add_epi16(v, _mm_mullo_epi16(_mm_add_epi16(Widen(p[1]), Widen(p[6])), _mm_set1_epi16(3)));
            v = _mm_sub_epi16(v, _mm_add_epi16(Widen(p[0]), Widen(p[7])));
            v = _mm_srai_epi16(_mm_add_epi16(v, bias), 5);
            __m128i half = _mm_packus_epi16(v, v);
            if (fy == 1)
                half = Average(half, Load8(p[3]), rounding);
            else if (fy == 3)
                half = Average(half, Load8(p[4]), rounding);
            Store8(dst + y * ds + x, half);
        }
    }
}

void QpelHV(uint8_t* dst, const uint8_t* src, int ds, int ss, int width, int rows, int fx, int fy, int rounding) {
    alignas(16) uint8_t tmp[16 * 17];
    QpelH(tmp, src, 16, ss, width, rows + 1, fx, 0, rounding);
    QpelV(dst, tmp, ds, 16, width, rows, 0, fy, rounding);
}

void AvgBlock(uint8_t* dst, const uint8_t* src, int ds, int ss, int width, int rows) {
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < width; x += 8)
            Store8(dst + y * ds + x, _mm_avg_epu8(Load8(dst + y * ds + x), Load8(src + y * ss + x)));
}

// Weighted sum of four 8-sample vectors with 16-bit weights; every product and the total
// (at most 255 x 256 + 128) fit an unsigned 16-bit lane.
inline __m128i Bilinear(__m128i a, __m128i b, __m128i c, __m128i d, __m128i wa, __m128i wb, __m128i wc, __m128i wd,
                        __m128i bias) {
    __m128i sum = _mm_add_epi16(_mm_mullo_epi16(a, wa), _mm_mullo_epi16(b, wb));
    sum = _mm_add_epi16(sum, _mm_mullo_epi16(c, wc));
    sum = _mm_add_epi16(sum, _mm_mullo_epi16(d, wd));
    sum = _mm_srli_epi16(_mm_add_epi16(sum, bias), 8);
    return _mm_packus_epi16(sum, sum);
}

void GmcBilinear8(uint8_t* dst, const uint8_t* src, int ss, int rows, int fx, int fy, int rounding) {
    const __m128i wa = _mm_set1_epi16(static_cast<int16_t>((16 - fx) * (16 - fy)));
    const __m128i wb = _mm_set1_epi16(static_cast<int16_t>(fx * (16 - fy)));
    const __m128i wc = _mm_set1_epi16(static_cast<int16_t>((16 - fx) * fy));
    const __m128i wd = _mm_set1_epi16(static_cast<int16_t>(fx * fy));
    const __m128i bias = _mm_set1_epi16(static_cast<int16_t>(128 - rounding));
    __m128i a = Widen(src), b = Widen(src + 1);
    for (int y = 0; y < rows; ++y) {
        const uint8_t* s = src + (y + 1) * ss;
        const __m128i c = Widen(s), d = Widen(s + 1);
        Store8(dst + y * 16, Bilinear(a, b, c, d, wa, wb, wc, wd, bias));
        a = c;
        b = d;
    }
}

inline int64_t Clamp64(int64_t v, int64_t lo, int64_t hi) {
    return v < lo ? lo : (v > hi ? hi : v);
}

// Positions are stepped in 64-bit scalars (they may be far outside the plane); the four
// samples of each output are gathered and weighted eight at a time.
void GmcAffine8(uint8_t* dst, const uint8_t* src, int rows, int width, int height, int64_t x, int64_t y,
                int64_t dxdx, int64_t dxdy, int64_t dydx, int64_t dydy, int rho, int rounding) {
    const __m128i bias = _mm_set1_epi16(static_cast<int16_t>(128 - rounding));
    const __m128i sixteen = _mm_set1_epi16(16);
    for (int r = 0; r < rows; ++r) {
        alignas(16) int16_t a[8], b[8], c[8], d[8], fxs[8], fys[8];
        int64_t px = x + dxdy * r;
        int64_t py = y + dydy * r;
        for (int k = 0; k < 8; ++k) {
            const int64_t p = (px >> 16) * (int64_t{1} << rho);
            const int64_t q = (py >> 16) * (int64_t{1} << rho);
            fxs[k] = static_cast<int16_t>(p & 15);
            fys[k] = static_cast<int16_t>(q & 15);
            const int64_t ix = p >> 4;
            const int64_t iy = q >> 4;
            const int x0 = static_cast<int>(Clamp64(ix, 0, width - 1));
            const int x1 = static_cast<int>(Clamp64(ix + 1, 0, width - 1));
            const uint8_t* r0 = src + Clamp64(iy, 0, height - 1) * width;
            const uint8_t* r1 = src + Clamp64(iy + 1, 0, height - 1) * width;
            a[k] = r0[x0];
            b[k] = r0[x1];
            c[k] = r1[x0];
            d[k] = r1[x1];
            px += dxdx;
            py += dydx;
        }
        const __m128i fx = _mm_load_si128(reinterpret_cast<const __m128i*>(fxs));
        const __m128i fy = _mm_load_si128(reinterpret_cast<const __m128i*>(fys));
        const __m128i gx = _mm_sub_epi16(sixteen, fx);
        const __m128i gy = _mm_sub_epi16(sixteen, fy);
        const __m128i out = Bilinear(_mm_load_si128(reinterpret_cast<const __m128i*>(a)),
                                     _mm_load_si128(reinterpret_cast<const __m128i*>(b)),
                                     _mm_load_si128(reinterpret_cast<const __m128i*>(c)),
                                     _mm_load_si128(reinterpret_cast<const __m128i*>(d)), _mm_mullo_epi16(gx, gy),
                                     _mm_mullo_epi16(fx, gy), _mm_mullo_epi16(gx, fy), _mm_mullo_epi16(fx, fy), bias);
        Store8(dst + r * 16, out);
    }
}

}  // namespace

void Mp4vInstallAspSse2Kernels(Mp4vKernelTable* t) {
    t->qpel[0] = QpelH;
    t->qpel[1] = QpelV;
    t->qpel[2] = QpelHV;
    t->avgBlock = AvgBlock;
    t->gmcBilinear8 = GmcBilinear8;
    t->gmcAffine8 = GmcAffine8;
}

#else

void Mp4vInstallAspSse2Kernels(Mp4vKernelTable*) {}

#endif
