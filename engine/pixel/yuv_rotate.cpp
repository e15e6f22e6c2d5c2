// Rotation, mirroring and cropping of whole 4:2:0 pictures.
#include <cstddef>
#include <cstring>

#include "engine/pixel/yuv_convert.h"

namespace {

// Moves one w x h plane by the mode's rule; the destination has its own width as stride.
void RotatePlane(uint8_t* dst, uint32_t mode, const uint8_t* src, uint32_t w, uint32_t h) {
    for (uint32_t r = 0; r < h; r++) {
        const uint8_t* row = src + static_cast<size_t>(r) * w;
        for (uint32_t c = 0; c < w; c++) {
            size_t at;
            switch (mode) {
            case kRotateClockwise: at = static_cast<size_t>(c) * h + (h - 1 - r); break;
            case kRotateHalf: at = static_cast<size_t>(h - 1 - r) * w + (w - 1 - c); break;
            case kRotateCounterClockwise: at = static_cast<size_t>(w - 1 - c) * h + r; break;
            case kMirrorLeftRight: at = static_cast<size_t>(r) * w + (w - 1 - c); break;
            default: at = static_cast<size_t>(h - 1 - r) * w + c; break;
            }
            dst[at] = row[c];
        }
    }
}

}  // namespace

void YuvRotate(uint8_t* dst, uint32_t mode, const uint8_t* src, uint32_t w, uint32_t h) {
    if (mode < kRotateClockwise || mode > kMirrorTopBottom)
        return;
    const size_t luma = static_cast<size_t>(w) * h;
    const size_t chroma = static_cast<size_t>(w / 2) * (h / 2);
    RotatePlane(dst, mode, src, w, h);
    RotatePlane(dst + luma, mode, src + luma, w / 2, h / 2);
    RotatePlane(dst + luma + chroma, mode, src + luma + chroma, w / 2, h / 2);
}

void YuvCropCopy(uint8_t* dst, uint32_t crop_w, uint32_t crop_h, const uint8_t* y, const uint8_t* u,
                 const uint8_t* v, uint32_t crop_x, uint32_t crop_y, uint32_t stride) {
    for (uint32_t r = 0; r < crop_h; r++)
        std::memcpy(dst + static_cast<size_t>(r) * crop_w, y + static_cast<size_t>(crop_y + r) * stride + crop_x,
                    crop_w);
    const uint32_t cw = crop_w / 2, ch = crop_h / 2, cstride = stride / 2;
    uint8_t* du = dst + static_cast<size_t>(crop_w) * crop_h;
    uint8_t* dv = du + static_cast<size_t>(cw) * ch;
    for (uint32_t r = 0; r < ch; r++) {
        const size_t from = static_cast<size_t>(crop_y / 2 + r) * cstride + crop_x / 2;
        std::memcpy(du + static_cast<size_t>(r) * cw, u + from, cw);
        std::memcpy(dv + static_cast<size_t>(r) * cw, v + from, cw);
    }
}
