// Blits of the drawing layer: copies, nearest-pixel stretching, the transparent colour
// key and clipping.
#include <gtest/gtest.h>

#include "platform/ui/ui_gdi.h"
#include "tests/platform/ui/ui_test_env.h"

namespace {

constexpr ui::Color kKey = ui::Rgb(255, 0, 255);
constexpr ui::Color kRed = ui::Rgb(200, 0, 0);
constexpr ui::Color kBlue = ui::Rgb(0, 0, 200);
constexpr ui::Color kGrey = ui::Rgb(40, 40, 40);

struct Surface {
    ui::Bitmap bitmap;
    ui::DC dc;
    Surface(int w, int h, ui::Color fill) {
        bitmap.Create(w, h);
        bitmap.Fill(fill);
        dc.CreateCompatibleDC(nullptr);
        dc.SelectBitmap(&bitmap);
    }
};

class UiGdi : public ::testing::Test {
protected:
    void SetUp() override { rrtest::StartUiForTest(); }
};

TEST_F(UiGdi, TransparentBlitKeepsTheKeyColourOut) {
    // A 4 x 2 source: key, red, key, blue / red, key, blue, key.
    Surface src(4, 2, kKey);
    src.bitmap.SetPixel(1, 0, kRed);
    src.bitmap.SetPixel(3, 0, kBlue);
    src.bitmap.SetPixel(0, 1, kRed);
    src.bitmap.SetPixel(2, 1, kBlue);
    Surface dst(6, 4, kGrey);
    ASSERT_TRUE(dst.dc.TransparentBlt(1, 1, 4, 2, &src.dc, 0, 0, 4, 2, kKey));
    const ui::Color expected[2][4] = {{kGrey, kRed, kGrey, kBlue}, {kRed, kGrey, kBlue, kGrey}};
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(dst.bitmap.GetPixel(1 + x, 1 + y), expected[y][x]) << x << "," << y;
    for (int x = 0; x < 6; ++x) {
        EXPECT_EQ(dst.bitmap.GetPixel(x, 0), kGrey);
        EXPECT_EQ(dst.bitmap.GetPixel(x, 3), kGrey);
    }
    // Scaled up twice: each source pixel covers 2 x 2, the key still never lands.
    Surface big(8, 4, kGrey);
    ASSERT_TRUE(big.dc.TransparentBlt(0, 0, 8, 4, &src.dc, 0, 0, 4, 2, kKey));
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x) {
            EXPECT_NE(big.bitmap.GetPixel(x, y), kKey);
            EXPECT_EQ(big.bitmap.GetPixel(x, y), expected[y / 2][x / 2]);
        }
}

TEST_F(UiGdi, TransparentBlitRefusesASourceOutsideTheBitmap) {
    Surface src(4, 2, kRed);
    Surface dst(4, 4, kGrey);
    EXPECT_FALSE(dst.dc.TransparentBlt(0, 0, 4, 2, &src.dc, 1, 0, 4, 2, kKey));
    EXPECT_EQ(dst.bitmap.GetPixel(0, 0), kGrey);
}

TEST_F(UiGdi, StretchBltSpreadsOnePixelColumnAndRespectsOrigin) {
    Surface column(1, 3, kRed);
    column.bitmap.SetPixel(0, 1, kBlue);
    Surface dst(10, 6, kGrey);
    dst.dc.SetWindowOrg(100, 200);  // logical (100, 200) is device (0, 0)
    ASSERT_TRUE(dst.dc.StretchBlt(102, 200, 5, 3, &column.dc, 0, 0, 1, 3, ui::SRCCOPY));
    for (int x = 0; x < 10; ++x) {
        const bool inside = x >= 2 && x < 7;
        EXPECT_EQ(dst.bitmap.GetPixel(x, 0), inside ? kRed : kGrey);
        EXPECT_EQ(dst.bitmap.GetPixel(x, 1), inside ? kBlue : kGrey);
        EXPECT_EQ(dst.bitmap.GetPixel(x, 3), kGrey);
    }
    EXPECT_FALSE(dst.dc.StretchBlt(0, 0, 1, 1, &column.dc, 0, 0, 1, 1, 0x00EE0086));  // not a copy
}

TEST_F(UiGdi, FillAndBlitsStayInsideTheSurface) {
    Surface src(8, 8, kRed);
    Surface dst(4, 4, kGrey);
    dst.dc.FillSolidRect(ui::Rect{-5, -5, 2, 2}, kBlue);
    EXPECT_EQ(dst.bitmap.GetPixel(0, 0), kBlue);
    EXPECT_EQ(dst.bitmap.GetPixel(2, 2), kGrey);
    EXPECT_TRUE(dst.dc.BitBlt(2, 2, 8, 8, &src.dc, 0, 0, ui::SRCCOPY));
    EXPECT_EQ(dst.bitmap.GetPixel(3, 3), kRed);
    EXPECT_EQ(dst.bitmap.GetPixel(1, 3), kGrey);
}

// One-to-one copies take only the source pixels that exist: a source rectangle reaching
// past each edge of the bitmap, with window origins on both sides, leaves the rest of
// the destination as it was.
TEST_F(UiGdi, BitBltCopiesOnlyTheSourcePixelsThatExist) {
    Surface src(5, 4, kRed);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 5; ++x)
            src.bitmap.SetPixel(x, y, ui::Rgb(10 * x, 20 * y, 7));
    src.dc.SetWindowOrg(1, 1);  // logical (1, 1) is the source's pixel (0, 0)
    struct Case {
        int x, y, w, h, sx, sy;
    };
    for (const Case c : {Case{0, 0, 9, 8, -1, -2}, Case{3, 2, 4, 4, 3, 2}, Case{-2, -1, 12, 10, 0, 0}}) {
        Surface dst(8, 6, kGrey);
        dst.dc.SetWindowOrg(-1, 0);  // logical (-1, 0) is device (0, 0)
        ASSERT_TRUE(dst.dc.BitBlt(c.x, c.y, c.w, c.h, &src.dc, c.sx, c.sy, ui::SRCCOPY));
        for (int dy = 0; dy < 6; ++dy)
            for (int dx = 0; dx < 8; ++dx) {
                // Device (dx, dy) is logical (dx - 1, dy); it maps to source logical
                // (sx + lx - x, ...), pixel (that - 1).
                const int lx = dx - 1, ly = dy;
                const int px = c.sx + lx - c.x - 1, py = c.sy + ly - c.y - 1;
                const bool inside = lx >= c.x && lx < c.x + c.w && ly >= c.y && ly < c.y + c.h && px >= 0 && px < 5 &&
                                    py >= 0 && py < 4;
                EXPECT_EQ(dst.bitmap.GetPixel(dx, dy), inside ? ui::Rgb(10 * px, 20 * py, 7) : kGrey)
                    << c.x << " " << dx << "," << dy;
            }
    }
}

}  // namespace
