// Motion-compensation kernels (ITU-T H.264 clause 8.4.2.2): luma quarter-sample
// interpolation with the 6-tap filter (1, -5, 20, 20, -5, 1) and chroma eighth-sample
// bilinear interpolation. Blocks are at most 16x16; intermediates live on the stack.
#include <cstdint>

#include "engine/video/h264/h264_kernel_fillers.h"

namespace {

// Builds predicted luma and chroma blocks from a reference picture at fractional positions and
// hands the routines out through a kernel table. Each luma kernel makes one or two intermediate
// blocks with HalfH, HalfV or Centre, then stores or averages them into dst. In frac the low two
// bits are the horizontal quarter offset and the bits above them the vertical one. The 6-tap
// filters read 2 samples before and 3 after the block in the filtered direction, so the caller
// must supply a source with that margin. This constant is the row stride of the intermediates and
// limits width and height to 16.
constexpr int kMaxBlock = 16;

inline uint8_t Clip255(int v) {
    return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
}

// The weights add up to 32, hence the + 16 and >> 5 in the callers. For 8-bit samples the result
// lies between -2550 and 10710.
inline int Tap6(int a, int b, int c, int d, int e, int f) {
    return a - 5 * b + 20 * c + 20 * d - 5 * e + f;
}

// Horizontal half samples b between src[x] and src[x + 1] for `rows` rows.
void HalfH(uint8_t* out, const uint8_t* src, int stride, int w, int rows) {
    for (int y = 0; y < rows; ++y) {
        const uint8_t* s = src + y * stride;
        for (int x = 0; x < w; ++x) {
            // Samples 10, 10, 10, 20, 20, 20 give 480, and (480 + 16) >> 5 = 15. Overshoot needs
            // the clip: 0, 0, 255, 255, 0, 0 gives 10200, which rounds to 319 and is stored as
            // 255.
            out[y * kMaxBlock + x] =
                Clip255((Tap6(s[x - 2], s[x - 1], s[x], s[x + 1], s[x + 2], s[x + 3]) + 16) >> 5);
        }
    }
}

// Vertical half samples h between src[y] and src[y + 1].
void HalfV(uint8_t* out, const uint8_t* src, int stride, int w, int rows) {
    for (int y = 0; y < rows; ++y) {
        const uint8_t* s = src + y * stride;
        for (int x = 0; x < w; ++x) {
            out[y * kMaxBlock + x] =
                Clip255((Tap6(s[x - 2 * stride], s[x - stride], s[x], s[x + stride], s[x + 2 * stride],
                              s[x + 3 * stride]) +
                         16) >>
                        5);
        }
    }
}

// Centre half samples j: vertical intermediates of the horizontal filter.
void Centre(uint8_t* out, const uint8_t* src, int stride, int w, int rows) {
    // Five extra rows feed the vertical pass: two above the block and three below. The unrounded
    // horizontal sums fit in 16 bits.
    int16_t mid[(kMaxBlock + 5) * kMaxBlock];
    for (int y = -2; y < rows + 3; ++y) {
        const uint8_t* s = src + y * stride;
        int16_t* m = mid + (y + 2) * kMaxBlock;
        for (int x = 0; x < w; ++x) {
            m[x] = static_cast<int16_t>(Tap6(s[x - 2], s[x - 1], s[x], s[x + 1], s[x + 2], s[x + 3]));
        }
    }
    for (int y = 0; y < rows; ++y) {
        // Block row y lies at intermediate row y + 2, so the taps below reach intermediate rows y
        // to y + 5.
        const int16_t* m = mid + (y + 2) * kMaxBlock;
        for (int x = 0; x < w; ++x) {
            int v = Tap6(m[x - 2 * kMaxBlock], m[x - kMaxBlock], m[x], m[x + kMaxBlock],
                         m[x + 2 * kMaxBlock], m[x + 3 * kMaxBlock]);
            // Both passes together scale by 32 * 32 = 1024, so rounding happens once here;
            // rounding after the first pass would change the result.
            out[y * kMaxBlock + x] = Clip255((v + 512) >> 10);
        }
    }
}

void Average(uint8_t* dst, int dstStride, const uint8_t* a, int aStride, const uint8_t* b, int bStride,
             int w, int h) {
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // Halves round up: 10 and 11 give 11.
            dst[y * dstStride + x] = static_cast<uint8_t>((a[y * aStride + x] + b[y * bStride + x] + 1) >> 1);
        }
    }
}

