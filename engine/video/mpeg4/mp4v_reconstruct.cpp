// Macroblock reconstruction of I- and P-VOPs and H.263 pictures (ISO/IEC 14496-2 clause
// 7.6, half-sample motion compensation; chroma vectors by clause 7.6.2.2 / H.263 6.1.1):
// positions each reference block, copies areas that leave the reference plane into the
// edge-emulation scratch first, runs the half-sample kernels and adds the inverse DCT of
// the coded blocks.
//
// Two forms give identical pictures: the general one predicts all six blocks into the
// prediction buffer and then writes the picture; the simple one predicts uncoded blocks
// straight into the picture.
#include "engine/video/dsp/mp4v_edge_emulation.h"
#include "engine/video/mpeg4/mp4v_context.h"

namespace {

// Rounding of the summed four luma vectors to one chroma component (sixteenths).
constexpr int kChromaRound16[16] = {0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2};

// Predicts a w x h (w 8 or 16, h 8 or 16) block at integer position (ix, iy) with
// half-sample flags into dst.
void PredictBlock(Mp4vDecoderContext* ctx, uint8_t* dst, int dstStride, const uint8_t* plane, int planeW,
                  int planeH, int ix, int iy, int fx, int fy, int w, int h, uint8_t* scratch) {
    const int x1 = ix + w + fx;
    const int y1 = iy + h + fy;
    const uint8_t* src;
    int srcStride;
    if (ix < 0 || iy < 0 || x1 > planeW || y1 > planeH) {
        Mp4vEmulateEdges(scratch, plane, ix, x1, planeW, iy, y1, planeH);
        src = scratch + (ix & 3);
        srcStride = kMp4vEdgeScratchPitch;
    } else {
        src = plane + iy * planeW + ix;
        srcStride = planeW;
    }
    const Mp4vMcKernel kernel = ctx->k->mc[ctx->hdr->rounding][fx + 2 * fy];
    for (int by = 0; by < h; by += 8)
        for (int bx = 0; bx < w; bx += 8)
            kernel(dst + by * dstStride + bx, src + by * srcStride + bx, dstStride, srcStride, 8);
}

void ChromaVector(const Mp4vMbRecord* mb, int out[2]) {
    if (mb->type == kMp4vMbInter4v) {
        for (int c = 0; c < 2; ++c) {
            const int s = mb->mv[0][c] + mb->mv[1][c] + mb->mv[2][c] + mb->mv[3][c];
            out[c] = 2 * (s >> 4) + kChromaRound16[s & 15];
        }
    } else {
        for (int c = 0; c < 2; ++c) {
            const int v = mb->mv[0][c];
            out[c] = (v >> 1) | (v & 1);
        }
    }
}

// Predicts the macroblock into per-block destinations: dst[k], dstStride[k].
void Predict(Mp4vDecoderContext* ctx, const Mp4vMbRecord* mb, uint8_t* const dst[6], const int dstStride[6]) {
    const Mp4vFrameRecord* ref = ctx->past;
    const int w = ctx->stride;
    const int h = ctx->height16;
    const int x = 16 * ctx->mbx;
    const int y = 16 * ctx->mby;
    uint8_t* scratch = ctx->edge;
    if (mb->type == kMp4vMbInter4v) {
        for (int k = 0; k < 4; ++k) {
            const int bx = x + 8 * (k & 1);
            const int by = y + 8 * (k >> 1);
            PredictBlock(ctx, dst[k], dstStride[k], ref->y, w, h, bx + (mb->mv[k][0] >> 1), by + (mb->mv[k][1] >> 1),
                         mb->mv[k][0] & 1, mb->mv[k][1] & 1, 8, 8, scratch);
        }
    } else {
        const int ix = x + (mb->mv[0][0] >> 1);
        const int iy = y + (mb->mv[0][1] >> 1);
        const int fx = mb->mv[0][0] & 1;
        const int fy = mb->mv[0][1] & 1;
        if (dst[1] == dst[0] + 8 && dst[2] == dst[0] + 8 * dstStride[0] && dst[3] == dst[2] + 8) {
            PredictBlock(ctx, dst[0], dstStride[0], ref->y, w, h, ix, iy, fx, fy, 16, 16, scratch);
        } else {
            for (int k = 0; k < 4; ++k)
                PredictBlock(ctx, dst[k], dstStride[k], ref->y, w, h, ix + 8 * (k & 1), iy + 8 * (k >> 1), fx, fy, 8,
                             8, scratch);
        }
    }
    int cv[2];
    ChromaVector(mb, cv);
    const int cx = 8 * ctx->mbx + (cv[0] >> 1);
    const int cy = 8 * ctx->mby + (cv[1] >> 1);
    PredictBlock(ctx, dst[4], dstStride[4], ref->u, w / 2, h / 2, cx, cy, cv[0] & 1, cv[1] & 1, 8, 8, scratch);
    PredictBlock(ctx, dst[5], dstStride[5], ref->v, w / 2, h / 2, cx, cy, cv[0] & 1, cv[1] & 1, 8, 8,
                 scratch + 12 * kMp4vEdgeScratchPitch);
}

// Quarter-sample prediction into the 16-stride layout: luma 16x16 at 0, U at 256, V at 264.
void PredictQpel(Mp4vDecoderContext* ctx, const Mp4vMbRecord* mb, uint8_t* pred) {
    const Mp4vFrameRecord* ref = ctx->past;
    const int x = 16 * ctx->mbx;
    const int y = 16 * ctx->mby;
    const int rounding = ctx->hdr->rounding;
    const int four = mb->type == kMp4vMbInter4v;
    if (four) {
        for (int k = 0; k < 4; ++k)
            Mp4vMcLumaQpel(ctx, ref->y, pred + 128 * (k >> 1) + 8 * (k & 1), 16, x + 8 * (k & 1), y + 8 * (k >> 1),
                           mb->mv[k][0], mb->mv[k][1], 8, rounding, 0);
    } else {
        Mp4vMcLumaQpel(ctx, ref->y, pred, 16, x, y, mb->mv[0][0], mb->mv[0][1], 16, rounding, 0);
    }
    int cv[2];
    Mp4vQpelChromaVector(mb->mv, four, ctx->hdr->workarounds, cv);
    const int w = ctx->stride;
    const int h = ctx->height16;
    const int cx = 8 * ctx->mbx + (cv[0] >> 1);
    const int cy = 8 * ctx->mby + (cv[1] >> 1);
    PredictBlock(ctx, pred + 256, 16, ref->u, w / 2, h / 2, cx, cy, cv[0] & 1, cv[1] & 1, 8, 8, ctx->edge);
    PredictBlock(ctx, pred + 264, 16, ref->v, w / 2, h / 2, cx, cy, cv[0] & 1, cv[1] & 1, 8, 8,
                 ctx->edge + 12 * kMp4vEdgeScratchPitch);
}

// Where block k of the current macroblock lies in the picture.
inline uint8_t* PicBlock(Mp4vDecoderContext* ctx, int k, int* stride) {
    Mp4vFrameRecord* t = ctx->target;
    if (k < 4) {
        *stride = ctx->stride;
        return t->y + (16 * ctx->mby + 8 * (k >> 1)) * ctx->stride + 16 * ctx->mbx + 8 * (k & 1);
    }
    *stride = ctx->stride / 2;
    uint8_t* plane = k == 4 ? t->u : t->v;
    return plane + 8 * ctx->mby * (ctx->stride / 2) + 8 * ctx->mbx;
}

}  // namespace

