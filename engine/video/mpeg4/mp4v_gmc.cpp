// Global motion compensation (ISO/IEC 14496-2 clauses 6.2.5.4 and 7.8): reads the sprite
// trajectory, turns the warping points into a fixed-point warp (reduced to a translation
// whenever it is one), predicts GMC macroblocks and gives them their average vector.
//
// The sprite reference and virtual points follow the standard; every product is formed in
// 64 bits because a trajectory of the longest codes makes terms such as W' r i1' leave the
// 32-bit range. The final parameters are bounded (kParamLimit) so that stepping them over
// a whole picture cannot overflow either; no real warp comes near that bound.
#include "engine/video/mpeg4/mp4v_gmc.h"

#include "engine/video/dsp/mp4v_edge_emulation.h"
#include "engine/video/mpeg4/mp4v_context.h"

namespace {

constexpr int64_t kParamLimit = int64_t{1} << 40;
constexpr int kMaxDmvLength = 14;

// Division rounded to the nearest integer, halves away from zero (b > 0).
int64_t RoundDiv(int64_t a, int64_t b) {
    return a >= 0 ? (a + b / 2) / b : -((-a + b / 2) / b);
}

int CeilLog2(int64_t v) {
    int n = 0;
    while ((int64_t{1} << n) < v)
        n++;
    return n;
}

int64_t Bound(int64_t v) {
    return v < -kParamLimit ? -kParamLimit : (v > kParamLimit ? kParamLimit : v);
}

// v * 2^n for n >= 0, v >> -n otherwise (arithmetic).
int64_t ShiftBy(int64_t v, int n) {
    return n >= 0 ? v * (int64_t{1} << n) : v >> -n;
}

int ReadWarpingMvCode(Mp4vBits* b, int markers, int* out) {
    const int length = Mp4vReadDmvLength(b);
    if (length < 0)
        return -1;
    int v = 0;
    if (length > 0) {
        v = static_cast<int>(Mp4vBitsGet(b, length));
        if (v < (1 << (length - 1)))
            v += 1 - (1 << length);
    }
    if (markers)
        Mp4vBitsSkip(b, 1);
    *out = v;
    return 0;
}

void ReadBrightnessChange(Mp4vBits* b) {
    int prefix = 0;
    while (prefix < 4 && Mp4vBitsGet1(b))
        prefix++;
    static constexpr int kBits[5] = {5, 6, 7, 9, 10};
    Mp4vBitsSkip(b, kBits[prefix]);
}

}  // namespace

int64_t Mp4vRoundShift(int64_t v, int n) {
    if (n <= 0)
        return v;
    const int64_t m = ((v < 0 ? -v : v) + (int64_t{1} << (n - 1))) >> n;
    return v < 0 ? -m : m;
}

int Mp4vReadDmvLength(Mp4vBits* b) {
    const uint32_t two = Mp4vBitsGet(b, 2);
    if (two == 0)
        return 0;
    if (two != 3) {
        const int low = static_cast<int>(Mp4vBitsGet1(b));
        return two == 1 ? 1 + low : 3 + low;
    }
    if (!Mp4vBitsGet1(b))
        return 5;
    // 1110 is 6; every further leading 1 adds one.
    int length = 6;
    while (Mp4vBitsGet1(b)) {
        if (++length > kMaxDmvLength)
            return -1;
    }
    return length;
}

