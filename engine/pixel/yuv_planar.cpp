// Planar copies and conversions between planar 4:2:0 and packed 4:2:2.
#include <cstddef>
#include <cstring>

#include "engine/pixel/yuv_convert.h"

namespace {

uint32_t Half(uint32_t n) {
    return (n + 1) / 2;
}

void CopyPlane(uint8_t* dst, uint32_t dst_step, const uint8_t* src, uint32_t src_step, uint32_t w, uint32_t h) {
    for (uint32_t r = 0; r < h; r++)
        std::memcpy(dst + static_cast<size_t>(r) * dst_step, src + static_cast<size_t>(r) * src_step, w);
}

void CopyPlanes(uint8_t* dst, uint32_t w, uint32_t h, uint32_t pitch, const uint8_t* y, const uint8_t* first,
                const uint8_t* second, uint32_t stride) {
    const uint32_t cw = Half(w), ch = Half(h);
    if (w == pitch && w == stride && (w % 2) == 0 && (h % 2) == 0) {
        const size_t luma = static_cast<size_t>(w) * h, chroma = luma / 4;
        std::memcpy(dst, y, luma);
        std::memcpy(dst + luma, first, chroma);
        std::memcpy(dst + luma + chroma, second, chroma);
        return;
    }
    CopyPlane(dst, pitch, y, stride, w, h);
    uint8_t* c = dst + static_cast<size_t>(pitch) * h;
    CopyPlane(c, pitch / 2, first, stride / 2, cw, ch);
    CopyPlane(c + static_cast<size_t>(pitch / 2) * ch, pitch / 2, second, stride / 2, cw, ch);
}

// Byte positions of Y0, Y1, U and V inside one 4-byte group of a packed layout.
struct PackedOrder {
    int y0, y1, u, v;
};

constexpr PackedOrder kYuy2{0, 2, 1, 3};
constexpr PackedOrder kYvyu{0, 2, 3, 1};
constexpr PackedOrder kUyvy{1, 3, 0, 2};

void PlanarToPacked(const PackedOrder& o, uint8_t* dst, uint32_t w, uint32_t h, uint32_t pitch, const uint8_t* y,
                    const uint8_t* u, const uint8_t* v, uint32_t stride) {
    const uint32_t pairs = w / 2;
    for (uint32_t r = 0; r < h; r++) {
        uint8_t* out = dst + static_cast<size_t>(r) * pitch;
        const uint8_t* yr = y + static_cast<size_t>(r) * stride;
        const uint8_t* ur = u + static_cast<size_t>(r / 2) * (stride / 2);
        const uint8_t* vr = v + static_cast<size_t>(r / 2) * (stride / 2);
        for (uint32_t k = 0; k < pairs; k++, out += 4) {
            out[o.y0] = yr[2 * k];
            out[o.y1] = yr[2 * k + 1];
            out[o.u] = ur[k];
            out[o.v] = vr[k];
        }
        if (w & 1) {
            // The last pixel of an odd row fills a group of its own.
            out[o.y0] = yr[w - 1];
            out[o.y1] = yr[w - 1];
            out[o.u] = ur[pairs];
            out[o.v] = vr[pairs];
        }
    }
}

void PackedToPlanar(const PackedOrder& o, uint8_t* dst, uint32_t w, uint32_t h, const uint8_t* src) {
    const uint32_t groups = Half(w), cw = Half(w);
    const size_t row_bytes = static_cast<size_t>(groups) * 4;
    uint8_t* y = dst;
    uint8_t* u = dst + static_cast<size_t>(w) * h;
    uint8_t* v = u + static_cast<size_t>(cw) * Half(h);
    for (uint32_t j = 0; j < Half(h); j++) {
        const uint8_t* r0 = src + (2 * static_cast<size_t>(j)) * row_bytes;
        const bool has_second = 2 * j + 1 < h;
        const uint8_t* r1 = has_second ? r0 + row_bytes : r0;
        uint8_t* y0 = y + (2 * static_cast<size_t>(j)) * w;
        uint8_t* y1 = y0 + w;
        for (uint32_t k = 0; k < groups; k++) {
            const uint8_t* g0 = r0 + 4 * static_cast<size_t>(k);
            const uint8_t* g1 = r1 + 4 * static_cast<size_t>(k);
            y0[2 * k] = g0[o.y0];
            if (2 * k + 1 < w)
                y0[2 * k + 1] = g0[o.y1];
            if (has_second) {
                y1[2 * k] = g1[o.y0];
                if (2 * k + 1 < w)
                    y1[2 * k + 1] = g1[o.y1];
            }
            u[static_cast<size_t>(j) * cw + k] = static_cast<uint8_t>((g0[o.u] + g1[o.u]) >> 1);
            v[static_cast<size_t>(j) * cw + k] = static_cast<uint8_t>((g0[o.v] + g1[o.v]) >> 1);
        }
    }
}

}  // namespace

