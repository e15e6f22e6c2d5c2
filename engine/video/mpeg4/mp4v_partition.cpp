// Error resilience of MPEG-4 Part 2 (ISO/IEC 14496-2 clause 7.9 / E.1): the
// data-partitioned macroblock loops of I- and P-VOPs (and of S-VOPs with GMC, whose motion
// partition carries mcsel), one video packet at a time, and the concealment of every
// macroblock the bitstream did not deliver.
//
// A data-partitioned packet carries all macroblock headers (and the DC differentials of
// I-VOPs, or the motion vectors of P-VOPs) first, a marker, then the rest of the headers,
// then the texture. Each macroblock of the packet is parsed into its record in
// ctx->records before any is reconstructed; an error anywhere leaves the whole packet to
// concealment.
#include <cstring>

#include "engine/video/mpeg4/mp4v_context.h"
#include "engine/video/mpeg4/mp4v_vlc.h"

namespace {

constexpr int kDquant[4] = {-1, -2, 1, 2};
constexpr uint32_t kDcMarker = 0x6b001;      // 19 bits
constexpr uint32_t kMotionMarker = 0x1f001;  // 17 bits

// Saves and restores the macroblock position (the partitions walk the packet twice).
struct Position {
    int mbx, mby, mbNum;
};
Position Save(const Mp4vDecoderContext* ctx) {
    return Position{ctx->mbx, ctx->mby, ctx->mbNum};
}
void Restore(Mp4vDecoderContext* ctx, const Position& p) {
    ctx->mbx = p.mbx;
    ctx->mby = p.mby;
    ctx->mbNum = p.mbNum;
}

int ReadDcs(Mp4vDecoderContext* ctx, Mp4vMbRecord* r) {
    for (int b = 0; b < 6; ++b) {
        const int d = Mp4vReadIntraDc(&ctx->bits, b >= 4);
        if (d == kMp4vDcInvalid)
            return -1;
        r->dc[b] = static_cast<int16_t>(d);
    }
    return 0;
}

void Finish(Mp4vDecoderContext* ctx, const Mp4vMbRecord* r) {
    const int n = ctx->mbNum;
    Mp4vReconstructMb(ctx, r);
    ctx->types[n] = r->type;
    ctx->qpCur[n] = r->qp;
    if (r->type >= kMp4vMbIntra)
        ctx->status[n] = 0;
    if (ctx->status[n] == 0)
        ctx->target->intact++;
    Mp4vNextMb(ctx);
}

}  // namespace

void Mp4vDecodeIVopDp(Mp4vDecoderContext* ctx) {
    Mp4vBits* b = &ctx->bits;
    Mp4vHeaderRecord* hdr = ctx->hdr;
    const Position start = Save(ctx);
    int count = 0;
    while (Mp4vBitsShow(b, 19) != kDcMarker) {
        if (Mp4vBitsLeft(b) < 1 || start.mbNum + count >= ctx->mbCount)
            return;
        const int v = Mp4vReadMcbpcIntra(b);
        if (v < 0)
            return;
        if (v == kMp4vStuffing)
            continue;
        Mp4vMbRecord* r = &ctx->records[count];
        r->type = static_cast<int8_t>(v >> 2);
        r->cbp = static_cast<uint8_t>(v & 3);
        r->mcsel = 0;
        int qp = hdr->quant;
        int switchQp = qp;
        if (r->type == kMp4vMbIntraQ) {
            qp = Mp4vClip(qp + kDquant[Mp4vBitsGet(b, 2)], 1, 31);
            hdr->quant = qp;
        }
        if (count == 0)
            switchQp = qp;
        r->qp = static_cast<uint8_t>(qp);
        r->useDcVlc = switchQp < hdr->intraDcLimit ? 1 : 0;
        if (r->useDcVlc && ReadDcs(ctx, r) < 0)
            return;
        count++;
    }
    Mp4vBitsSkip(b, 19);
    for (int i = 0; i < count; ++i) {
        Mp4vMbRecord* r = &ctx->records[i];
        r->acPred = static_cast<uint8_t>(Mp4vBitsGet1(b));
        const int cbpy = Mp4vReadCbpy(b);
        if (cbpy < 0)
            return;
        r->cbp = static_cast<uint8_t>(r->cbp | ((15 - cbpy) << 2));
    }
    for (int i = 0; i < count; ++i) {
        Mp4vMbRecord* r = &ctx->records[i];
        ctx->qpCur[ctx->mbNum] = r->qp;
        std::memset(r->mv, 0, sizeof(r->mv));
        std::memset(ctx->mvs + ctx->mbNum * 8, 0, 8 * sizeof(int16_t));
        if (ctx->intraTexture(ctx, r, 1) < 0)
            return;
        Finish(ctx, r);
    }
    (void)start;
}

