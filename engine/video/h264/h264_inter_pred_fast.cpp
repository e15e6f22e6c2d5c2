// Motion-compensation kernels with the block width fixed at compile time: the same
// arithmetic as the reference kernels of h264_inter_pred.cpp, written so that every
// row loop has a constant trip count and no aliasing between source and destination,
// which lets the compiler vectorise it. Luma widths are 4, 8 or 16, chroma widths 2,
// 4 or 8; the table entries dispatch on the width once per block. On x86-64 the
// filters of widths 4 and up use SSE2 on 16-bit lanes (the 6-tap sums fit in 16 bits;
// the second pass of the centre position uses 32-bit sums), reading exactly the
// samples the plain loops read.
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "engine/video/h264/h264_kernel_fillers.h"

namespace {

// Provides width-specialised motion-compensation kernels through the same table slots as the plain
// ones. A table entry turns the run-time width into a row of a function table, and the chosen
// LumaOps or ChromaOps member runs the filters with the width as a template argument. Where SSE2
// is available the filters work in strips of 4 or 8 samples and return before the plain loops,
// which serve other builds and must give identical results. Source and destination must not
// overlap, and blocks are at most 16 rows high because the intermediates are sized by this
// constant.
constexpr int kMaxBlock = 16;

inline uint8_t Clip255(int v) {
    return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
}

#if defined(__SSE2__)

// N (4 or 8) samples widened to 16-bit lanes, and back with clipping to 0-255.
template <int N>
inline __m128i LoadWide(const uint8_t* p) {
    // Exactly N bytes are read, so a load never goes past the samples the filter needs.
    // Zero-extension keeps 0 to 255 positive in signed lanes.
    if constexpr (N == 8) {
        return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), _mm_setzero_si128());
    } else {
        int32_t v;
        // memcpy reads the 4 bytes without requiring alignment.
        std::memcpy(&v, p, 4);
        return _mm_unpacklo_epi8(_mm_cvtsi32_si128(v), _mm_setzero_si128());
    }
}

template <int N>
inline void StoreClipped(uint8_t* p, __m128i v) {
    // Packing with unsigned saturation is the clip: lanes below 0 become 0 and lanes above 255
    // become 255. Only the low N bytes are written, so the duplicated upper half does not matter.
    const __m128i b = _mm_packus_epi16(v, v);
    if constexpr (N == 8) {
        _mm_storel_epi64(reinterpret_cast<__m128i*>(p), b);
    } else {
        const int32_t w = _mm_cvtsi128_si32(b);
        std::memcpy(p, &w, 4);
    }
}

// a - 5b + 20c + 20d - 5e + f on 16-bit lanes: 5 (4 (c + d) - (b + e)) + (a + f).
inline __m128i Tap6(__m128i a, __m128i b, __m128i c, __m128i d, __m128i e, __m128i f) {
    // For samples 10, 10, 10, 20, 20, 20 this is 4 * 30 - 30 = 90; the next step makes it 450, and
    // adding the outer pair 30 gives 480, the same as the direct formula.
    __m128i t = _mm_sub_epi16(_mm_slli_epi16(_mm_add_epi16(c, d), 2), _mm_add_epi16(b, e));
    // t + 4t multiplies by 5. With 8-bit input, t stays between -510 and 2040 before this step and
    // the final sum between -2550 and 10710, so no 16-bit lane overflows.
    t = _mm_add_epi16(t, _mm_slli_epi16(t, 2));
    return _mm_add_epi16(t, _mm_add_epi16(a, f));
}

