// AVX2 kernels of the H.264 decoder (this file is compiled for AVX2 and reached only
// through the AVX2 kernel table, after the processor check).
//
// Luma deblocking: the filters the SSE2 kernels use (h264_deblock_lanes.h), but with all
// 16 lines of an edge in the 16-bit lanes of one register instead of two halves of 8,
// so every step of the filter runs once per edge.
//
// Luma motion compensation of 16-sample-wide blocks: a whole row of 16 samples per
// register (16-bit lanes), and each position made row by row from row producers
// (horizontal, vertical and centre half samples, the last two with rolling windows of
// rows), so quarter positions average two producers in registers instead of going
// through intermediate blocks. Narrower blocks keep the SSE2 kernels.
//
// Chroma deblocking: the 8 lines of both components in the 16 lanes of one register.
// Chroma motion compensation with both fractions, 8 wide: two rows per register, the
// bilinear weights applied to byte pairs by pmaddubsw.
#include <cstdint>

#include "engine/video/h264/h264_kernel_fillers.h"

#if defined(__AVX2__)

#include <immintrin.h>

#include "engine/video/h264/h264_chroma_pairs.h"
#include "engine/video/h264/h264_deblock_lines.h"

namespace {

// 16 lines, one 16-bit lane each (GCC/Clang vector type on a YMM register).
using Lanes = int16_t __attribute__((vector_size(32)));

inline __m256i M(Lanes v) {
    return reinterpret_cast<__m256i>(v);
}

inline Lanes L(__m256i v) {
    return reinterpret_cast<Lanes>(v);
}

inline Lanes Select(Lanes mask, Lanes a, Lanes b) {
    return (a & mask) | (b & ~mask);
}

inline Lanes AbsDiff(Lanes a, Lanes b) {
    return L(_mm256_or_si256(_mm256_subs_epu16(M(a), M(b)), _mm256_subs_epu16(M(b), M(a))));
}

inline Lanes Clamp(Lanes v, Lanes lo, Lanes hi) {
    return L(_mm256_min_epi16(_mm256_max_epi16(M(v), M(lo)), M(hi)));
}

inline Lanes Splat(int v) {
    return L(_mm256_set1_epi16(static_cast<int16_t>(v)));
}

// Rows of 16 samples widened to 16-bit lanes, and back (the pack saturates to 0-255).
inline Lanes Widen(__m128i row) {
    return L(_mm256_cvtepu8_epi16(row));
}

inline __m128i Narrow(Lanes v) {
    return _mm_packus_epi16(_mm256_castsi256_si128(M(v)), _mm256_extracti128_si256(M(v), 1));
}

inline bool AnyLane(Lanes mask) {
    return !_mm256_testz_si256(M(mask), M(mask));
}

// Sample values to be stored: Narrow's saturating pack clips them to 0-255.
inline Lanes ClipForStore(Lanes v) {
    return v;
}

}  // namespace

#include "engine/video/h264/h264_deblock_lanes.h"

