// Macroblock layer of I-, P- (and S-) VOPs without data partitioning (ISO/IEC 14496-2
// clauses 6.2.6 and 7.6.3 to 7.6.5): header syntax, the intra DC VLC switch, motion
// vector prediction and decoding, and the cursor advance with neighbour availability.
//
// Every macroblock is parsed into a `Mp4vMbRecord` (and its coefficient blocks) first and
// then reconstructed from it. The simple loop reconstructs with the simple form (uncoded
// blocks predicted straight into the picture); the general loop with the general form,
// which the Advanced Simple tools extend. Both give identical pictures.
#include <cstring>

#include "engine/video/mpeg4/mp4v_context.h"
#include "engine/video/mpeg4/mp4v_vlc.h"

namespace {

constexpr int kDquant[4] = {-1, -2, 1, 2};

inline int Median(int a, int b, int c) {
    const int mx = a > b ? a : b;
    const int mn = a < b ? a : b;
    return c > mx ? mx : (c < mn ? mn : c);
}

inline int16_t Wrap(int v, int range) {
    if (v < -range)
        v += 2 * range;
    else if (v >= range)
        v -= 2 * range;
    return static_cast<int16_t>(v);
}

enum ParseResult { kParseStop = 0, kParseOk = 1 };

// Parses one macroblock header, its vectors and its texture into `mb`.
int ParseMb(Mp4vDecoderContext* ctx, Mp4vMbRecord* mb, int pvop) {
    Mp4vBits* b = &ctx->bits;
    Mp4vHeaderRecord* hdr = ctx->hdr;
    int v;
    // S-VOPs with GMC: skipped macroblocks and those with mcsel set are predicted by the warp.
    const int gmc = hdr->vopType == 3 && hdr->spriteEnable == 2;
    int16_t* vectors = ctx->mvs + ctx->mbNum * 8;
    mb->mcsel = 0;
    for (;;) {
        if (pvop && Mp4vBitsGet1(b)) {
            mb->type = kMp4vMbSkipped;
            mb->cbp = 0;
            mb->notCoded = 1;
            mb->dctType = mb->fieldPred = 0;
            std::memset(mb->mv, 0, sizeof(mb->mv));
            mb->qp = static_cast<uint8_t>(hdr->quant);
            if (gmc) {
                mb->type = kMp4vMbInter;
                mb->mcsel = 1;
                Mp4vSetGmcVectors(ctx, mb, vectors);
            }
            return kParseOk;
        }
        v = pvop ? Mp4vReadMcbpcInter(b) : Mp4vReadMcbpcIntra(b);
        if (v < 0)
            return kParseStop;
        if (v != kMp4vStuffing)
            break;
        if (Mp4vBitsLeft(b) < 1)
            return kParseStop;
    }
    mb->notCoded = 0;
    mb->type = static_cast<int8_t>(v >> 2);
    const int intra = mb->type >= kMp4vMbIntra;
    if (gmc && mb->type <= kMp4vMbInterQ)
        mb->mcsel = static_cast<uint8_t>(Mp4vBitsGet1(b));
    mb->acPred = intra ? static_cast<uint8_t>(Mp4vBitsGet1(b)) : 0;
    int cbpy = Mp4vReadCbpy(b);
    if (cbpy < 0)
        return kParseStop;
    if (intra)
        cbpy = 15 - cbpy;
    mb->cbp = static_cast<uint8_t>((cbpy << 2) | (v & 3));
    int qp = hdr->quant;
    int switchQp = qp;
    if (mb->type == kMp4vMbInterQ || mb->type == kMp4vMbIntraQ) {
        qp = Mp4vClip(qp + kDquant[Mp4vBitsGet(b, 2)], 1, 31);
        hdr->quant = qp;
    }
    if (ctx->mbNum == ctx->packetStart)
        switchQp = qp;
    mb->useDcVlc = switchQp < hdr->intraDcLimit ? 1 : 0;
    mb->qp = static_cast<uint8_t>(qp);
    ctx->qpCur[ctx->mbNum] = static_cast<uint8_t>(qp);
    mb->dctType = mb->fieldPred = mb->fieldRef = 0;
    if (hdr->interlaced) {
        if (intra || mb->cbp)
            mb->dctType = static_cast<uint8_t>(Mp4vBitsGet1(b));
        if (!intra && mb->type != kMp4vMbInter4v) {
            mb->fieldPred = static_cast<uint8_t>(Mp4vBitsGet1(b));
            if (mb->fieldPred)
                mb->fieldRef = static_cast<uint8_t>(Mp4vBitsGet(b, 2));
        }
    }

    if (intra) {
        std::memset(mb->mv, 0, sizeof(mb->mv));
        std::memset(vectors, 0, 8 * sizeof(int16_t));
        return ctx->intraTexture(ctx, mb, 0) < 0 ? kParseStop : kParseOk;
    }
    const int fcode = hdr->fcodeForward;
    const int range = 16 << fcode;
    if (mb->mcsel) {
        Mp4vSetGmcVectors(ctx, mb, vectors);
    } else if (mb->fieldPred) {
        if (Mp4vReadFieldMvs(ctx, mb, vectors) < 0)
            return kParseStop;
    } else if (mb->type == kMp4vMbInter4v) {
        for (int k = 0; k < 4; ++k) {
            int mvd[2];
            if (Mp4vReadMvd(b, fcode, mvd) < 0)
                return kParseStop;
            int pred[2];
            Mp4vPredictMv(ctx, k, ctx->mvs, pred);
            Mp4vAddMvdWrap(mb->mv[k], pred, mvd, range);
            vectors[2 * k] = mb->mv[k][0];
            vectors[2 * k + 1] = mb->mv[k][1];
        }
    } else {
        int mvd[2];
        if (Mp4vReadMvd(b, fcode, mvd) < 0)
            return kParseStop;
        int pred[2];
        Mp4vPredictMv(ctx, 0, ctx->mvs, pred);
        Mp4vAddMvdWrap(mb->mv[0], pred, mvd, range);
        for (int k = 0; k < 4; ++k) {
            mb->mv[k][0] = mb->mv[0][0];
            mb->mv[k][1] = mb->mv[0][1];
            vectors[2 * k] = mb->mv[0][0];
            vectors[2 * k + 1] = mb->mv[0][1];
        }
    }
    return ctx->interTexture(ctx, mb) < 0 ? kParseStop : kParseOk;
}

template <bool kGeneral>
void DecodeVop(Mp4vDecoderContext* ctx, int pvop) {
    Mp4vMbRecord* mb = &ctx->mb;
    while (ctx->mbNum < ctx->mbCount) {
        if (Mp4vBitsLeft(&ctx->bits) < 1 || Mp4vCheckResync(&ctx->bits))
            return;
        if (ParseMb(ctx, mb, pvop) != kParseOk)
            return;
        const int n = ctx->mbNum;
        if (mb->type == kMp4vMbSkipped)
            std::memset(ctx->mvs + n * 8, 0, 8 * sizeof(int16_t));
        if (kGeneral)
            Mp4vReconstructMb(ctx, mb);
        else
            Mp4vReconstructMbSimple(ctx, mb);
        ctx->types[n] = mb->type;
        ctx->qpCur[n] = mb->qp;
        ctx->fieldRefs[n] = mb->fieldPred ? static_cast<int8_t>(mb->fieldRef) : -1;
        ctx->fieldMvs[2 * n] = mb->fieldMv[0];
        ctx->fieldMvs[2 * n + 1] = mb->fieldMv[1];
        if (mb->type >= kMp4vMbIntra)
            ctx->status[n] = 0;
        if (ctx->status[n] == 0)
            ctx->target->intact++;
        Mp4vNextMb(ctx);
    }
}

}  // namespace

