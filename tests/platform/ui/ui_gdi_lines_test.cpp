// Pens, lines and the DC state stack of the software DC.
#include <gtest/gtest.h>

#include "platform/ui/ui_gdi.h"
#include "tests/platform/ui/ui_test_env.h"

namespace {

constexpr ui::Color kInk = ui::Rgb(200, 10, 10);

struct Canvas {
    ui::Bitmap bitmap;
    ui::DC dc;
    Canvas() {
        rrtest::StartUiForTest();
        bitmap.Create(20, 10);
        dc.CreateCompatibleDC(nullptr);
        dc.SelectBitmap(&bitmap);
    }
    int Count(ui::Color c) const {
        int n = 0;
        for (int y = 0; y < bitmap.Height(); ++y) {
            for (int x = 0; x < bitmap.Width(); ++x)
                n += bitmap.GetPixel(x, y) == c;
        }
        return n;
    }
};

TEST(UiLines, LinesLeaveOutTheirEndPointAndFollowTheOrigin) {
    Canvas c;
    ui::Pen pen(kInk);
    EXPECT_EQ(c.dc.SelectPen(&pen), nullptr);
    c.dc.MoveTo(2, 3);
    EXPECT_TRUE(c.dc.LineTo(7, 3));
    EXPECT_EQ(c.Count(kInk), 5);
    EXPECT_EQ(c.bitmap.GetPixel(2, 3), kInk);
    EXPECT_EQ(c.bitmap.GetPixel(6, 3), kInk);
    EXPECT_EQ(c.bitmap.GetPixel(7, 3), ui::Rgb(0, 0, 0));
    // The current position moved to the end: a second LineTo continues from there.
    c.dc.LineTo(7, 6);
    EXPECT_EQ(c.bitmap.GetPixel(7, 3), kInk);
    EXPECT_EQ(c.bitmap.GetPixel(7, 5), kInk);
    EXPECT_EQ(c.bitmap.GetPixel(7, 6), ui::Rgb(0, 0, 0));
    // A diagonal steps one pixel per row; with the window origin at (10, 0) logical x 10
    // is device column 0.
    c.dc.SetWindowOrg(10, 0);
    c.dc.MoveTo(10, 0);
    c.dc.LineTo(14, 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(c.bitmap.GetPixel(i, i), kInk) << i;
    // Off the surface nothing is drawn and nothing breaks.
    c.dc.MoveTo(-1000, -1000);
    c.dc.LineTo(-900, 2000);
}

TEST(UiLines, PolylineAndClipAndSavedState) {
    Canvas c;
    ui::Pen pen(kInk);
    const int saved = c.dc.SaveDC();
    c.dc.SelectPen(&pen);
    c.dc.IntersectClipRect(ui::Rect{0, 0, 5, 10});
    const ui::Point points[] = {{0, 1}, {10, 1}, {10, 2}};
    EXPECT_TRUE(c.dc.Polyline(points, 3));
    EXPECT_EQ(c.Count(kInk), 5);  // cut at column 5
    EXPECT_FALSE(c.dc.Polyline(points, 1));
    EXPECT_TRUE(c.dc.RestoreDC(saved));
    EXPECT_FALSE(c.dc.RestoreDC(-1));  // nothing left to restore
    // Restored: default black pen, no clip.
    c.dc.MoveTo(0, 5);
    c.dc.LineTo(20, 5);
    EXPECT_EQ(c.bitmap.GetPixel(19, 5), ui::Rgb(0, 0, 0));
    EXPECT_EQ(c.Count(kInk), 5);
    c.bitmap.Fill(ui::Rgb(1, 1, 1));
    c.dc.MoveTo(0, 6);
    c.dc.LineTo(20, 6);
    EXPECT_EQ(c.bitmap.GetPixel(19, 6), ui::Rgb(0, 0, 0));
}

}  // namespace
