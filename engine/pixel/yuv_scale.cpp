// Bilinear scaling of 4:2:0 pictures in 16.16 fixed point, and the scaled RGB path.
//
// Per output pixel at source position (fx, fy) with sx = fx >> 16, wx = fx & 0xFFFF:
//   top = a + ((wx * (b - a)) >> 16), bottom = c + ((wx * (d - c)) >> 16),
//   out = top + ((wy * (bottom - top)) >> 16)
// with a, b the pixels at (sx, sy), (sx + 1, sy) and c, d the row below; the shifts are
// arithmetic (rounding towards minus infinity). One division per plane, none per pixel.
#include <cstddef>

#include "engine/pixel/yuv_convert.h"

namespace {

struct Steps {
    uint32_t step;
    uint32_t start;
};

uint32_t Ratio(uint32_t from, uint32_t to) {
    return to == 0 ? 0 : static_cast<uint32_t>((static_cast<uint64_t>(from) << 16) / to);
}

// A shrink by a whole factor samples between source pixels (start 0.5); everything
// else maps the first and last pixels onto each other.
Steps LumaSteps(uint32_t from, uint32_t to) {
    uint32_t quotient = 0, remainder = 0;
    FixedDiv16(from, to, &quotient, &remainder);
    if (from <= to || remainder != 0)
        return {Ratio(from ? from - 1 : 0, to ? to - 1 : 0), 0};
    return {Ratio(from, to), 0x8000};
}

Steps ChromaSteps(const Steps& luma, uint32_t from, uint32_t to) {
    if (luma.start != 0)
        return luma;
    return {Ratio(from >= 2 ? from - 2 : 0, to >= 2 ? to - 2 : 0), 0};
}

}  // namespace

void FixedDiv16(uint32_t dividend, uint32_t divisor, uint32_t* quotient, uint32_t* remainder) {
    if (divisor == 0 || divisor > dividend) {
        *quotient = 0;
        *remainder = dividend;
        return;
    }
    *quotient = dividend / divisor;
    *remainder = dividend % divisor;
}

void ScalePlaneBilinear(const uint8_t* src, uint8_t* dst, uint32_t src_w, uint32_t src_h, uint32_t dst_w,
                        uint32_t dst_h, uint32_t src_stride, uint32_t dst_stride, uint32_t x_step, uint32_t y_step,
                        uint32_t x_start, uint32_t y_start) {
    if (src_w == 0 || src_h == 0)
        return;
    uint32_t fy = y_start;
    for (uint32_t r = 0; r < dst_h; r++, fy += y_step) {
        uint32_t sy = fy >> 16;
        if (sy >= src_h)
            sy = src_h - 1;
        const int wy = static_cast<int>(fy & 0xFFFF);
        const uint8_t* row0 = src + static_cast<size_t>(sy) * src_stride;
        // A row below the last enters with weight 0 only: read the last row instead.
        const uint8_t* row1 = sy + 1 < src_h ? row0 + src_stride : row0;
        uint8_t* out = dst + static_cast<size_t>(r) * dst_stride;
        uint32_t fx = x_start;
        for (uint32_t c = 0; c < dst_w; c++, fx += x_step) {
            uint32_t sx = fx >> 16;
            if (sx >= src_w)
                sx = src_w - 1;
            const uint32_t sx1 = sx + 1 < src_w ? sx + 1 : sx;
            const int wx = static_cast<int>(fx & 0xFFFF);
            const int a = row0[sx], b = row0[sx1], cc = row1[sx], d = row1[sx1];
            const int top = a + ((wx * (b - a)) >> 16);
            const int bottom = cc + ((wx * (d - cc)) >> 16);
            out[c] = static_cast<uint8_t>(top + ((wy * (bottom - top)) >> 16));
        }
    }
}

void ScaleYuv420(const YuvPlanes& src, const YuvPlanesOut& dst) {
    const Steps x = LumaSteps(src.width, dst.width);
    const Steps y = LumaSteps(src.height, dst.height);
    ScalePlaneBilinear(src.y + static_cast<size_t>(src.crop_y) * src.stride + src.crop_x, dst.y, src.width,
                       src.height, dst.width, dst.height, src.stride, dst.stride, x.step, y.step, x.start, y.start);
    const Steps cx = ChromaSteps(x, src.width, dst.width);
    const Steps cy = ChromaSteps(y, src.height, dst.height);
    const uint32_t cstride = src.stride / 2;
    const size_t offset = static_cast<size_t>(src.crop_y / 2) * cstride + src.crop_x / 2;
    ScalePlaneBilinear(src.u + offset, dst.u, src.width / 2, src.height / 2, dst.width / 2, dst.height / 2, cstride,
                       dst.stride / 2, cx.step, cy.step, cx.start, cy.start);
    ScalePlaneBilinear(src.v + offset, dst.v, src.width / 2, src.height / 2, dst.width / 2, dst.height / 2, cstride,
                       dst.stride / 2, cx.step, cy.step, cx.start, cy.start);
}

void YuvToRgbScaled(uint8_t* dst, uint32_t dst_w, uint32_t dst_h, uint32_t pitch, uint32_t depth,
                    const uint8_t* y, const uint8_t* u, const uint8_t* v, uint32_t src_w, uint32_t src_h,
                    uint32_t stride, uint8_t* staging) {
    const YuvPlanes src{y, u, v, src_w, src_h, 0, 0, stride};
    const size_t luma = static_cast<size_t>(dst_w) * dst_h;
    const YuvPlanesOut mid{staging, staging + luma, staging + luma + luma / 4, dst_w, dst_h, dst_w};
    ScaleYuv420(src, mid);
    if (depth == 32)
        YuvToRgb32Rows(dst, dst_w, dst_h, pitch, mid.y, mid.u, mid.v, dst_w);
    else if (depth == 24)
        YuvToRgb24Rows(dst, dst_w, dst_h, pitch, mid.y, mid.u, mid.v, dst_w);
    else
        YuvToRgb16Rows(dst, dst_w, dst_h, pitch, mid.y, mid.u, mid.v, dst_w);
}
