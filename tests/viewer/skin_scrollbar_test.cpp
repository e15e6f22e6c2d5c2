// The scroll-bar library and the list's scroll-bar skin: thumb geometry, hit tests,
// held arrows with their repeat timers, thumb dragging with the snap-back area, hiding
// a bar whose page covers the range, hot tracking, and the skin's source rectangles.
#include <gtest/gtest.h>

#include <vector>

#include "platform/os/os_time.h"
#include "platform/ui/ui_message.h"
#include "platform/ui/ui_test_input.h"
#include "platform/ui/ui_window.h"
#include "tests/platform/ui/ui_test_env.h"
#include "viewer/scrollbar/skin_sb.h"
#include "viewer/scrollbar/skin_sb_draw.h"
#include "viewer/skin/skin.h"

namespace {

// Runs a real window through the scroll-bar library and checks what comes back. The fixture
// creates a 200 by 217 window, attaches the library, then sets the bar's size and range; mouse
// input goes to the bar's own window, and the library answers with scroll messages and draw
// requests to the scrolled window. That window stores both in vectors, which the tests read after
// pumping messages. The last test needs no scrolled window: it calls the skin's drawing function
// directly and compares pixels with the skin bitmap.
struct Scroll {
    uint32_t code;
    uint32_t pos;
    uint32_t tick;
};

struct Part {
    int32_t part;
    uint32_t state;
    ui::Rect rect;
};

// A window scrolled by the library: it records the scroll messages and the parts it is
// asked to draw, and answers the "before" stage with CDRF_SKIPDEFAULT.
class ScrolledWindow : public ui::Window {
public:
    // The library sees each message first, and one it handles ends here, so the vectors hold what
    // it passed on or sent to the window itself.
    ui::LResult WindowProc(uint32_t msg, ui::WParam wp, ui::LParam lp) override {
        ui::LResult handled = 0;
        if (SkinSbWndProc(this, msg, wp, lp, &handled))
            return handled;
        if (msg == WM_VSCROLL) {
            // The low word of wp is the scroll code and the high word the position. The tick is
            // stored on arrival so that the repeat test can measure delays.
            scrolls.push_back(Scroll{ui::LowWord(wp), ui::HighWord(wp), os::TickMs()});
            return 0;
        }
        // There is no return here, so the default handling of the size message still runs after
        // the new client size is noted.
        if (msg == ui::WM_SIZE)
            client = ui::PointFromParam(lp);
        if (msg == ui::WM_NOTIFY) {
            const auto* info = reinterpret_cast<const SkinSbCustomDrawInfo*>(lp);
            if (info->draw_stage == CDDS_ITEMPREPAINT)
                parts.push_back(Part{info->part, info->state, info->rect});
            // The item stage gets CDRF_DODEFAULT because this window records parts and draws none.
            return info->draw_stage == CDDS_PREPAINT ? CDRF_SKIPDEFAULT : CDRF_DODEFAULT;
        }
        return DefWindowProc(msg, wp, lp);
    }
    // The state of the last drawn part with this code.
    uint32_t LastState(int32_t part) const {
        // Searches from the end because repaints keep appending to parts. A part that was never
        // drawn gives 0.
        for (auto it = parts.rbegin(); it != parts.rend(); ++it) {
            if (it->part == part)
                return it->state;
        }
        return 0;
    }
    std::vector<Scroll> scrolls;
    std::vector<Part> parts;
    ui::Point client;
};

class SkinScrollBar : public ::testing::Test {
protected:
    // The window must exist before the library is attached, and the bar's size must be set before
    // the tests rely on its geometry. The second InitializeSkinSb call has to fail, because the
    // window is already attached.
    void SetUp() override {
        rrtest::StartUiForTest();
        ASSERT_TRUE(window_.Create(nullptr, 0, ui::Rect{0, 0, 200, 217}, ui::WS_VSCROLL, "scrolled"));
        window_.ShowWindow(ui::SW_SHOW);
        ASSERT_TRUE(InitializeSkinSb(&window_));
        ASSERT_FALSE(InitializeSkinSb(&window_));
        ASSERT_TRUE(SkinSb_SetSize(&window_, SB_VERT, 17, 18));
        ASSERT_TRUE(SkinSb_SetStyle(&window_, SB_BOTH, 2));
        SetRange(0, 99, 20);
        ui::PumpPendingMessages();
        // Drops messages caused by the setup, so that a test can count scrolls from zero.
        window_.scrolls.clear();
    }
    void TearDown() override {
        // Pumping after Destroy lets queued messages run while window_ still exists.
        window_.Destroy();
        ui::PumpPendingMessages();
    }
    void SetRange(int32_t min, int32_t max, uint32_t page) {
        ScrollInfo info;
        // The mask leaves out the position, so a new range or page does not carry a position of
        // its own.
        info.mask = SIF_RANGE | SIF_PAGE;
        info.min = min;
        info.max = max;
        info.page = page;
        SkinSb_SetScrollInfo(&window_, SB_VERT, &info, true);
    }
    ui::Window* Bar() { return SkinSb_GetBarWindow(&window_, SB_VERT); }
    // A point of the scrolled window as a point of the bar's own window.
    ui::Point InBar(ui::Point p) {
        // Tests give points in the scrolled window's coordinates. With the bar's left edge at 182,
        // x 190 becomes 8, and a point left of the bar becomes negative.
        const ui::Rect r = SkinSb_GetBarRect(&window_, SB_VERT);
        return ui::Point{p.x - r.left, p.y - r.top};
    }

