// B-VOP macroblock layer (ISO/IEC 14496-2 clauses 6.2.6 and 7.6.9): modb, mb_type,
// cbpb and dbquant, forward, backward and interpolated prediction with their own vector
// predictors, and direct mode from the co-located macroblock of the latest reference,
// for frame and field prediction.
//
// B-VOPs are never references: they write neither vectors, types nor field data, so
// those arrays keep the latest reference's values, which direct mode reads. A macroblock
// whose co-located macroblock was skipped is itself skipped (copied from the past
// reference) without reading any bits.
#include <cstring>

#include "engine/base/bit_length.h"
#include "engine/video/mpeg4/mp4v_context.h"
#include "engine/video/mpeg4/mp4v_vlc.h"

namespace {

enum BMode { kDirect = 0, kInterpolated = 1, kBackward = 2, kForward = 3 };

// mb_type: 1 direct, 01 interpolated, 001 backward, 0001 forward; -1 for 0000.
int ReadBMbType(Mp4vBits* b) {
    for (int i = 0; i < 4; ++i)
        if (Mp4vBitsGet1(b))
            return i;
    return -1;
}

// The first macroblock of the video packet whose resync marker is ahead, or -1 when no
// readable marker is there (the stuffing at the end of a VOP looks like one).
int ResyncMbNumber(const Mp4vDecoderContext* ctx) {
    Mp4vBits b = ctx->bits;
    Mp4vBitsSkip(&b, Mp4vBitsToAlign(&b) ? Mp4vBitsToAlign(&b) : 8);
    const int length = ctx->hdr->resyncLength;
    if (Mp4vBitsLeft(&b) < length || Mp4vBitsShow(&b, length) != 1)
        return -1;
    Mp4vBitsSkip(&b, length);
    const int number = static_cast<int>(Mp4vBitsGet(&b, static_cast<int>(BitLength(ctx->mbCount - 1))));
    return Mp4vBitsLeft(&b) >= 0 ? number : -1;
}

// One vector: predictor plus a difference, wrapped; the predictor is updated. Field
// vectors predict from the predictor with its vertical component in field lines and
// store theirs in frame units.
int ReadVector(Mp4vDecoderContext* ctx, int fcode, int16_t pred[2], int field, int16_t out[2]) {
    int mvd[2];
    if (Mp4vReadMvd(&ctx->bits, fcode, mvd) < 0)
        return -1;
    const int p[2] = {pred[0], field ? pred[1] / 2 : pred[1]};
    Mp4vAddMvdWrap(out, p, mvd, 16 << fcode);
    if (field)
        out[1] = static_cast<int16_t>(out[1] * 2);
    pred[0] = out[0];
    pred[1] = out[1];
    return 0;
}

// Reads the vectors of one direction: a frame vector (also the bottom predictor), or
// top and bottom field vectors.
int ReadDirection(Mp4vDecoderContext* ctx, int fcode, int16_t pred[2][2], int fieldPred, int16_t frame[4][2],
                  int16_t top[2], int16_t bottom[2]) {
    if (fieldPred) {
        if (ReadVector(ctx, fcode, pred[0], 1, top) < 0 || ReadVector(ctx, fcode, pred[1], 1, bottom) < 0)
            return -1;
        return 0;
    }
    if (ReadVector(ctx, fcode, pred[0], 0, frame[0]) < 0)
        return -1;
    pred[1][0] = pred[0][0];
    pred[1][1] = pred[0][1];
    for (int k = 1; k < 4; ++k) {
        frame[k][0] = frame[0][0];
        frame[k][1] = frame[0][1];
    }
    return 0;
}

// Direct mode prediction for macroblock n from the co-located macroblock.
void PredictDirect(Mp4vDecoderContext* ctx, int n, const int delta[2]) {
    const int8_t refs = ctx->fieldRefs[n];
    const int16_t* co = ctx->mvs + 8 * n;
    if (refs < 0 || !ctx->hdr->interlaced) {
        int16_t fwd[4][2];
        int16_t bwd[4][2];
        for (int k = 0; k < 4; ++k)
            Mp4vDirectVector(co + 2 * k, delta, ctx->trb, ctx->trd, fwd[k], bwd[k]);
        Mp4vPredictFrameMb(ctx, ctx->past, fwd, 1, 0);
        Mp4vPredictFrameMb(ctx, ctx->latest, bwd, 1, 1);
        return;
    }
    // Field vectors are scaled in field lines and handed on in frame units.
    const int16_t* coField[2] = {co, ctx->fieldMvs + 2 * n};
    int16_t fwd[2][2];
    int16_t bwd[2][2];
    for (int f = 0; f < 2; ++f) {
        const int refBit = f == 0 ? (refs >> 1) & 1 : refs & 1;
        int trb;
        int trd;
        Mp4vDirectFieldTimes(ctx->fieldTrb, ctx->fieldTrd, f, refBit, ctx->hdr->topFieldFirst, &trb, &trd);
        const int16_t c[2] = {coField[f][0], static_cast<int16_t>(coField[f][1] >> 1)};
        Mp4vDirectFieldVector(c, delta, trb, trd, ctx->fieldTrb, ctx->fieldTrd, fwd[f], bwd[f]);
        fwd[f][1] = static_cast<int16_t>(fwd[f][1] * 2);
        bwd[f][1] = static_cast<int16_t>(bwd[f][1] * 2);
    }
    Mp4vPredictFieldMb(ctx, ctx->past, fwd[0], (refs >> 1) & 1, 0, 0);
    Mp4vPredictFieldMb(ctx, ctx->past, fwd[1], refs & 1, 1, 0);
    Mp4vPredictFieldMb(ctx, ctx->latest, bwd[0], 0, 0, 1);
    Mp4vPredictFieldMb(ctx, ctx->latest, bwd[1], 1, 1, 1);
}

// Parses and reconstructs one coded macroblock; 0 or -1 (the loop ends).
int DecodeBMb(Mp4vDecoderContext* ctx) {
    Mp4vBits* b = &ctx->bits;
    Mp4vHeaderRecord* hdr = ctx->hdr;
    Mp4vMbRecord* mb = &ctx->mb;
    int mode = kDirect;
    int typePresent = 0;
    int cbpb = 0;
    if (!Mp4vBitsGet1(b)) {
        const int hasCbp = Mp4vBitsGet1(b) ? 0 : 1;
        mode = ReadBMbType(b);
        if (mode < 0)
            return -1;
        typePresent = 1;
        if (hasCbp)
            cbpb = static_cast<int>(Mp4vBitsGet(b, 6));
    }
    if (mode != kDirect && cbpb != 0 && Mp4vBitsGet1(b))
        hdr->quant = Mp4vClip(hdr->quant + (Mp4vBitsGet1(b) ? 2 : -2), 1, 31);
    mb->type = kMp4vMbInter;
    mb->cbp = static_cast<uint8_t>(cbpb);
    mb->qp = static_cast<uint8_t>(hdr->quant);
    mb->dctType = mb->fieldPred = 0;
    int fwdRefs = 0;
    int bwdRefs = 0;
    if (hdr->interlaced) {
        if (cbpb)
            mb->dctType = static_cast<uint8_t>(Mp4vBitsGet1(b));
        if (mode != kDirect) {
            mb->fieldPred = static_cast<uint8_t>(Mp4vBitsGet1(b));
            if (mb->fieldPred) {
                if (mode != kBackward)
                    fwdRefs = static_cast<int>(Mp4vBitsGet(b, 2));
                if (mode != kForward)
                    bwdRefs = static_cast<int>(Mp4vBitsGet(b, 2));
            }
        }
    }
    int16_t fwd[4][2];
    int16_t bwd[4][2];
    int16_t fwdField[2][2];
    int16_t bwdField[2][2];
    if (mode == kForward || mode == kInterpolated) {
        if (ReadDirection(ctx, hdr->fcodeForward, ctx->bPred[0], mb->fieldPred, fwd, fwdField[0], fwdField[1]) < 0)
            return -1;
    }
    if (mode == kBackward || mode == kInterpolated) {
        if (ReadDirection(ctx, hdr->fcodeBackward, ctx->bPred[1], mb->fieldPred, bwd, bwdField[0], bwdField[1]) < 0)
            return -1;
    }
    int delta[2] = {0, 0};
    if (mode == kDirect && typePresent && Mp4vReadMvd(b, 1, delta) < 0)
        delta[0] = delta[1] = 0;   // an undecodable delta counts as none
    if (Mp4vBitsLeft(b) < 0)
        return -1;
    if (cbpb && ctx->interTexture(ctx, mb) < 0)
        return -1;

    if (mode == kDirect) {
        PredictDirect(ctx, ctx->mbNum, delta);
    } else if (mb->fieldPred) {
        int average = 0;
        if (mode != kBackward) {
            Mp4vPredictFieldMb(ctx, ctx->past, fwdField[0], fwdRefs >> 1, 0, 0);
            Mp4vPredictFieldMb(ctx, ctx->past, fwdField[1], fwdRefs & 1, 1, 0);
            average = 1;
        }
        if (mode != kForward) {
            Mp4vPredictFieldMb(ctx, ctx->latest, bwdField[0], bwdRefs >> 1, 0, average);
            Mp4vPredictFieldMb(ctx, ctx->latest, bwdField[1], bwdRefs & 1, 1, average);
        }
    } else {
        if (mode != kBackward)
            Mp4vPredictFrameMb(ctx, ctx->past, fwd, 0, 0);
        if (mode != kForward)
            Mp4vPredictFrameMb(ctx, ctx->latest, bwd, 0, mode == kInterpolated);
    }
    Mp4vWritePredictedMb(ctx, mb);
    return 0;
}

}  // namespace