// The same on 16-bit intermediates with 32-bit sums, then (v + 512) >> 10, packed to
// 16-bit lanes.
inline __m128i Tap6Centre(__m128i a, __m128i b, __m128i c, __m128i d, __m128i e, __m128i f) {
    // Interleaving two inputs and multiplying by a constant with madd gives (a + f) * 1, (b + e) *
    // -5 and (c + d) * 20 directly as 32-bit sums. 32 bits are needed because the second pass can
    // reach 42 * 10710 + 10 * 2550 = 475320.
    const __m128i one = _mm_set1_epi16(1);
    const __m128i minus5 = _mm_set1_epi16(-5);
    const __m128i twenty = _mm_set1_epi16(20);
    const __m128i round = _mm_set1_epi32(512);
    const __m128i lo = _mm_add_epi32(
        _mm_add_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(a, f), one), _mm_madd_epi16(_mm_unpacklo_epi16(b, e), minus5)),
        _mm_add_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(c, d), twenty), round));
    const __m128i hi = _mm_add_epi32(
        _mm_add_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(a, f), one), _mm_madd_epi16(_mm_unpackhi_epi16(b, e), minus5)),
        _mm_add_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(c, d), twenty), round));
    // lo holds lanes 0 to 3 and hi lanes 4 to 7, and packing restores that order. After the shift
    // the values lie between -209 and 464, so the signed pack does not saturate and the clip to
    // 0-255 is left to StoreClipped.
    return _mm_packs_epi32(_mm_srai_epi32(lo, 10), _mm_srai_epi32(hi, 10));
}

// Bilinear chroma of one row of N samples: (wa s0 + wb s1 + wc t0 + wd t1 + 32) >> 6;
// every sum stays below 2^15.
template <int N>
inline void ChromaRow(uint8_t* d, const uint8_t* s, const uint8_t* t, __m128i wa, __m128i wb, __m128i wc, __m128i wd) {
    // The loads at s + 1 and t + 1 reach one sample past the row, as the bilinear filter requires.
    const __m128i sum = _mm_add_epi16(
        _mm_add_epi16(_mm_mullo_epi16(LoadWide<N>(s), wa), _mm_mullo_epi16(LoadWide<N>(s + 1), wb)),
        _mm_add_epi16(_mm_mullo_epi16(LoadWide<N>(t), wc), _mm_mullo_epi16(LoadWide<N>(t + 1), wd)));
    // The weights add up to 64, so the sum is at most 64 * 255 + 32 = 16352. It is never negative,
    // which makes the logical shift correct.
    StoreClipped<N>(d, _mm_srli_epi16(_mm_add_epi16(sum, _mm_set1_epi16(32)), 6));
}

// One-dimensional chroma of one row: (a s0 + f s1 + 4) >> 3.
template <int N>
inline void ChromaRow1d(uint8_t* d, const uint8_t* s0, const uint8_t* s1, __m128i a, __m128i f) {
    // s1 is the second sample of each pair: Horizontal passes the same row one sample on, Vertical
    // the next row. One routine therefore serves both directions.
    const __m128i sum = _mm_add_epi16(_mm_mullo_epi16(LoadWide<N>(s0), a), _mm_mullo_epi16(LoadWide<N>(s1), f));
    StoreClipped<N>(d, _mm_srli_epi16(_mm_add_epi16(sum, _mm_set1_epi16(4)), 3));
}

#endif

// With W and H both constant, the compiler can turn each memcpy into plain moves and unroll the
// loop.
template <int W, int H>
inline void CopyFixed(uint8_t* __restrict dst, int dstStride, const uint8_t* __restrict src, int srcStride) {
    for (int y = 0; y < H; ++y) {
        std::memcpy(dst + y * dstStride, src + y * srcStride, W);
    }
}

// Whole-sample copy; the heights of the partitions (W / 2, W or 2 W, and 2 for the
// smallest chroma blocks) get fully unrolled loops, which the exit branch of a
// variable-length loop would otherwise mispredict.
template <int W>
inline void CopyRows(uint8_t* __restrict dst, int dstStride, const uint8_t* __restrict src, int srcStride, int h) {
    // The tests cover the usual shapes: for W 8 these are heights 8, 4 and 16. Other heights are
    // still copied correctly by the loop at the end.
    if (h == W) {
        CopyFixed<W, W>(dst, dstStride, src, srcStride);
    } else if (h == W / 2) {
        CopyFixed<W, W / 2>(dst, dstStride, src, srcStride);
    } else if (W < 16 && h == 2 * W) {
        // This is an ordinary if, so the call is compiled for W 16 too, although it cannot run
        // there. The conditional height makes that case reuse CopyFixed<16, 16> instead of
        // creating a 16x32 copy.
        CopyFixed<W, (W < 16 ? 2 * W : W)>(dst, dstStride, src, srcStride);
    } else {
        for (int y = 0; y < h; ++y) {
            std::memcpy(dst + y * dstStride, src + y * srcStride, W);
        }
    }
}

