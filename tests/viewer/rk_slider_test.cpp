// The skin slider: mapping between positions and pixels, dragging with the grab offset,
// the keys, the messages it posts, and a disabled slider.
#include <gtest/gtest.h>

#include <vector>

#include "platform/ui/ui_message.h"
#include "platform/ui/ui_test_input.h"
#include "tests/platform/ui/ui_test_env.h"
#include "viewer/controls/rk_slider.h"
#include "viewer/resource_ids.h"
#include "viewer/skin/skin.h"
#include "viewer/viewer_messages.h"

namespace {

// Exercises the slider through synthetic mouse and key input and looks at three results: its
// position, the messages it posts to its parent, and its pixels. Posted messages reach the parent
// only when the queue is pumped, so tests collect them with Take, which pumps and then hands over
// what came in since the last call. The pixel numbers all follow from a 200-pixel control with a
// 13-pixel thumb.
struct Posted {
    uint32_t msg;
    ui::WParam wp;
    ui::LParam lp;
};

class RecordingParent : public ui::Window {
public:
    ui::LResult WindowProc(uint32_t msg, ui::WParam wp, ui::LParam lp) override {
        // Only the slider's two own messages are recorded; in both, wp carries the control id and
        // lp the position.
        if (msg == WM_SLIDER_DRAG || msg == WM_SLIDER_RELEASE)
            got.push_back(Posted{msg, wp, lp});
        return DefWindowProc(msg, wp, lp);
    }
    std::vector<Posted> got;
};

class SkinSlider : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        rrtest::StartUiForTest();
        skin::RegisterSkin();
    }
    void SetUp() override {
        ASSERT_TRUE(parent_.Create(nullptr, 0, ui::Rect{0, 0, 400, 100}, 0, "parent"));
        parent_.ShowWindow(ui::SW_SHOW);
        ASSERT_TRUE(slider_.Create(ui::Rect{10, 10, 210, 19}, &parent_, 410));
        ASSERT_TRUE(slider_.SetChannelBitmap(res::kChannelPosition));
        ASSERT_TRUE(slider_.SetThumbBitmap(res::kThumb));  // 13 x 9
        slider_.SetRange(0, 100, false);
        ui::PumpPendingMessages();
        // Drops whatever creation and SetRange may have posted, so that a test counts only its own
        // messages.
        parent_.got.clear();
    }
    void TearDown() override {
        slider_.Destroy();
        parent_.Destroy();
        ui::PumpPendingMessages();
    }
    std::vector<Posted> Take() {
        ui::PumpPendingMessages();
        std::vector<Posted> out;
        // The swap also empties the parent's list, so no message is returned twice.
        out.swap(parent_.got);
        return out;
    }

    RecordingParent parent_;
    CRkSlider slider_;
};

TEST_F(SkinSlider, MapsPositionsToPixelsAndClamps) {
    // The thumb's centre runs from 6 (half of 13) over 200 - 13 = 187 pixels. Position 50 of 100
    // gives 93.5, cut to 93.
    EXPECT_EQ(slider_.PosToPixel(50), 6 + 93);
    EXPECT_EQ(slider_.PosToPixel(0), 6);
    EXPECT_EQ(slider_.PosToPixel(100), 6 + 187);
    EXPECT_EQ(slider_.PixelToPos(6), 0);
    EXPECT_EQ(slider_.PixelToPos(193), 100);
    slider_.SetPos(500);
    EXPECT_EQ(slider_.GetPos(), 100);
    slider_.SetPos(-5);
    EXPECT_EQ(slider_.GetPos(), 0);
    // An empty range maps to the track's start instead of dividing by zero.
    slider_.SetRange(0, 0, false);
    EXPECT_EQ(slider_.PosToPixel(0), 6);
    EXPECT_EQ(slider_.PixelToPos(150), 0);
}

