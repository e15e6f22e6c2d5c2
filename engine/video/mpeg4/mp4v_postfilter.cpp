// Output passes on decoded pictures: the deblocking post-filter across the 8x8 block edges
// of the displayed picture, driven by the macroblock QPs, and the edge padding that makes
// the references of old XviD/DivX encoders look as those encoders saw them.
//
// The filter writes the displayed picture while filtering (copying passes) so the
// reference stays unfiltered and no separate copy is made; each edge line is classified
// once as busy, flat or in between and filtered in runs of eight.
#include "engine/video/mpeg4/mp4v_postfilter.h"

#include <cstring>

#include "engine/video/mpeg4/mp4v_context.h"

namespace {

inline int Clip255(int v) {
    return v < 0 ? 0 : (v > 255 ? 255 : v);
}

// Filters the six samples p2 p1 p0 | q0 q1 q2 of one line across an edge (`step` apart,
// `q` at q0) from `in` into `out` (which may be the same line).
inline void FilterLine(uint8_t* out, const uint8_t* in, int step, int qp) {
    const int p2 = in[-3 * step], p1 = in[-2 * step], p0 = in[-step];
    const int q0 = in[0], q1 = in[step], q2 = in[2 * step];
    const int d = p0 - q0;
    int a = p0 - q0 - p1 + q1;
    a = a < 0 ? -a : a;
    const int lim = 2 * qp;
    const int dc = d < -lim ? -lim : (d > lim ? lim : d);
    int np2 = p2, np1 = p1, np0 = p0, nq0 = q0, nq1 = q1, nq2 = q2;
    if (2 * a >= qp) {
        const int delta = (3 * dc + 8) >> 4;
        np0 = p0 - delta;
        nq0 = q0 + delta;
    } else if (8 * a < qp) {
        const int x = dc >> 3;
        const int y = (5 * dc + 8) >> 4;
        np0 = p0 - (x + y);
        nq0 = q0 + (x + y);
        np1 = Clip255(p1 - y);
        nq1 = Clip255(q1 + y);
        np2 = Clip255(p2 - y + x);
        nq2 = Clip255(q2 + y - x);
    } else {
        const int delta = (3 * dc + 4) >> 3;
        np1 = (p1 + p0 + 1) >> 1;
        nq1 = (q1 + q0 + 1) >> 1;
        np0 = p0 - delta;
        nq0 = q0 + delta;
    }
    // p0 and q0 move toward each other by less than their difference: always in range.
    out[-3 * step] = static_cast<uint8_t>(np2);
    out[-2 * step] = static_cast<uint8_t>(np1);
    out[-step] = static_cast<uint8_t>(Clip255(np0));
    out[0] = static_cast<uint8_t>(Clip255(nq0));
    out[step] = static_cast<uint8_t>(nq1);
    out[2 * step] = static_cast<uint8_t>(nq2);
}

// One plane: `qpShift` 1 for luma (two blocks per macroblock), 0 for chroma.
void FilterPlane(uint8_t* dst, const uint8_t* src, const uint8_t* qp, int width, int height, int qpStride,
                 int qpShift, bool copy) {
    const int blockCols = width / 8;
    for (int r = 0; r < height / 8; ++r) {
        const uint8_t* qpRow = qp + (r >> qpShift) * qpStride;
        uint8_t* d = dst + r * 8 * width;
        const uint8_t* s = src + r * 8 * width;
        if (copy) {
            Mp4vCopy4x8(d, s, width);
            Mp4vCopy4x8(d + width - 4, s + width - 4, width);
        }
        for (int k = 1; k < blockCols; ++k) {
            const int q = qpRow[k >> qpShift];
            if (copy)
                Mp4vDeblockVertEdgeCopy(d + 8 * k, s + 8 * k, q, width);
            else
                Mp4vDeblockVertEdge(d + 8 * k, q, width);
        }
        if (r == 0)
            continue;
        for (int k = 0; k < blockCols; ++k)
            Mp4vDeblockHorizEdge(d + 8 * k, qpRow[k >> qpShift], width);
    }
}

}  // namespace