// Horizontal half samples b of `rows` rows.
template <int W>
inline void HalfH(uint8_t* __restrict out, int outStride, const uint8_t* __restrict src, int stride, int rows) {
#if defined(__SSE2__)
    // Width 4 is done in one strip of 4, width 8 in one strip of 8 and width 16 in two strips of
    // 8, because a register holds eight 16-bit lanes.
    constexpr int N = W < 8 ? W : 8;
    const __m128i r16 = _mm_set1_epi16(16);
    for (int y = 0; y < rows; ++y) {
        for (int c = 0; c < W; c += N) {
            const uint8_t* s = src + y * stride + c;
            const __m128i v = Tap6(LoadWide<N>(s - 2), LoadWide<N>(s - 1), LoadWide<N>(s), LoadWide<N>(s + 1),
                                   LoadWide<N>(s + 2), LoadWide<N>(s + 3));
            // The shift must be arithmetic because the sum can be negative: -2550 + 16 shifted by
            // 5 gives -80, which StoreClipped turns into 0. A logical shift would make it a large
            // positive value.
            StoreClipped<N>(out + y * outStride + c, _mm_srai_epi16(_mm_add_epi16(v, r16), 5));
        }
    }
    return;
#endif
    for (int y = 0; y < rows; ++y) {
        const uint8_t* s = src + y * stride;
        uint8_t* o = out + y * outStride;
        for (int x = 0; x < W; ++x) {
            // The same weights as the 6-tap filter, with samples of equal weight added first to
            // save multiplications.
            const int v = (s[x - 2] + s[x + 3]) - 5 * (s[x - 1] + s[x + 2]) + 20 * (s[x] + s[x + 1]);
            o[x] = Clip255((v + 16) >> 5);
        }
    }
}

// Vertical half samples h.
template <int W>
inline void HalfV(uint8_t* __restrict out, int outStride, const uint8_t* __restrict src, int stride, int rows) {
#if defined(__SSE2__)
    constexpr int N = W < 8 ? W : 8;
    const __m128i r16 = _mm_set1_epi16(16);
    // Strips are the outer loop here so that five rows can stay in registers while moving down.
    // Each step then loads one new row instead of six.
    for (int c = 0; c < W; c += N) {
        const uint8_t* s = src + c;
        // Before output row y, the five registers hold source rows y - 2 to y + 2 of this strip;
        // row y + 3 is loaded inside the loop.
        __m128i m2 = LoadWide<N>(s - 2 * stride);
        __m128i m1 = LoadWide<N>(s - stride);
        __m128i z0 = LoadWide<N>(s);
        __m128i p1 = LoadWide<N>(s + stride);
        __m128i p2 = LoadWide<N>(s + 2 * stride);
        for (int y = 0; y < rows; ++y) {
            const __m128i p3 = LoadWide<N>(s + (y + 3) * stride);
            const __m128i v = Tap6(m2, m1, z0, p1, p2, p3);
            StoreClipped<N>(out + y * outStride + c, _mm_srai_epi16(_mm_add_epi16(v, r16), 5));
            // The moves must run from the oldest row to the newest; in reverse order p3 would be
            // copied into every register.
            m2 = m1;
            m1 = z0;
            z0 = p1;
            p1 = p2;
            p2 = p3;
        }
    }
    return;
#endif
    for (int y = 0; y < rows; ++y) {
        const uint8_t* s = src + y * stride;
        uint8_t* o = out + y * outStride;
        for (int x = 0; x < W; ++x) {
            // Reads two rows above and three below the output row, the same range as the vector
            // path.
            const int v = (s[x - 2 * stride] + s[x + 3 * stride]) - 5 * (s[x - stride] + s[x + 2 * stride]) +
                          20 * (s[x] + s[x + stride]);
            o[x] = Clip255((v + 16) >> 5);
        }
    }
}

