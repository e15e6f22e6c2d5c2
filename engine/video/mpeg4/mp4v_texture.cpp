// Texture decoding of MPEG-4 Part 2 and H.263 macroblocks (ISO/IEC 14496-2 clauses 7.4.1
// to 7.4.4; ITU-T H.263 clause 6.2): TCOEF events (VLC or reversible VLC; one template
// per event reader) into raster positions through the
// scan, intra DC and AC prediction, inverse quantisation (H.263 or MPEG method with the
// matrices), saturation to [-2048, 2047] and, for the MPEG method, mismatch control.
//
// Intra blocks keep their quantised levels in a local block so that AC prediction can
// correct the first row or column before those positions are dequantised. Each block's
// first row and column of levels and its dequantised DC are stored for the blocks that
// predict from it.
#include <cstring>

#include "engine/video/mpeg4/mp4v_context.h"
#include "engine/video/mpeg4/mp4v_tables.h"
#include "engine/video/mpeg4/mp4v_vlc.h"

namespace {

inline int Saturate(int v) {
    return v < -2048 ? -2048 : (v > 2047 ? 2047 : v);
}

inline int DequantH263(int level, int qp) {
    const int add = (qp - 1) | 1;
    const int mag = level < 0 ? -level : level;
    const int f = 2 * qp * mag + add;
    return Saturate(level < 0 ? -f : f);
}

inline int DequantMpegIntra(int level, int qp, int w) {
    const int mag = level < 0 ? -level : level;
    const int f = (mag * w * 2 * qp) >> 4;
    return Saturate(level < 0 ? -f : f);
}

inline int DequantMpegInter(int level, int qp, int w) {
    const int mag = level < 0 ? -level : level;
    const int f = ((2 * mag + 1) * w * qp) >> 4;
    return Saturate(level < 0 ? -f : f);
}

inline void MismatchControl(int16_t* blk, uint32_t* mask) {
    int sum = 0;
    for (int i = 0; i < 64; ++i)
        sum ^= blk[i];
    if ((sum & 1) == 0) {
        blk[63] = static_cast<int16_t>(blk[63] ^ 1);
        if (blk[63] != 0)
            *mask |= 1;
    }
}

// Unavailable bits for intra prediction: outside the picture or packet, or not intra.
int IntraUnavailable(const Mp4vDecoderContext* ctx) {
    int u = Mp4vUnavailable(ctx);
    const int n = ctx->mbNum;
    if (!(u & 1) && ctx->types[n - 1] < kMp4vMbIntra)
        u |= 1;
    if (!(u & 2) && ctx->types[n - ctx->mbw - 1] < kMp4vMbIntra)
        u |= 2;
    if (!(u & 4) && ctx->types[n - ctx->mbw] < kMp4vMbIntra)
        u |= 4;
    return u;
}

// Locates the stored DC and AC of a block: macroblock number and block index.
inline int16_t* DcAt(Mp4vDecoderContext* ctx, int mbn, int blk) {
    return ctx->dcStore + mbn * 6 + blk;
}
inline int16_t* AcAt(Mp4vDecoderContext* ctx, int mbn, int blk) {
    return ctx->acStore + (mbn * 6 + blk) * 16;
}

// For block b of macroblock n: the (macroblock, block) of its left, top-left and top
// neighbours and the unavailable bit that governs each.
void NeighbourOf(const Mp4vDecoderContext* ctx, int b, int out[3][3]) {
    const int n = ctx->mbNum;
    const int w = ctx->mbw;
    // {mb, block, unavailable bit (0 = always available)}
    switch (b) {
    case 0:
        out[0][0] = n - 1; out[0][1] = 1; out[0][2] = 1;
        out[1][0] = n - w - 1; out[1][1] = 3; out[1][2] = 2;
        out[2][0] = n - w; out[2][1] = 2; out[2][2] = 4;
        break;
    case 1:
        out[0][0] = n; out[0][1] = 0; out[0][2] = 0;
        out[1][0] = n - w; out[1][1] = 2; out[1][2] = 4;
        out[2][0] = n - w; out[2][1] = 3; out[2][2] = 4;
        break;
    case 2:
        out[0][0] = n - 1; out[0][1] = 3; out[0][2] = 1;
        out[1][0] = n - 1; out[1][1] = 1; out[1][2] = 1;
        out[2][0] = n; out[2][1] = 0; out[2][2] = 0;
        break;
    case 3:
        out[0][0] = n; out[0][1] = 2; out[0][2] = 0;
        out[1][0] = n; out[1][1] = 0; out[1][2] = 0;
        out[2][0] = n; out[2][1] = 1; out[2][2] = 0;
        break;
    default:
        out[0][0] = n - 1; out[0][1] = b; out[0][2] = 1;
        out[1][0] = n - w - 1; out[1][1] = b; out[1][2] = 2;
        out[2][0] = n - w; out[2][1] = b; out[2][2] = 4;
        break;
    }
}

// Rescales a stored level to this QP: (|p| QP_n + QP / 2) / QP with p's sign.
inline int RescaleAc(int p, int qpn, int qp) {
    if (qpn == qp || p == 0)
        return p;
    const int mag = p < 0 ? -p : p;
    const int v = (mag * qpn + (qp >> 1)) / qp;   // qp is 1..31
    return p < 0 ? -v : v;
}

// The event readers the texture decoders are instantiated with.
struct ReadVlcIntra {
    static int Read(Mp4vBits* b, Mp4vEvent* ev) { return Mp4vReadTcoef(b, 1, ev); }
};
struct ReadVlcInter {
    static int Read(Mp4vBits* b, Mp4vEvent* ev) { return Mp4vReadTcoef(b, 0, ev); }
};
template <int (*Reader)(Mp4vBits*, int*)>
struct ReadRvlc {
    static int Read(Mp4vBits* b, Mp4vEvent* ev) {
        const int packed = Reader(b, &ev->level);
        if (packed < 0)
            return -1;
        ev->run = packed & 63;
        ev->last = packed >> 6;
        return 0;
    }
};

template <typename Events>
int DecodeIntraBlocks(Mp4vDecoderContext* ctx, Mp4vMbRecord* mb, int fromPartition) {
    const Mp4vHeaderRecord* hdr = ctx->hdr;
    const int qp = mb->qp;
    const int unavailable = IntraUnavailable(ctx);
    const int mpeg = hdr->quantType;
    Mp4vBits* bits = &ctx->bits;
    for (int b = 0; b < 6; ++b) {
        int16_t* blk = ctx->coeffs + 64 * b;
        std::memset(blk, 0, 64 * sizeof(int16_t));
        int16_t levels[64];
        std::memset(levels, 0, sizeof(levels));
        uint32_t mask = 0;

        int diff = 0;
        if (mb->useDcVlc) {
            diff = fromPartition ? mb->dc[b] : Mp4vReadIntraDc(bits, b >= 4);
            if (diff == kMp4vDcInvalid)
                return -1;
        }
        const int dcs = b < 4 ? kMp4vDcScalerLuma[qp] : kMp4vDcScalerChroma[qp];

        int where[3][3];
        NeighbourOf(ctx, b, where);
        int fa = 1024, fb = 1024, fc = 1024;
        if (!(unavailable & where[0][2]))
            fa = *DcAt(ctx, where[0][0], where[0][1]);
        if (!(unavailable & where[1][2]))
            fb = *DcAt(ctx, where[1][0], where[1][1]);
        if (!(unavailable & where[2][2]))
            fc = *DcAt(ctx, where[2][0], where[2][1]);
        const int dab = fa - fb < 0 ? fb - fa : fa - fb;
        const int dbc = fb - fc < 0 ? fc - fb : fb - fc;
        const int fromTop = dab < dbc ? 1 : 0;   // direction 1: from above
        const int predValue = fromTop ? fc : fa;
        const int predDc = predValue >= 0 ? (predValue + (dcs >> 1)) / dcs : -((-predValue + (dcs >> 1)) / dcs);

        const uint8_t* scan = kMp4vZigzag;
        if (hdr->alternateScan)
            scan = kMp4vAltVertical;
        else if (mb->acPred)
            scan = fromTop ? kMp4vAltHorizontal : kMp4vAltVertical;

        if (mb->cbp & (32 >> b)) {
            int index = mb->useDcVlc ? 1 : 0;
            Mp4vEvent ev;
            for (;;) {
                if (Events::Read(bits, &ev) < 0)
                    return -1;
                index += ev.run;
                if (index >= 64)
                    return -1;
                const int p = scan[index++];
                levels[p] = static_cast<int16_t>(Mp4vClip(ev.level, -2048, 2047));
                if (p != 0) {
                    blk[p] = static_cast<int16_t>(mpeg ? DequantMpegIntra(levels[p], qp, hdr->intraMatrix[p])
                                                       : DequantH263(levels[p], qp));
                    mask = 1;
                }
                if (ev.last)
                    break;
            }
        }

        const int dcLevel = levels[0] + diff + predDc;
        const int dc = Saturate(dcLevel * dcs);
        blk[0] = static_cast<int16_t>(dc);
        *DcAt(ctx, ctx->mbNum, b) = static_cast<int16_t>(dc);

        if (mb->acPred) {
            const int dirBit = fromTop ? where[2][2] : where[0][2];
            if (!(unavailable & dirBit)) {
                const int nmb = fromTop ? where[2][0] : where[0][0];
                const int nblk = fromTop ? where[2][1] : where[0][1];
                const int16_t* store = AcAt(ctx, nmb, nblk);
                const int qpn = ctx->qpCur[nmb];
                for (int i = 1; i < 8; ++i) {
                    const int p = fromTop ? i : 8 * i;
                    const int predicted = RescaleAc(fromTop ? store[i] : store[8 + i], qpn, qp);
                    const int v = Mp4vClip(levels[p] + predicted, -2048, 2047);
                    levels[p] = static_cast<int16_t>(v);
                    blk[p] = static_cast<int16_t>(
                        v == 0 ? 0 : (mpeg ? DequantMpegIntra(v, qp, hdr->intraMatrix[p]) : DequantH263(v, qp)));
                    if (v != 0)
                        mask = 1;
                }
            }
        }
        int16_t* own = AcAt(ctx, ctx->mbNum, b);
        for (int i = 0; i < 8; ++i) {
            own[i] = levels[i];
            own[8 + i] = levels[8 * i];
        }
        if (mpeg)
            MismatchControl(blk, &mask);
        mb->mask[b] = mask;
    }
    return 0;
}

template <typename Events>
int DecodeInterBlocks(Mp4vDecoderContext* ctx, Mp4vMbRecord* mb) {
    const Mp4vHeaderRecord* hdr = ctx->hdr;
    const int qp = mb->qp;
    const int mpeg = hdr->quantType;
    const uint8_t* scan = hdr->alternateScan ? kMp4vAltVertical : kMp4vZigzag;
    Mp4vBits* bits = &ctx->bits;
    for (int b = 0; b < 6; ++b) {
        if (!(mb->cbp & (32 >> b)))
            continue;
        int16_t* blk = ctx->coeffs + 64 * b;
        std::memset(blk, 0, 64 * sizeof(int16_t));
        uint32_t mask = 0;
        int index = 0;
        Mp4vEvent ev;
        for (;;) {
            if (Events::Read(bits, &ev) < 0)
                return -1;
            index += ev.run;
            if (index >= 64)
                return -1;
            const int p = scan[index++];
            const int level = Mp4vClip(ev.level, -2048, 2047);
            blk[p] = static_cast<int16_t>(mpeg ? DequantMpegInter(level, qp, hdr->interMatrix[p])
                                               : DequantH263(level, qp));
            if (p != 0)
                mask = 1;
            if (ev.last)
                break;
        }
        if (mpeg)
            MismatchControl(blk, &mask);
        mb->mask[b] = mask;
    }
    return 0;
}

}  // namespace

