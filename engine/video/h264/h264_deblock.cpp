// In-loop deblocking filter (ITU-T H.264 clause 8.7), run over whole macroblock rows in
// raster order, one row behind decoding (see H264DeblockCompletedRows): per macroblock
// the vertical luma edges left to right, then the horizontal ones top to bottom, and the
// same for both chroma components. Each macroblock's own slice parameters
// (disable_deblocking_filter_idc, offsets) apply. Boundary strengths compare the
// reference frames themselves, as the standard requires; they are computed for all
// edges of a macroblock at once, and edges whose four strengths are all 0 are skipped.
// The edge filters are kernels of the kernel table.
#include <cstring>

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

// True when every 4x4 block of the macroblock has the same vector and reference.
inline bool UniformMotion(const H264MbInfo* mb) {
    return mb->type == kH264MbPSkip || mb->type == kH264MbP16x16;
}

// Strengths of one direction as two masks over the 16 blocks (raster bit b = the edge on
// the left of, or above, block b): `two` where bS is 2 or more (3 or 4 with an intra
// macroblock on either side), `one` where it is exactly 1.
struct EdgeMasks {
    uint32_t two;
    uint32_t one;
};

constexpr uint32_t kColumn0 = 0x1111;   // blocks of the left macroblock edge
constexpr uint32_t kRow0 = 0x000F;      // blocks of the top macroblock edge

// Internal edges whose two sides have different motion, for an inter macroblock.
template <bool kVertical>
uint32_t InternalMotion(const H264MbInfo* q) {
    switch (q->type) {
        case kH264MbPSkip:
        case kH264MbP16x16:
            return 0;
        case kH264MbP16x8:
            return kVertical ? 0 : (MotionDiffers(q, 0, q, 8) ? 0x0F00u : 0u);
        case kH264MbP8x16:
            return kVertical ? (MotionDiffers(q, 0, q, 2) ? 0x4444u : 0u) : 0;
        default:
            break;
    }
    uint32_t mask = 0;
    constexpr int kStep = kVertical ? 1 : 4;
    for (int b = 0; b < 16; ++b) {
        const bool inside = kVertical ? (b & 3) != 0 : b >= 4;
        if (inside) {
            mask |= static_cast<uint32_t>(MotionDiffers(q, b - kStep, q, b)) << b;
        }
    }
    return mask;
}

// Edge 0 blocks whose motion differs from the neighbour p's blocks across the edge.
template <bool kVertical>
uint32_t EdgeMotion(const H264MbInfo* q, const H264MbInfo* p) {
    uint32_t mask = 0;
    for (int k = 0; k < 4; ++k) {
        const int bq = kVertical ? k * 4 : k;
        const int bp = kVertical ? k * 4 + 3 : 12 + k;
        mask |= static_cast<uint32_t>(MotionDiffers(p, bp, q, bq)) << bq;
    }
    return mask;
}

template <bool kVertical>
EdgeMasks Strengths(const H264MbInfo* q, const H264MbInfo* p) {
    constexpr uint32_t kEdge0 = kVertical ? kColumn0 : kRow0;
    if (H264IsIntraType(q->type)) {
        return EdgeMasks{p ? 0xFFFFu : 0xFFFFu & ~kEdge0, 0};
    }
    const uint32_t cm = q->codedMask;
    // Coefficients on either side of each internal edge.
    const uint32_t codedInner = kVertical ? ((cm | (cm << 1)) & 0xEEEEu) : ((cm | (cm << 4)) & 0xFFF0u);
    uint32_t two = codedInner;
    uint32_t one = InternalMotion<kVertical>(q) & ~codedInner;
    if (p != nullptr) {
        if (H264IsIntraType(p->type)) {
            two |= kEdge0;
        } else {
            const uint32_t pm = p->codedMask;
            const uint32_t codedEdge = kVertical ? ((cm | (pm >> 3)) & kColumn0) : ((cm | (pm >> 12)) & kRow0);
            two |= codedEdge;
            const uint32_t motion = (UniformMotion(q) && UniformMotion(p))
                                        ? (MotionDiffers(p, 0, q, 0) ? kEdge0 : 0u)
                                        : EdgeMotion<kVertical>(q, p);
            one |= motion & ~codedEdge;
        }
    }
    return EdgeMasks{two, one};
}

// Four bytes, byte k = bit k of the index.
constexpr uint32_t kSpreadNibble[16] = {
    0x00000000, 0x00000001, 0x00000100, 0x00000101, 0x00010000, 0x00010001, 0x00010100, 0x00010101,
    0x01000000, 0x01000001, 0x01000100, 0x01000101, 0x01010000, 0x01010001, 0x01010100, 0x01010101,
};

// The four segment bits of edge e of a mask, segment k in bit k.
template <bool kVertical>
inline uint32_t EdgeNibble(uint32_t mask, int e) {
    if (kVertical) {
        const uint32_t x = (mask >> e) & 0x1111u;
        return (x | (x >> 3) | (x >> 6) | (x >> 9)) & 0xFu;
    }
    return (mask >> (4 * e)) & 0xFu;
}

