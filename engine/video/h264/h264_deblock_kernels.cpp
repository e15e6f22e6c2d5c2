// Edge filters of the deblocking filter (ITU-T H.264 clause 8.7.2.3 and 8.7.2.4).
//
// The reference kernels filter line by line with early exits. The fast kernels hold the
// samples of eight lines per vector (one vector per position across the edge, 16-bit
// lanes, GCC/Clang vector types), filter all lines with the same branch-free arithmetic
// where comparisons give lane masks, and keep a line's samples where its filter is off.
// Vertical edges transpose their lines into rows and back. Loads, stores and transposes
// use SSE2 on x86-64 (every store saturates to 0-255) and plain code elsewhere.
#include <cstdlib>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "engine/video/h264/h264_kernel_fillers.h"

#if defined(__SSE2__)
#include "engine/video/h264/h264_deblock_lines.h"
#endif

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

template <bool kVertical>
void RefChromaPair(uint8_t* u, uint8_t* v, int stride, const uint8_t* bs, int alpha, int beta, const uint8_t* tc0Row) {
    RefChroma<kVertical>(u, stride, bs, alpha, beta, tc0Row);
    RefChroma<kVertical>(v, stride, bs, alpha, beta, tc0Row);
}

// ---- Fast kernels ----

// Vectors of GCC and Clang: 8 lines of 16-bit values (one SSE2 or NEON register).
using Lanes = int16_t __attribute__((vector_size(16)));
using Bytes8 = uint8_t __attribute__((vector_size(8)));

template <typename V>
inline V Select(V mask, V a, V b) {
    return (a & mask) | (b & ~mask);
}

// |a - b| of samples (0-255 in every lane).
inline Lanes AbsDiff(Lanes a, Lanes b) {
#if defined(__SSE2__)
    const __m128i x = reinterpret_cast<__m128i>(a);
    const __m128i y = reinterpret_cast<__m128i>(b);
    return reinterpret_cast<Lanes>(_mm_or_si128(_mm_subs_epu16(x, y), _mm_subs_epu16(y, x)));
#else
    const Lanes v = a - b;
    const Lanes sign = v >> 15;
    return (v ^ sign) - sign;
#endif
}

inline Lanes Clamp(Lanes v, Lanes lo, Lanes hi) {
    v = Select(Lanes(v < lo), lo, v);
    return Select(Lanes(v > hi), hi, v);
}

inline Lanes Splat(int v) {
    const Lanes zero = {};
    return zero + static_cast<int16_t>(v);
}

#if defined(__SSE2__)

inline Lanes LoadLanes(const uint8_t* p) {
    return reinterpret_cast<Lanes>(
        _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), _mm_setzero_si128()));
}

inline void StoreLanes(uint8_t* p, Lanes v) {
    const __m128i m = reinterpret_cast<__m128i>(v);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p), _mm_packus_epi16(m, m));
}

// Sample values to be stored: the saturating pack of every store clips them to 0-255.
inline Lanes ClipForStore(Lanes v) {
    return v;
}

#else

inline Lanes LoadLanes(const uint8_t* p) {
    Bytes8 b;
    std::memcpy(&b, p, sizeof(b));
    return __builtin_convertvector(b, Lanes);
}

inline void StoreLanes(uint8_t* p, Lanes v) {
    const Bytes8 b = __builtin_convertvector(v, Bytes8);
    std::memcpy(p, &b, sizeof(b));
}

// Sample values to be stored, clipped to 0-255 (the store truncates).
inline Lanes ClipForStore(Lanes v) {
    const Lanes zero = {};
    return Clamp(v, zero, Splat(255));
}

#endif

// Per-line strength and tC0 of 8 lines; `linesPerSegment` lines share one bS.
inline void SegmentLanes(const uint8_t* bs, int linesPerSegment, const uint8_t* tc0Row, int tcAdd, Lanes* strength,
                         Lanes* tc) {
#if defined(__SSE2__)
    if (linesPerSegment == 4) {
        const int16_t s0 = bs[0];
        const int16_t s1 = bs[1];
        const int16_t t0 = static_cast<int16_t>(tc0Row[s0 & 3] + tcAdd);
        const int16_t t1 = static_cast<int16_t>(tc0Row[s1 & 3] + tcAdd);
        *strength = reinterpret_cast<Lanes>(_mm_set_epi16(s1, s1, s1, s1, s0, s0, s0, s0));
        *tc = reinterpret_cast<Lanes>(_mm_set_epi16(t1, t1, t1, t1, t0, t0, t0, t0));
        return;
    }
#endif
    int16_t s[8];
    int16_t t[8];
    for (int i = 0; i < 8; ++i) {
        const int b = bs[i / linesPerSegment];
        s[i] = static_cast<int16_t>(b);
        t[i] = static_cast<int16_t>(tc0Row[b & 3] + tcAdd);
    }
    std::memcpy(strength, s, sizeof(s));
    std::memcpy(tc, t, sizeof(t));
}