int Mp4vDecodeIntraBlocks(Mp4vDecoderContext* ctx, Mp4vMbRecord* mb, int fromPartition) {
    return DecodeIntraBlocks<ReadVlcIntra>(ctx, mb, fromPartition);
}

int Mp4vDecodeInterBlocks(Mp4vDecoderContext* ctx, Mp4vMbRecord* mb) {
    return DecodeInterBlocks<ReadVlcInter>(ctx, mb);
}

// Reversible VLCs come only with data partitioning: the DC differentials are always the
// ones parked by the partition loop.
int Mp4vDecodeIntraBlocksRvlc(Mp4vDecoderContext* ctx, Mp4vMbRecord* mb, int /*fromPartition*/) {
    return DecodeIntraBlocks<ReadRvlc<Mp4vReadTcoefIntraRvlc>>(ctx, mb, 1);
}

int Mp4vDecodeInterBlocksRvlc(Mp4vDecoderContext* ctx, Mp4vMbRecord* mb) {
    return DecodeInterBlocks<ReadRvlc<Mp4vReadTcoefInterRvlc>>(ctx, mb);
}

int H263DecodeIntraBlocks(Mp4vDecoderContext* ctx, Mp4vMbRecord* mb) {
    Mp4vBits* bits = &ctx->bits;
    const int qp = mb->qp;
    for (int b = 0; b < 6; ++b) {
        int16_t* blk = ctx->coeffs + 64 * b;
        std::memset(blk, 0, 64 * sizeof(int16_t));
        int dc = static_cast<int>(Mp4vBitsGet(bits, 8));
        if (dc == 0 || dc == 128)
            return -1;
        if (dc == 255)
            dc = 128;
        blk[0] = static_cast<int16_t>(dc * 8);
        uint32_t mask = 0;
        if (mb->cbp & (32 >> b)) {
            int index = 1;
            Mp4vEvent ev;
            for (;;) {
                if (H263ReadTcoef(bits, &ev) < 0)
                    return -1;
                index += ev.run;
                if (index >= 64)
                    return -1;
                const int p = kMp4vZigzag[index++];
                blk[p] = static_cast<int16_t>(DequantH263(ev.level, qp));
                mask = 1;
                if (ev.last)
                    break;
            }
        }
        mb->mask[b] = mask;
    }
    return 0;
}

int H263DecodeInterBlocks(Mp4vDecoderContext* ctx, Mp4vMbRecord* mb) {
    Mp4vBits* bits = &ctx->bits;
    const int qp = mb->qp;
    for (int b = 0; b < 6; ++b) {
        if (!(mb->cbp & (32 >> b)))
            continue;
        int16_t* blk = ctx->coeffs + 64 * b;
        std::memset(blk, 0, 64 * sizeof(int16_t));
        uint32_t mask = 0;
        int index = 0;
        Mp4vEvent ev;
        for (;;) {
            if (H263ReadTcoef(bits, &ev) < 0)
                return -1;
            index += ev.run;
            if (index >= 64)
                return -1;
            const int p = kMp4vZigzag[index++];
            blk[p] = static_cast<int16_t>(DequantH263(ev.level, qp));
            if (p != 0)
                mask = 1;
            if (ev.last)
                break;
        }
        mb->mask[b] = mask;
    }
    return 0;
}