void Mp4vDecodePVopDp(Mp4vDecoderContext* ctx) {
    Mp4vBits* b = &ctx->bits;
    Mp4vHeaderRecord* hdr = ctx->hdr;
    const Position start = Save(ctx);
    const int fcode = hdr->fcodeForward;
    const int range = 16 << fcode;
    // S-VOPs with GMC: not-coded macroblocks and those with mcsel set are predicted by the
    // warp and show its average vector to the vector prediction of later ones.
    const int gmc = hdr->vopType == 3 && hdr->spriteEnable == 2;
    int count = 0;
    // Motion partition: vectors are resolved as they are read (prediction needs only
    // the vectors of earlier macroblocks of the packet).
    while (Mp4vBitsShow(b, 17) != kMotionMarker) {
        if (Mp4vBitsLeft(b) < 1 || ctx->mbNum >= ctx->mbCount) {
            Restore(ctx, start);
            return;
        }
        Mp4vMbRecord* r = &ctx->records[count];
        int16_t* vectors = ctx->mvs + ctx->mbNum * 8;
        r->mcsel = 0;
        r->acPred = 0;
        r->useDcVlc = 0;
        if (Mp4vBitsGet1(b)) {
            r->notCoded = 1;
            r->cbp = 0;
            if (gmc) {
                r->type = kMp4vMbInter;
                r->mcsel = 1;
                Mp4vSetGmcVectors(ctx, r, vectors);
            } else {
                r->type = kMp4vMbSkipped;
                std::memset(r->mv, 0, sizeof(r->mv));
                std::memset(vectors, 0, 8 * sizeof(int16_t));
            }
        } else {
            const int v = Mp4vReadMcbpcInter(b);
            if (v < 0) {
                Restore(ctx, start);
                return;
            }
            if (v == kMp4vStuffing)
                continue;
            r->notCoded = 0;
            r->type = static_cast<int8_t>(v >> 2);
            r->cbp = static_cast<uint8_t>(v & 3);
            // mcsel follows MCBPC, for one-vector inter macroblocks only.
            if (gmc && r->type <= kMp4vMbInterQ)
                r->mcsel = static_cast<uint8_t>(Mp4vBitsGet1(b));
            if (r->type >= kMp4vMbIntra) {
                std::memset(r->mv, 0, sizeof(r->mv));
                std::memset(vectors, 0, 8 * sizeof(int16_t));
            } else if (r->mcsel) {
                Mp4vSetGmcVectors(ctx, r, vectors);
            } else {
                const int nv = r->type == kMp4vMbInter4v ? 4 : 1;
                for (int k = 0; k < nv; ++k) {
                    int mvd[2];
                    if (Mp4vReadMvd(b, fcode, mvd) < 0) {
                        Restore(ctx, start);
                        return;
                    }
                    int pred[2];
                    Mp4vPredictMv(ctx, k, ctx->mvs, pred);
                    Mp4vAddMvdWrap(r->mv[k], pred, mvd, range);
                    vectors[2 * k] = r->mv[k][0];
                    vectors[2 * k + 1] = r->mv[k][1];
                }
                if (nv == 1) {
                    for (int k = 1; k < 4; ++k) {
                        r->mv[k][0] = r->mv[0][0];
                        r->mv[k][1] = r->mv[0][1];
                        vectors[2 * k] = r->mv[0][0];
                        vectors[2 * k + 1] = r->mv[0][1];
                    }
                }
            }
        }
        count++;
        Mp4vNextMb(ctx);
    }
    Mp4vBitsSkip(b, 17);
    Restore(ctx, start);
    for (int i = 0; i < count; ++i) {
        Mp4vMbRecord* r = &ctx->records[i];
        if (r->notCoded) {
            r->qp = static_cast<uint8_t>(hdr->quant);
            continue;
        }
        const int intra = r->type >= kMp4vMbIntra;
        if (intra)
            r->acPred = static_cast<uint8_t>(Mp4vBitsGet1(b));
        int cbpy = Mp4vReadCbpy(b);
        if (cbpy < 0)
            return;
        if (intra)
            cbpy = 15 - cbpy;
        r->cbp = static_cast<uint8_t>(r->cbp | (cbpy << 2));
        int qp = hdr->quant;
        int switchQp = qp;
        if (r->type == kMp4vMbInterQ || r->type == kMp4vMbIntraQ) {
            qp = Mp4vClip(qp + kDquant[Mp4vBitsGet(b, 2)], 1, 31);
            hdr->quant = qp;
        }
        if (i == 0)
            switchQp = qp;
        r->qp = static_cast<uint8_t>(qp);
        r->useDcVlc = switchQp < hdr->intraDcLimit ? 1 : 0;
        if (intra && r->useDcVlc && ReadDcs(ctx, r) < 0)
            return;
    }
    for (int i = 0; i < count; ++i) {
        Mp4vMbRecord* r = &ctx->records[i];
        ctx->qpCur[ctx->mbNum] = r->qp;
        if (r->type >= kMp4vMbIntra) {
            if (ctx->intraTexture(ctx, r, 1) < 0)
                return;
        } else if (!r->notCoded) {
            if (ctx->interTexture(ctx, r) < 0)
                return;
        }
        Finish(ctx, r);
    }
}

