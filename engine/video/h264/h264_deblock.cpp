// In-loop deblocking filter (ITU-T H.264 clause 8.7), run over a complete picture in
// macroblock raster order: per macroblock the vertical luma edges left to right, then
// the horizontal ones top to bottom, and the same for both chroma components. Each
// macroblock's own slice parameters (disable_deblocking_filter_idc, offsets) apply.
// Boundary strengths compare the reference frames themselves, as the standard requires.
#include <cstdlib>

#include "engine/video/h264/h264_deblock_tables.h"
#include "engine/video/h264/h264_mb.h"

namespace {

inline uint8_t Clip255(int v) {
    return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
}

inline int Clip3(int lo, int hi, int v) {
    return v < lo ? lo : (v > hi ? hi : v);
}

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

// One luma edge of 16 lines; `across` steps over the edge, `along` along it.
void FilterLuma(uint8_t* pix, int across, int along, const uint8_t* bs, const Thresholds& t) {
    if (t.alpha == 0 || t.beta == 0) {
        return;
    }
    for (int i = 0; i < 16; ++i, pix += along) {
        const int strength = bs[i >> 2];
        if (strength == 0) {
            continue;
        }
        const int p0 = pix[-across];
        const int p1 = pix[-2 * across];
        const int q0 = pix[0];
        const int q1 = pix[across];
        if (std::abs(p0 - q0) >= t.alpha || std::abs(p1 - p0) >= t.beta || std::abs(q1 - q0) >= t.beta) {
            continue;
        }
        const int p2 = pix[-3 * across];
        const int q2 = pix[2 * across];
        if (strength < 4) {
            const int tc0 = t.tc0[strength];
            const bool ap = std::abs(p2 - p0) < t.beta;
            const bool aq = std::abs(q2 - q0) < t.beta;
            const int tc = tc0 + ap + aq;
            const int delta = Clip3(-tc, tc, (((q0 - p0) * 4) + (p1 - q1) + 4) >> 3);
            pix[-across] = Clip255(p0 + delta);
            pix[0] = Clip255(q0 - delta);
            if (ap) {
                pix[-2 * across] = static_cast<uint8_t>(p1 + Clip3(-tc0, tc0, (p2 + ((p0 + q0 + 1) >> 1) - (p1 * 2)) >> 1));
            }
            if (aq) {
                pix[across] = static_cast<uint8_t>(q1 + Clip3(-tc0, tc0, (q2 + ((p0 + q0 + 1) >> 1) - (q1 * 2)) >> 1));
            }
        } else {
            const bool small = std::abs(p0 - q0) < ((t.alpha >> 2) + 2);
            const int p3 = pix[-4 * across];
            const int q3 = pix[3 * across];
            if (small && std::abs(p2 - p0) < t.beta) {
                pix[-across] = static_cast<uint8_t>((p2 + 2 * p1 + 2 * p0 + 2 * q0 + q1 + 4) >> 3);
                pix[-2 * across] = static_cast<uint8_t>((p2 + p1 + p0 + q0 + 2) >> 2);
                pix[-3 * across] = static_cast<uint8_t>((2 * p3 + 3 * p2 + p1 + p0 + q0 + 4) >> 3);
            } else {
                pix[-across] = static_cast<uint8_t>((2 * p1 + p0 + q1 + 2) >> 2);
            }
            if (small && std::abs(q2 - q0) < t.beta) {
                pix[0] = static_cast<uint8_t>((p1 + 2 * p0 + 2 * q0 + 2 * q1 + q2 + 4) >> 3);
                pix[across] = static_cast<uint8_t>((p0 + q0 + q1 + q2 + 2) >> 2);
                pix[2 * across] = static_cast<uint8_t>((2 * q3 + 3 * q2 + q1 + q0 + p0 + 4) >> 3);
            } else {
                pix[0] = static_cast<uint8_t>((2 * q1 + q0 + p1 + 2) >> 2);
            }
        }
    }
}

// One chroma edge of 8 lines; line i uses the strength of luma segment i / 2.
void FilterChroma(uint8_t* pix, int across, int along, const uint8_t* bs, const Thresholds& t) {
    if (t.alpha == 0 || t.beta == 0) {
        return;
    }
    for (int i = 0; i < 8; ++i, pix += along) {
        const int strength = bs[i >> 1];
        if (strength == 0) {
            continue;
        }
        const int p0 = pix[-across];
        const int p1 = pix[-2 * across];
        const int q0 = pix[0];
        const int q1 = pix[across];
        if (std::abs(p0 - q0) >= t.alpha || std::abs(p1 - p0) >= t.beta || std::abs(q1 - q0) >= t.beta) {
            continue;
        }
        if (strength < 4) {
            const int tc = t.tc0[strength] + 1;
            const int delta = Clip3(-tc, tc, (((q0 - p0) * 4) + (p1 - q1) + 4) >> 3);
            pix[-across] = Clip255(p0 + delta);
            pix[0] = Clip255(q0 - delta);
        } else {
            pix[-across] = static_cast<uint8_t>((2 * p1 + p0 + q1 + 2) >> 2);
            pix[0] = static_cast<uint8_t>((2 * q1 + q0 + p1 + 2) >> 2);
        }
    }
}

inline int RefOf(const H264MbInfo* mb, int block) {
    return mb->refFrame[((block >> 3) << 1) + ((block & 3) >> 1)];
}

// Strength between block bp of macroblock p and block bq of macroblock q (both inter).
inline uint8_t InterStrength(const H264MbInfo* p, int bp, const H264MbInfo* q, int bq) {
    if (((p->codedMask >> bp) & 1) || ((q->codedMask >> bq) & 1)) {
        return 2;
    }
    if (RefOf(p, bp) != RefOf(q, bq)) {
        return 1;
    }
    int32_t mp = p->mv[bp];
    int32_t mq = q->mv[bq];
    if (std::abs(H264MvX(mp) - H264MvX(mq)) >= 4 || std::abs(H264MvY(mp) - H264MvY(mq)) >= 4) {
        return 1;
    }
    return 0;
}

// Strengths of vertical edge e (0-3) or horizontal edge e, four segments each.
void EdgeStrengths(const H264MbInfo* q, const H264MbInfo* p, int e, bool vertical, uint8_t* bs) {
    const bool mbEdge = e == 0;
    if (H264IsIntraType(q->type) || H264IsIntraType(p->type)) {
        uint8_t v = mbEdge ? 4 : 3;
        bs[0] = bs[1] = bs[2] = bs[3] = v;
        return;
    }
    for (int k = 0; k < 4; ++k) {
        int bq = vertical ? (k * 4 + e) : (e * 4 + k);
        int bp;
        if (vertical) {
            bp = mbEdge ? (k * 4 + 3) : (bq - 1);
        } else {
            bp = mbEdge ? (12 + k) : (bq - 4);
        }
        bs[k] = InterStrength(p, bp, q, bq);
    }
}

inline bool AnyStrength(const uint8_t* bs) {
    return (bs[0] | bs[1] | bs[2] | bs[3]) != 0;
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
    const Thresholds inner = MakeThresholds(q->qp, q);
    const Thresholds innerC = MakeThresholds(q->chromaQp, q);
    uint8_t bs[4][4];

    // Vertical edges.
    for (int e = 0; e < 4; ++e) {
        const H264MbInfo* p = e == 0 ? left : q;
        if (p == nullptr) {
            bs[e][0] = bs[e][1] = bs[e][2] = bs[e][3] = 0;
            continue;
        }
        EdgeStrengths(q, p, e, true, bs[e]);
    }
    for (int e = 0; e < 4; ++e) {
        if (!AnyStrength(bs[e])) {
            continue;
        }
        if (e == 0) {
            FilterLuma(y, 1, stride, bs[0], MakeThresholds((left->qp + q->qp + 1) >> 1, q));
            Thresholds c = MakeThresholds((left->chromaQp + q->chromaQp + 1) >> 1, q);
            FilterChroma(u, 1, cstride, bs[0], c);
            FilterChroma(v, 1, cstride, bs[0], c);
        } else {
            FilterLuma(y + 4 * e, 1, stride, bs[e], inner);
            if (e == 2) {
                FilterChroma(u + 4, 1, cstride, bs[2], innerC);
                FilterChroma(v + 4, 1, cstride, bs[2], innerC);
            }
        }
    }

    // Horizontal edges.
    for (int e = 0; e < 4; ++e) {
        const H264MbInfo* p = e == 0 ? top : q;
        if (p == nullptr) {
            bs[e][0] = bs[e][1] = bs[e][2] = bs[e][3] = 0;
            continue;
        }
        EdgeStrengths(q, p, e, false, bs[e]);
    }
    for (int e = 0; e < 4; ++e) {
        if (!AnyStrength(bs[e])) {
            continue;
        }
        if (e == 0) {
            FilterLuma(y, stride, 1, bs[0], MakeThresholds((top->qp + q->qp + 1) >> 1, q));
            Thresholds c = MakeThresholds((top->chromaQp + q->chromaQp + 1) >> 1, q);
            FilterChroma(u, cstride, 1, bs[0], c);
            FilterChroma(v, cstride, 1, bs[0], c);
        } else {
            FilterLuma(y + 4 * e * stride, stride, 1, bs[e], inner);
            if (e == 2) {
                FilterChroma(u + 4 * cstride, cstride, 1, bs[2], innerC);
                FilterChroma(v + 4 * cstride, cstride, 1, bs[2], innerC);
            }
        }
    }
}

}  // namespace

void H264DeblockPicture(H264Decoder* dec) {
    for (int addr = 0; addr < dec->mbCount; ++addr) {
        DeblockMb(dec, addr);
    }
}
