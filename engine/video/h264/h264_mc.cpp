// Motion compensation of one partition (ITU-T H.264 clause 8.4.2): picks the luma and
// chroma kernels by fraction and serves every reference window that crosses the picture
// border through edge emulation, so motion vectors need no range limit.
#include "engine/video/dsp/mp4v_edge_emulation.h"
#include "engine/video/h264/h264_mb.h"

namespace {

constexpr int kPitch = kMp4vEdgeScratchPitch;

}  // namespace

void H264McPartition(H264Decoder* dec, const H264MbWork* w, int x4, int y4, int w4, int h4, int32_t mv,
                     int frame) {
    const H264Frame& ref = dec->dpb.frames[frame];
    const int mvx = H264MvX(mv);
    const int mvy = H264MvY(mv);
    const int width = dec->width;
    const int height = dec->height;
    const int bw = w4 * 4;
    const int bh = h4 * 4;

    // Luma.
    {
        const int x = w->mbX * 16 + x4 * 4 + (mvx >> 2);
        const int y = w->mbY * 16 + y4 * 4 + (mvy >> 2);
        const int fx = mvx & 3;
        const int fy = mvy & 3;
        const int x0 = fx ? x - 2 : x;
        const int x1 = fx ? x + bw + 3 : x + bw;
        const int y0 = fy ? y - 2 : y;
        const int y1 = fy ? y + bh + 3 : y + bh;
        const uint8_t* src;
        int srcStride;
        if (__builtin_expect(x0 < 0 || y0 < 0 || x1 > width || y1 > height, 0)) {
            Mp4vEmulateEdges(dec->edgeScratch, ref.y, x0, x1, width, y0, y1, height);
            src = dec->edgeScratch + (x - x0) + (x0 & 3) + (y - y0) * kPitch;
            srcStride = kPitch;
        } else {
            src = ref.y + y * width + x;
            srcStride = width;
        }
        uint8_t* dst = dec->planeY + (w->mbY * 16 + y4 * 4) * width + w->mbX * 16 + x4 * 4;
        int frac = fx + 4 * fy;
        dec->kernels->lumaMc[kH264LumaMcKind[frac]](dst, width, src, srcStride, bw, bh, frac);
    }

    // Chroma: the luma vector in eighth chroma samples.
    {
        const int cw = width >> 1;
        const int ch = height >> 1;
        const int x = w->mbX * 8 + x4 * 2 + (mvx >> 3);
        const int y = w->mbY * 8 + y4 * 2 + (mvy >> 3);
        const int fx = mvx & 7;
        const int fy = mvy & 7;
        const int cbw = bw >> 1;
        const int cbh = bh >> 1;
        const int x1 = x + cbw + (fx ? 1 : 0);
        const int y1 = y + cbh + (fy ? 1 : 0);
        const int kind = (fx ? 1 : 0) | (fy ? 2 : 0);
        const int off = (w->mbY * 8 + y4 * 2) * cw + w->mbX * 8 + x4 * 2;
        const bool emulate = x < 0 || y < 0 || x1 > cw || y1 > ch;
        const H264ChromaMcKernel kernel = dec->kernels->chromaMc[kind];
        // Both components, written out: a two-pass loop around indirect calls predicts badly.
        if (__builtin_expect(emulate, 0)) {
            Mp4vEmulateEdges(dec->edgeScratch, ref.u, x, x1, cw, y, y1, ch);
            kernel(dec->planeU + off, cw, dec->edgeScratch + (x & 3), kPitch, cbw, cbh, fx, fy);
            Mp4vEmulateEdges(dec->edgeScratch, ref.v, x, x1, cw, y, y1, ch);
            kernel(dec->planeV + off, cw, dec->edgeScratch + (x & 3), kPitch, cbw, cbh, fx, fy);
        } else {
            const int srcOff = y * cw + x;
            kernel(dec->planeU + off, cw, ref.u + srcOff, cw, cbw, cbh, fx, fy);
            kernel(dec->planeV + off, cw, ref.v + srcOff, cw, cbw, cbh, fx, fy);
        }
    }
}