void Mp4vConcealMbs(Mp4vDecoderContext* ctx, int end) {
    if (end > ctx->mbCount)
        end = ctx->mbCount;
    const int ls = ctx->stride;
    const int cs = ctx->stride / 2;
    while (ctx->mbNum < end) {
        const int n = ctx->mbNum;
        uint8_t* y = ctx->target->y + 16 * ctx->mby * ls + 16 * ctx->mbx;
        uint8_t* u = ctx->target->u + 8 * ctx->mby * cs + 8 * ctx->mbx;
        uint8_t* v = ctx->target->v + 8 * ctx->mby * cs + 8 * ctx->mbx;
        if (ctx->status[n] != 255) {
            Mp4vCopyMbFromPast(ctx);
        } else if (ctx->mby > 0) {
            for (int r = 0; r < 16; ++r)
                std::memcpy(y + r * ls, y - ls, 16);
            for (int r = 0; r < 8; ++r) {
                std::memcpy(u + r * cs, u - cs, 8);
                std::memcpy(v + r * cs, v - cs, 8);
            }
        } else if (ctx->mbx > 0) {
            for (int r = 0; r < 16; ++r)
                std::memset(y + r * ls, y[r * ls - 1], 16);
            for (int r = 0; r < 8; ++r) {
                std::memset(u + r * cs, u[r * cs - 1], 8);
                std::memset(v + r * cs, v[r * cs - 1], 8);
            }
        } else {
            for (int r = 0; r < 16; ++r)
                std::memset(y + r * ls, 128, 16);
            for (int r = 0; r < 8; ++r) {
                std::memset(u + r * cs, 128, 8);
                std::memset(v + r * cs, 128, 8);
            }
        }
        if (ctx->hdr->vopType != 2)
            ctx->status[n] = 1;
        ctx->qpCur[n] = static_cast<uint8_t>(ctx->hdr->quant);
        ctx->types[n] = kMp4vMbSkipped;
        ctx->fieldRefs[n] = -1;
        std::memset(ctx->mvs + n * 8, 0, 8 * sizeof(int16_t));
        Mp4vNextMb(ctx);
    }
}