// Centre half samples j from 16-bit horizontal intermediates.
template <int W>
inline void Centre(uint8_t* __restrict out, int outStride, const uint8_t* __restrict src, int stride, int rows) {
#if defined(__SSE2__)
    constexpr int N = W < 8 ? W : 8;
    for (int c = 0; c < W; c += N) {
        // Horizontal 6-tap sums of rows -2 .. rows + 2, kept in 16 bits.
        __m128i mid[kMaxBlock + 5];
        // mid[y] holds source row y - 2, so rows + 5 entries cover two rows above the block and
        // three below. The array has 21 entries, which is enough for 16 rows.
        for (int y = 0; y < rows + 5; ++y) {
            const uint8_t* s = src + (y - 2) * stride + c;
            mid[y] = Tap6(LoadWide<N>(s - 2), LoadWide<N>(s - 1), LoadWide<N>(s), LoadWide<N>(s + 1),
                          LoadWide<N>(s + 2), LoadWide<N>(s + 3));
        }
        for (int y = 0; y < rows; ++y) {
            // Output row y is centred between source rows y and y + 1, stored in mid[y + 2] and
            // mid[y + 3]; these are the two entries that get weight 20.
            StoreClipped<N>(out + y * outStride + c,
                            Tap6Centre(mid[y], mid[y + 1], mid[y + 2], mid[y + 3], mid[y + 4], mid[y + 5]));
        }
    }
    return;
#endif
    // Rows are packed W apart here, so a vertical neighbour is W elements away in the second pass.
    int16_t mid[(kMaxBlock + 5) * W];
    for (int y = 0; y < rows + 5; ++y) {
        const uint8_t* s = src + (y - 2) * stride;
        int16_t* m = mid + y * W;
        for (int x = 0; x < W; ++x) {
            // Kept unrounded, since rounding belongs to the second pass alone. The range of -2550
            // to 10710 fits the 16-bit type.
            m[x] = static_cast<int16_t>((s[x - 2] + s[x + 3]) - 5 * (s[x - 1] + s[x + 2]) + 20 * (s[x] + s[x + 1]));
        }
    }
    for (int y = 0; y < rows; ++y) {
        const int16_t* m = mid + (y + 2) * W;
        uint8_t* o = out + y * outStride;
        for (int x = 0; x < W; ++x) {
            const int v = (m[x - 2 * W] + m[x + 3 * W]) - 5 * (m[x - W] + m[x + 2 * W]) + 20 * (m[x] + m[x + W]);
            // The combined gain of the two passes is 1024, hence 512 for rounding and a shift by
            // 10.
            o[x] = Clip255((v + 512) >> 10);
        }
    }
}

template <int W>
inline void Average(uint8_t* __restrict dst, int dstStride, const uint8_t* a, int aStride, const uint8_t* b,
                    int bStride, int h) {
#if defined(__SSE2__)
    // (a + b + 1) >> 1 is the unsigned byte average.
    for (int y = 0; y < h; ++y) {
        const uint8_t* ra = a + y * aStride;
        const uint8_t* rb = b + y * bStride;
        uint8_t* d = dst + y * dstStride;
        // if constexpr keeps just the branch for this width. The last branch handles exactly 4
        // bytes, so this function suits widths 4, 8 and 16, the ones LumaOps is instantiated with.
        if constexpr (W == 16) {
            const __m128i va = _mm_loadu_si128(reinterpret_cast<const __m128i*>(ra));
            const __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rb));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm_avg_epu8(va, vb));
        } else if constexpr (W == 8) {
            const __m128i va = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(ra));
            const __m128i vb = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(rb));
            _mm_storel_epi64(reinterpret_cast<__m128i*>(d), _mm_avg_epu8(va, vb));
        } else {
            int32_t x;
            int32_t z;
            std::memcpy(&x, ra, 4);
            std::memcpy(&z, rb, 4);
            // Four samples travel through the low 32 bits of a register. The byte average rounds
            // halves up and cannot overflow: 255 and 254 give 255.
            const int32_t r = _mm_cvtsi128_si32(_mm_avg_epu8(_mm_cvtsi32_si128(x), _mm_cvtsi32_si128(z)));
            std::memcpy(d, &r, 4);
        }
    }
    return;
