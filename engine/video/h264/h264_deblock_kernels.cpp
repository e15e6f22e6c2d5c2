// Edge filters of the deblocking filter (ITU-T H.264 clause 8.7.2.3 and 8.7.2.4).
//
// The reference kernels filter line by line with early exits. The fast kernels gather
// the samples of all lines into rows (one row per position across the edge), filter
// every line with the same branch-free arithmetic so the compiler can turn the lane
// loop into vector code, and keep a line's samples where its filter is off. Vertical
// edges transpose their lines into rows and back (SSE2 on x86-64, plain loops elsewhere).
#include <algorithm>
#include <cstdlib>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "engine/video/h264/h264_kernel_fillers.h"

namespace {

inline uint8_t Clip255(int v) {
    return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
}

inline int Clip3(int lo, int hi, int v) {
    return v < lo ? lo : (v > hi ? hi : v);
}

// ---- Reference kernels ----

template <bool kVertical>
void RefLuma(uint8_t* pix, int stride, const uint8_t* bs, int alpha, int beta, const uint8_t* tc0Row) {
    const int across = kVertical ? 1 : stride;
    const int along = kVertical ? stride : 1;
    for (int i = 0; i < 16; ++i, pix += along) {
        const int strength = bs[i >> 2];
        if (strength == 0) {
            continue;
        }
        const int p0 = pix[-across];
        const int p1 = pix[-2 * across];
        const int q0 = pix[0];
        const int q1 = pix[across];
        if (std::abs(p0 - q0) >= alpha || std::abs(p1 - p0) >= beta || std::abs(q1 - q0) >= beta) {
            continue;
        }
        const int p2 = pix[-3 * across];
        const int q2 = pix[2 * across];
        if (strength < 4) {
            const int tc0 = tc0Row[strength];
            const bool ap = std::abs(p2 - p0) < beta;
            const bool aq = std::abs(q2 - q0) < beta;
            const int tc = tc0 + ap + aq;
            const int delta = Clip3(-tc, tc, (((q0 - p0) * 4) + (p1 - q1) + 4) >> 3);
            pix[-across] = Clip255(p0 + delta);
            pix[0] = Clip255(q0 - delta);
            if (ap) {
                pix[-2 * across] = static_cast<uint8_t>(p1 + Clip3(-tc0, tc0, (p2 + ((p0 + q0 + 1) >> 1) - (p1 * 2)) >> 1));
            }
            if (aq) {
                pix[across] = static_cast<uint8_t>(q1 + Clip3(-tc0, tc0, (q2 + ((p0 + q0 + 1) >> 1) - (q1 * 2)) >> 1));
            }
        } else {
            const bool small = std::abs(p0 - q0) < ((alpha >> 2) + 2);
            const int p3 = pix[-4 * across];
            const int q3 = pix[3 * across];
            if (small && std::abs(p2 - p0) < beta) {
                pix[-across] = static_cast<uint8_t>((p2 + 2 * p1 + 2 * p0 + 2 * q0 + q1 + 4) >> 3);
                pix[-2 * across] = static_cast<uint8_t>((p2 + p1 + p0 + q0 + 2) >> 2);
                pix[-3 * across] = static_cast<uint8_t>((2 * p3 + 3 * p2 + p1 + p0 + q0 + 4) >> 3);
            } else {
                pix[-across] = static_cast<uint8_t>((2 * p1 + p0 + q1 + 2) >> 2);
            }
            if (small && std::abs(q2 - q0) < beta) {
                pix[0] = static_cast<uint8_t>((p1 + 2 * p0 + 2 * q0 + 2 * q1 + q2 + 4) >> 3);
                pix[across] = static_cast<uint8_t>((p0 + q0 + q1 + q2 + 2) >> 2);
                pix[2 * across] = static_cast<uint8_t>((2 * q3 + 3 * q2 + q1 + q0 + p0 + 4) >> 3);
            } else {
                pix[0] = static_cast<uint8_t>((2 * q1 + q0 + p1 + 2) >> 2);
            }
        }
    }
}

template <bool kVertical>
void RefChroma(uint8_t* pix, int stride, const uint8_t* bs, int alpha, int beta, const uint8_t* tc0Row) {
    const int across = kVertical ? 1 : stride;
    const int along = kVertical ? stride : 1;
    for (int i = 0; i < 8; ++i, pix += along) {
        const int strength = bs[i >> 1];
        if (strength == 0) {
            continue;
        }
        const int p0 = pix[-across];
        const int p1 = pix[-2 * across];
        const int q0 = pix[0];
        const int q1 = pix[across];
        if (std::abs(p0 - q0) >= alpha || std::abs(p1 - p0) >= beta || std::abs(q1 - q0) >= beta) {
            continue;
        }
        if (strength < 4) {
            const int tc = tc0Row[strength] + 1;
            const int delta = Clip3(-tc, tc, (((q0 - p0) * 4) + (p1 - q1) + 4) >> 3);
            pix[-across] = Clip255(p0 + delta);
            pix[0] = Clip255(q0 - delta);
        } else {
            pix[-across] = static_cast<uint8_t>((2 * p1 + p0 + q1 + 2) >> 2);
            pix[0] = static_cast<uint8_t>((2 * q1 + q0 + p1 + 2) >> 2);
        }
    }
}

// ---- Fast kernels ----

constexpr int kLumaLanes = 16;
constexpr int kChromaLanes = 8;

// Vectors of GCC and Clang (SSE2 on x86-64, NEON on ARM): 8 lines of 16-bit values.
using Lanes8 = int16_t __attribute__((vector_size(16)));
using Bytes8 = uint8_t __attribute__((vector_size(8)));
using Lanes = Lanes8;

template <typename V>
inline V Select(V mask, V a, V b) {
    return (a & mask) | (b & ~mask);
}

template <typename V>
inline V Abs(V v) {
    V sign = v >> 15;
    return (v ^ sign) - sign;
}

template <typename V>
inline V Clamp(V v, V lo, V hi) {
    v = Select(V(v < lo), lo, v);
    return Select(V(v > hi), hi, v);
}

inline Lanes8 LoadRow8(const uint8_t* p) {
    Bytes8 b;
    std::memcpy(&b, p, sizeof(b));
    return __builtin_convertvector(b, Lanes8);
}

inline void StoreRow8(uint8_t* p, Lanes8 v) {
    Bytes8 b = __builtin_convertvector(v, Bytes8);
    std::memcpy(p, &b, sizeof(b));
}

// Filters 8 luma lines (columns `first` to first + 7 of rows s[0..7] = p3, p2, p1, p0,
// q0, q1, q2, q3); rows 1-6 are rewritten. Comparisons give all-ones masks that select
// the filtered values. `bs` holds the strengths of the two 4-line segments.
inline void FilterLumaHalf(uint8_t (&s)[8][kLumaLanes], int first, const uint8_t* bs, int alpha, int beta,
                           const uint8_t* tc0Row) {
    int16_t laneBs[8];
    int16_t laneTc0[8];
    for (int i = 0; i < 8; ++i) {
        laneBs[i] = bs[i >> 2];
        laneTc0[i] = tc0Row[bs[i >> 2] & 3];
    }
    Lanes strength;
    Lanes tc0;
    std::memcpy(&strength, laneBs, sizeof(strength));
    std::memcpy(&tc0, laneTc0, sizeof(tc0));
    const Lanes zero = {};
    const Lanes a = zero + static_cast<int16_t>(alpha);
    const Lanes b = zero + static_cast<int16_t>(beta);
    const Lanes smallLimit = zero + static_cast<int16_t>((alpha >> 2) + 2);
    const Lanes p3 = LoadRow8(s[0] + first);
    const Lanes p2 = LoadRow8(s[1] + first);
    const Lanes p1 = LoadRow8(s[2] + first);
    const Lanes p0 = LoadRow8(s[3] + first);
    const Lanes q0 = LoadRow8(s[4] + first);
    const Lanes q1 = LoadRow8(s[5] + first);
    const Lanes q2 = LoadRow8(s[6] + first);
    const Lanes q3 = LoadRow8(s[7] + first);
    const Lanes on = Lanes(strength != 0) & Lanes(Abs(p0 - q0) < a) & Lanes(Abs(p1 - p0) < b) & Lanes(Abs(q1 - q0) < b);
    const Lanes ap = Lanes(Abs(p2 - p0) < b);
    const Lanes aq = Lanes(Abs(q2 - q0) < b);
    const Lanes strong = on & Lanes(strength == 4);
    const Lanes normal = on & ~strong;

    // bS < 4 (the masks are -1 where set).
    const Lanes tc = tc0 - ap - aq;
    const Lanes delta = Clamp(Lanes((((q0 - p0) * 4) + (p1 - q1) + 4) >> 3), -tc, tc);
    const Lanes avg = (p0 + q0 + 1) >> 1;
    const Lanes nP0 = Clamp(p0 + delta, zero, zero + 255);
    const Lanes nQ0 = Clamp(q0 - delta, zero, zero + 255);
    const Lanes nP1 = p1 + (Clamp(Lanes((p2 + avg - (p1 * 2)) >> 1), -tc0, tc0) & ap);
    const Lanes nQ1 = q1 + (Clamp(Lanes((q2 + avg - (q1 * 2)) >> 1), -tc0, tc0) & aq);

    // bS 4.
    const Lanes small = Lanes(Abs(p0 - q0) < smallLimit);
    const Lanes sp = small & ap;
    const Lanes sq = small & aq;
    const Lanes sP0 = Select(sp, Lanes((p2 + 2 * p1 + 2 * p0 + 2 * q0 + q1 + 4) >> 3), Lanes((2 * p1 + p0 + q1 + 2) >> 2));
    const Lanes sP1 = Select(sp, Lanes((p2 + p1 + p0 + q0 + 2) >> 2), p1);
    const Lanes sP2 = Select(sp, Lanes((2 * p3 + 3 * p2 + p1 + p0 + q0 + 4) >> 3), p2);
    const Lanes sQ0 = Select(sq, Lanes((p1 + 2 * p0 + 2 * q0 + 2 * q1 + q2 + 4) >> 3), Lanes((2 * q1 + q0 + p1 + 2) >> 2));
    const Lanes sQ1 = Select(sq, Lanes((p0 + q0 + q1 + q2 + 2) >> 2), q1);
    const Lanes sQ2 = Select(sq, Lanes((2 * q3 + 3 * q2 + q1 + q0 + p0 + 4) >> 3), q2);

    StoreRow8(s[1] + first, Select(strong, sP2, p2));
    StoreRow8(s[2] + first, Select(strong, sP1, Select(normal, nP1, p1)));
    StoreRow8(s[3] + first, Select(strong, sP0, Select(normal, nP0, p0)));
    StoreRow8(s[4] + first, Select(strong, sQ0, Select(normal, nQ0, q0)));
    StoreRow8(s[5] + first, Select(strong, sQ1, Select(normal, nQ1, q1)));
    StoreRow8(s[6] + first, Select(strong, sQ2, q2));
}

// Filters 16 luma lines held as rows; halves whose two strengths are 0 stay untouched.
inline void FilterLumaRows(uint8_t (&s)[8][kLumaLanes], const uint8_t* bs, int alpha, int beta,
                           const uint8_t* tc0Row) {
    for (int half = 0; half < 2; ++half) {
        if ((bs[2 * half] | bs[2 * half + 1]) != 0) {
            FilterLumaHalf(s, 8 * half, bs + 2 * half, alpha, beta, tc0Row);
        }
    }
}

// Filters 8 chroma lines held as rows s[0..3] = p1, p0, q0, q1; rows 1-2 are rewritten.
inline void FilterChromaRows(uint8_t (&s)[4][kChromaLanes], const uint8_t* bs, int alpha, int beta,
                             const uint8_t* tc0Row) {
    int16_t laneBs[kChromaLanes];
    int16_t laneTc[kChromaLanes];
    for (int i = 0; i < kChromaLanes; ++i) {
        laneBs[i] = bs[i >> 1];
        laneTc[i] = static_cast<int16_t>(tc0Row[bs[i >> 1] & 3] + 1);
    }
    Lanes8 strength;
    Lanes8 tc;
    std::memcpy(&strength, laneBs, sizeof(strength));
    std::memcpy(&tc, laneTc, sizeof(tc));
    const Lanes8 zero = {};
    const Lanes8 p1 = LoadRow8(s[0]);
    const Lanes8 p0 = LoadRow8(s[1]);
    const Lanes8 q0 = LoadRow8(s[2]);
    const Lanes8 q1 = LoadRow8(s[3]);
    const Lanes8 on = Lanes8(strength != 0) & Lanes8(Abs(p0 - q0) < static_cast<int16_t>(alpha)) &
                      Lanes8(Abs(p1 - p0) < static_cast<int16_t>(beta)) & Lanes8(Abs(q1 - q0) < static_cast<int16_t>(beta));
    const Lanes8 strong = Lanes8(strength == 4);
    const Lanes8 delta = Clamp(Lanes8((((q0 - p0) * 4) + (p1 - q1) + 4) >> 3), -tc, tc);
    const Lanes8 nP0 = Select(strong, Lanes8((2 * p1 + p0 + q1 + 2) >> 2), Clamp(p0 + delta, zero, zero + 255));
    const Lanes8 nQ0 = Select(strong, Lanes8((2 * q1 + q0 + p1 + 2) >> 2), Clamp(q0 - delta, zero, zero + 255));
    StoreRow8(s[1], Select(on, nP0, p0));
    StoreRow8(s[2], Select(on, nQ0, q0));
}

// Horizontal edge: the rows are picture rows.
void FastLumaH(uint8_t* pix, int stride, const uint8_t* bs, int alpha, int beta, const uint8_t* tc0Row) {
    uint8_t s[8][kLumaLanes];
    for (int r = 0; r < 8; ++r) {
        std::memcpy(s[r], pix + (r - 4) * stride, kLumaLanes);
    }
    FilterLumaRows(s, bs, alpha, beta, tc0Row);
    for (int r = 1; r < 7; ++r) {
        std::memcpy(pix + (r - 4) * stride, s[r], kLumaLanes);
    }
}

#if defined(__SSE2__)

// 16 picture rows of 8 samples (p3..q3 of each line) into 8 rows of 16 lines.
inline void GatherLines(const uint8_t* pix, int stride, uint8_t (&s)[8][kLumaLanes]) {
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
    const __m128i rows[8] = {_mm_unpacklo_epi64(c0, d0), _mm_unpackhi_epi64(c0, d0), _mm_unpacklo_epi64(c1, d1),
                             _mm_unpackhi_epi64(c1, d1), _mm_unpacklo_epi64(c2, d2), _mm_unpackhi_epi64(c2, d2),
                             _mm_unpacklo_epi64(c3, d3), _mm_unpackhi_epi64(c3, d3)};
    for (int r = 0; r < 8; ++r) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(s[r]), rows[r]);
    }
}