void Mp4vGmcComputeWarp(const Mp4vGmcInput* in, Mp4vGmcState* out) {
    const int acc = in->accuracy & 3;
    const int64_t s = int64_t{2} << acc;
    const int rho = 3 - acc;
    const int64_t r = 16 / s;
    const int64_t w = in->width16 > 0 ? in->width16 : 16;
    const int64_t h = in->height16 > 0 ? in->height16 : 16;
    const int alpha = CeilLog2(w);
    const int beta = CeilLog2(h);
    const int64_t wp = int64_t{1} << alpha;
    const int64_t hp = int64_t{1} << beta;
    const int points = in->points < 0 ? 0 : (in->points > 3 ? 3 : in->points);
    int64_t du[3] = {0, 0, 0}, dv[3] = {0, 0, 0};
    for (int i = 0; i < points; ++i) {
        du[i] = in->du[i];
        dv[i] = in->dv[i];
    }

    // Sprite reference points, in 1/s sample.
    int64_t i0, j0, i1, j1, i2, j2;
    if (in->divx500Workaround && points == 2) {
        i0 = du[0];
        j0 = dv[0];
        i1 = s * w + du[1] + du[0];
        j1 = dv[1] + dv[0];
        i2 = j2 = 0;
    } else {
        const int64_t m = in->divx500Workaround && points == 3 ? s : s / 2;
        i0 = m * du[0];
        j0 = m * dv[0];
        i1 = m * (2 * w + du[1] + du[0]);
        j1 = m * (dv[1] + dv[0]);
        i2 = m * (du[2] + du[0]);
        j2 = m * (2 * h + dv[2] + dv[0]);
    }
    // Virtual points at W' and H'.
    const int64_t vi1 = 16 * wp + RoundDiv((w - wp) * r * i0 + wp * (r * i1 - 16 * w), w);
    const int64_t vj1 = RoundDiv((w - wp) * r * j0 + wp * r * j1, w);
    const int64_t vi2 = RoundDiv((h - hp) * r * i0 + hp * r * i2, h);
    const int64_t vj2 = 16 * hp + RoundDiv((h - hp) * r * j0 + hp * (r * j2 - 16 * h), h);

    int64_t x0 = 0, y0 = 0, cx0 = 0, cy0 = 0, dxdx = s, dxdy = 0, dydx = 0, dydy = s;
    int shiftS = 0;
    int shiftC = 0;
    if (points == 1) {
        x0 = i0;
        y0 = j0;
        cx0 = (i0 >> 1) | (i0 & 1);
        cy0 = (j0 >> 1) | (j0 & 1);
    } else if (points == 2) {
        shiftS = alpha + rho;
        shiftC = shiftS + 2;
        x0 = i0 * (int64_t{1} << shiftS) + (int64_t{1} << (shiftS - 1));
        y0 = j0 * (int64_t{1} << shiftS) + (int64_t{1} << (shiftS - 1));
        dxdx = dydy = vi1 - r * i0;
        dydx = vj1 - r * j0;
        dxdy = -dydx;
        cx0 = ((2 * wp - 1) * i0 + j0) * r - 16 * wp - vj1 + vi1 + (int64_t{1} << (shiftS + 1));
        cy0 = ((2 * wp - 1) * j0 - i0) * r - 16 * wp + vj1 + vi1 + (int64_t{1} << (shiftS + 1));
    } else if (points == 3) {
        const int m = alpha < beta ? alpha : beta;
        const int64_t w2 = wp >> m;
        const int64_t h2 = hp >> m;
        shiftS = (alpha > beta ? alpha : beta) + rho;
        shiftC = shiftS + 2;
        x0 = i0 * (int64_t{1} << shiftS) + (int64_t{1} << (shiftS - 1));
        y0 = j0 * (int64_t{1} << shiftS) + (int64_t{1} << (shiftS - 1));
        dxdx = (vi1 - r * i0) * h2;
        dxdy = (vi2 - r * i0) * w2;
        dydx = (vj1 - r * j0) * h2;
        dydy = (vj2 - r * j0) * w2;
        cx0 = (((2 * wp - 1) * i0) * r - 16 * wp + vi1) * h2 + dxdy + (int64_t{1} << (shiftS + 1));
        cy0 = (((2 * wp - 1) * j0) * r - 16 * wp + vj1) * h2 + dydy + (int64_t{1} << (shiftS + 1));
    }

    out->accuracy = acc;
    const int64_t unit = s * (int64_t{1} << shiftS);
    if (dxdx == unit && dydy == unit && dxdy == 0 && dydx == 0) {
        out->points = 1;
        out->p[0] = Bound(ShiftBy(x0 >> shiftS, rho));
        out->p[1] = Bound(ShiftBy(y0 >> shiftS, rho));
        out->p[2] = Bound(ShiftBy(cx0 >> shiftC, rho));
        out->p[3] = Bound(ShiftBy(cy0 >> shiftC, rho));
        out->p[4] = out->p[7] = ShiftBy(s, rho);
        out->p[5] = out->p[6] = 0;
        return;
    }
    out->points = points;
    out->p[0] = Bound(ShiftBy(x0, 16 - shiftS));
    out->p[1] = Bound(ShiftBy(y0, 16 - shiftS));
    out->p[2] = Bound(ShiftBy(cx0, 16 - shiftC));
    out->p[3] = Bound(ShiftBy(cy0, 16 - shiftC));
    out->p[4] = Bound(ShiftBy(dxdx, 16 - shiftS));
    out->p[5] = Bound(ShiftBy(dxdy, 16 - shiftS));
    out->p[6] = Bound(ShiftBy(dydx, 16 - shiftS));
    out->p[7] = Bound(ShiftBy(dydy, 16 - shiftS));
}