#endif
    for (int y = 0; y < h; ++y) {
        const uint8_t* ra = a + y * aStride;
        const uint8_t* rb = b + y * bStride;
        uint8_t* d = dst + y * dstStride;
        for (int x = 0; x < W; ++x) {
            // The operands are promoted to int, so the sum can exceed 255 before it is halved.
            d[x] = static_cast<uint8_t>((ra[x] + rb[x] + 1) >> 1);
        }
    }
}

// Luma kernels by kind (see kH264LumaMcKind), width W.
template <int W>
struct LumaOps {
    // The members share one signature so that they fit LumaWidthKernel; those that do not depend
    // on the side of the block leave the last parameter unnamed.
    static void Copy(uint8_t* dst, int ds, const uint8_t* src, int ss, int h, int) {
        CopyRows<W>(dst, ds, src, ss, h);
    }
    // Filters straight into dst without an intermediate block, since no averaging follows.
    static void HalfHorizontal(uint8_t* dst, int ds, const uint8_t* src, int ss, int h, int) {
        HalfH<W>(dst, ds, src, ss, h);
    }
    static void QuarterHorizontal(uint8_t* dst, int ds, const uint8_t* src, int ss, int h, int frac) {
        // The intermediate is packed with stride W and has room for 16 rows, so h must not exceed
        // kMaxBlock.
        uint8_t t[kMaxBlock * W];
        HalfH<W>(t, W, src, ss, h);
        // frac & 3 is the horizontal quarter offset. At 3 the sample to the right is nearer, so
        // the source is moved by one.
        Average<W>(dst, ds, t, W, src + ((frac & 3) == 3 ? 1 : 0), ss, h);
    }
    static void HalfVertical(uint8_t* dst, int ds, const uint8_t* src, int ss, int h, int) {
        HalfV<W>(dst, ds, src, ss, h);
    }
    static void QuarterVertical(uint8_t* dst, int ds, const uint8_t* src, int ss, int h, int frac) {
        uint8_t t[kMaxBlock * W];
        HalfV<W>(t, W, src, ss, h);
        // frac >> 2 is the vertical quarter offset; at 3 the average uses the row below.
        Average<W>(dst, ds, t, W, src + ((frac >> 2) == 3 ? ss : 0), ss, h);
    }
    static void Diagonal(uint8_t* dst, int ds, const uint8_t* src, int ss, int h, int frac) {
        uint8_t th[kMaxBlock * W];
        uint8_t tv[kMaxBlock * W];
        // Vertical offset 3 takes the horizontal half samples from the row below, and horizontal
        // offset 3 takes the vertical ones from the next column. For frac 15 both sources move,
        // for frac 5 neither does.
        HalfH<W>(th, W, src + ((frac >> 2) == 3 ? ss : 0), ss, h);
        HalfV<W>(tv, W, src + ((frac & 3) == 3 ? 1 : 0), ss, h);
        Average<W>(dst, ds, th, W, tv, W, h);
    }
    static void CentreOnly(uint8_t* dst, int ds, const uint8_t* src, int ss, int h, int) {
        Centre<W>(dst, ds, src, ss, h);
    }
    static void CentreVertical(uint8_t* dst, int ds, const uint8_t* src, int ss, int h, int frac) {
        uint8_t tj[kMaxBlock * W];
        uint8_t tv[kMaxBlock * W];
        Centre<W>(tj, W, src, ss, h);
        // The centre block does not depend on the side; only the vertical half samples move, to
        // the next column for horizontal offset 3.
        HalfV<W>(tv, W, src + ((frac & 3) == 3 ? 1 : 0), ss, h);
        Average<W>(dst, ds, tj, W, tv, W, h);
    }
    static void CentreHorizontal(uint8_t* dst, int ds, const uint8_t* src, int ss, int h, int frac) {
        uint8_t tj[kMaxBlock * W];
        uint8_t th[kMaxBlock * W];
        Centre<W>(tj, W, src, ss, h);
        // For vertical offset 3 the horizontal half samples come from the row below, while the
        // centre block stays the same.
        HalfH<W>(th, W, src + ((frac >> 2) == 3 ? ss : 0), ss, h);
        Average<W>(dst, ds, tj, W, th, W, h);
    }
};

using LumaWidthKernel = void (*)(uint8_t*, int, const uint8_t*, int, int, int);