void CopyPlanesI420(uint8_t* dst, uint32_t w, uint32_t h, uint32_t pitch, const uint8_t* y, const uint8_t* u,
                    const uint8_t* v, uint32_t stride) {
    CopyPlanes(dst, w, h, pitch, y, u, v, stride);
}

void CopyPlanesYV12(uint8_t* dst, uint32_t w, uint32_t h, uint32_t pitch, const uint8_t* y, const uint8_t* u,
                    const uint8_t* v, uint32_t stride) {
    CopyPlanes(dst, w, h, pitch, y, v, u, stride);
}

void I420ToYuy2(uint8_t* dst, uint32_t w, uint32_t h, uint32_t pitch, const uint8_t* y, const uint8_t* u,
                const uint8_t* v, uint32_t stride) {
    PlanarToPacked(kYuy2, dst, w, h, pitch, y, u, v, stride);
}

void I420ToYvyu(uint8_t* dst, uint32_t w, uint32_t h, uint32_t pitch, const uint8_t* y, const uint8_t* u,
                const uint8_t* v, uint32_t stride) {
    PlanarToPacked(kYvyu, dst, w, h, pitch, y, u, v, stride);
}

void I420ToUyvy(uint8_t* dst, uint32_t w, uint32_t h, uint32_t pitch, const uint8_t* y, const uint8_t* u,
                const uint8_t* v, uint32_t stride) {
    PlanarToPacked(kUyvy, dst, w, h, pitch, y, u, v, stride);
}

void I420ToNv12(uint8_t* dst, uint32_t w, uint32_t h, uint32_t pitch, const uint8_t* y, const uint8_t* u,
                const uint8_t* v, uint32_t stride) {
    CopyPlane(dst, pitch, y, stride, w, h);
    uint8_t* c = dst + static_cast<size_t>(pitch) * h;
    const uint32_t cw = Half(w);
    for (uint32_t r = 0; r < Half(h); r++) {
        uint8_t* out = c + static_cast<size_t>(r) * pitch;
        const uint8_t* ur = u + static_cast<size_t>(r) * (stride / 2);
        const uint8_t* vr = v + static_cast<size_t>(r) * (stride / 2);
        for (uint32_t k = 0; k < cw; k++) {
            out[2 * k] = ur[k];
            out[2 * k + 1] = vr[k];
        }
    }
}

void Yuy2ToI420(uint8_t* dst, uint32_t w, uint32_t h, const uint8_t* src) {
    PackedToPlanar(kYuy2, dst, w, h, src);
}

void YvyuToI420(uint8_t* dst, uint32_t w, uint32_t h, const uint8_t* src) {
    PackedToPlanar(kYvyu, dst, w, h, src);
}

void UyvyToI420(uint8_t* dst, uint32_t w, uint32_t h, const uint8_t* src) {
    PackedToPlanar(kUyvy, dst, w, h, src);
}