namespace {

// 8 rows (p3..q3) of 16 lines in registers; rows 1-6 come back filtered. Returns false
// when every strength is 0 (nothing to store).
inline __attribute__((always_inline)) bool LumaRegisters(__m128i (&rows)[8], const uint8_t* bs, int alpha, int beta,
                                                      const uint8_t* tc0Row) {
    uint32_t word;
    __builtin_memcpy(&word, bs, 4);
    if (word == 0) {
        return false;
    }
    const int16_t s0 = bs[0], s1 = bs[1], s2 = bs[2], s3 = bs[3];
    const int16_t t0 = tc0Row[s0 & 3], t1 = tc0Row[s1 & 3], t2 = tc0Row[s2 & 3], t3 = tc0Row[s3 & 3];
    const Lanes strength =
        L(_mm256_setr_epi16(s0, s0, s0, s0, s1, s1, s1, s1, s2, s2, s2, s2, s3, s3, s3, s3));
    const Lanes tc0 = L(_mm256_setr_epi16(t0, t0, t0, t0, t1, t1, t1, t1, t2, t2, t2, t2, t3, t3, t3, t3));
    Lanes r[8];
    for (int k = 0; k < 8; ++k) {
        r[k] = Widen(rows[k]);
    }
    const int strongSegments = (s0 == 4) + (s1 == 4) + (s2 == 4) + (s3 == 4);
    if (strongSegments == 0) {
        LumaLanes<LumaMix::kWeak>(r, strength, tc0, alpha, beta);
    } else if (strongSegments == 4) {
        LumaLanes<LumaMix::kStrong>(r, strength, tc0, alpha, beta);
    } else {
        LumaLanes<LumaMix::kMixed>(r, strength, tc0, alpha, beta);
    }
    for (int k = 1; k < 7; ++k) {
        rows[k] = Narrow(r[k]);
    }
    return true;
}

// Horizontal edge: the rows are picture rows.
void Avx2LumaH(uint8_t* pix, int stride, const uint8_t* bs, int alpha, int beta, const uint8_t* tc0Row) {
    uint8_t* top = pix - 4 * stride;
    __m128i rows[8];
    for (int k = 0; k < 8; ++k) {
        rows[k] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(top + k * stride));
    }
    if (LumaRegisters(rows, bs, alpha, beta, tc0Row)) {
        for (int k = 1; k < 7; ++k) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(top + k * stride), rows[k]);
        }
    }
}

// Vertical edge: each picture row holds p3..q3 of one line; transposed in and out.
void Avx2LumaV(uint8_t* pix, int stride, const uint8_t* bs, int alpha, int beta, const uint8_t* tc0Row) {
    __m128i rows[8];
    GatherLines(pix - 4, stride, rows);
    if (LumaRegisters(rows, bs, alpha, beta, tc0Row)) {
        ScatterLines(pix - 4, stride, rows);
    }
}

// ---- Chroma deblocking: both components in one register (u lines 0-7, v lines 0-7) ----

// Per-line strength and tC0 + 1 of the 16 lanes (line i of either component uses
// bs[i / 2]); false when every strength is 0.
inline bool ChromaStrengths(const uint8_t* bs, const uint8_t* tc0Row, Lanes* strength, Lanes* tc) {
    uint32_t word;
    __builtin_memcpy(&word, bs, 4);
    if (word == 0) {
        return false;
    }
    const int16_t s0 = bs[0], s1 = bs[1], s2 = bs[2], s3 = bs[3];
    const int16_t t0 = static_cast<int16_t>(tc0Row[s0 & 3] + 1), t1 = static_cast<int16_t>(tc0Row[s1 & 3] + 1);
    const int16_t t2 = static_cast<int16_t>(tc0Row[s2 & 3] + 1), t3 = static_cast<int16_t>(tc0Row[s3 & 3] + 1);
    *strength = L(_mm256_setr_epi16(s0, s0, s1, s1, s2, s2, s3, s3, s0, s0, s1, s1, s2, s2, s3, s3));
    *tc = L(_mm256_setr_epi16(t0, t0, t1, t1, t2, t2, t3, t3, t0, t0, t1, t1, t2, t2, t3, t3));
    return true;
}

// Two rows of 8 samples (u, v) as 16 lanes.
inline Lanes Pair(const uint8_t* u, const uint8_t* v) {
    return Widen(_mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(u)),
                                    _mm_loadl_epi64(reinterpret_cast<const __m128i*>(v))));
}

// Horizontal edge: the rows are picture rows.
void Avx2ChromaH(uint8_t* u, uint8_t* v, int stride, const uint8_t* bs, int alpha, int beta, const uint8_t* tc0Row) {
    Lanes strength;
    Lanes tc;
    if (!ChromaStrengths(bs, tc0Row, &strength, &tc)) {
        return;
    }
    Lanes r[4];
    for (int k = 0; k < 4; ++k) {
        r[k] = Pair(u + (k - 2) * stride, v + (k - 2) * stride);
    }
    ChromaLanes(r, strength, tc, alpha, beta);
    for (int k = 1; k < 3; ++k) {
        const __m128i m = Narrow(r[k]);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(u + (k - 2) * stride), m);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(v + (k - 2) * stride), _mm_unpackhi_epi64(m, m));
    }
}