inline bool AnyLane(Lanes mask) {
    uint64_t half[2];
    std::memcpy(half, &mask, sizeof(half));
    return (half[0] | half[1]) != 0;
}

}  // namespace

#include "engine/video/h264/h264_deblock_lanes.h"

namespace {

// Luma filter of 16 lines held as 8 rows (p3..q3) of 16 samples, `rowStride` apart.
// Halves whose two strengths are 0 stay untouched.
// Filters one half (8 lines) in 16-bit lanes with the strengths of its two segments.
inline __attribute__((always_inline)) void FilterHalf(Lanes (&r)[8], const uint8_t* segs, int alpha, int beta,
                                                      const uint8_t* tc0Row) {
    Lanes strength;
    Lanes tc0;
    SegmentLanes(segs, 4, tc0Row, 0, &strength, &tc0);
    const int strongSegments = (segs[0] == 4) + (segs[1] == 4);
    if (strongSegments == 0) {
        LumaLanes<LumaMix::kWeak>(r, strength, tc0, alpha, beta);
    } else if (strongSegments == 2) {
        LumaLanes<LumaMix::kStrong>(r, strength, tc0, alpha, beta);
    } else {
        LumaLanes<LumaMix::kMixed>(r, strength, tc0, alpha, beta);
    }
}

#if !defined(__SSE2__)

inline void LumaRows(uint8_t* rows, int rowStride, const uint8_t* bs, int alpha, int beta, const uint8_t* tc0Row) {
    for (int half = 0; half < 2; ++half) {
        const uint8_t* segs = bs + 2 * half;
        if ((segs[0] | segs[1]) == 0) {
            continue;
        }
        uint8_t* base = rows + 8 * half;
        Lanes r[8];
        for (int k = 0; k < 8; ++k) {
            r[k] = LoadLanes(base + k * rowStride);
        }
        FilterHalf(r, segs, alpha, beta, tc0Row);
        for (int k = 1; k < 7; ++k) {
            StoreLanes(base + k * rowStride, r[k]);
        }
    }
}

#endif

// Chroma filter of 8 lines held as 4 rows (p1..q1) of 8 samples, `rowStride` apart.
inline void ChromaRows(uint8_t* rows, int rowStride, Lanes strength, Lanes tc, int alpha, int beta) {
    Lanes r[4];
    for (int k = 0; k < 4; ++k) {
        r[k] = LoadLanes(rows + k * rowStride);
    }
    ChromaLanes(r, strength, tc, alpha, beta);
    StoreLanes(rows + rowStride, r[1]);
    StoreLanes(rows + 2 * rowStride, r[2]);
}

#if defined(__SSE2__)

// 16 lines as 8 rows (p3..q3) of 16 samples in registers; rows 1-6 come back filtered.
inline void LumaRegisters(__m128i (&rows)[8], const uint8_t* bs, int alpha, int beta, const uint8_t* tc0Row) {
    const __m128i zero = _mm_setzero_si128();
    Lanes lo[8];
    Lanes hi[8];
    for (int k = 0; k < 8; ++k) {
        lo[k] = reinterpret_cast<Lanes>(_mm_unpacklo_epi8(rows[k], zero));
        hi[k] = reinterpret_cast<Lanes>(_mm_unpackhi_epi8(rows[k], zero));
    }
    if ((bs[0] | bs[1]) != 0) {
        FilterHalf(lo, bs, alpha, beta, tc0Row);
    }
    if ((bs[2] | bs[3]) != 0) {
        FilterHalf(hi, bs + 2, alpha, beta, tc0Row);
    }
    for (int k = 1; k < 7; ++k) {
        rows[k] = _mm_packus_epi16(reinterpret_cast<__m128i>(lo[k]), reinterpret_cast<__m128i>(hi[k]));
    }
}

// Horizontal edge: the rows are picture rows.
void FastLumaH(uint8_t* pix, int stride, const uint8_t* bs, int alpha, int beta, const uint8_t* tc0Row) {
    uint8_t* top = pix - 4 * stride;
    __m128i rows[8];
    for (int k = 0; k < 8; ++k) {
        rows[k] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(top + k * stride));
    }
    LumaRegisters(rows, bs, alpha, beta, tc0Row);
    for (int k = 1; k < 7; ++k) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(top + k * stride), rows[k]);
    }
}

