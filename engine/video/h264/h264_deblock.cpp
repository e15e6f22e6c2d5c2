// In-loop deblocking filter (ITU-T H.264 clause 8.7), run over a complete picture in
// macroblock raster order: per macroblock the vertical luma edges left to right, then
// the horizontal ones top to bottom, and the same for both chroma components. Each
// macroblock's own slice parameters (disable_deblocking_filter_idc, offsets) apply.
// Boundary strengths compare the reference frames themselves, as the standard requires;
// they are computed for all edges of a macroblock at once, and edges whose four
// strengths are all 0 are skipped. The edge filters are kernels of the kernel table.
#include "engine/video/h264/h264_deblock_tables.h"
#include "engine/video/h264/h264_mb.h"

namespace {

inline int ClipIndex(int v) {
    return v < 0 ? 0 : (v > 51 ? 51 : v);
}

struct Thresholds {
    int alpha;
    int beta;
    const uint8_t* tc0;
};

inline Thresholds MakeThresholds(int qp, const H264MbInfo* q) {
    int indexA = ClipIndex(qp + q->filterOffsetA);
    int indexB = ClipIndex(qp + q->filterOffsetB);
    return Thresholds{kH264Alpha[indexA], kH264Beta[indexB], kH264Tc0[indexA]};
}

inline int RefOf(const H264MbInfo* mb, int block) {
    return mb->refFrame[((block >> 3) << 1) + ((block & 3) >> 1)];
}

// 1 when blocks bp of p and bq of q use different reference frames or their vectors
// differ by 4 or more quarter samples in either component.
inline int MotionDiffers(const H264MbInfo* p, int bp, const H264MbInfo* q, int bq) {
    const int32_t mp = p->mv[bp];
    const int32_t mq = q->mv[bq];
    const int dx = H264MvX(mp) - H264MvX(mq);
    const int dy = H264MvY(mp) - H264MvY(mq);
    return static_cast<int>(RefOf(p, bp) != RefOf(q, bq)) | static_cast<int>(static_cast<unsigned>(dx + 3) > 6u) |
           static_cast<int>(static_cast<unsigned>(dy + 3) > 6u);
}

// Strength of an edge between two inter blocks: 2 with coefficients on either side,
// else 1 when the motion differs.
inline uint8_t InterStrength(int coded, int motion) {
    return static_cast<uint8_t>((coded << 1) | (motion & (coded ^ 1)));
}

// True when every 4x4 block of the macroblock has the same vector and reference.
inline bool UniformMotion(const H264MbInfo* mb) {
    return mb->type == kH264MbPSkip || mb->type == kH264MbP16x16;
}

// Strengths bs[e][k] of the four vertical (or horizontal) edges e of inter macroblock q,
// segment k; edge 0 against neighbour p (null: not filtered).
template <bool kVertical>
void InterStrengths(const H264MbInfo* q, const H264MbInfo* p, uint8_t (&bs)[4][4]) {
    constexpr int kStep = kVertical ? 1 : 4;       // block index step across the edge
    const int cm = q->codedMask;
    if (UniformMotion(q)) {
        for (int e = 1; e < 4; ++e) {
            for (int k = 0; k < 4; ++k) {
                const int bq = kVertical ? k * 4 + e : e * 4 + k;
                bs[e][k] = static_cast<uint8_t>((((cm >> bq) | (cm >> (bq - kStep))) & 1) << 1);
            }
        }
    } else {
        for (int e = 1; e < 4; ++e) {
            for (int k = 0; k < 4; ++k) {
                const int bq = kVertical ? k * 4 + e : e * 4 + k;
                const int bp = bq - kStep;
                bs[e][k] = InterStrength(((cm >> bq) | (cm >> bp)) & 1, MotionDiffers(q, bp, q, bq));
            }
        }
    }
    if (p == nullptr) {
        bs[0][0] = bs[0][1] = bs[0][2] = bs[0][3] = 0;
    } else if (H264IsIntraType(p->type)) {
        bs[0][0] = bs[0][1] = bs[0][2] = bs[0][3] = 4;
    } else {
        const int pm = p->codedMask;
        for (int k = 0; k < 4; ++k) {
            const int bq = kVertical ? k * 4 : k;
            const int bp = kVertical ? k * 4 + 3 : 12 + k;
            bs[0][k] = InterStrength(((cm >> bq) | (pm >> bp)) & 1, MotionDiffers(p, bp, q, bq));
        }
    }
}

template <bool kVertical>
void Strengths(const H264MbInfo* q, const H264MbInfo* p, uint8_t (&bs)[4][4]) {
    if (H264IsIntraType(q->type)) {
        const uint8_t edge = p ? 4 : 0;
        for (int k = 0; k < 4; ++k) {
            bs[0][k] = edge;
            bs[1][k] = bs[2][k] = bs[3][k] = 3;
        }
        return;
    }
    InterStrengths<kVertical>(q, p, bs);
}

inline bool AnyStrength(const uint8_t* bs) {
    return (bs[0] | bs[1] | bs[2] | bs[3]) != 0;
}

// Filters the four luma edges and the chroma edges 0 and 2 of one direction.
void FilterEdges(const H264KernelTable* k, int dir, uint8_t* y, uint8_t* u, uint8_t* v, int stride, int cstride,
                 const H264MbInfo* q, const H264MbInfo* p, const uint8_t (&bs)[4][4]) {
    const int lumaStep = dir == 0 ? 4 : 4 * stride;
    const int chromaStep = dir == 0 ? 4 : 4 * cstride;
    if (AnyStrength(bs[0])) {
        const Thresholds t = MakeThresholds((p->qp + q->qp + 1) >> 1, q);
        if (t.alpha != 0 && t.beta != 0) {
            k->deblockLuma[dir](y, stride, bs[0], t.alpha, t.beta, t.tc0);
        }
        const Thresholds c = MakeThresholds((p->chromaQp + q->chromaQp + 1) >> 1, q);
        if (c.alpha != 0 && c.beta != 0) {
            k->deblockChroma[dir](u, cstride, bs[0], c.alpha, c.beta, c.tc0);
            k->deblockChroma[dir](v, cstride, bs[0], c.alpha, c.beta, c.tc0);
        }
    }
    const Thresholds inner = MakeThresholds(q->qp, q);
    if (inner.alpha != 0 && inner.beta != 0) {
        for (int e = 1; e < 4; ++e) {
            if (AnyStrength(bs[e])) {
                k->deblockLuma[dir](y + e * lumaStep, stride, bs[e], inner.alpha, inner.beta, inner.tc0);
            }
        }
    }
    if (AnyStrength(bs[2])) {
        const Thresholds innerC = MakeThresholds(q->chromaQp, q);
        if (innerC.alpha != 0 && innerC.beta != 0) {
            k->deblockChroma[dir](u + chromaStep, cstride, bs[2], innerC.alpha, innerC.beta, innerC.tc0);
            k->deblockChroma[dir](v + chromaStep, cstride, bs[2], innerC.alpha, innerC.beta, innerC.tc0);
        }
    }
}

void DeblockMb(H264Decoder* dec, int addr) {
    const H264MbInfo* q = &dec->mbs[addr];
    if (q->deblockIdc == 1) {
        return;
    }
    const int mbX = addr % dec->mbWidth;
    const int mbY = addr / dec->mbWidth;
    const int stride = dec->width;
    const int cstride = stride >> 1;
    uint8_t* y = dec->planeY + mbY * 16 * stride + mbX * 16;
    uint8_t* u = dec->planeU + mbY * 8 * cstride + mbX * 8;
    uint8_t* v = dec->planeV + mbY * 8 * cstride + mbX * 8;
    const H264MbInfo* left = mbX > 0 ? q - 1 : nullptr;
    const H264MbInfo* top = mbY > 0 ? q - dec->mbWidth : nullptr;
    if (left && q->deblockIdc == 2 && left->slice != q->slice) {
        left = nullptr;
    }
    if (top && q->deblockIdc == 2 && top->slice != q->slice) {
        top = nullptr;
    }
    uint8_t bs[4][4];
    Strengths<true>(q, left, bs);
    FilterEdges(dec->kernels, 0, y, u, v, stride, cstride, q, left, bs);
    Strengths<false>(q, top, bs);
    FilterEdges(dec->kernels, 1, y, u, v, stride, cstride, q, top, bs);
}

}  // namespace

void H264DeblockPicture(H264Decoder* dec) {
    for (int addr = 0; addr < dec->mbCount; ++addr) {
        DeblockMb(dec, addr);
    }
}