void Mp4vCopyMbFromPast(Mp4vDecoderContext* ctx) {
    const int off = 16 * ctx->mby * ctx->stride + 16 * ctx->mbx;
    const int cs = ctx->stride / 2;
    const int coff = 8 * ctx->mby * cs + 8 * ctx->mbx;
    ctx->k->copy16x16(ctx->target->y + off, ctx->past->y + off, ctx->stride, ctx->stride);
    ctx->k->copy8x8(ctx->target->u + coff, ctx->past->u + coff, cs, cs);
    ctx->k->copy8x8(ctx->target->v + coff, ctx->past->v + coff, cs, cs);
}

void Mp4vPutIntraMb(Mp4vDecoderContext* ctx, const Mp4vMbRecord* mb) {
    for (int k = 0; k < 6; ++k) {
        int stride;
        uint8_t* dst = PicBlock(ctx, k, &stride);
        ctx->k->idctPut(dst, ctx->coeffs + 64 * k, stride, mb->mask[k]);
    }
}

void Mp4vReconstructMb(Mp4vDecoderContext* ctx, const Mp4vMbRecord* mb) {
    if (ctx->hdr->interlaced) {
        Mp4vReconstructMbInterlaced(ctx, mb);
        return;
    }
    if (mb->type == kMp4vMbSkipped && !mb->mcsel) {
        Mp4vCopyMbFromPast(ctx);
        return;
    }
    if (mb->type >= kMp4vMbIntra) {
        Mp4vPutIntraMb(ctx, mb);
        return;
    }
    uint8_t* dst[6];
    int dstStride[6];
    if (mb->mcsel || ctx->hdr->quarterSample) {
        // GMC and quarter-sample prediction fill the macroblock as one 16-stride area.
        for (int k = 0; k < 4; ++k) {
            dst[k] = ctx->pred + 128 * (k >> 1) + 8 * (k & 1);
            dstStride[k] = 16;
        }
        dst[4] = ctx->pred + 256;
        dst[5] = ctx->pred + 264;
        dstStride[4] = dstStride[5] = 16;
        if (mb->mcsel)
            Mp4vGmcPredictMb(ctx, ctx->pred);
        else
            PredictQpel(ctx, mb, ctx->pred);
    } else {
        for (int k = 0; k < 6; ++k) {
            dst[k] = ctx->pred + 64 * k;
            dstStride[k] = 8;
        }
        Predict(ctx, mb, dst, dstStride);
    }
    for (int k = 0; k < 6; ++k) {
        int stride;
        uint8_t* pic = PicBlock(ctx, k, &stride);
        if (mb->cbp & (32 >> k))
            ctx->k->idctAdd(pic, dst[k], ctx->coeffs + 64 * k, stride, dstStride[k], mb->mask[k]);
        else
            ctx->k->copy8x8(pic, dst[k], stride, dstStride[k]);
    }
}

void Mp4vReconstructMbSimple(Mp4vDecoderContext* ctx, const Mp4vMbRecord* mb) {
    if (mb->type == kMp4vMbSkipped) {
        Mp4vCopyMbFromPast(ctx);
        return;
    }
    if (mb->type >= kMp4vMbIntra) {
        Mp4vPutIntraMb(ctx, mb);
        return;
    }
    uint8_t* dst[6];
    int dstStride[6];
    for (int k = 0; k < 6; ++k) {
        if (mb->cbp & (32 >> k)) {
            dst[k] = ctx->pred + 64 * k;
            dstStride[k] = 8;
        } else {
            dst[k] = PicBlock(ctx, k, &dstStride[k]);
        }
    }
    Predict(ctx, mb, dst, dstStride);
    for (int k = 0; k < 6; ++k) {
        if (!(mb->cbp & (32 >> k)))
            continue;
        int stride;
        uint8_t* pic = PicBlock(ctx, k, &stride);
        ctx->k->idctAdd(pic, dst[k], ctx->coeffs + 64 * k, stride, 8, mb->mask[k]);
    }
}
