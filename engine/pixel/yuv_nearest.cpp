// Nearest-sampled scaling to 32-bit RGB, one kernel call per destination row.
//
// Destination pixel (x, r) shows source pixel (x * src_w / dst_w, r * src_h / dst_h)
// with the chroma of its 2 x 2 block. A destination row that samples the same source
// row as the one above it (enlarging) is a copy of that row.
#include <cstddef>
#include <cstring>

#include "engine/pixel/yuv_convert.h"
#include "engine/pixel/yuv_kernels.h"

void YuvToRgb32Nearest(uint8_t* dst, uint32_t dst_w, uint32_t dst_h, uint32_t pitch, const uint8_t* y,
                       const uint8_t* u, const uint8_t* v, uint32_t stride, uint32_t src_w, uint32_t src_h,
                       uint32_t* cols) {
    if (dst_w == 0 || dst_h == 0 || src_w == 0 || src_h == 0)
        return;
    for (uint32_t x = 0; x < dst_w; x++)
        cols[x] = static_cast<uint32_t>(static_cast<uint64_t>(x) * src_w / dst_w);
    const auto row_kernel = YuvKernels()->nearest_row_rgb32;
    const size_t cstride = stride / 2;
    uint32_t last = UINT32_MAX;
    for (uint32_t r = 0; r < dst_h; r++) {
        const uint32_t sy = static_cast<uint32_t>(static_cast<uint64_t>(r) * src_h / dst_h);
        uint8_t* out = dst + static_cast<size_t>(r) * pitch;
        if (sy == last) {
            std::memcpy(out, out - pitch, static_cast<size_t>(dst_w) * 4);
            continue;
        }
        last = sy;
        row_kernel(out, y + static_cast<size_t>(sy) * stride, u + (sy / 2) * cstride, v + (sy / 2) * cstride, cols,
                   dst_w);
    }
}