// Vertical edge: each picture row holds p3..q3 of one line; transposed in and out.
void FastLumaV(uint8_t* pix, int stride, const uint8_t* bs, int alpha, int beta, const uint8_t* tc0Row) {
    __m128i rows[8];
    GatherLines(pix - 4, stride, rows);
    LumaRegisters(rows, bs, alpha, beta, tc0Row);
    ScatterLines(pix - 4, stride, rows);
}

#else

constexpr int kLumaLanes = 16;

// 16 picture rows of 8 samples (p3..q3 of each line) into 8 rows of 16 lines.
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

void FastLumaH(uint8_t* pix, int stride, const uint8_t* bs, int alpha, int beta, const uint8_t* tc0Row) {
    LumaRows(pix - 4 * stride, stride, bs, alpha, beta, tc0Row);
}

void FastLumaV(uint8_t* pix, int stride, const uint8_t* bs, int alpha, int beta, const uint8_t* tc0Row) {
    uint8_t s[8][kLumaLanes];
    GatherLines(pix - 4, stride, s);
    LumaRows(s[0], kLumaLanes, bs, alpha, beta, tc0Row);
    ScatterLines(pix - 4, stride, s);
}

#endif

void FastChromaH(uint8_t* u, uint8_t* v, int stride, const uint8_t* bs, int alpha, int beta, const uint8_t* tc0Row) {
    Lanes strength;
    Lanes tc;
    SegmentLanes(bs, 2, tc0Row, 1, &strength, &tc);
    ChromaRows(u - 2 * stride, stride, strength, tc, alpha, beta);
    ChromaRows(v - 2 * stride, stride, strength, tc, alpha, beta);
}

// Vertical chroma edge of one component: 8 lines of 4 samples (p1, p0, q0, q1)
// transposed into 4 rows of 8 and p0, q0 written back.
inline void ChromaColumns(uint8_t* pix, int stride, Lanes strength, Lanes tc, int alpha, int beta) {
    Lanes r[4];
#if defined(__SSE2__)
    __m128i w0, w1;   // p1 | p0, q0 | q1
    GatherChroma(pix, stride, &w0, &w1);
    const __m128i zero = _mm_setzero_si128();
    r[0] = reinterpret_cast<Lanes>(_mm_unpacklo_epi8(w0, zero));
    r[1] = reinterpret_cast<Lanes>(_mm_unpackhi_epi8(w0, zero));
    r[2] = reinterpret_cast<Lanes>(_mm_unpacklo_epi8(w1, zero));
    r[3] = reinterpret_cast<Lanes>(_mm_unpackhi_epi8(w1, zero));
    ChromaLanes(r, strength, tc, alpha, beta);
    const __m128i m = _mm_packus_epi16(reinterpret_cast<__m128i>(r[1]), reinterpret_cast<__m128i>(r[2]));
    ScatterChroma(pix, stride, _mm_unpacklo_epi8(m, _mm_srli_si128(m, 8)));   // (p0, q0) of each line
#else
    int16_t s[4][8];
    for (int i = 0; i < 8; ++i) {
        for (int k = 0; k < 4; ++k) {
            s[k][i] = pix[i * stride - 2 + k];
        }
    }
    std::memcpy(r, s, sizeof(r));
    ChromaLanes(r, strength, tc, alpha, beta);
    std::memcpy(s, r, sizeof(r));
    for (int i = 0; i < 8; ++i) {
        pix[i * stride - 1] = static_cast<uint8_t>(s[1][i]);
        pix[i * stride] = static_cast<uint8_t>(s[2][i]);
    }
#endif
}

void FastChromaV(uint8_t* u, uint8_t* v, int stride, const uint8_t* bs, int alpha, int beta, const uint8_t* tc0Row) {
    Lanes strength;
    Lanes tc;
    SegmentLanes(bs, 2, tc0Row, 1, &strength, &tc);
    ChromaColumns(u, stride, strength, tc, alpha, beta);
    ChromaColumns(v, stride, strength, tc, alpha, beta);
}

}  // namespace

void H264FillDeblockKernels(H264KernelTable* table) {
    table->deblockLuma[0] = RefLuma<true>;
    table->deblockLuma[1] = RefLuma<false>;
    table->deblockChroma[0] = RefChromaPair<true>;
    table->deblockChroma[1] = RefChromaPair<false>;
}

void H264FillFastDeblockKernels(H264KernelTable* table) {
    table->deblockLuma[0] = FastLumaV;
    table->deblockLuma[1] = FastLumaH;
    table->deblockChroma[0] = FastChromaV;
    table->deblockChroma[1] = FastChromaH;
}