// The inverse of GatherLines.
inline void ScatterLines(uint8_t* pix, int stride, const uint8_t (&s)[8][kLumaLanes]) {
    __m128i e[8];
    for (int k = 0; k < 4; ++k) {
        const __m128i r0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s[2 * k]));
        const __m128i r1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s[2 * k + 1]));
        e[2 * k] = _mm_unpacklo_epi8(r0, r1);       // lines 0-7
        e[2 * k + 1] = _mm_unpackhi_epi8(r0, r1);   // lines 8-15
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

#else

inline void GatherLines(const uint8_t* pix, int stride, uint8_t (&s)[8][kLumaLanes]) {
    for (int i = 0; i < kLumaLanes; ++i) {
        for (int r = 0; r < 8; ++r) {
            s[r][i] = pix[i * stride + r];
        }
    }
}

inline void ScatterLines(uint8_t* pix, int stride, const uint8_t (&s)[8][kLumaLanes]) {
    for (int i = 0; i < kLumaLanes; ++i) {
        for (int r = 0; r < 8; ++r) {
            pix[i * stride + r] = s[r][i];
        }
    }
}

#endif

// Vertical edge: each picture row holds p3..q3 of one line; transposed in and out.
void FastLumaV(uint8_t* pix, int stride, const uint8_t* bs, int alpha, int beta, const uint8_t* tc0Row) {
    uint8_t s[8][kLumaLanes];
    GatherLines(pix - 4, stride, s);
    FilterLumaRows(s, bs, alpha, beta, tc0Row);
    ScatterLines(pix - 4, stride, s);
}