// A range of one position per pixel of the 187-pixel track, so that every pixel is a
// position of its own.
TEST_F(SkinSlider, PressAwayFromTheThumbJumpsThenReleaseReports) {
    slider_.SetRange(0, 187, false);
    slider_.SetPos(0);  // thumb centre at 6
    // The thumb covers about 0 to 12, so x 46 misses it and the centre jumps there: position 46 -
    // 6 = 40, reported by one drag message.
    ui::test::MousePress(&slider_, ui::Point{46, 4});
    auto got = Take();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].msg, WM_SLIDER_DRAG);
    EXPECT_EQ(got[0].wp, 410u);
    EXPECT_EQ(slider_.PosToPixel(slider_.GetPos()), 46);
    EXPECT_EQ(got[0].lp, slider_.GetPos());
    EXPECT_TRUE(slider_.IsDragging());
    ui::test::MouseRelease(&slider_, ui::Point{46, 4});
    got = Take();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].msg, WM_SLIDER_RELEASE);
    EXPECT_FALSE(slider_.IsDragging());
}

TEST_F(SkinSlider, GrabOffsetKeepsTheThumbUnderTheMouseAndEndsClamp) {
    slider_.SetRange(0, 187, false);
    slider_.SetPos(93);  // centre 99
    ui::test::MousePress(&slider_, ui::Point{102, 4});
    EXPECT_TRUE(Take().empty());  // the press hit the thumb: it does not move
    // The press was 3 pixels right of the centre (102 against 99), and that offset is kept: the
    // mouse at 112 puts the centre at 109, position 103.
    ui::test::MouseMove(&slider_, ui::Point{112, 4}, true);
    Take();
    EXPECT_EQ(slider_.PosToPixel(slider_.GetPos()), 109);
    // Points outside the control still steer the drag, and the position stops at the ends of the
    // range.
    ui::test::MouseMove(&slider_, ui::Point{400, 4}, true);
    Take();
    EXPECT_EQ(slider_.GetPos(), 187);
    ui::test::MouseMove(&slider_, ui::Point{-300, 4}, true);
    Take();
    EXPECT_EQ(slider_.GetPos(), 0);
    ui::test::MouseRelease(&slider_, ui::Point{-300, 4});
    Take();
}

TEST_F(SkinSlider, KeysMoveAndAlwaysReportRelease) {
    slider_.SetPos(0);
    slider_.SetFocus();
    // The order matters, as each expected value starts from the one before: Home 0, page 20, right
    // 21, up 20. End and then Down both give 100, because a key that cannot move the thumb still
    // posts its release message.
    const std::pair<uint32_t, int32_t> keys[] = {{ui::VK_HOME, 0},   {ui::VK_NEXT, 20}, {ui::VK_RIGHT, 21},
                                                 {ui::VK_UP, 20},    {ui::VK_END, 100}, {ui::VK_DOWN, 100},
                                                 {ui::VK_PRIOR, 80}, {ui::VK_LEFT, 79}};
    for (const auto& [key, expected] : keys) {
        ui::SendMessage(&slider_, ui::WM_KEYDOWN, key, 0);
        const auto got = Take();
        ASSERT_EQ(got.size(), 1u) << key;
        EXPECT_EQ(got[0].msg, WM_SLIDER_RELEASE);
        EXPECT_EQ(got[0].lp, expected) << key;
    }
    ui::SendMessage(&slider_, ui::WM_KEYDOWN, 'A', 0);
    EXPECT_TRUE(Take().empty());
}

TEST_F(SkinSlider, DisabledIgnoresInputAndShowsNoThumb) {
    slider_.SetPos(50);
    slider_.SetEnabled(false);
    ui::test::MousePress(&slider_, ui::Point{20, 4});
    ui::test::MouseRelease(&slider_, ui::Point{20, 4});
    ui::SendMessage(&slider_, ui::WM_KEYDOWN, ui::VK_HOME, 0);
    EXPECT_TRUE(Take().empty());
    EXPECT_EQ(slider_.GetPos(), 50);
    // The picture: the thumb's place shows the empty track, the same as a far place.
    slider_.Invalidate(true);
    slider_.UpdateWindow();
    const ui::Bitmap& surface = slider_.Surface();
    // At position 50 the thumb would be centred at x 99. A pixel there equal to the one at 150
    // shows that neither thumb nor filled part was drawn.
    EXPECT_EQ(surface.GetPixel(99, 4), surface.GetPixel(150, 4));
    slider_.SetEnabled(true);
    slider_.Invalidate(true);
    slider_.UpdateWindow();
    EXPECT_NE(slider_.Surface().GetPixel(40, 4), slider_.Surface().GetPixel(150, 4));  // filled part
}

}  // namespace
