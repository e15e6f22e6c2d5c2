// Colour conversion and scaling against straightforward per-pixel reference formulas.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "engine/pixel/yuv_convert.h"

namespace {

// Checks the yuv_convert routines on small in-memory pictures, mostly random ones whose seeds are
// fixed so a failure repeats. Each test computes the expected bytes from the source planes with a
// slow formula or index rule, then compares them with the routine's output, exactly except where
// floating point is the reference. A picture keeps three separate planes, with chroma halved both
// ways and stored at half the luma stride. Its accessors all take luma coordinates, so the four
// pixels of a 2 x 2 block read the same U and V.
struct Picture {
    uint32_t w, h, stride;
    std::vector<uint8_t> y, u, v;
    uint8_t Y(uint32_t x, uint32_t r) const { return y[r * stride + x]; }
    uint8_t U(uint32_t x, uint32_t r) const { return u[(r / 2) * (stride / 2) + x / 2]; }
    uint8_t V(uint32_t x, uint32_t r) const { return v[(r / 2) * (stride / 2) + x / 2]; }
};

// Stride and height must be even, because the chroma planes are sized by halving them. The padding
// between w and stride is random too, so a routine that steps rows by width instead of stride
// picks up wrong bytes. Luma covers the full 0 to 255 range, which brings the clamping at both
// ends into play.
Picture RandomPicture(uint32_t w, uint32_t h, uint32_t stride, uint32_t seed) {
    std::mt19937 rng(seed);
    Picture p{w, h, stride, {}, {}, {}};
    p.y.resize(static_cast<size_t>(stride) * h);
    p.u.resize(static_cast<size_t>(stride / 2) * (h / 2));
    p.v.resize(p.u.size());
    for (auto* plane : {&p.y, &p.u, &p.v})
        for (uint8_t& b : *plane)
            b = static_cast<uint8_t>(rng());
    return p;
}

int Clamp(int x) {
    return x < 0 ? 0 : x > 255 ? 255 : x;
}

// The reference conversion, one pixel at a time: limited-range BT.601 in floating point.
void ReferenceRgb(int Y, int U, int V, int* r, int* g, int* b) {
    // Rounding comes before clamping. For Y 81, U 90, V 240 the scaled luma is 75.68, red is 75.68
    // + 178.76 = 254.44, giving 254, and blue is 75.68 - 76.65 = -0.97, which rounds to -1 and
    // clamps to 0.
    const double y = 1.164383 * (Y - 16), u = U - 128, v = V - 128;
    *r = Clamp(static_cast<int>(std::lround(y + 1.596027 * v)));
    *g = Clamp(static_cast<int>(std::lround(y - 0.391762 * u - 0.812968 * v)));
    *b = Clamp(static_cast<int>(std::lround(y + 2.017232 * u)));
}

TEST(YuvConvert, RgbFromSpecificValues) {
    struct Case {
        uint8_t y, u, v;
        int r, g, b;
    };
    // Grey, limited-range black and white (and beyond them), and the YCbCr of 100 %
    // green, yellow, red and blue.
    for (const Case& c : {Case{128, 128, 128, 130, 130, 130}, Case{235, 128, 128, 255, 255, 255},
                          Case{16, 128, 128, 0, 0, 0}, Case{255, 128, 128, 255, 255, 255}, Case{0, 128, 128, 0, 0, 0},
                          Case{145, 54, 34, 0, 255, 1}, Case{210, 16, 146, 255, 255, 0}, Case{81, 90, 240, 254, 0, 0},
                          Case{41, 240, 110, 0, 0, 255}}) {
        // An 8 x 2 picture of one colour needs 16 luma bytes but only one row of 4 samples in each
        // chroma plane. Since all pixels are alike, the first one stands for the result.
        std::vector<uint8_t> y(16, c.y), u(4, c.u), v(4, c.v), out(8 * 2 * 4);
        YuvToRgb32Rows(out.data(), 8, 2, 32, y.data(), u.data(), v.data(), 8);
        EXPECT_EQ(out[0], c.b) << int(c.y) << "," << int(c.u) << "," << int(c.v);
        EXPECT_EQ(out[1], c.g) << int(c.y) << "," << int(c.u) << "," << int(c.v);
        EXPECT_EQ(out[2], c.r) << int(c.y) << "," << int(c.u) << "," << int(c.v);
        EXPECT_EQ(out[3], 0);
    }
}

TEST(YuvConvert, RgbRowsAtEveryDepthMatchTheReference) {
    const Picture p = RandomPicture(24, 6, 32, 1);
    // Six spare bytes follow each row, here 72 + 6 = 78, and the 0xEE fill shows whether a
    // converter writes into them.
    const uint32_t pitch24 = 24 * 3 + 6;
    std::vector<uint8_t> rgb24(pitch24 * 6, 0xEE);
    // The 24-bit result is made once, outside the loop, because it is also what the 16-bit and
    // 32-bit outputs are compared with.
    YuvToRgb24Rows(rgb24.data(), 24, 6, pitch24, p.y.data(), p.u.data(), p.v.data(), p.stride);
    for (int depth : {16, 24, 32}) {
        const uint32_t bpp = static_cast<uint32_t>(depth / 8), pitch = 24 * bpp + 6;
        std::vector<uint8_t> out(pitch * 6, 0xEE);
        if (depth == 16)
            YuvToRgb16Rows(out.data(), 24, 6, pitch, p.y.data(), p.u.data(), p.v.data(), p.stride);
        else if (depth == 24)
            out = rgb24;
        else
            YuvToRgb32Rows(out.data(), 24, 6, pitch, p.y.data(), p.u.data(), p.v.data(), p.stride);
        for (uint32_t r = 0; r < 6; r++) {
            for (uint32_t x = 0; x < 24; x++) {
                int R, G, B;
                ReferenceRgb(p.Y(x, r), p.U(x, r), p.V(x, r), &R, &G, &B);
                const uint8_t* px = out.data() + r * pitch + x * bpp;
                const uint8_t* px24 = rgb24.data() + r * pitch24 + x * 3;
                // Fixed point stays within one level of the exact conversion; the other
                // depths carry the same colour (16 bits: its top bits).
                ASSERT_NEAR(px24[0], B, 1) << x << "," << r;
                ASSERT_NEAR(px24[1], G, 1) << x << "," << r;
                ASSERT_NEAR(px24[2], R, 1) << x << "," << r;
                if (depth == 16) {
                    const int word = px[0] | px[1] << 8;
                    // The 5-6-5 word is cut from the 24-bit levels by truncation, without rounding
                    // or dithering, so equality is exact. Red 200, green 100, blue 50 give 0xC800
                    // | 25 << 5 | 6 = 0xCB26.
                    ASSERT_EQ(word, (px24[2] & 0xF8) << 8 | (px24[1] >> 2) << 5 | px24[0] >> 3) << x << "," << r;
                } else if (depth == 32) {
                    ASSERT_EQ(px[0], px24[0]);
                    ASSERT_EQ(px[1], px24[1]);
                    ASSERT_EQ(px[2], px24[2]);
                    ASSERT_EQ(px[3], 0);
                }
            }
            // Bytes between rows are left alone.
            EXPECT_EQ(out[r * pitch + 24 * bpp], 0xEE);
        }
    }
}

TEST(YuvConvert, PackedLayoutsBothWays) {
    // The stride of 12 exceeds the width of 8, so the packers have to step the source by its
    // stride.
    const Picture p = RandomPicture(8, 4, 12, 2);
    struct Layout {
        void (*to_packed)(uint8_t*, uint32_t, uint32_t, uint32_t, const uint8_t*, const uint8_t*, const uint8_t*,
                          uint32_t);
        void (*to_planar)(uint8_t*, uint32_t, uint32_t, const uint8_t*);
        int y0, u, y1, v;  // byte positions in a group
    };
    // The three layouts differ only in where the four bytes of a group sit, so one loop can check
    // them all through these positions.
    const Layout layouts[] = {
        {I420ToYuy2, Yuy2ToI420, 0, 1, 2, 3},
        {I420ToYvyu, YvyuToI420, 0, 3, 2, 1},
        {I420ToUyvy, UyvyToI420, 1, 0, 3, 2},
    };
    for (const Layout& l : layouts) {
        // Two pixels share a 4-byte group, so a row of 8 pixels takes 16 bytes.
        std::vector<uint8_t> packed(16 * 4);
        l.to_packed(packed.data(), 8, 4, 16, p.y.data(), p.u.data(), p.v.data(), p.stride);
        for (uint32_t r = 0; r < 4; r++)
            for (uint32_t k = 0; k < 4; k++) {
                const uint8_t* g = packed.data() + r * 16 + 4 * k;
                ASSERT_EQ(g[l.y0], p.Y(2 * k, r));
                ASSERT_EQ(g[l.y1], p.Y(2 * k + 1, r));
                // The accessor halves the row number, so rows 0 and 1 must carry the same chroma:
                // packing repeats each chroma row for both luma rows of its pair.
                ASSERT_EQ(g[l.u], p.U(2 * k, r));
                ASSERT_EQ(g[l.v], p.V(2 * k, r));
            }
        // Back to planar: luma as it was; chroma the truncated average of the row pair,
        // which is the same chroma twice here.
        std::vector<uint8_t> planar(8 * 4 * 3 / 2);
        l.to_planar(planar.data(), 8, 4, packed.data());
        for (uint32_t r = 0; r < 4; r++)
            for (uint32_t x = 0; x < 8; x++)
                ASSERT_EQ(planar[r * 8 + x], p.Y(x, r));
        for (uint32_t j = 0; j < 2; j++)
            for (uint32_t k = 0; k < 4; k++) {
                // The unpadded planar result has 32 luma bytes, then 8 of U from offset 32 and 8
                // of V from offset 40.
                ASSERT_EQ(planar[32 + j * 4 + k], p.U(2 * k, 2 * j));
                ASSERT_EQ(planar[40 + j * 4 + k], p.V(2 * k, 2 * j));
            }
    }
    // Different chroma on the two rows of a pair is averaged, truncating.
    const uint8_t rows[8] = {10, 7, 11, 200, 12, 8, 13, 101};  // YUY2: U 7/8, V 200/101
    // A 2 x 2 picture takes four luma bytes, then one U and one V. Both chroma sums are odd, so
    // rounding up would give 8 and 151 instead.
    uint8_t out[6];
    Yuy2ToI420(out, 2, 2, rows);
    EXPECT_EQ(out[4], 7);    // (7 + 8) >> 1
    EXPECT_EQ(out[5], 150);  // (200 + 101) >> 1
}

TEST(YuvConvert, PlanarCopiesWithAndWithoutPadding) {
    const Picture p = RandomPicture(8, 4, 8, 3);
    for (bool yv12 : {false, true}) {
        for (uint32_t pitch : {8u, 12u}) {
            // The chroma rows are padded to half the luma pitch. At pitch 12 the luma takes 48
            // bytes and each chroma plane 12, so the second chroma plane starts at 60.
            std::vector<uint8_t> out(pitch * 4 + 2 * (pitch / 2) * 2);
            (yv12 ? CopyPlanesYV12 : CopyPlanesI420)(out.data(), 8, 4, pitch, p.y.data(), p.u.data(), p.v.data(),
                                                     p.stride);
            const uint8_t* first = out.data() + pitch * 4;
            const uint8_t* second = first + (pitch / 2) * 2;
            for (uint32_t r = 0; r < 4; r++)
                for (uint32_t x = 0; x < 8; x++)
                    ASSERT_EQ(out[r * pitch + x], p.Y(x, r));
            for (uint32_t r = 0; r < 2; r++)
                for (uint32_t k = 0; k < 4; k++) {
                    // The two layouts differ only in plane order: YV12 puts V ahead of U.
                    ASSERT_EQ(first[r * (pitch / 2) + k], yv12 ? p.V(2 * k, 2 * r) : p.U(2 * k, 2 * r));
                    ASSERT_EQ(second[r * (pitch / 2) + k], yv12 ? p.U(2 * k, 2 * r) : p.V(2 * k, 2 * r));
                }
        }
    }
}

// Straightforward bilinear sample at a 16.16 position.
int ReferenceSample(const std::vector<uint8_t>& src, uint32_t w, uint32_t h, uint32_t fx, uint32_t fy) {
    const uint32_t sx = fx >> 16, sy = fy >> 16;
    const int wx = static_cast<int>(fx & 0xFFFF), wy = static_cast<int>(fy & 0xFFFF);
    // Neighbours past the right or bottom edge repeat the last column or row, so a position on the
    // edge never reads outside the plane.
    auto at = [&](uint32_t x, uint32_t y) { return static_cast<int>(src[std::min(y, h - 1) * w + std::min(x, w - 1)]); };
    // The order matters for exact equality: blend across both rows first, dropping the fraction
    // each time, then blend down. The shift rounds negative steps downwards: from 10 to 5 at half
    // weight, -2.5 becomes -3 and the result is 7.
    const int top = at(sx, sy) + ((wx * (at(sx + 1, sy) - at(sx, sy))) >> 16);
    const int bottom = at(sx, sy + 1) + ((wx * (at(sx + 1, sy + 1) - at(sx, sy + 1))) >> 16);
    return top + ((wy * (bottom - top)) >> 16);
}

TEST(YuvScale, ExactHalvingAveragesNeighbours) {
    std::vector<uint8_t> y(640 * 2), u(320), v(320), out(320 * 2 * 3 / 2 + 16);
    for (uint32_t x = 0; x < 640; x++)
        y[x] = y[640 + x] = static_cast<uint8_t>(x * 7);
    // Only the width is halved; the height stays 2. Each chroma plane is therefore a single row,
    // 320 samples in and 160 out, which places the output planes at 0, 640 and 800.
    const YuvPlanes src{y.data(), u.data(), v.data(), 640, 2, 0, 0, 640};
    const YuvPlanesOut dst{out.data(), out.data() + 640, out.data() + 800, 320, 2, 320};
    ScaleYuv420(src, dst);
    // The ramp wraps at 256, so some pairs straddle a jump: for i = 18 the neighbours are 252 and
    // 3, and the average is 127.
    for (uint32_t i = 0; i < 320; i++)
        ASSERT_EQ(out[i], (y[2 * i] + y[2 * i + 1]) >> 1) << i;
}

TEST(YuvScale, UpscaleMatchesTheReferenceIncludingTheLastPixel) {
    std::mt19937 rng(4);
    std::vector<uint8_t> src(320 * 4);
    for (uint8_t& b : src)
        b = static_cast<uint8_t>(rng());
    std::vector<uint8_t> out(640 * 6);
    // Dividing source size minus one by output size minus one maps the first pixel to the first
    // and the last close to the last. Truncating the step leaves the end slightly short: output
    // row 5 falls at 5 * 39321 = 196605, just under source row 3 at 196608.
    const uint32_t x_step = (319u << 16) / 639, y_step = (3u << 16) / 5;
    EXPECT_EQ(x_step, 32716u);
    ScalePlaneBilinear(src.data(), out.data(), 320, 4, 640, 6, 320, 640, x_step, y_step, 0, 0);
    for (uint32_t r = 0; r < 6; r++)
        for (uint32_t c = 0; c < 640; c++)
            ASSERT_EQ(out[r * 640 + c], ReferenceSample(src, 320, 4, c * x_step, r * y_step)) << c << "," << r;
    // Output pixel 639 lies between source pixels 318 and 319, weight 65,076 on 319.
    EXPECT_EQ((639 * x_step) >> 16, 318u);
    EXPECT_EQ((639 * x_step) & 0xFFFF, 65076u);
}

TEST(YuvScale, ScaledRgbIsScaleThenConvert) {
    const Picture p = RandomPicture(32, 16, 32, 5);
    std::vector<uint8_t> staging(48 * 24 * 3 / 2), rgb(48 * 24 * 4);
    YuvToRgbScaled(rgb.data(), 48, 24, 48 * 4, 32, p.y.data(), p.u.data(), p.v.data(), 32, 16, 32, staging.data());
    std::vector<uint8_t> scaled(48 * 24 * 3 / 2), expected(48 * 24 * 4);
    // V starts after the luma and a quarter-size U plane, hence 5/4 of the luma size: 1152 + 288 =
    // 1440.
    const YuvPlanesOut dst{scaled.data(), scaled.data() + 48 * 24, scaled.data() + 48 * 24 * 5 / 4, 48, 24, 48};
    ScaleYuv420(YuvPlanes{p.y.data(), p.u.data(), p.v.data(), 32, 16, 0, 0, 32}, dst);
    YuvToRgb32Rows(expected.data(), 48, 24, 48 * 4, dst.y, dst.u, dst.v, 48);
    EXPECT_EQ(rgb, expected);
}

TEST(YuvScale, FixedDivision) {
    // Both outputs start at 9, a value no case expects, so a result that is not written shows up.
    uint32_t q = 9, r = 9;
    FixedDiv16(3, 5, &q, &r);
    EXPECT_EQ(q, 0u);
    EXPECT_EQ(r, 3u);
    FixedDiv16(5, 5, &q, &r);
    EXPECT_EQ(q, 1u);
    EXPECT_EQ(r, 0u);
    // The largest dividend has its top bit set, so a signed division would give a different
    // quotient and remainder.
    FixedDiv16(0xFFFFFFFFu, 7, &q, &r);
    EXPECT_EQ(q, 0xFFFFFFFFu / 7);
    EXPECT_EQ(r, 0xFFFFFFFFu % 7);
}

TEST(YuvRotate, EveryModeMovesPixelsByItsRule) {
    const uint32_t w = 4, h = 2;
    std::vector<uint8_t> src(w * h * 3 / 2);
    // The bytes are 1 to 12, all distinct and non-zero, so a misplaced pixel differs from its
    // neighbours and an unwritten one stays 0.
    for (size_t i = 0; i < src.size(); i++)
        src[i] = static_cast<uint8_t>(i + 1);
    for (uint32_t mode = 1; mode <= 5; mode++) {
        std::vector<uint8_t> dst(src.size(), 0);
        YuvRotate(dst.data(), mode, src.data(), w, h);
        // Quarter turns swap the sides, so the 4 x 2 source becomes 2 wide and 4 high and the
        // destination row length changes with it.
        const bool turned = mode == 1 || mode == 3;
        const uint32_t dw = turned ? h : w;
        for (uint32_t r = 0; r < h; r++)
            for (uint32_t c = 0; c < w; c++) {
                uint32_t x = 0, y = 0;
                // Modes 1 and 3 are quarter turns clockwise and anticlockwise, 2 is a half turn, 4
                // mirrors left to right and 5 flips top to bottom.
                switch (mode) {
                case 1: x = h - 1 - r; y = c; break;
                case 2: x = w - 1 - c; y = h - 1 - r; break;
                case 3: x = r; y = w - 1 - c; break;
                case 4: x = w - 1 - c; y = r; break;
                default: x = c; y = h - 1 - r; break;
                }
                ASSERT_EQ(dst[y * dw + x], src[r * w + c]) << mode;
            }
    }
    // Mode 1: source row 0 becomes destination column 1.
    std::vector<uint8_t> dst(src.size(), 0);
    YuvRotate(dst.data(), 1, src.data(), w, h);
    EXPECT_EQ(dst[0 * 2 + 1], src[0]);
    EXPECT_EQ(dst[0 * 2 + 0], src[4]);
    // Mode 6 writes nothing.
    std::vector<uint8_t> untouched(src.size(), 0x77);
    YuvRotate(untouched.data(), 6, src.data(), w, h);
    EXPECT_EQ(untouched, std::vector<uint8_t>(src.size(), 0x77));
}

TEST(YuvRotate, CropCopiesTheWindow) {
    const Picture p = RandomPicture(16, 8, 20, 6);
    std::vector<uint8_t> out(8 * 4 * 3 / 2);
    YuvCropCopy(out.data(), 8, 4, p.y.data(), p.u.data(), p.v.data(), 4, 2, p.stride);
    for (uint32_t r = 0; r < 4; r++)
        for (uint32_t x = 0; x < 8; x++)
            ASSERT_EQ(out[r * 8 + x], p.Y(4 + x, 2 + r));
    for (uint32_t r = 0; r < 2; r++)
        for (uint32_t k = 0; k < 4; k++) {
            // The chroma window starts at half the luma offset, column 2 of row 1, in planes with
            // a stride of 10, so the first U sample comes from index 12.
            ASSERT_EQ(out[32 + r * 4 + k], p.u[(1 + r) * 10 + 2 + k]);
            ASSERT_EQ(out[40 + r * 4 + k], p.v[(1 + r) * 10 + 2 + k]);
        }
}

}  // namespace
