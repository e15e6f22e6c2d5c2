// General-path motion compensation and macroblock writing, with the interlaced tools
// (ISO/IEC 14496-2 clauses 6.3.6, 7.6.2 and 7.6.6): frame prediction with one or four
// vectors, field prediction of each field of a macroblock from either field of a
// reference, the averaging second prediction of bidirectional macroblocks, and frame or
// field DCT when the residual is added. Also the field motion vectors of P-VOP
// macroblocks.
//
// The prediction buffer holds luma 16x16 at byte 0 (stride 16), U at 256 and V at 320
// (8x8, stride 8). Field prediction writes the top field to the even rows and the bottom
// field to the odd rows. Areas that leave the reference plane are first copied with
// clamped coordinates into the edge scratch (rows of 24 bytes).
//
// Quarter-sample streams predict luma with the 8-tap quarter-sample kernels (frame blocks
// of 16x16 or 8x8, field blocks as two 8x8 of field lines) and derive chroma from the
// luma vectors halved.
#include <cstddef>

#include "engine/video/mpeg4/mp4v_context.h"
#include "engine/video/mpeg4/mp4v_vlc.h"

namespace {

constexpr int kScratchPitch = 24;
constexpr int kChromaRound16[16] = {0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2};

inline int ChromaOne(int v) {
    return (v >> 1) | (v & 1);
}

// A plane seen as rows: `rows` rows of `width` samples, `step` bytes apart (twice the
// stride for one field).
struct PlaneView {
    const uint8_t* base;
    int step;
    int width;
    int rows;
};

// Copies the area [ix, ix + w) x [iy, iy + h) of the view into the edge scratch with
// clamped coordinates and returns it (rows of kScratchPitch); w <= 24.
const uint8_t* ClampedArea(Mp4vDecoderContext* ctx, const PlaneView& view, int ix, int iy, int w, int h) {
    uint8_t* scratch = ctx->edge;
    for (int y = 0; y < h; ++y) {
        const int cy = Mp4vClip(iy + y, 0, view.rows - 1);
        const uint8_t* row = view.base + static_cast<std::ptrdiff_t>(cy) * view.step;
        uint8_t* out = scratch + y * kScratchPitch;
        for (int x = 0; x < w; ++x)
            out[x] = row[Mp4vClip(ix + x, 0, view.width - 1)];
    }
    return scratch;
}

// Predicts a (8 or 16) x h block at integer position (ix, iy) of the view with the
// half-sample flags fx, fy into dst; averaging into dst when `average` is set.
void PredictArea(Mp4vDecoderContext* ctx, uint8_t* dst, int dstStride, const PlaneView& view, int ix, int iy,
                 int fx, int fy, int w, int h, int average) {
    const int x1 = ix + w + fx;
    const int y1 = iy + h + fy;
    const uint8_t* src;
    int srcStride;
    if (ix < 0 || iy < 0 || x1 > view.width || y1 > view.rows) {
        src = ClampedArea(ctx, view, ix, iy, x1 - ix, y1 - iy);
        srcStride = kScratchPitch;
    } else {
        src = view.base + static_cast<std::ptrdiff_t>(iy) * view.step + ix;
        srcStride = view.step;
    }
    const int index = fx + 2 * fy;
    const Mp4vMcKernel kernel = average ? ctx->k->mcAvg[index] : ctx->k->mc[ctx->hdr->rounding][index];
    for (int bx = 0; bx < w; bx += 8)
        kernel(dst + bx, src + bx, dstStride, srcStride, h);
}

// Quarter-sample luma prediction of a (8 or 16) x h block at integer position (ix, iy)
// with the quarter fractions fx, fy. The 8-tap filter mirrors at the block's edges, so
// it reads only one more column (row) than the block when a fraction is set. A field
// block (16 x 8 field lines) is filtered as two 8x8 blocks, each mirrored at its own
// edges, as the encoders that make such streams predict it.
void PredictLumaQuarter(Mp4vDecoderContext* ctx, uint8_t* dst, int dstStride, const PlaneView& view, int ix, int iy,
                        int fx, int fy, int w, int h, int average) {
    const int aw = w + (fx ? 1 : 0);
    const int ah = h + (fy ? 1 : 0);
    const uint8_t* src;
    int srcStride;
    if (ix < 0 || iy < 0 || ix + aw > view.width || iy + ah > view.rows) {
        src = ClampedArea(ctx, view, ix, iy, aw, ah);
        srcStride = kScratchPitch;
    } else {
        src = view.base + static_cast<std::ptrdiff_t>(iy) * view.step + ix;
        srcStride = view.step;
    }
    // The averaged (backward) prediction of B-VOPs always rounds with type 0.
    const int rounding = average ? 0 : ctx->hdr->rounding;
    const int bw = h == 8 ? 8 : w;
    for (int bx = 0; bx < w; bx += bw)
        Mp4vMcQpelBlock(ctx->k, dst + bx, dstStride, src + bx, srcStride, bw, h, fx, fy, average, rounding);
}

void PredictLuma(Mp4vDecoderContext* ctx, uint8_t* dst, int dstStride, const PlaneView& view, int x, int y,
                 const int16_t mv[2], int w, int h, int average) {
    if (ctx->hdr->quarterSample)
        PredictLumaQuarter(ctx, dst, dstStride, view, x + (mv[0] >> 2), y + (mv[1] >> 2), mv[0] & 3, mv[1] & 3, w,
                           h, average);
    else
        PredictArea(ctx, dst, dstStride, view, x + (mv[0] >> 1), y + (mv[1] >> 1), mv[0] & 1, mv[1] & 1, w, h,
                    average);
}

uint8_t* PicLuma(Mp4vDecoderContext* ctx, int k, int dctType, int* stride) {
    uint8_t* mb = ctx->target->y + 16 * ctx->mby * ctx->stride + 16 * ctx->mbx + 8 * (k & 1);
    if (dctType) {
        *stride = 2 * ctx->stride;
        return mb + (k >> 1) * ctx->stride;
    }
    *stride = ctx->stride;
    return mb + 8 * (k >> 1) * ctx->stride;
}

uint8_t* PicChroma(Mp4vDecoderContext* ctx, int k) {
    uint8_t* plane = k == 4 ? ctx->target->u : ctx->target->v;
    return plane + 8 * ctx->mby * (ctx->stride / 2) + 8 * ctx->mbx;
}

}  // namespace