void Mp4vDeblockHorizEdge(uint8_t* below, int qp, int stride) {
    for (int x = 0; x < 8; ++x)
        FilterLine(below + x, below + x, stride, qp);
}

void Mp4vDeblockVertEdge(uint8_t* right, int qp, int stride) {
    for (int y = 0; y < 8; ++y)
        FilterLine(right + y * stride, right + y * stride, 1, qp);
}

void Mp4vDeblockVertEdgeCopy(uint8_t* dst, const uint8_t* src, int qp, int stride) {
    for (int y = 0; y < 8; ++y) {
        std::memcpy(dst + y * stride - 4, src + y * stride - 4, 8);
        FilterLine(dst + y * stride, src + y * stride, 1, qp);
    }
}

void Mp4vCopy4x8(uint8_t* dst, const uint8_t* src, int stride) {
    for (int y = 0; y < 8; ++y)
        std::memcpy(dst + y * stride, src + y * stride, 4);
}

void Mp4vPostFilterLumaCopy(uint8_t* dst, const uint8_t* src, const uint8_t* qp, int width, int height) {
    FilterPlane(dst, src, qp, width, height, width / 16, 1, true);
}

void Mp4vPostFilterChromaCopy(uint8_t* dst, const uint8_t* src, const uint8_t* qp, int width, int height) {
    FilterPlane(dst, src, qp, width, height, width / 8, 0, true);
}

void Mp4vPostFilterLumaInPlace(uint8_t* plane, const uint8_t* qp, int width, int height) {
    FilterPlane(plane, plane, qp, width, height, width / 16, 1, false);
}

void Mp4vPostFilterChromaInPlace(uint8_t* plane, const uint8_t* qp, int width, int height) {
    FilterPlane(plane, plane, qp, width, height, width / 8, 0, false);
}

void Mp4vPostFilterPicture(Mp4vDecoderContext* ctx, const Mp4vFrameRecord* in, Mp4vFrameRecord* out,
                           const uint8_t* qp) {
    const int w = ctx->stride;
    const int h = ctx->height16;
    Mp4vPostFilterLumaCopy(out->y, in->y, qp, w, h);
    Mp4vPostFilterChromaCopy(out->u, in->u, qp, w / 2, h / 2);
    Mp4vPostFilterChromaCopy(out->v, in->v, qp, w / 2, h / 2);
}

void Mp4vPadToMacroblocks(Mp4vDecoderContext* ctx, Mp4vFrameRecord* pic) {
    const int w = ctx->setupWidth;
    const int h = ctx->setupHeight;
    const int w16 = ctx->stride;
    const int h16 = ctx->height16;
    const int cw = w / 2, cs = w16 / 2, ch = h / 2, ch16 = h16 / 2;
    if (w % 16 != 0) {
        for (int y = 0; y < h16; ++y)
            std::memset(pic->y + y * w16 + w, pic->y[y * w16 + w - 1], static_cast<size_t>(w16 - w));
        if (cw > 0)
            for (int y = 0; y < ch16; ++y) {
                std::memset(pic->u + y * cs + cw, pic->u[y * cs + cw - 1], static_cast<size_t>(cs - cw));
                std::memset(pic->v + y * cs + cw, pic->v[y * cs + cw - 1], static_cast<size_t>(cs - cw));
            }
    }
    if (h % 16 != 0) {
        for (int y = h; y < h16; ++y)
            std::memcpy(pic->y + y * w16, pic->y + (h - 1) * w16, static_cast<size_t>(w16));
        if (ch > 0)
            for (int y = ch; y < ch16; ++y) {
                std::memcpy(pic->u + y * cs, pic->u + (ch - 1) * cs, static_cast<size_t>(cs));
                std::memcpy(pic->v + y * cs, pic->v + (ch - 1) * cs, static_cast<size_t>(cs));
            }
    }
}
