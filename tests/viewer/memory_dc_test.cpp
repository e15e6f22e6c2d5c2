// The off-screen DC and the memory bitmaps.
#include <gtest/gtest.h>

#include "platform/ui/ui_app.h"
#include "platform/ui/ui_gdi.h"
#include "tests/platform/ui/ui_test_env.h"
#include "viewer/controls/memory_dc.h"

namespace {

// Three different colours, so a pixel tells whether it holds the old content, the background or
// the new drawing.
constexpr ui::Color kOld = ui::Rgb(9, 9, 9);
constexpr ui::Color kBack = ui::Rgb(10, 20, 30);
constexpr ui::Color kInk = ui::Rgb(250, 120, 0);

// The bitmap is declared before the DC, so the DC that has it selected is destroyed first.
struct Target {
    ui::Bitmap bitmap;
    ui::DC dc;
    Target() {
        bitmap.Create(40, 30);
        bitmap.Fill(kOld);
        dc.CreateCompatibleDC(nullptr);
        dc.SelectBitmap(&bitmap);
        dc.SetBkColor(kBack);
    }
};

class MemoryDc : public ::testing::Test {
protected:
    void SetUp() override { rrtest::StartUiForTest(); }
};

TEST_F(MemoryDc, CopiesToTheTargetOnlyWhenItGoesOutOfScope) {
    Target t;
    const ui::Rect area{5, 4, 25, 14};
    {
        // The inner block matters: the copy to the target happens when mem is destroyed at its
        // closing brace.
        CMemoryDC mem(&t.dc, &area);
        mem.FillSolidRect(ui::Rect{10, 6, 12, 8}, kInk);  // target coordinates
        EXPECT_EQ(t.bitmap.GetPixel(10, 6), kOld);        // nothing shown yet
    }
    EXPECT_EQ(t.bitmap.GetPixel(10, 6), kInk);
    EXPECT_EQ(t.bitmap.GetPixel(11, 7), kInk);
    // What was not drawn over shows the target's background colour, not old content.
    EXPECT_EQ(t.bitmap.GetPixel(5, 4), kBack);
    // The right and bottom edges are exclusive: the area 5,4 to 25,14 ends at pixel 24,13, and x =
    // 25 below is already outside.
    EXPECT_EQ(t.bitmap.GetPixel(24, 13), kBack);
    // Outside the area nothing changed.
    EXPECT_EQ(t.bitmap.GetPixel(4, 4), kOld);
    EXPECT_EQ(t.bitmap.GetPixel(25, 13), kOld);
}

TEST_F(MemoryDc, WithoutAreaCoversTheClipBox) {
    Target t;
    {
        CMemoryDC mem(&t.dc);
        EXPECT_EQ(mem.Area(), (ui::Rect{0, 0, 40, 30}));
    }
    EXPECT_EQ(t.bitmap.GetPixel(0, 0), kBack);
    EXPECT_EQ(t.bitmap.GetPixel(39, 29), kBack);
}

TEST_F(MemoryDc, MemBmLoadsOnceAndReleases) {
    ui::Bitmap first;
    first.Create(6, 3);
    first.Fill(kInk);
    ui::ResourceAddBitmap(9101, first);
    ui::Bitmap second;
    second.Create(2, 2);
    second.Fill(kBack);
    ui::ResourceAddBitmap(9102, second);

    CMemBm bm;
    EXPECT_FALSE(bm.Load(9999));
    EXPECT_EQ(bm.GetWidth(), 0);
    // The failed load above must leave the object empty and still able to load.
    ASSERT_TRUE(bm.Load(9101));
    EXPECT_EQ(bm.GetWidth(), 6);
    EXPECT_EQ(bm.GetHeight(), 3);
    EXPECT_TRUE(bm.Load(9102));  // already loaded: keeps the first picture
    EXPECT_EQ(bm.GetWidth(), 6);

    Target t;
    EXPECT_TRUE(bm.Draw(&t.dc, 1, 1, 2, 2, 0, 0, 2, 2, ui::SRCCOPY));
    EXPECT_EQ(t.bitmap.GetPixel(1, 1), kInk);

    bm.Release();
    EXPECT_EQ(bm.GetWidth(), 0);
    EXPECT_EQ(bm.GetHeight(), 0);
    // After Release there is no picture, so Draw reports failure.
    EXPECT_FALSE(bm.Draw(&t.dc, 1, 1, 2, 2, 0, 0, 2, 2, ui::SRCCOPY));
    // Release also lifts the load-once rule: 9102, ignored above while the first picture was held,
    // now loads with its width of 2.
    ASSERT_TRUE(bm.Load(9102));
    EXPECT_EQ(bm.GetWidth(), 2);
}

}  // namespace