void Mp4vPredictFrameMb(Mp4vDecoderContext* ctx, const Mp4vFrameRecord* ref, const int16_t mv[4][2], int fourVectors,
                        int average) {
    const int w = ctx->stride;
    const int h = ctx->height16;
    const PlaneView luma{ref->y, w, w, h};
    const int x = 16 * ctx->mbx;
    const int y = 16 * ctx->mby;
    uint8_t* pred = ctx->pred;
    int cv[2];
    if (fourVectors) {
        for (int k = 0; k < 4; ++k)
            PredictLuma(ctx, pred + 8 * (k >> 1) * 16 + 8 * (k & 1), 16, luma, x + 8 * (k & 1), y + 8 * (k >> 1), mv[k],
                        8, 8, average);
    } else {
        PredictLuma(ctx, pred, 16, luma, x, y, mv[0], 16, 16, average);
    }
    if (ctx->hdr->quarterSample) {
        Mp4vQpelChromaVector(mv, fourVectors, ctx->hdr->workarounds, cv);
    } else if (fourVectors) {
        for (int c = 0; c < 2; ++c) {
            const int s = mv[0][c] + mv[1][c] + mv[2][c] + mv[3][c];
            cv[c] = 2 * (s >> 4) + kChromaRound16[s & 15];
        }
    } else {
        cv[0] = ChromaOne(mv[0][0]);
        cv[1] = ChromaOne(mv[0][1]);
    }
    const int cx = 8 * ctx->mbx + (cv[0] >> 1);
    const int cy = 8 * ctx->mby + (cv[1] >> 1);
    const PlaneView u{ref->u, w / 2, w / 2, h / 2};
    const PlaneView v{ref->v, w / 2, w / 2, h / 2};
    PredictArea(ctx, pred + 256, 8, u, cx, cy, cv[0] & 1, cv[1] & 1, 8, 8, average);
    PredictArea(ctx, pred + 320, 8, v, cx, cy, cv[0] & 1, cv[1] & 1, 8, 8, average);
}

void Mp4vPredictFieldMb(Mp4vDecoderContext* ctx, const Mp4vFrameRecord* ref, const int16_t mv[2], int srcField,
                        int dstField, int average) {
    const int w = ctx->stride;
    const int h = ctx->height16;
    srcField &= 1;
    const PlaneView luma{ref->y + srcField * w, 2 * w, w, h / 2};
    // The field vector's vertical component is in frame units: in field lines it is half.
    const int16_t fieldMv[2] = {mv[0], static_cast<int16_t>(mv[1] >> 1)};
    uint8_t* pred = ctx->pred;
    PredictLuma(ctx, pred + 16 * dstField, 32, luma, 16 * ctx->mbx, 8 * ctx->mby, fieldMv, 16, 8, average);
    // Quarter-sample field vectors are first halved: horizontally toward zero, like one
    // frame vector, vertically (in field lines) rounding down.
    const int q = ctx->hdr->quarterSample;
    const int cvx = ChromaOne(q ? fieldMv[0] / 2 : fieldMv[0]);
    const int cvy = ChromaOne(q ? fieldMv[1] >> 1 : fieldMv[1]);
    const int cx = 8 * ctx->mbx + (cvx >> 1);
    const int cy = 4 * ctx->mby + (cvy >> 1);
    const int cw = w / 2;
    const PlaneView u{ref->u + srcField * cw, 2 * cw, cw, h / 4};
    const PlaneView v{ref->v + srcField * cw, 2 * cw, cw, h / 4};
    PredictArea(ctx, pred + 256 + 8 * dstField, 16, u, cx, cy, cvx & 1, cvy & 1, 8, 4, average);
    PredictArea(ctx, pred + 320 + 8 * dstField, 16, v, cx, cy, cvx & 1, cvy & 1, 8, 4, average);
}