void Store(uint8_t* dst, int dstStride, const uint8_t* a, int aStride, int w, int h) {
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            dst[y * dstStride + x] = a[y * aStride + x];
        }
    }
}

void LumaCopy(uint8_t* dst, int dstStride, const uint8_t* src, int srcStride, int w, int h, int) {
    Store(dst, dstStride, src, srcStride, w, h);
}

void LumaHalfH(uint8_t* dst, int dstStride, const uint8_t* src, int srcStride, int w, int h, int) {
    uint8_t t[kMaxBlock * kMaxBlock];
    HalfH(t, src, srcStride, w, h);
    Store(dst, dstStride, t, kMaxBlock, w, h);
}

void LumaQuarterH(uint8_t* dst, int dstStride, const uint8_t* src, int srcStride, int w, int h, int frac) {
    uint8_t t[kMaxBlock * kMaxBlock];
    HalfH(t, src, srcStride, w, h);
    // Averages the half sample with the nearer whole sample: the left one for offset 1, the right
    // one for offset 3.
    Average(dst, dstStride, t, kMaxBlock, src + ((frac & 3) == 3 ? 1 : 0), srcStride, w, h);
}

void LumaHalfV(uint8_t* dst, int dstStride, const uint8_t* src, int srcStride, int w, int h, int) {
    uint8_t t[kMaxBlock * kMaxBlock];
    HalfV(t, src, srcStride, w, h);
    Store(dst, dstStride, t, kMaxBlock, w, h);
}

void LumaQuarterV(uint8_t* dst, int dstStride, const uint8_t* src, int srcStride, int w, int h, int frac) {
    uint8_t t[kMaxBlock * kMaxBlock];
    HalfV(t, src, srcStride, w, h);
    // Vertical offset 3 lies nearer to the row below, so that row is averaged instead of the
    // block's own.
    Average(dst, dstStride, t, kMaxBlock, src + ((frac >> 2) == 3 ? srcStride : 0), srcStride, w, h);
}

void LumaDiagonal(uint8_t* dst, int dstStride, const uint8_t* src, int srcStride, int w, int h, int frac) {
    uint8_t th[kMaxBlock * kMaxBlock];
    uint8_t tv[kMaxBlock * kMaxBlock];
    // Each half-sample block comes from the nearer edge. For frac 13 (horizontal 1, vertical 3)
    // the horizontal filter runs on the row below and the vertical filter on the block's own
    // column.
    HalfH(th, src + ((frac >> 2) == 3 ? srcStride : 0), srcStride, w, h);
    HalfV(tv, src + ((frac & 3) == 3 ? 1 : 0), srcStride, w, h);
    Average(dst, dstStride, th, kMaxBlock, tv, kMaxBlock, w, h);
}

void LumaCentre(uint8_t* dst, int dstStride, const uint8_t* src, int srcStride, int w, int h, int) {
    uint8_t t[kMaxBlock * kMaxBlock];
    Centre(t, src, srcStride, w, h);
    Store(dst, dstStride, t, kMaxBlock, w, h);
}

// For horizontal offset 1 or 3 at vertical offset 2: frac 11 averages the centre sample with the
// vertical half sample one column to the right.
void LumaCentreV(uint8_t* dst, int dstStride, const uint8_t* src, int srcStride, int w, int h, int frac) {
    uint8_t tj[kMaxBlock * kMaxBlock];
    uint8_t tv[kMaxBlock * kMaxBlock];
    Centre(tj, src, srcStride, w, h);
    HalfV(tv, src + ((frac & 3) == 3 ? 1 : 0), srcStride, w, h);
    Average(dst, dstStride, tj, kMaxBlock, tv, kMaxBlock, w, h);
}