// Table entry of luma kind `Kind`: picks the kernel of the block width.
template <int Kind>
void LumaEntry(uint8_t* dst, int ds, const uint8_t* src, int ss, int w, int h, int frac) {
    // Rows are the width classes 4, 8 and 16 and columns the kinds 0 to 8. The column order must
    // follow the lumaMc slots, because Kind is used as the slot number in
    // H264FillFastInterKernels.
    static constexpr LumaWidthKernel kByKind[3][9] = {
        {LumaOps<4>::Copy, LumaOps<4>::HalfHorizontal, LumaOps<4>::QuarterHorizontal, LumaOps<4>::HalfVertical,
         LumaOps<4>::QuarterVertical, LumaOps<4>::Diagonal, LumaOps<4>::CentreOnly, LumaOps<4>::CentreVertical,
         LumaOps<4>::CentreHorizontal},
        {LumaOps<8>::Copy, LumaOps<8>::HalfHorizontal, LumaOps<8>::QuarterHorizontal, LumaOps<8>::HalfVertical,
         LumaOps<8>::QuarterVertical, LumaOps<8>::Diagonal, LumaOps<8>::CentreOnly, LumaOps<8>::CentreVertical,
         LumaOps<8>::CentreHorizontal},
        {LumaOps<16>::Copy, LumaOps<16>::HalfHorizontal, LumaOps<16>::QuarterHorizontal, LumaOps<16>::HalfVertical,
         LumaOps<16>::QuarterVertical, LumaOps<16>::Diagonal, LumaOps<16>::CentreOnly, LumaOps<16>::CentreVertical,
         LumaOps<16>::CentreHorizontal},
    };
    // The kernel writes its own fixed width whatever w says, so w has to be exactly 4, 8 or 16; a
    // width of 12 would get just 8 columns.
    const int widthClass = w >= 16 ? 2 : (w >= 8 ? 1 : 0);
    kByKind[widthClass][Kind](dst, ds, src, ss, h, frac);
}

// Chroma bilinear kernels, width W (2, 4 or 8).
template <int W>
struct ChromaOps {
    static void Copy(uint8_t* dst, int ds, const uint8_t* src, int ss, int h, int, int) {
        CopyRows<W>(dst, ds, src, ss, h);
    }
    static void Horizontal(uint8_t* __restrict dst, int ds, const uint8_t* __restrict src, int ss, int h, int fx,
                           int) {
#if defined(__SSE2__)
        // Width 2 goes to the plain loop, as the vector helpers load and store at least 4 samples
        // and would write past a 2-sample block.
        if constexpr (W >= 4) {
            const __m128i va = _mm_set1_epi16(static_cast<int16_t>(8 - fx));
            const __m128i vf = _mm_set1_epi16(static_cast<int16_t>(fx));
            for (int y = 0; y < h; ++y) {
                // The weights 8 - fx and fx add up to 8, so (8 * 255 + 4) >> 3 is at most 255 and
                // nothing is cut off when the row is stored.
                ChromaRow1d<W>(dst + y * ds, src + y * ss, src + y * ss + 1, va, vf);
            }
            return;
        }
#endif
        const int a = 8 - fx;
        for (int y = 0; y < h; ++y) {
            const uint8_t* s = src + y * ss;
            uint8_t* d = dst + y * ds;
            for (int x = 0; x < W; ++x) {
                d[x] = static_cast<uint8_t>((a * s[x] + fx * s[x + 1] + 4) >> 3);
            }
        }
    }
    static void Vertical(uint8_t* __restrict dst, int ds, const uint8_t* __restrict src, int ss, int h, int,
                         int fy) {
#if defined(__SSE2__)
        if constexpr (W >= 4) {
            const __m128i va = _mm_set1_epi16(static_cast<int16_t>(8 - fy));
            const __m128i vf = _mm_set1_epi16(static_cast<int16_t>(fy));
            for (int y = 0; y < h; ++y) {
                // The second pointer is the row below, so the last pass reads row h, one past the
                // block.
                ChromaRow1d<W>(dst + y * ds, src + y * ss, src + (y + 1) * ss, va, vf);
            }
            return;
        }
#endif
        const int a = 8 - fy;
        for (int y = 0; y < h; ++y) {
            const uint8_t* s = src + y * ss;
            uint8_t* d = dst + y * ds;
            for (int x = 0; x < W; ++x) {
                d[x] = static_cast<uint8_t>((a * s[x] + fy * s[x + ss] + 4) >> 3);
            }
        }
    }
    static void Both(uint8_t* __restrict dst, int ds, const uint8_t* __restrict src, int ss, int h, int fx, int fy) {
        // Products of the horizontal and vertical weights, adding up to 64. With fx 1 and fy 1
        // they are 49, 7, 7 and 1. They are computed before the width test because both paths use
        // them.
        const int wa = (8 - fx) * (8 - fy);
        const int wb = fx * (8 - fy);
        const int wc = (8 - fx) * fy;
        const int wd = fx * fy;
#if defined(__SSE2__)
        if constexpr (W >= 4) {
            const __m128i va = _mm_set1_epi16(static_cast<int16_t>(wa));
            const __m128i vb = _mm_set1_epi16(static_cast<int16_t>(wb));
            const __m128i vc = _mm_set1_epi16(static_cast<int16_t>(wc));
            const __m128i vd = _mm_set1_epi16(static_cast<int16_t>(wd));
            for (int y = 0; y < h; ++y) {
                ChromaRow<W>(dst + y * ds, src + y * ss, src + (y + 1) * ss, va, vb, vc, vd);
            }
            return;
        }
#endif
        for (int y = 0; y < h; ++y) {
            const uint8_t* s = src + y * ss;
            const uint8_t* t = s + ss;
            uint8_t* d = dst + y * ds;
            for (int x = 0; x < W; ++x) {
                // Reads a W + 1 by h + 1 area of the source, the same as the vector path.
                d[x] = static_cast<uint8_t>((wa * s[x] + wb * s[x + 1] + wc * t[x] + wd * t[x + 1] + 32) >> 6);
            }
        }
    }
};