void Mp4vWritePredictedMb(Mp4vDecoderContext* ctx, const Mp4vMbRecord* mb) {
    const Mp4vKernelTable* k = ctx->k;
    for (int b = 0; b < 4; ++b) {
        int stride;
        uint8_t* pic = PicLuma(ctx, b, mb->dctType, &stride);
        const uint8_t* pred = mb->dctType ? ctx->pred + (b >> 1) * 16 + 8 * (b & 1)
                                          : ctx->pred + 8 * (b >> 1) * 16 + 8 * (b & 1);
        const int predStride = mb->dctType ? 32 : 16;
        if (mb->cbp & (32 >> b))
            k->idctAdd(pic, pred, ctx->coeffs + 64 * b, stride, predStride, mb->mask[b]);
        else
            k->copy8x8(pic, pred, stride, predStride);
    }
    const int cs = ctx->stride / 2;
    for (int b = 4; b < 6; ++b) {
        uint8_t* pic = PicChroma(ctx, b);
        const uint8_t* pred = ctx->pred + 256 + 64 * (b - 4);
        if (mb->cbp & (32 >> b))
            k->idctAdd(pic, pred, ctx->coeffs + 64 * b, cs, 8, mb->mask[b]);
        else
            k->copy8x8(pic, pred, cs, 8);
    }
}

void Mp4vPutIntraMbField(Mp4vDecoderContext* ctx, const Mp4vMbRecord* mb) {
    for (int b = 0; b < 4; ++b) {
        int stride;
        uint8_t* pic = PicLuma(ctx, b, mb->dctType, &stride);
        ctx->k->idctPut(pic, ctx->coeffs + 64 * b, stride, mb->mask[b]);
    }
    for (int b = 4; b < 6; ++b)
        ctx->k->idctPut(PicChroma(ctx, b), ctx->coeffs + 64 * b, ctx->stride / 2, mb->mask[b]);
}

void Mp4vReconstructMbInterlaced(Mp4vDecoderContext* ctx, const Mp4vMbRecord* mb) {
    if (mb->type == kMp4vMbSkipped) {
        Mp4vCopyMbFromPast(ctx);
        return;
    }
    if (mb->type >= kMp4vMbIntra) {
        Mp4vPutIntraMbField(ctx, mb);
        return;
    }
    if (mb->fieldPred) {
        Mp4vPredictFieldMb(ctx, ctx->past, mb->mv[0], mb->fieldRef >> 1, 0, 0);
        Mp4vPredictFieldMb(ctx, ctx->past, mb->fieldMv, mb->fieldRef & 1, 1, 0);
    } else {
        Mp4vPredictFrameMb(ctx, ctx->past, mb->mv, mb->type == kMp4vMbInter4v, 0);
    }
    Mp4vWritePredictedMb(ctx, mb);
}

int Mp4vReadFieldMvs(Mp4vDecoderContext* ctx, Mp4vMbRecord* mb, int16_t* vectors) {
    const int fcode = ctx->hdr->fcodeForward;
    const int range = 16 << fcode;
    int pred[2];
    Mp4vPredictMv(ctx, 0, ctx->mvs, pred);
    pred[1] /= 2;   // field lines; truncates toward zero
    int16_t field[2][2];
    for (int f = 0; f < 2; ++f) {
        int mvd[2];
        if (Mp4vReadMvd(&ctx->bits, fcode, mvd) < 0)
            return -1;
        Mp4vAddMvdWrap(field[f], pred, mvd, range);
        field[f][1] = static_cast<int16_t>(field[f][1] * 2);
    }
    mb->mv[0][0] = field[0][0];
    mb->mv[0][1] = field[0][1];
    mb->fieldMv[0] = field[1][0];
    mb->fieldMv[1] = field[1][1];
    for (int c = 0; c < 2; ++c) {
        const int s = field[0][c] + field[1][c];
        const int16_t avg = static_cast<int16_t>((s >> 1) | (s & 1));
        for (int b = 1; b < 4; ++b)
            mb->mv[b][c] = avg;
    }
    for (int b = 0; b < 4; ++b) {
        vectors[2 * b] = mb->mv[b][0];
        vectors[2 * b + 1] = mb->mv[b][1];
    }
    return 0;
}