// The transposed case, horizontal offset 2 with vertical offset 1 or 3: frac 14 uses the
// horizontal half samples of the row below.
void LumaCentreH(uint8_t* dst, int dstStride, const uint8_t* src, int srcStride, int w, int h, int frac) {
    uint8_t tj[kMaxBlock * kMaxBlock];
    uint8_t th[kMaxBlock * kMaxBlock];
    Centre(tj, src, srcStride, w, h);
    HalfH(th, src + ((frac >> 2) == 3 ? srcStride : 0), srcStride, w, h);
    Average(dst, dstStride, tj, kMaxBlock, th, kMaxBlock, w, h);
}

void ChromaCopy(uint8_t* dst, int dstStride, const uint8_t* src, int srcStride, int w, int h, int, int) {
    Store(dst, dstStride, src, srcStride, w, h);
}

void ChromaH(uint8_t* dst, int dstStride, const uint8_t* src, int srcStride, int w, int h, int fx, int) {
    const int a = 8 - fx;
    for (int y = 0; y < h; ++y) {
        const uint8_t* s = src + y * srcStride;
        for (int x = 0; x < w; ++x) {
            // The weights add up to 8. With fx 3 and samples 100 and 108, (500 + 324 + 4) >> 3 =
            // 103. One column to the right of the block is read.
            dst[y * dstStride + x] = static_cast<uint8_t>((a * s[x] + fx * s[x + 1] + 4) >> 3);
        }
    }
}

// Reads one row below the block, where ChromaH reads one column to its right.
void ChromaV(uint8_t* dst, int dstStride, const uint8_t* src, int srcStride, int w, int h, int, int fy) {
    const int a = 8 - fy;
    for (int y = 0; y < h; ++y) {
        const uint8_t* s = src + y * srcStride;
        for (int x = 0; x < w; ++x) {
            dst[y * dstStride + x] = static_cast<uint8_t>((a * s[x] + fy * s[x + srcStride] + 4) >> 3);
        }
    }
}

void ChromaHV(uint8_t* dst, int dstStride, const uint8_t* src, int srcStride, int w, int h, int fx, int fy) {
    // The four weights always add up to 64: fx 2 and fy 4 give 24, 8, 24 and 8. This is why the
    // sum is rounded with 32 and shifted by 6.
    const int wa = (8 - fx) * (8 - fy);
    const int wb = fx * (8 - fy);
    const int wc = (8 - fx) * fy;
    const int wd = fx * fy;
    for (int y = 0; y < h; ++y) {
        const uint8_t* s = src + y * srcStride;
        const uint8_t* t = s + srcStride;
        for (int x = 0; x < w; ++x) {
            dst[y * dstStride + x] =
                static_cast<uint8_t>((wa * s[x] + wb * s[x + 1] + wc * t[x] + wd * t[x + 1] + 32) >> 6);
        }
    }
}

}  // namespace

// The slot numbers are a contract with the users of the table and with H264FillFastInterKernels,
// which uses the same order. For chroma, bit 0 of the slot means horizontal and bit 1 vertical
// interpolation.
void H264FillInterKernels(H264KernelTable* table) {
    table->chromaMc[0] = ChromaCopy;
    table->chromaMc[1] = ChromaH;
    table->chromaMc[2] = ChromaV;
    table->chromaMc[3] = ChromaHV;
    table->lumaMc[0] = LumaCopy;
    table->lumaMc[1] = LumaHalfH;
    table->lumaMc[2] = LumaQuarterH;
    table->lumaMc[3] = LumaHalfV;
    table->lumaMc[4] = LumaQuarterV;
    table->lumaMc[5] = LumaDiagonal;
    table->lumaMc[6] = LumaCentre;
    table->lumaMc[7] = LumaCentreV;
    table->lumaMc[8] = LumaCentreH;
}