void FastChromaH(uint8_t* pix, int stride, const uint8_t* bs, int alpha, int beta, const uint8_t* tc0Row) {
    uint8_t s[4][kChromaLanes];
    for (int r = 0; r < 4; ++r) {
        std::memcpy(s[r], pix + (r - 2) * stride, kChromaLanes);
    }
    FilterChromaRows(s, bs, alpha, beta, tc0Row);
    std::memcpy(pix - stride, s[1], kChromaLanes);
    std::memcpy(pix, s[2], kChromaLanes);
}

void FastChromaV(uint8_t* pix, int stride, const uint8_t* bs, int alpha, int beta, const uint8_t* tc0Row) {
    uint8_t s[4][kChromaLanes];
    for (int i = 0; i < kChromaLanes; ++i) {
        const uint8_t* line = pix + i * stride - 2;
        for (int r = 0; r < 4; ++r) {
            s[r][i] = line[r];
        }
    }
    FilterChromaRows(s, bs, alpha, beta, tc0Row);
    for (int i = 0; i < kChromaLanes; ++i) {
        pix[i * stride - 1] = s[1][i];
        pix[i * stride] = s[2][i];
    }
}

}  // namespace

void H264FillDeblockKernels(H264KernelTable* table) {
    table->deblockLuma[0] = RefLuma<true>;
    table->deblockLuma[1] = RefLuma<false>;
    table->deblockChroma[0] = RefChroma<true>;
    table->deblockChroma[1] = RefChroma<false>;
}

void H264FillFastDeblockKernels(H264KernelTable* table) {
    table->deblockLuma[0] = FastLumaV;
    table->deblockLuma[1] = FastLumaH;
    table->deblockChroma[0] = FastChromaV;
    table->deblockChroma[1] = FastChromaH;
}
