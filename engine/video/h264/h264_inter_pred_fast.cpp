// Motion-compensation kernels with the block width fixed at compile time: the same
// arithmetic as the reference kernels of h264_inter_pred.cpp, written so that every
// row loop has a constant trip count and no aliasing between source and destination,
// which lets the compiler vectorise it. Luma widths are 4, 8 or 16, chroma widths 2,
// 4 or 8; the table entries dispatch on the width once per block.
#include <cstdint>
#include <cstring>

#include "engine/video/h264/h264_kernel_fillers.h"

namespace {

constexpr int kMaxBlock = 16;

inline uint8_t Clip255(int v) {
    return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
}

template <int W>
inline void CopyRows(uint8_t* __restrict dst, int dstStride, const uint8_t* __restrict src, int srcStride, int h) {
    for (int y = 0; y < h; ++y) {
        std::memcpy(dst + y * dstStride, src + y * srcStride, W);
    }
}

// Horizontal half samples b of `rows` rows.
template <int W>
inline void HalfH(uint8_t* __restrict out, int outStride, const uint8_t* __restrict src, int stride, int rows) {
    for (int y = 0; y < rows; ++y) {
        const uint8_t* s = src + y * stride;
        uint8_t* o = out + y * outStride;
        for (int x = 0; x < W; ++x) {
            const int v = (s[x - 2] + s[x + 3]) - 5 * (s[x - 1] + s[x + 2]) + 20 * (s[x] + s[x + 1]);
            o[x] = Clip255((v + 16) >> 5);
        }
    }
}

// Vertical half samples h.
template <int W>
inline void HalfV(uint8_t* __restrict out, int outStride, const uint8_t* __restrict src, int stride, int rows) {
    for (int y = 0; y < rows; ++y) {
        const uint8_t* s = src + y * stride;
        uint8_t* o = out + y * outStride;
        for (int x = 0; x < W; ++x) {
            const int v = (s[x - 2 * stride] + s[x + 3 * stride]) - 5 * (s[x - stride] + s[x + 2 * stride]) +
                          20 * (s[x] + s[x + stride]);
            o[x] = Clip255((v + 16) >> 5);
        }
    }
}

// Centre half samples j from 16-bit horizontal intermediates.
template <int W>
inline void Centre(uint8_t* __restrict out, int outStride, const uint8_t* __restrict src, int stride, int rows) {
    int16_t mid[(kMaxBlock + 5) * W];
    for (int y = 0; y < rows + 5; ++y) {
        const uint8_t* s = src + (y - 2) * stride;
        int16_t* m = mid + y * W;
        for (int x = 0; x < W; ++x) {
            m[x] = static_cast<int16_t>((s[x - 2] + s[x + 3]) - 5 * (s[x - 1] + s[x + 2]) + 20 * (s[x] + s[x + 1]));
        }
    }
    for (int y = 0; y < rows; ++y) {
        const int16_t* m = mid + (y + 2) * W;
        uint8_t* o = out + y * outStride;
        for (int x = 0; x < W; ++x) {
            const int v = (m[x - 2 * W] + m[x + 3 * W]) - 5 * (m[x - W] + m[x + 2 * W]) + 20 * (m[x] + m[x + W]);
            o[x] = Clip255((v + 512) >> 10);
        }
    }
}

template <int W>
inline void Average(uint8_t* __restrict dst, int dstStride, const uint8_t* a, int aStride, const uint8_t* b,
                    int bStride, int h) {
    for (int y = 0; y < h; ++y) {
        const uint8_t* ra = a + y * aStride;
        const uint8_t* rb = b + y * bStride;
        uint8_t* d = dst + y * dstStride;
        for (int x = 0; x < W; ++x) {
            d[x] = static_cast<uint8_t>((ra[x] + rb[x] + 1) >> 1);
        }
    }
}

// Luma kernels by kind (see kH264LumaMcKind), width W.
template <int W>
struct LumaOps {
    static void Copy(uint8_t* dst, int ds, const uint8_t* src, int ss, int h, int) {
        CopyRows<W>(dst, ds, src, ss, h);
    }
    static void HalfHorizontal(uint8_t* dst, int ds, const uint8_t* src, int ss, int h, int) {
        HalfH<W>(dst, ds, src, ss, h);
    }
    static void QuarterHorizontal(uint8_t* dst, int ds, const uint8_t* src, int ss, int h, int frac) {
        uint8_t t[kMaxBlock * W];
        HalfH<W>(t, W, src, ss, h);
        Average<W>(dst, ds, t, W, src + ((frac & 3) == 3 ? 1 : 0), ss, h);
    }
    static void HalfVertical(uint8_t* dst, int ds, const uint8_t* src, int ss, int h, int) {
        HalfV<W>(dst, ds, src, ss, h);
    }
    static void QuarterVertical(uint8_t* dst, int ds, const uint8_t* src, int ss, int h, int frac) {
        uint8_t t[kMaxBlock * W];
        HalfV<W>(t, W, src, ss, h);
        Average<W>(dst, ds, t, W, src + ((frac >> 2) == 3 ? ss : 0), ss, h);
    }
    static void Diagonal(uint8_t* dst, int ds, const uint8_t* src, int ss, int h, int frac) {
        uint8_t th[kMaxBlock * W];
        uint8_t tv[kMaxBlock * W];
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
        HalfV<W>(tv, W, src + ((frac & 3) == 3 ? 1 : 0), ss, h);
        Average<W>(dst, ds, tj, W, tv, W, h);
    }
    static void CentreHorizontal(uint8_t* dst, int ds, const uint8_t* src, int ss, int h, int frac) {
        uint8_t tj[kMaxBlock * W];
        uint8_t th[kMaxBlock * W];
        Centre<W>(tj, W, src, ss, h);
        HalfH<W>(th, W, src + ((frac >> 2) == 3 ? ss : 0), ss, h);
        Average<W>(dst, ds, tj, W, th, W, h);
    }
};

using LumaWidthKernel = void (*)(uint8_t*, int, const uint8_t*, int, int, int);

// Table entry of luma kind `Kind`: picks the kernel of the block width.
template <int Kind>
void LumaEntry(uint8_t* dst, int ds, const uint8_t* src, int ss, int w, int h, int frac) {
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
        const int wa = (8 - fx) * (8 - fy);
        const int wb = fx * (8 - fy);
        const int wc = (8 - fx) * fy;
        const int wd = fx * fy;
        for (int y = 0; y < h; ++y) {
            const uint8_t* s = src + y * ss;
            const uint8_t* t = s + ss;
            uint8_t* d = dst + y * ds;
            for (int x = 0; x < W; ++x) {
                d[x] = static_cast<uint8_t>((wa * s[x] + wb * s[x + 1] + wc * t[x] + wd * t[x + 1] + 32) >> 6);
            }
        }
    }
};

using ChromaWidthKernel = void (*)(uint8_t*, int, const uint8_t*, int, int, int, int);

template <int Kind>
void ChromaEntry(uint8_t* dst, int ds, const uint8_t* src, int ss, int w, int h, int fx, int fy) {
    static constexpr ChromaWidthKernel kByKind[3][4] = {
        {ChromaOps<2>::Copy, ChromaOps<2>::Horizontal, ChromaOps<2>::Vertical, ChromaOps<2>::Both},
        {ChromaOps<4>::Copy, ChromaOps<4>::Horizontal, ChromaOps<4>::Vertical, ChromaOps<4>::Both},
        {ChromaOps<8>::Copy, ChromaOps<8>::Horizontal, ChromaOps<8>::Vertical, ChromaOps<8>::Both},
    };
    const int widthClass = w >= 8 ? 2 : (w >= 4 ? 1 : 0);
    kByKind[widthClass][Kind](dst, ds, src, ss, h, fx, fy);
}

}  // namespace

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