int Mp4vParseSpriteTrajectory(Mp4vDecoderContext* ctx) {
    Mp4vBits* b = &ctx->bits;
    const Mp4vHeaderRecord* hdr = ctx->hdr;
    Mp4vGmcInput in{};
    in.width16 = (hdr->width + 15) & ~15;
    in.height16 = (hdr->height + 15) & ~15;
    in.points = hdr->spritePoints;
    in.accuracy = hdr->spriteAccuracy;
    in.divx500Workaround = (hdr->workarounds & 64) ? 1 : 0;
    const int markers = in.divx500Workaround ? 0 : 1;
    for (int i = 0; i < in.points && i < 3; ++i) {
        if (ReadWarpingMvCode(b, markers, &in.du[i]) < 0 || ReadWarpingMvCode(b, markers, &in.dv[i]) < 0)
            return -1;
    }
    if (hdr->spriteBrightness)
        ReadBrightnessChange(b);
    Mp4vGmcComputeWarp(&in, &ctx->gmc);
    return Mp4vBitsLeft(b) < 0 ? -1 : 0;
}

void Mp4vGmcAverageMv(const Mp4vDecoderContext* ctx, int16_t out[2]) {
    const Mp4vGmcState& g = ctx->gmc;
    const int qs = ctx->hdr->quarterSample ? 1 : 0;
    int64_t v[2];
    if (g.points == 1) {
        v[0] = Mp4vRoundShift(g.p[0], 3 - qs);
        v[1] = Mp4vRoundShift(g.p[1], 3 - qs);
    } else {
        const int64_t s = int64_t{2} << g.accuracy;
        int64_t sum[2] = {0, 0};
        const int64_t bx = 16 * ctx->mbx;
        const int64_t by = 16 * ctx->mby;
        for (int y = 0; y < 16; ++y) {
            int64_t px = g.p[0] + g.p[4] * bx + g.p[5] * (by + y);
            int64_t py = g.p[1] + g.p[6] * bx + g.p[7] * (by + y);
            for (int x = 0; x < 16; ++x) {
                sum[0] += (px >> 16) - s * (bx + x);
                sum[1] += (py >> 16) - s * (by + y);
                px += g.p[4];
                py += g.p[6];
            }
        }
        v[0] = Mp4vRoundShift(sum[0], g.accuracy + 8 - qs);
        v[1] = Mp4vRoundShift(sum[1], g.accuracy + 8 - qs);
    }
    const int64_t range = int64_t{16} << (ctx->hdr->fcodeForward > 0 ? ctx->hdr->fcodeForward : 1);
    for (int c = 0; c < 2; ++c) {
        const int64_t clipped = v[c] < -range ? -range : (v[c] > range - 1 ? range - 1 : v[c]);
        out[c] = static_cast<int16_t>(clipped);
    }
}