// Expands the masks into bs[e][k] for edge e, segment k.
template <bool kVertical>
void ExpandStrengths(const EdgeMasks& m, const H264MbInfo* q, const H264MbInfo* p, uint8_t (&bs)[4][4]) {
    const bool qIntra = H264IsIntraType(q->type);
    const bool pIntra = p != nullptr && H264IsIntraType(p->type);
    const uint32_t twoInner = qIntra ? 3 : 2;
    const uint32_t twoEdge = (qIntra || pIntra) ? 4 : 2;
    for (int e = 0; e < 4; ++e) {
        const uint32_t twoValue = e == 0 ? twoEdge : twoInner;
        // `two` and `one` never share a bit, so the bytes add without carries.
        const uint32_t bytes = kSpreadNibble[EdgeNibble<kVertical>(m.two, e)] * twoValue +
                               kSpreadNibble[EdgeNibble<kVertical>(m.one, e)];
        std::memcpy(bs[e], &bytes, 4);
    }
}

// Blocks of edge e in the masks.
template <bool kVertical>
constexpr uint32_t EdgeBits(int e) {
    return kVertical ? (kColumn0 << e) : (kRow0 << (4 * e));
}

// Filters the luma edges and chroma edges 0 and 2 of one direction.
template <bool kVertical>
void FilterDirection(const H264KernelTable* k, uint8_t* y, uint8_t* u, uint8_t* v, int stride, int cstride,
                     const H264MbInfo* q, const H264MbInfo* p, const EdgeMasks& m) {
    const uint32_t any = m.two | m.one;
    if (any == 0) {
        return;
    }
    uint8_t bs[4][4];
    ExpandStrengths<kVertical>(m, q, p, bs);
    constexpr int dir = kVertical ? 0 : 1;
    const int lumaStep = kVertical ? 4 : 4 * stride;
    const int chromaStep = kVertical ? 4 : 4 * cstride;
    if (any & EdgeBits<kVertical>(0)) {
        const Thresholds t = MakeThresholds((p->qp + q->qp + 1) >> 1, q);
        if (t.alpha != 0 && t.beta != 0) {
            k->deblockLuma[dir](y, stride, bs[0], t.alpha, t.beta, t.tc0);
        }
        const Thresholds c = MakeThresholds((p->chromaQp + q->chromaQp + 1) >> 1, q);
        if (c.alpha != 0 && c.beta != 0) {
            k->deblockChroma[dir](u, v, cstride, bs[0], c.alpha, c.beta, c.tc0);
        }
    }
    if ((any & ~EdgeBits<kVertical>(0)) == 0) {
        return;
    }
    const Thresholds inner = MakeThresholds(q->qp, q);
    if (inner.alpha != 0 && inner.beta != 0) {
        for (int e = 1; e < 4; ++e) {
            if (any & EdgeBits<kVertical>(e)) {
                k->deblockLuma[dir](y + e * lumaStep, stride, bs[e], inner.alpha, inner.beta, inner.tc0);
            }
        }
    }
    if (any & EdgeBits<kVertical>(2)) {
        const Thresholds innerC = MakeThresholds(q->chromaQp, q);
        if (innerC.alpha != 0 && innerC.beta != 0) {
            k->deblockChroma[dir](u + chromaStep, v + chromaStep, cstride, bs[2], innerC.alpha, innerC.beta,
                                  innerC.tc0);
        }
    }
}

// Filters macroblock (mbX, mbY); y, u and v point at its samples.
void DeblockMb(H264Decoder* dec, int addr, int mbX, int mbY, uint8_t* y, uint8_t* u, uint8_t* v) {
    const H264MbInfo* q = &dec->mbs[addr];
    if (q->deblockIdc == 1) {
        return;
    }
    const H264MbInfo* left = mbX > 0 ? q - 1 : nullptr;
    const H264MbInfo* top = mbY > 0 ? q - dec->mbWidth : nullptr;
    if (left && q->deblockIdc == 2 && left->slice != q->slice) {
        left = nullptr;
    }
    if (top && q->deblockIdc == 2 && top->slice != q->slice) {
        top = nullptr;
    }
    // Strengths do not depend on samples: both directions first, nothing more to do
    // when all are 0.
    const EdgeMasks vertical = Strengths<true>(q, left);
    const EdgeMasks horizontal = Strengths<false>(q, top);
    if ((vertical.two | vertical.one | horizontal.two | horizontal.one) == 0) {
        return;
    }
    const int stride = dec->width;
    const int cstride = stride >> 1;
    FilterDirection<true>(dec->kernels, y, u, v, stride, cstride, q, left, vertical);
    FilterDirection<false>(dec->kernels, y, u, v, stride, cstride, q, top, horizontal);
}

}  // namespace

void H264DeblockRows(H264Decoder* dec, int32_t endRow) {
    const int stride = dec->width;
    const int cstride = stride >> 1;
    int addr = dec->deblockedRows * dec->mbWidth;
    for (int mbY = dec->deblockedRows; mbY < endRow; ++mbY) {
        uint8_t* y = dec->planeY + mbY * 16 * stride;
        uint8_t* u = dec->planeU + mbY * 8 * cstride;
        uint8_t* v = dec->planeV + mbY * 8 * cstride;
        for (int mbX = 0; mbX < dec->mbWidth; ++mbX, ++addr, y += 16, u += 8, v += 8) {
            DeblockMb(dec, addr, mbX, mbY, y, u, v);
        }
    }
    if (endRow > dec->deblockedRows) {
        dec->deblockedRows = endRow;
    }
}