    ScrolledWindow window_;
};

TEST_F(SkinScrollBar, ThumbGeometryHitTestsAndClientArea) {
    int32_t length = 0, offset = 0;
    // Two arrows of 17 leave a track of 217 - 34 = 183 pixels. A page of 20 out of 100 positions
    // takes 36.6 of them, rounded to 37.
    SkinSb_ThumbGeometry(&window_, SB_VERT, 217, &length, &offset);
    EXPECT_EQ(length, 37);  // MulDiv(20, 183, 100)
    SkinSb_SetScrollPos(&window_, SB_VERT, 40, true);
    SkinSb_ThumbGeometry(&window_, SB_VERT, 217, &length, &offset);
    // The thumb can travel 183 - 37 = 146 pixels over positions 0 to 80, so position 40 is half
    // way. The offset counts from the end of the upper arrow, not from the top of the bar.
    EXPECT_EQ(offset, 73);  // MulDiv(40, 146, 80)
    EXPECT_TRUE(SkinSb_IsBarVisible(&window_, SB_VERT));
    EXPECT_EQ(SkinSb_GetBarRect(&window_, SB_VERT), (ui::Rect{182, 0, 200, 217}));
    EXPECT_EQ(window_.client.x, 182);
    const int32_t thumb = 17 + 73;
    // Pairs sit on both sides of each border. The thumb covers 90 to 126, so 89 pages up and 127
    // pages down; the lower arrow starts at 217 - 17 = 200.
    const std::pair<int, int32_t> hits[] = {{0, kSbArrowUp},          {16, kSbArrowUp},
                                            {17, kSbPageUp},          {thumb - 1, kSbPageUp},
                                            {thumb, kSbThumb},        {thumb + 36, kSbThumb},
                                            {thumb + 37, kSbPageDown}, {199, kSbPageDown},
                                            {200, kSbArrowDown},      {216, kSbArrowDown}};
    for (const auto& [y, part] : hits)
        EXPECT_EQ(SkinSb_HitTest(&window_, SB_VERT, ui::Point{190, y}), part) << y;
    EXPECT_EQ(SkinSb_HitTest(&window_, SB_VERT, ui::Point{100, 50}), kSbPartNone);
    // Positions are limited to maximum - (page - 1).
    SkinSb_SetScrollPos(&window_, SB_VERT, 500, false);
    // The highest position is 99 - (20 - 1) = 80, where the last page ends exactly at the maximum.
    EXPECT_EQ(SkinSb_GetScrollPos(&window_, SB_VERT), 80);
    // 3660 / 100 is 36.6, so this fails if the helper truncates instead of rounding.
    EXPECT_EQ(SkinSbMulDiv(20, 183, 100), 37);
    // An arrow length of 0 and a thickness of 300 are both refused.
    EXPECT_EQ(SkinSb_SetSize(&window_, SB_VERT, 0, 18), false);
    EXPECT_EQ(SkinSb_SetSize(&window_, SB_VERT, 17, 300), false);
}

TEST_F(SkinScrollBar, APageCoveringTheRangeHidesTheBarAndGivesBackItsWidth) {
    SetRange(0, 99, 200);
    EXPECT_FALSE(SkinSb_IsBarVisible(&window_, SB_VERT));
    // No messages are pumped in between, so the new size has to reach WM_SIZE before SetRange
    // returns.
    EXPECT_EQ(window_.client.x, 200);
    SetRange(0, 99, 20);
    EXPECT_TRUE(SkinSb_IsBarVisible(&window_, SB_VERT));
    EXPECT_EQ(window_.client.x, 182);
}

TEST_F(SkinScrollBar, ShortBarHasTwoHalfArrowsAndNoThumb) {
    // Two full arrows need 34 pixels and only 31 are there, so both shrink to 31 / 2 = 15: rows
    // 0-14 and 16-30, with row 15 left over.
    window_.MoveWindow(ui::Rect{0, 0, 200, 31}, true);
    ui::PumpPendingMessages();
    EXPECT_EQ(SkinSb_HitTest(&window_, SB_VERT, ui::Point{190, 0}), kSbArrowUp);
    EXPECT_EQ(SkinSb_HitTest(&window_, SB_VERT, ui::Point{190, 14}), kSbArrowUp);
    EXPECT_EQ(SkinSb_HitTest(&window_, SB_VERT, ui::Point{190, 15}), kSbPartNone);  // the odd middle pixel
    EXPECT_EQ(SkinSb_HitTest(&window_, SB_VERT, ui::Point{190, 16}), kSbArrowDown);
    // Forgets the parts drawn at full height, which included a thumb, then forces a repaint at
    // once.
    window_.parts.clear();
    Bar()->Invalidate(false);
    Bar()->UpdateWindow();
    for (const Part& p : window_.parts)
        EXPECT_NE(p.part, kSbThumb);
}

TEST_F(SkinScrollBar, HeldArrowRepeatsAfterThreeHundredMsThenEveryFiftyFive) {
    // Taken before the press, so the measured delay cannot come out shorter than the time since
    // the button went down.
    const uint32_t start = os::TickMs();
    ui::test::MousePress(Bar(), InBar(ui::Point{190, 205}));
    ui::PumpPendingMessages();
    ASSERT_EQ(window_.scrolls.size(), 1u);
    EXPECT_EQ(window_.scrolls[0].code, SB_LINEDOWN);
    EXPECT_EQ(window_.LastState(kSbArrowDown), kSbStatePressed);
    ui::PumpMessagesFor(250);
    EXPECT_EQ(window_.scrolls.size(), 1u);  // nothing before 300 ms
    ui::PumpMessagesFor(400);
    // About 650 ms have passed. The first message plus repeats every 55 ms from roughly 355 ms
    // would give seven, so asking for four tolerates a slow machine.
    ASSERT_GE(window_.scrolls.size(), 4u);
    // 300 + 55 = 355, and the bound of 340 leaves 15 ms for a coarse tick. A repeat sent right at
    // 300 ms would fail.
    EXPECT_GE(window_.scrolls[1].tick - start, 340u);
    // Off the arrow the repeats stop and it is drawn released; back on it they resume.
    ui::test::MouseMove(Bar(), InBar(ui::Point{190, 100}), true);
    ui::PumpPendingMessages();
    const size_t away = window_.scrolls.size();
    ui::PumpMessagesFor(200);
    EXPECT_EQ(window_.scrolls.size(), away);
    EXPECT_NE(window_.LastState(kSbArrowDown), kSbStatePressed);
    ui::test::MouseMove(Bar(), InBar(ui::Point{190, 205}), true);
    ui::PumpMessagesFor(200);
    EXPECT_GT(window_.scrolls.size(), away);
    ui::test::MouseRelease(Bar(), InBar(ui::Point{190, 205}));
    ui::PumpPendingMessages();
    // Releasing the button ends the series with SB_ENDSCROLL, and the count taken next shows that
    // no repeat follows it.
    EXPECT_EQ(window_.scrolls.back().code, SB_ENDSCROLL);
    const size_t released = window_.scrolls.size();
    ui::PumpMessagesFor(150);
    EXPECT_EQ(window_.scrolls.size(), released);
}

TEST_F(SkinScrollBar, ThumbDragTracksSnapsBackAndEndsWithPosition) {
    // Thumb at 17 .. 54 with position 0; grab it 10 pixels below its top.
    ui::test::MousePress(Bar(), InBar(ui::Point{190, 27}));
    ui::PumpPendingMessages();
    // Pressing the thumb sends nothing by itself; tracking messages start with the first move.
    EXPECT_TRUE(window_.scrolls.empty());
    ui::test::MouseMove(Bar(), InBar(ui::Point{190, 27 + 73}), true);
    ui::PumpPendingMessages();
    ASSERT_FALSE(window_.scrolls.empty());
    EXPECT_EQ(window_.scrolls.back().code, SB_THUMBTRACK);
    EXPECT_EQ(window_.scrolls.back().pos, 40u);  // MulDiv(73, 80, 146)
    ScrollInfo info;
    info.mask = SIF_TRACKPOS;
    ASSERT_TRUE(SkinSb_GetScrollInfo(&window_, SB_VERT, &info));
    // The tracked position is kept apart from the real one. This window does not answer
    // SB_THUMBTRACK by setting a position, so the real one stays 0.
    EXPECT_EQ(info.track_pos, 40);
    EXPECT_EQ(SkinSb_GetScrollPos(&window_, SB_VERT), 0);  // the library never moves it itself
    // More than 24 pixels sideways: back to where the thumb was at the press.
    ui::test::MouseMove(Bar(), InBar(ui::Point{182 - 30, 100}), true);
    ui::PumpPendingMessages();
    EXPECT_EQ(window_.scrolls.back().pos, 0u);
    // 146 pixels is the thumb's whole travel, so the release must report the highest position, 80.
    ui::test::MouseMove(Bar(), InBar(ui::Point{190, 27 + 146}), true);
    ui::test::MouseRelease(Bar(), InBar(ui::Point{190, 27 + 146}));
    ui::PumpPendingMessages();
    const size_t n = window_.scrolls.size();
    ASSERT_GE(n, 2u);
    EXPECT_EQ(window_.scrolls[n - 2].code, SB_THUMBPOSITION);
    EXPECT_EQ(window_.scrolls[n - 2].pos, 80u);
    EXPECT_EQ(window_.scrolls[n - 1].code, SB_ENDSCROLL);
}

TEST_F(SkinScrollBar, HotTrackingFollowsTheMouseOverTheBar) {
    ui::test::MouseEnter(Bar(), InBar(ui::Point{190, 5}));
    ui::test::MouseMove(Bar(), InBar(ui::Point{190, 5}));
    ui::PumpMessagesFor(60);
    EXPECT_EQ(window_.LastState(kSbArrowUp), kSbStateHot);
    // At position 0 the thumb covers 17 to 53, so y 30 is on it and the arrow has to lose its hot
    // state.
    ui::test::MouseMove(Bar(), InBar(ui::Point{190, 30}));
    ui::PumpMessagesFor(60);
    EXPECT_EQ(window_.LastState(kSbArrowUp), kSbStateNormal);
    EXPECT_EQ(window_.LastState(kSbThumb), kSbStateHot);
    ui::test::MouseLeave(Bar());
    ui::PumpMessagesFor(60);
    EXPECT_EQ(window_.LastState(kSbThumb), kSbStateNormal);
}

TEST(ListScrollBarSkin, SourceRectanglesAndThumbPieces) {
    rrtest::StartUiForTest();
    skin::RegisterSkin();
    // The drawing calls below copy from this bitmap, so it must be loaded first.
    LoadBitmapIntoDC();
    struct Case {
        int32_t bar, part;
        uint32_t state;
        SkinSbSourceRect src;
    };
    const Case cases[] = {
        {1, 1, kSbStatePressed, {108, 19, 18, 17}}, {1, 1, kSbStateInactive, {72, 19, 18, 17}},
        {1, 0, kSbStateHot, {90, 0, 18, 17}},        {1, 2, kSbStateNormal, {0, 112, 18, 1}},
        {1, 3, kSbStatePressed, {4, 83, 18, 1}},     {0, 5, kSbStatePressed, {54, 38, 9, 18}},
        {0, 4, kSbStateNormal, {-1, -1, -1, -1}},    {1, 7, kSbStateHot, {126, 28, 18, 9}},
    };
    for (const Case& c : cases) {
        const SkinSbSourceRect s = SkinSbSource(c.bar, c.part, c.state);
        // Packs x, y and width into one number to compare them together; y and width stay below
        // 1000, so they cannot run into each other.
        EXPECT_EQ(s.x * 1000000 + s.y * 1000 + s.width, c.src.x * 1000000 + c.src.y * 1000 + c.src.width)
            << c.bar << "/" << c.part;
        EXPECT_EQ(s.height, c.src.height);
    }
    // A hot vertical thumb 60 pixels long: rows 0-8 from the first cap, 9-50 from the
    // single middle row, 51-59 from the last cap.
    ui::Bitmap target;
    ASSERT_TRUE(target.Create(18, 60));
    ui::DC dc;
    dc.CreateCompatibleDC(nullptr);
    dc.SelectBitmap(&target);
    SkinSbCustomDrawInfo info;
    info.draw_stage = CDDS_PREPAINT;
    // The first stage is answered before a device context or part has been filled in.
    EXPECT_EQ(SkinSbCustomDraw(&info), CDRF_SKIPDEFAULT);
    info.draw_stage = CDDS_ITEMPREPAINT;
    info.dc = &dc;
    info.rect = ui::Rect{0, 0, 18, 60};
    info.part = kSbThumb;
    info.state = kSbStateHot;
    info.bar = 1;
    EXPECT_EQ(SkinSbCustomDraw(&info), CDRF_SKIPDEFAULT);
    ui::Bitmap skin_bitmap;
    ASSERT_TRUE(skin_bitmap.LoadResource(445));
    // The caps are 9 rows each, leaving 60 - 18 = 42 rows for the middle. Source row 28 is both
    // the middle row and the first row of the last cap, so target rows 30 and 51 must match it
    // alike.
    for (int x : {2, 9, 15}) {
        EXPECT_EQ(target.GetPixel(x, 0), skin_bitmap.GetPixel(126 + x, 19));
        EXPECT_EQ(target.GetPixel(x, 8), skin_bitmap.GetPixel(126 + x, 27));
        EXPECT_EQ(target.GetPixel(x, 30), skin_bitmap.GetPixel(126 + x, 28));
        EXPECT_EQ(target.GetPixel(x, 51), skin_bitmap.GetPixel(126 + x, 28));
        EXPECT_EQ(target.GetPixel(x, 59), skin_bitmap.GetPixel(126 + x, 36));
    }
    dc.SelectBitmap(nullptr);
    info.draw_stage = CDDS_ITEMPREPAINT;
    info.bar = 2;
    // The skin declines a bar number of 2 and leaves the drawing to the default.
    EXPECT_EQ(SkinSbCustomDraw(&info), CDRF_DODEFAULT);
}

}  // namespace
