// Planar 4:2:0 to RGB.
//
// ITU-R BT.601 on limited-range YCbCr (luma 16-235, chroma 16-240), the way the video
// window shows pictures and FFmpeg converts H.264 that does not say otherwise, in 16.16
// fixed point with rounding:
//   R = 1.164383 (Y - 16) + 1.596027 v
//   G = 1.164383 (Y - 16) - 0.391762 u - 0.812968 v
//   B = 1.164383 (Y - 16) + 2.017232 u,   with u = U - 128, v = V - 128,
// each clamped to 0..255. Each chroma sample's three terms are computed once and shared
// by the four pixels of its 2 x 2 block; the clamp is a table lookup.
#include <cstddef>
#include <array>

#include "engine/pixel/yuv_convert.h"

namespace {

constexpr int kLuma = 76309;       // 1.164383 << 16
constexpr int kRedV = 104597;      // 1.596027 << 16
constexpr int kGreenU = 25675;     // 0.391762 << 16
constexpr int kGreenV = 53279;     // 0.812968 << 16
constexpr int kBlueU = 132201;     // 2.017232 << 16
constexpr int kHalf = 1 << 15;

// clamp(x >> 16) for x >> 16 in [-512, 768): indexes are (x >> 16) + 512.
struct ClampTable {
    std::array<uint8_t, 1280> values{};
    constexpr ClampTable() {
        for (int i = 0; i < 1280; i++) {
            const int x = i - 512;
            values[static_cast<size_t>(i)] = static_cast<uint8_t>(x < 0 ? 0 : x > 255 ? 255 : x);
        }
    }
};

constexpr ClampTable kClamp;

inline uint8_t Clamp16(int x) {
    return kClamp.values[static_cast<size_t>((x >> 16) + 512)];
}

// The luma term of a pixel, rounding included.
inline int LumaTerm(uint8_t y) {
    return (y - 16) * kLuma + kHalf;
}

struct Chroma {
    int b, g, r;
};

inline Chroma ChromaTerms(uint8_t u8, uint8_t v8) {
    const int u = u8 - 128, v = v8 - 128;
    return {kBlueU * u, -(kGreenU * u + kGreenV * v), kRedV * v};
}

struct Rgb565 {
    static constexpr int kBytes = 2;
    static void Put(uint8_t* p, int luma, const Chroma& c) {
        const uint32_t r = Clamp16(luma + c.r), g = Clamp16(luma + c.g), b = Clamp16(luma + c.b);
        const uint32_t word = (r & 0xF8) << 8 | (g >> 2) << 5 | b >> 3;
        p[0] = static_cast<uint8_t>(word);
        p[1] = static_cast<uint8_t>(word >> 8);
    }
};

struct Rgb24 {
    static constexpr int kBytes = 3;
    static void Put(uint8_t* p, int luma, const Chroma& c) {
        p[0] = Clamp16(luma + c.b);
        p[1] = Clamp16(luma + c.g);
        p[2] = Clamp16(luma + c.r);
    }
};

struct Rgb32 {
    static constexpr int kBytes = 4;
    static void Put(uint8_t* p, int luma, const Chroma& c) {
        p[0] = Clamp16(luma + c.b);
        p[1] = Clamp16(luma + c.g);
        p[2] = Clamp16(luma + c.r);
        p[3] = 0;
    }
};

// One pair of output rows (the second may be absent) from one chroma row.
template <typename Format>
void ConvertRowPair(uint8_t* out0, uint8_t* out1, const uint8_t* y0, const uint8_t* y1, const uint8_t* u,
                    const uint8_t* v, uint32_t w) {
    for (uint32_t x = 0; x < w; x += 2) {
        const Chroma c = ChromaTerms(u[x / 2], v[x / 2]);
        const bool pair = x + 1 < w;
        Format::Put(out0 + x * Format::kBytes, LumaTerm(y0[x]), c);
        if (pair)
            Format::Put(out0 + (x + 1) * Format::kBytes, LumaTerm(y0[x + 1]), c);
        if (out1) {
            Format::Put(out1 + x * Format::kBytes, LumaTerm(y1[x]), c);
            if (pair)
                Format::Put(out1 + (x + 1) * Format::kBytes, LumaTerm(y1[x + 1]), c);
        }
    }
}

template <typename Format>
void ConvertRows(uint8_t* dst, uint32_t w, uint32_t h, uint32_t pitch, const uint8_t* y, const uint8_t* u,
                 const uint8_t* v, uint32_t stride) {
    for (uint32_t j = 0; 2 * j < h; j++) {
        const size_t r0 = 2 * static_cast<size_t>(j);
        const bool second = r0 + 1 < h;
        ConvertRowPair<Format>(dst + r0 * pitch, second ? dst + (r0 + 1) * pitch : nullptr, y + r0 * stride,
                               y + (r0 + 1) * stride, u + j * static_cast<size_t>(stride / 2),
                               v + j * static_cast<size_t>(stride / 2), w);
    }
}

}  // namespace

void YuvToRgb16Rows(uint8_t* dst, uint32_t w, uint32_t h, uint32_t pitch, const uint8_t* y, const uint8_t* u,
                    const uint8_t* v, uint32_t stride) {
    ConvertRows<Rgb565>(dst, w, h, pitch, y, u, v, stride);
}

void YuvToRgb24Rows(uint8_t* dst, uint32_t w, uint32_t h, uint32_t pitch, const uint8_t* y, const uint8_t* u,
                    const uint8_t* v, uint32_t stride) {
    ConvertRows<Rgb24>(dst, w, h, pitch, y, u, v, stride);
}

void YuvToRgb32Rows(uint8_t* dst, uint32_t w, uint32_t h, uint32_t pitch, const uint8_t* y, const uint8_t* u,
                    const uint8_t* v, uint32_t stride) {
    ConvertRows<Rgb32>(dst, w, h, pitch, y, u, v, stride);
}