// Vertical edge: each picture row holds p1..q1 of one line of u or v.
void Avx2ChromaV(uint8_t* u, uint8_t* v, int stride, const uint8_t* bs, int alpha, int beta, const uint8_t* tc0Row) {
    Lanes strength;
    Lanes tc;
    if (!ChromaStrengths(bs, tc0Row, &strength, &tc)) {
        return;
    }
    __m128i pu, qu, pv, qv;
    GatherChroma(u, stride, &pu, &qu);
    GatherChroma(v, stride, &pv, &qv);
    Lanes r[4] = {Widen(_mm_unpacklo_epi64(pu, pv)), Widen(_mm_unpackhi_epi64(pu, pv)),
                  Widen(_mm_unpacklo_epi64(qu, qv)), Widen(_mm_unpackhi_epi64(qu, qv))};
    ChromaLanes(r, strength, tc, alpha, beta);
    const __m128i p0 = Narrow(r[1]);
    const __m128i q0 = Narrow(r[2]);
    ScatterChroma(u, stride, _mm_unpacklo_epi8(p0, q0));
    ScatterChroma(v, stride, _mm_unpackhi_epi8(p0, q0));
}

// ---- Luma motion compensation, 16 samples wide ----

// 16 samples from p widened to 16-bit lanes.
inline __m256i Wide16(const uint8_t* p) {
    return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}

// a - 5b + 20c + 20d - 5e + f on 16-bit lanes: 5 (4 (c + d) - (b + e)) + (a + f).
inline __m256i Tap6(__m256i a, __m256i b, __m256i c, __m256i d, __m256i e, __m256i f) {
    __m256i t = _mm256_sub_epi16(_mm256_slli_epi16(_mm256_add_epi16(c, d), 2), _mm256_add_epi16(b, e));
    t = _mm256_add_epi16(t, _mm256_slli_epi16(t, 2));
    return _mm256_add_epi16(t, _mm256_add_epi16(a, f));
}

// The horizontal 6-tap sums of the 16 samples from s (unrounded, 16 bits).
inline __m256i HorizontalSums(const uint8_t* s) {
    return Tap6(Wide16(s - 2), Wide16(s - 1), Wide16(s), Wide16(s + 1), Wide16(s + 2), Wide16(s + 3));
}

// (v + 16) >> 5 as 16 samples, clipped to 0-255.
inline __m128i Round5(__m256i v) {
    return Narrow(L(_mm256_srai_epi16(_mm256_add_epi16(v, _mm256_set1_epi16(16)), 5)));
}

// The 6-tap filter on 16-bit intermediates with 32-bit sums, then (v + 512) >> 10 as
// 16 samples. The unpacks and the pack work inside each 128-bit half, so the lane
// order comes back as it went in.
inline __m128i CentreTap(__m256i a, __m256i b, __m256i c, __m256i d, __m256i e, __m256i f) {
    const __m256i one = _mm256_set1_epi16(1);
    const __m256i minus5 = _mm256_set1_epi16(-5);
    const __m256i twenty = _mm256_set1_epi16(20);
    const __m256i round = _mm256_set1_epi32(512);
    const __m256i lo =
        _mm256_add_epi32(_mm256_add_epi32(_mm256_madd_epi16(_mm256_unpacklo_epi16(a, f), one),
                                          _mm256_madd_epi16(_mm256_unpacklo_epi16(b, e), minus5)),
                         _mm256_add_epi32(_mm256_madd_epi16(_mm256_unpacklo_epi16(c, d), twenty), round));
    const __m256i hi =
        _mm256_add_epi32(_mm256_add_epi32(_mm256_madd_epi16(_mm256_unpackhi_epi16(a, f), one),
                                          _mm256_madd_epi16(_mm256_unpackhi_epi16(b, e), minus5)),
                         _mm256_add_epi32(_mm256_madd_epi16(_mm256_unpackhi_epi16(c, d), twenty), round));
    return Narrow(L(_mm256_packs_epi32(_mm256_srai_epi32(lo, 10), _mm256_srai_epi32(hi, 10))));
}

