// Intra prediction of a macroblock: gathers the neighbouring samples of the picture
// (unfiltered: the deblocking filter runs after the picture is complete) by the
// availability rules of ITU-T H.264 clause 8.3 and calls the kernels.
#include <cstring>

#include "engine/video/h264/h264_mb.h"

namespace {

// Raster blocks whose top-right samples inside the macroblock are decoded before them.
constexpr uint16_t kTopRightInside = (1u << 4) | (1u << 6) | (1u << 8) | (1u << 9) | (1u << 10) |
                                     (1u << 12) | (1u << 14);

// Fills top[-1..n-1] and left[0..m-1] of an area at (px, py) of a plane.
void GatherEdges(const uint8_t* plane, int stride, int px, int py, int n, int m, bool hasTop,
                 bool hasLeft, bool hasTopLeft, uint8_t* top, uint8_t* left) {
    if (hasTop) {
        std::memcpy(top, plane + (py - 1) * stride + px, n);
    } else {
        std::memset(top, 128, n);
    }
    if (hasLeft) {
        const uint8_t* p = plane + py * stride + px - 1;
        for (int i = 0; i < m; ++i) {
            left[i] = p[i * stride];
        }
    } else {
        std::memset(left, 128, m);
    }
    top[-1] = hasTopLeft ? plane[(py - 1) * stride + px - 1] : 128;
}

}  // namespace

void H264PredictIntra16x16(H264Decoder* dec, H264MbWork* w, int mode) {
    uint8_t topBuf[17];
    uint8_t left[16];
    uint8_t* top = topBuf + 1;
    const int stride = dec->width;
    GatherEdges(dec->planeY, stride, w->mbX * 16, w->mbY * 16, 16, 16, w->intraB, w->intraA, w->intraD, top,
                left);
    int avail = (w->intraA ? kH264AvailLeft : 0) | (w->intraB ? kH264AvailTop : 0);
    dec->kernels->intra16x16[mode](dec->planeY + w->mbY * 16 * stride + w->mbX * 16, stride, top, left, avail);
}

void H264PredictIntraChroma(H264Decoder* dec, H264MbWork* w, int mode) {
    uint8_t topBuf[9];
    uint8_t left[8];
    uint8_t* top = topBuf + 1;
    const int stride = dec->width >> 1;
    int avail = (w->intraA ? kH264AvailLeft : 0) | (w->intraB ? kH264AvailTop : 0);
    for (int c = 0; c < 2; ++c) {
        uint8_t* plane = c == 0 ? dec->planeU : dec->planeV;
        GatherEdges(plane, stride, w->mbX * 8, w->mbY * 8, 8, 8, w->intraB, w->intraA, w->intraD, top, left);
        dec->kernels->intraChroma[mode](plane + w->mbY * 8 * stride + w->mbX * 8, stride, top, left, avail);
    }
}

void H264PredictIntra4x4(H264Decoder* dec, H264MbWork* w, int block, int mode) {
    const int bx = block & 3;
    const int by = block >> 2;
    const int stride = dec->width;
    const int px = w->mbX * 16 + bx * 4;
    const int py = w->mbY * 16 + by * 4;
    const bool hasLeft = bx > 0 || w->intraA;
    const bool hasTop = by > 0 || w->intraB;
    bool hasTopLeft;
    if (bx > 0 && by > 0) {
        hasTopLeft = true;
    } else if (by > 0) {
        hasTopLeft = w->intraA;
    } else if (bx > 0) {
        hasTopLeft = w->intraB;
    } else {
        hasTopLeft = w->intraD;
    }
    bool hasTopRight;
    if (by == 0) {
        hasTopRight = bx < 3 ? w->intraB : w->intraC;
    } else {
        hasTopRight = (kTopRightInside >> block) & 1;
    }
    uint8_t topBuf[9];
    uint8_t left[4];
    uint8_t* top = topBuf + 1;
    GatherEdges(dec->planeY, stride, px, py, 4, 4, hasTop, hasLeft, hasTopLeft, top, left);
    if (hasTopRight) {
        std::memcpy(top + 4, dec->planeY + (py - 1) * stride + px + 4, 4);
    } else {
        std::memset(top + 4, top[3], 4);
    }
    int avail = (hasLeft ? kH264AvailLeft : 0) | (hasTop ? kH264AvailTop : 0);
    dec->kernels->intra4x4[mode](dec->planeY + py * stride + px, stride, top, left, avail);
}