namespace {

// Top-left of a translated block, kept where the reads are all edge samples anyway.
int ClampOrigin(int64_t v, int planeSize) {
    return static_cast<int>(v < -32 ? -32 : (v > planeSize + 16 ? planeSize + 16 : v));
}

void TranslateBlock(Mp4vDecoderContext* ctx, uint8_t* dst, const uint8_t* plane, int planeW, int planeH,
                    int64_t origin[2], int blockX, int blockY, int size, uint8_t* scratch) {
    const int x = ClampOrigin((origin[0] >> 4) + blockX, planeW);
    const int y = ClampOrigin((origin[1] >> 4) + blockY, planeH);
    const int fx = static_cast<int>(origin[0] & 15);
    const int fy = static_cast<int>(origin[1] & 15);
    const uint8_t* src;
    int stride;
    if (x < 0 || y < 0 || x + size + 1 > planeW || y + size + 1 > planeH) {
        Mp4vEmulateEdges(scratch, plane, x, x + size + 1, planeW, y, y + size + 1, planeH);
        src = scratch + (x & 3);
        stride = kMp4vEdgeScratchPitch;
    } else {
        src = plane + y * planeW + x;
        stride = planeW;
    }
    const int rounding = ctx->hdr->rounding;
    for (int bx = 0; bx < size; bx += 8)
        ctx->k->gmcBilinear8(dst + bx, src + bx, stride, size, fx, fy, rounding);
}

}  // namespace

void Mp4vGmcPredictMb(Mp4vDecoderContext* ctx, uint8_t* pred) {
    const Mp4vGmcState& g = ctx->gmc;
    const Mp4vFrameRecord* ref = ctx->past;
    const int w = ctx->stride;
    const int h = ctx->height16;
    const int rounding = ctx->hdr->rounding;
    if (g.points == 1) {
        int64_t luma[2] = {g.p[0], g.p[1]};
        int64_t chroma[2] = {g.p[2], g.p[3]};
        TranslateBlock(ctx, pred, ref->y, w, h, luma, 16 * ctx->mbx, 16 * ctx->mby, 16, ctx->edge);
        TranslateBlock(ctx, pred + 256, ref->u, w / 2, h / 2, chroma, 8 * ctx->mbx, 8 * ctx->mby, 8, ctx->edge);
        TranslateBlock(ctx, pred + 264, ref->v, w / 2, h / 2, chroma, 8 * ctx->mbx, 8 * ctx->mby, 8,
                       ctx->edge + 12 * kMp4vEdgeScratchPitch);
        return;
    }
    const int rho = 3 - g.accuracy;
    const int64_t mx = ctx->mbx;
    const int64_t my = ctx->mby;
    const int64_t x = g.p[0] + g.p[4] * 16 * mx + g.p[5] * 16 * my;
    const int64_t y = g.p[1] + g.p[6] * 16 * mx + g.p[7] * 16 * my;
    const Mp4vKernelTable* k = ctx->k;
    k->gmcAffine8(pred, ref->y, 16, w, h, x, y, g.p[4], g.p[5], g.p[6], g.p[7], rho, rounding);
    k->gmcAffine8(pred + 8, ref->y, 16, w, h, x + 8 * g.p[4], y + 8 * g.p[6], g.p[4], g.p[5], g.p[6], g.p[7], rho,
                  rounding);
    const int64_t cx = g.p[2] + g.p[4] * 8 * mx + g.p[5] * 8 * my;
    const int64_t cy = g.p[3] + g.p[6] * 8 * mx + g.p[7] * 8 * my;
    k->gmcAffine8(pred + 256, ref->u, 8, w / 2, h / 2, cx, cy, g.p[4], g.p[5], g.p[6], g.p[7], rho, rounding);
    k->gmcAffine8(pred + 264, ref->v, 8, w / 2, h / 2, cx, cy, g.p[4], g.p[5], g.p[6], g.p[7], rho, rounding);
}
