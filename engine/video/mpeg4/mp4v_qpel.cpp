// Quarter-sample motion compensation (ISO/IEC 14496-2 clause 7.6.2.2): positions a luma
// block from a vector in quarter samples, routes areas that leave the reference plane
// through the edge-emulation scratch, and runs the 8-tap passes of the kernel table. Also
// the chroma vector of quarter-sample macroblocks, which stays in half samples.
#include "engine/video/dsp/mp4v_edge_emulation.h"
#include "engine/video/mpeg4/mp4v_context.h"

namespace {

constexpr int kChromaRound16[16] = {0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2};

}  // namespace

void Mp4vMcQpelBlock(const Mp4vKernelTable* k, uint8_t* dst, int dstStride, const uint8_t* src, int srcStride,
                     int width, int rows, int fx, int fy, int average, int rounding) {
    alignas(16) uint8_t tmp[16 * 16];
    uint8_t* out = average ? tmp : dst;
    const int outStride = average ? 16 : dstStride;
    if (fx == 0 && fy == 0) {
        if (!average) {
            for (int x = 0; x < width; x += 8)
                k->mc[0][0](dst + x, src + x, dstStride, srcStride, rows);
            return;
        }
        k->avgBlock(dst, src, dstStride, srcStride, width, rows);
        return;
    }
    const int which = fy == 0 ? 0 : (fx == 0 ? 1 : 2);
    k->qpel[which](out, src, outStride, srcStride, width, rows, fx, fy, rounding);
    if (average)
        k->avgBlock(dst, tmp, dstStride, 16, width, rows);
}

void Mp4vMcLumaQpel(Mp4vDecoderContext* ctx, const uint8_t* plane, uint8_t* dst, int dstStride, int bx, int by,
                    int mvx, int mvy, int size, int rounding, int average) {
    const int planeW = ctx->stride;
    const int planeH = ctx->height16;
    const int ix = bx + (mvx >> 2);
    const int iy = by + (mvy >> 2);
    const int fx = mvx & 3;
    const int fy = mvy & 3;
    const int x1 = ix + size + (fx ? 1 : 0);
    const int y1 = iy + size + (fy ? 1 : 0);
    const uint8_t* src;
    int srcStride;
    if (ix < 0 || iy < 0 || x1 > planeW || y1 > planeH) {
        Mp4vEmulateEdges(ctx->edge, plane, ix, x1, planeW, iy, y1, planeH);
        src = ctx->edge + (ix & 3);
        srcStride = kMp4vEdgeScratchPitch;
    } else {
        src = plane + iy * planeW + ix;
        srcStride = planeW;
    }
    Mp4vMcQpelBlock(ctx->k, dst, dstStride, src, srcStride, size, size, fx, fy, average, rounding);
}

void Mp4vQpelChromaVector(const int16_t mv[4][2], int fourVectors, int workarounds, int out[2]) {
    for (int c = 0; c < 2; ++c) {
        if (fourVectors) {
            int s = 0;
            for (int k = 0; k < 4; ++k)
                s += mv[k][c] / 2;
            out[c] = 2 * (s >> 4) + kChromaRound16[s & 15];
        } else if (workarounds & 32) {
            const int v = mv[0][c];
            out[c] = (((v >> 1) | (v & 2)) >> 1) | (v & 1);
        } else {
            const int h = mv[0][c] / 2;
            out[c] = (h >> 1) | (h & 1);
        }
    }
}