inline __m128i Load16(const uint8_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// Row producers: Next() gives the 16 samples of the next row.

// Horizontal half samples b of the rows from src.
struct HalfRows {
    const uint8_t* s;
    int stride;
    __m128i Next() {
        const __m128i v = Round5(HorizontalSums(s));
        s += stride;
        return v;
    }
};

// Vertical half samples h of the rows from src: a window of the five rows above the
// next one needed.
struct VerticalRows {
    const uint8_t* s;   // row + 3 of the next output row
    int stride;
    __m256i r[5];
    VerticalRows(const uint8_t* src, int ss) : s(src + 3 * ss), stride(ss) {
        for (int k = 0; k < 5; ++k) {
            r[k] = Wide16(src + (k - 2) * ss);
        }
    }
    __m128i Next() {
        const __m256i p3 = Wide16(s);
        s += stride;
        const __m128i v = Round5(Tap6(r[0], r[1], r[2], r[3], r[4], p3));
        r[0] = r[1];
        r[1] = r[2];
        r[2] = r[3];
        r[3] = r[4];
        r[4] = p3;
        return v;
    }
};

// Centre half samples j: the vertical filter over a window of horizontal sums.
struct CentreRows {
    const uint8_t* s;
    int stride;
    __m256i m[5];
    CentreRows(const uint8_t* src, int ss) : s(src + 3 * ss), stride(ss) {
        for (int k = 0; k < 5; ++k) {
            m[k] = HorizontalSums(src + (k - 2) * ss);
        }
    }
    __m128i Next() {
        const __m256i m5 = HorizontalSums(s);
        s += stride;
        const __m128i v = CentreTap(m[0], m[1], m[2], m[3], m[4], m5);
        m[0] = m[1];
        m[1] = m[2];
        m[2] = m[3];
        m[3] = m[4];
        m[4] = m5;
        return v;
    }
};

// Whole samples of the rows from src (the other half of a quarter position).
struct WholeRows {
    const uint8_t* s;
    int stride;
    __m128i Next() {
        const __m128i v = Load16(s);
        s += stride;
        return v;
    }
};

template <typename A>
inline void Emit(uint8_t* dst, int ds, int h, A a) {
    for (int y = 0; y < h; ++y, dst += ds) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), a.Next());
    }
}

// Rounded average of two producers, (a + b + 1) >> 1.
template <typename A, typename B>
inline void EmitAverage(uint8_t* dst, int ds, int h, A a, B b) {
    for (int y = 0; y < h; ++y, dst += ds) {
        const __m128i va = a.Next();
        const __m128i vb = b.Next();
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), _mm_avg_epu8(va, vb));
    }
}

// By kind (kH264LumaMcKind). Where a quarter fraction is 3, the second half sample or
// whole sample of the average is one column right (`right`) or one row down (`down`).
template <int Kind>
void Luma16(uint8_t* dst, int ds, const uint8_t* src, int ss, int h, int frac) {
    const int right = (frac & 3) == 3 ? 1 : 0;
    const int down = (frac >> 2) == 3 ? ss : 0;
    if constexpr (Kind == 1) {
        Emit(dst, ds, h, HalfRows{src, ss});
    } else if constexpr (Kind == 2) {
        EmitAverage(dst, ds, h, HalfRows{src, ss}, WholeRows{src + right, ss});
    } else if constexpr (Kind == 3) {
        Emit(dst, ds, h, VerticalRows(src, ss));
    } else if constexpr (Kind == 4) {
        EmitAverage(dst, ds, h, VerticalRows(src, ss), WholeRows{src + down, ss});
    } else if constexpr (Kind == 5) {
        EmitAverage(dst, ds, h, HalfRows{src + down, ss}, VerticalRows(src + right, ss));
    } else if constexpr (Kind == 6) {
        Emit(dst, ds, h, CentreRows(src, ss));
    } else if constexpr (Kind == 7) {
        EmitAverage(dst, ds, h, CentreRows(src, ss), VerticalRows(src + right, ss));
    } else {
        EmitAverage(dst, ds, h, CentreRows(src, ss), HalfRows{src + down, ss});
    }
}