void Mp4vSetGmcVectors(const Mp4vDecoderContext* ctx, Mp4vMbRecord* mb, int16_t* vectors) {
    int16_t avg[2];
    Mp4vGmcAverageMv(ctx, avg);
    for (int k = 0; k < 4; ++k) {
        mb->mv[k][0] = vectors[2 * k] = avg[0];
        mb->mv[k][1] = vectors[2 * k + 1] = avg[1];
    }
}

void Mp4vNextMb(Mp4vDecoderContext* ctx) {
    ctx->mbNum++;
    if (++ctx->mbx == ctx->mbw) {
        ctx->mbx = 0;
        ctx->mby++;
    }
}

int Mp4vUnavailable(const Mp4vDecoderContext* ctx) {
    const int n = ctx->mbNum;
    const int w = ctx->mbw;
    const int start = ctx->packetStart;
    int u = 0;
    if (ctx->mbx == 0 || n - 1 < start)
        u |= 1;
    if (ctx->mbx == 0 || ctx->mby == 0 || n - w - 1 < start)
        u |= 2;
    if (ctx->mby == 0 || n - w < start)
        u |= 4;
    if (ctx->mby == 0 || ctx->mbx == w - 1 || n - w + 1 < start)
        u |= 8;
    return u;
}

void Mp4vPredictMv(const Mp4vDecoderContext* ctx, int block, int16_t* vectors, int pred[2]) {
    const int n = ctx->mbNum;
    const int w = ctx->mbw;
    const int u = Mp4vUnavailable(ctx);
    // Candidates: {macroblock, block, unavailable bit (0: inside this macroblock)}.
    static constexpr int kCand[4][3][3] = {
        {{-1, 1, 1}, {-100, 2, 4}, {-99, 2, 8}},
        {{0, 0, 0}, {-100, 3, 4}, {-99, 2, 8}},
        {{-1, 3, 1}, {0, 0, 0}, {0, 1, 0}},
        {{0, 2, 0}, {0, 0, 0}, {0, 1, 0}},
    };
    int cand[3][2];
    int valid[3];
    int count = 0;
    for (int i = 0; i < 3; ++i) {
        const int* c = kCand[block][i];
        const int bit = c[2];
        valid[i] = !(u & bit);
        if (valid[i]) {
            int mbn = n;
            if (c[0] == -1)
                mbn = n - 1;
            else if (c[0] == -100)
                mbn = n - w;
            else if (c[0] == -99)
                mbn = n - w + 1;
            cand[i][0] = vectors[mbn * 8 + 2 * c[1]];
            cand[i][1] = vectors[mbn * 8 + 2 * c[1] + 1];
            count++;
        } else {
            cand[i][0] = 0;
            cand[i][1] = 0;
        }
    }
    if (count == 0) {
        pred[0] = pred[1] = 0;
    } else if (count == 1) {
        for (int i = 0; i < 3; ++i)
            if (valid[i]) {
                pred[0] = cand[i][0];
                pred[1] = cand[i][1];
            }
    } else {
        pred[0] = Median(cand[0][0], cand[1][0], cand[2][0]);
        pred[1] = Median(cand[0][1], cand[1][1], cand[2][1]);
    }
}

void Mp4vAddMvdWrap(int16_t out[2], const int pred[2], const int mvd[2], int range) {
    out[0] = Wrap(pred[0] + mvd[0], range);
    out[1] = Wrap(pred[1] + mvd[1], range);
}

void Mp4vDecodeIVopSimple(Mp4vDecoderContext* ctx) {
    DecodeVop<false>(ctx, 0);
}

void Mp4vDecodePVopSimple(Mp4vDecoderContext* ctx) {
    DecodeVop<false>(ctx, 1);
}

void Mp4vDecodeVopGeneral(Mp4vDecoderContext* ctx) {
    DecodeVop<true>(ctx, ctx->hdr->vopType != 0);
}