using ChromaWidthKernel = void (*)(uint8_t*, int, const uint8_t*, int, int, int, int);

template <int Kind>
void ChromaEntry(uint8_t* dst, int ds, const uint8_t* src, int ss, int w, int h, int fx, int fy) {
    // The columns follow the chromaMc slots: copy, horizontal, vertical, both.
    static constexpr ChromaWidthKernel kByKind[3][4] = {
        {ChromaOps<2>::Copy, ChromaOps<2>::Horizontal, ChromaOps<2>::Vertical, ChromaOps<2>::Both},
        {ChromaOps<4>::Copy, ChromaOps<4>::Horizontal, ChromaOps<4>::Vertical, ChromaOps<4>::Both},
        {ChromaOps<8>::Copy, ChromaOps<8>::Horizontal, ChromaOps<8>::Vertical, ChromaOps<8>::Both},
    };
    // The chroma classes are 2, 4 and 8. As for luma, w must match one of them exactly, because
    // the kernel ignores any other width.
    const int widthClass = w >= 8 ? 2 : (w >= 4 ? 1 : 0);
    kByKind[widthClass][Kind](dst, ds, src, ss, h, fx, fy);
}

}  // namespace

// Writes the same 13 slots as H264FillInterKernels, so when both are applied to one table the
// later call decides which kernels are used. The template argument has to equal the slot number,
// since it selects the column in the width tables.
void H264FillFastInterKernels(H264KernelTable* table) {
    table->chromaMc[0] = ChromaEntry<0>;
    table->chromaMc[1] = ChromaEntry<1>;
    table->chromaMc[2] = ChromaEntry<2>;
    table->chromaMc[3] = ChromaEntry<3>;
    table->lumaMc[0] = LumaEntry<0>;
    table->lumaMc[1] = LumaEntry<1>;
    table->lumaMc[2] = LumaEntry<2>;
    table->lumaMc[3] = LumaEntry<3>;
    table->lumaMc[4] = LumaEntry<4>;
    table->lumaMc[5] = LumaEntry<5>;
    table->lumaMc[6] = LumaEntry<6>;
    table->lumaMc[7] = LumaEntry<7>;
    table->lumaMc[8] = LumaEntry<8>;
}