void Mp4vDecodeBVop(Mp4vDecoderContext* ctx) {
    // The predictors start at 0 in every VOP and macroblock row; a video packet resets
    // the frame (and top-field) predictors but keeps the bottom-field ones, as FFmpeg's
    // encoder and decoder do.
    if (ctx->mbNum == 0)
        std::memset(ctx->bPred, 0, sizeof(ctx->bPred));
    for (int dir = 0; dir < 2; ++dir)
        ctx->bPred[dir][0][0] = ctx->bPred[dir][0][1] = 0;
    while (ctx->mbNum < ctx->mbCount) {
        const int n = ctx->mbNum;
        if (ctx->mbx == 0)
            std::memset(ctx->bPred, 0, sizeof(ctx->bPred));
        // Macroblocks whose co-located macroblock was skipped read no bits, so the end
        // of the data or a resync marker ahead of them may belong to a later one: they
        // stop the loop only at a marker whose packet starts right here.
        const int colocatedSkipped = ctx->types[n] == kMp4vMbSkipped;
        if (colocatedSkipped) {
            if (Mp4vBitsLeft(&ctx->bits) >= 1 && Mp4vCheckResync(&ctx->bits) && ResyncMbNumber(ctx) == n)
                return;
        } else if (Mp4vBitsLeft(&ctx->bits) < 1 || Mp4vCheckResync(&ctx->bits)) {
            return;
        }
        if (colocatedSkipped) {
            Mp4vCopyMbFromPast(ctx);
        } else if (DecodeBMb(ctx) < 0) {
            return;
        }
        ctx->qpCur[n] = static_cast<uint8_t>(ctx->hdr->quant);
        if (ctx->status[n] == 0)
            ctx->target->intact++;
        Mp4vNextMb(ctx);
    }
}