// The entries of the table below this level, for blocks narrower than 16.
H264LumaMcKernel gNarrowLuma[9];

template <int Kind>
void Avx2LumaEntry(uint8_t* dst, int ds, const uint8_t* src, int ss, int w, int h, int frac) {
    if (w >= 16) {
        Luma16<Kind>(dst, ds, src, ss, h, frac);
    } else {
        gNarrowLuma[Kind](dst, ds, src, ss, w, h, frac);
    }
}

// ---- Chroma motion compensation, 8 samples wide, both fractions set ----

// (wa s0 + wb s1 + wc t0 + wd t1 + 32) >> 6 of 8 samples, two rows per register (the
// operands and why their sums are exact: h264_chroma_pairs.h).
void ChromaBoth8(uint8_t* dst, int ds, const uint8_t* src, int ss, int h, int fx, int fy) {
    const ChromaPairWeights w = ChromaWeights(fx, fy);
    const __m256i top = _mm256_set1_epi16(w.top);
    const __m256i bottom = _mm256_set1_epi16(w.bottom);
    const __m256i round = _mm256_set1_epi16(32);
    __m128i row = Pairs8(src);
    for (int y = 0; y < h; y += 2) {
        const __m128i next = Pairs8(src + (y + 1) * ss);
        const __m128i after = Pairs8(src + (y + 2) * ss);
        const __m256i s = _mm256_inserti128_si256(_mm256_castsi128_si256(row), next, 1);
        const __m256i t = _mm256_inserti128_si256(_mm256_castsi128_si256(next), after, 1);
        const __m256i sum = _mm256_add_epi16(_mm256_maddubs_epi16(s, top), _mm256_maddubs_epi16(t, bottom));
        const __m128i out = Narrow(L(_mm256_srli_epi16(_mm256_add_epi16(sum, round), 6)));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + y * ds), out);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + (y + 1) * ds), _mm_unpackhi_epi64(out, out));
        row = after;
    }
}

// The entry of the table below this level, for the other widths and odd heights.
H264ChromaMcKernel gOtherChroma;

void Avx2ChromaBothEntry(uint8_t* dst, int ds, const uint8_t* src, int ss, int w, int h, int fx, int fy) {
    if (w == 8 && (h & 1) == 0) {
        ChromaBoth8(dst, ds, src, ss, h, fx, fy);
    } else {
        gOtherChroma(dst, ds, src, ss, w, h, fx, fy);
    }
}

}  // namespace

void H264FillAvx2Kernels(H264KernelTable* table) {
    table->deblockLuma[0] = Avx2LumaV;
    table->deblockLuma[1] = Avx2LumaH;
    table->deblockChroma[0] = Avx2ChromaV;
    table->deblockChroma[1] = Avx2ChromaH;
    // Kind 0 (whole samples) stays a plain copy.
    for (int k = 1; k < 9; ++k) {
        gNarrowLuma[k] = table->lumaMc[k];
    }
    table->lumaMc[1] = Avx2LumaEntry<1>;
    table->lumaMc[2] = Avx2LumaEntry<2>;
    table->lumaMc[3] = Avx2LumaEntry<3>;
    table->lumaMc[4] = Avx2LumaEntry<4>;
    table->lumaMc[5] = Avx2LumaEntry<5>;
    table->lumaMc[6] = Avx2LumaEntry<6>;
    table->lumaMc[7] = Avx2LumaEntry<7>;
    table->lumaMc[8] = Avx2LumaEntry<8>;
    gOtherChroma = table->chromaMc[3];
    table->chromaMc[3] = Avx2ChromaBothEntry;
}

#else

void H264FillAvx2Kernels(H264KernelTable*) {}

#endif
