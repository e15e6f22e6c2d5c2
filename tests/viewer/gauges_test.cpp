// The skinned gauges and the switch, painted offscreen and compared pixel by pixel with
// the skin bitmaps they cut their cells from.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "platform/ui/ui_app.h"
#include "platform/ui/ui_message.h"
#include "platform/ui/ui_test_input.h"
#include "tests/platform/ui/ui_test_env.h"
#include "viewer/controls/rk_gauges.h"
#include "viewer/resource_ids.h"
#include "viewer/skin/skin.h"

namespace {

// A top-level window that records the WM_COMMANDs its children send.
class Owner : public ui::Window {
public:
    // Records the wParam first and then hands the message on, so the base window still handles it
    // as usual. Only WM_COMMAND is kept; the sending control's lParam is not.
    ui::LResult WindowProc(uint32_t msg, ui::WParam wp, ui::LParam lp) override {
        if (msg == ui::WM_COMMAND)
            commands.push_back(wp);
        return ui::Window::WindowProc(msg, wp, lp);
    }
    std::vector<ui::WParam> commands;
};

// Each test gets a fresh, visible owner window and creates its gauges as children of it. The
// gauges are locals of the test body, so their destructors run before TearDown destroys the owner.
class Gauges : public ::testing::Test {
protected:
    void SetUp() override {
        rrtest::StartUiForTest();
        // A fatal failure here or in the owner's creation keeps the test body from running, so no
        // test paints without the skin.
        ASSERT_TRUE(skin::RegisterSkin());
        ASSERT_TRUE(owner_.Create(nullptr, 0, ui::Rect{0, 0, 600, 400}, ui::WS_VISIBLE, "owner"));
    }
    void TearDown() override { owner_.Destroy(); }

    // True when the w x h block at (x, y) of the window's picture equals the block at
    // (sx, sy) of the bitmap resource.
    static bool SameBlock(const ui::Window& window, int x, int y, int id, int sx, int sy, int w, int h) {
        const ui::Bitmap* bitmap = ui::ResourceFindBitmap(id);
        // A missing bitmap counts as a mismatch, so the caller's expectation fails instead of the
        // test crashing.
        if (!bitmap)
            return false;
        for (int dy = 0; dy < h; ++dy) {
            for (int dx = 0; dx < w; ++dx) {
                // The comparison is exact, with no colour tolerance. It reads what has already
                // been painted, so callers run UpdateWindow after a change and before this check.
                if (window.Surface().GetPixel(x + dx, y + dy) != bitmap->GetPixel(sx + dx, sy + dy))
                    return false;
            }
        }
        return true;
    }

    // Different cells of a strip must look different, or a pixel test proves nothing.
    static bool CellsDiffer(int id, int cell_width, int a, int b) {
        const ui::Bitmap* bitmap = ui::ResourceFindBitmap(id);
        // Cells lie side by side, so cell a starts at column a * cell_width: for 40-pixel cells,
        // cell 3 covers columns 120 to 159. One differing pixel is enough.
        for (int y = 0; y < bitmap->Height(); ++y) {
            for (int x = 0; x < cell_width; ++x) {
                if (bitmap->GetPixel(a * cell_width + x, y) != bitmap->GetPixel(b * cell_width + x, y))
                    return true;
            }
        }
        return false;
    }

    Owner owner_;
};

TEST_F(Gauges, SpeedDisplayShowsDigitAndUnitCells) {
    CRkSpeed speed;
    ASSERT_TRUE(speed.Create("", ui::WS_CHILD | ui::WS_VISIBLE, ui::Rect{0, 0, 190, 81}, &owner_, 452));
    EXPECT_EQ(speed.SetBitmaps(res::kDigits, res::kUnits), 1);
    // The digit strip is 440 wide with 11 cells of 40: cells 0 to 9 are the digits and cell 10
    // fills unused leading places. The unit strip has 3 cells of 72.
    const int w = 440 / 11;
    const int u = 216 / 3;
    for (int a = 0; a < 11; ++a) {
        for (int b = a + 1; b < 11; ++b)
            ASSERT_TRUE(CellsDiffer(res::kDigits, w, a, b)) << a << " " << b;
    }
    ASSERT_TRUE(CellsDiffer(res::kUnits, u, 0, 1) && CellsDiffer(res::kUnits, u, 1, 2));

    struct Case {
        uint32_t value;
        uint32_t unit;
        int cells[3];
    };
    // Leading places use cell 10, but the last place always has a digit: 7 gives 10, 10, 7 and 0
    // gives 10, 10, 0. Zeros after a digit stay, as in 100. Values too large for three digits show
    // 999, as 1234 does.
    const Case cases[] = {
        {0, 0, {10, 10, 0}},  {7, 0, {10, 10, 7}},  {45, 1, {10, 4, 5}},  {100, 2, {1, 0, 0}},
        {99, 0, {10, 9, 9}},  {230, 1, {2, 3, 0}},  {1234, 2, {9, 9, 9}},
    };
    for (const Case& c : cases) {
        speed.SetSpeed(c.value, c.unit);
        // SetSpeed has to mark the window for repainting itself; without that the pixel checks
        // below would read the previous case's picture.
        EXPECT_TRUE(speed.HasUpdateRegion());
        speed.UpdateWindow();
        for (int i = 0; i < 3; ++i)
            EXPECT_TRUE(SameBlock(speed, i * w, 0, res::kDigits, c.cells[i] * w, 0, w, 81))
                << "value " << c.value << " digit " << i;
        // The window (190 wide, as the main window makes it) shows 70 of the unit cell's 72 columns.
        EXPECT_TRUE(SameBlock(speed, 3 * w, 0, res::kUnits, static_cast<int>(c.unit) * u, 0, 190 - 3 * w, 81))
            << "unit " << c.unit;
    }
}

TEST_F(Gauges, CompassShowsTheCellOfTheHeading) {
    CRkCompass compass;
    ASSERT_TRUE(compass.Create("", ui::WS_CHILD | ui::WS_VISIBLE, ui::Rect{0, 0, 80, 81}, &owner_, 453));
    EXPECT_EQ(compass.SetBitmap(res::kCompass), 1);
    for (int a = 0; a < 8; ++a) {
        for (int b = a + 1; b < 8; ++b)
            ASSERT_TRUE(CellsDiffer(res::kCompass, 80, a, b));
    }
    // Eight cells each cover 45 degrees, centred on multiples of 45, so the cases sit on both
    // sides of the borders: 22 is below 22.5 and stays in cell 0, 23 goes to cell 1. From 338 on,
    // the heading is back in cell 0.
    const struct {
        int heading;
        int cell;
    } cases[] = {{0, 0},   {22, 0},  {23, 1},  {67, 1},  {68, 2},  {90, 2},  {113, 3}, {180, 4},
                 {203, 5}, {247, 5}, {248, 6}, {293, 7}, {337, 7}, {338, 0}, {360, 0}, {-5, 0}};
    for (const auto& c : cases) {
        // The mapping is checked on its own before the painting, which tells a wrong cell choice
        // from a wrong blit.
        EXPECT_EQ(CRkCompass::CellForHeading(c.heading), c.cell) << c.heading;
        compass.SetHeading(c.heading);
        compass.UpdateWindow();
        EXPECT_TRUE(SameBlock(compass, 0, 0, res::kCompass, c.cell * 80, 0, 80, 81)) << c.heading;
    }
}

TEST_F(Gauges, SpeedDialDrawsTheZoneBackgroundAndOneSegment) {
    // In each row list the last entry is the segment and those before it are the zone's
    // background. The segment is the speed rounded to the nearest ten, divided by ten, and held
    // between 0 and 24: 44 gives 4, 45 gives 5, 300 gives 24. The background changes at 45, 115
    // and 195.
    const struct {
        int speed;
        std::vector<int> rows;
    } cases[] = {{0, {25, 26, 0}},    {4, {25, 26, 0}},    {5, {25, 26, 1}},   {44, {25, 26, 4}},
                 {45, {27, 28, 5}},   {114, {27, 28, 11}}, {115, {29, 12}},    {194, {29, 19}},
                 {195, {30, 31, 20}}, {300, {30, 31, 24}}, {-20, {25, 26, 0}}};
    CRkVelocity dial;
    ASSERT_TRUE(dial.Create("", ui::WS_CHILD | ui::WS_VISIBLE, ui::Rect{0, 0, 239, 225}, &owner_, 458));
    for (const auto& c : cases) {
        int rows[3];
        // Only the first n entries of rows are filled in. The zone from 115 to 194 has a single
        // background piece, so n is 2 there and 3 elsewhere.
        const int n = CRkVelocity::PartsForSpeed(c.speed, rows);
        EXPECT_EQ(std::vector<int>(rows, rows + n), c.rows) << c.speed;

        dial.SetSpeed(c.speed);
        dial.UpdateWindow();
        // The segment lies over its zone's background: check the segment whole, and each
        // background piece at a point the segment does not cover.
        const RkDialPart& seg = CRkVelocity::kDialParts[rows[n - 1]];
        EXPECT_TRUE(SameBlock(dial, seg.x, seg.y, seg.bitmap_id, 0, 0, seg.width, seg.height)) << c.speed;
        // Stops before the last entry, which is the segment already checked above.
        for (int i = 0; i + 1 < n; ++i) {
            const RkDialPart& bg = CRkVelocity::kDialParts[rows[i]];
            // Sampling every seventh pixel both ways keeps the check short. The window position
            // minus the piece's origin gives the matching pixel in its bitmap.
            for (int y = bg.y; y < bg.y + bg.height; y += 7) {
                for (int x = bg.x; x < bg.x + bg.width; x += 7) {
                    if (x >= seg.x && x < seg.x + seg.width && y >= seg.y && y < seg.y + seg.height)
                        continue;
                    ASSERT_TRUE(SameBlock(dial, x, y, bg.bitmap_id, x - bg.x, y - bg.y, 1, 1))
                        << c.speed << " row " << rows[i] << " at " << x << "," << y;
                }
            }
        }
    }
}

TEST_F(Gauges, SwitchFlipsOnClickBeforeTheOwnerHearsAndShowsItsHalf) {
    CRkSwitch sw;
    ASSERT_TRUE(sw.Create("", ui::WS_CHILD | ui::WS_VISIBLE | ui::SS_NOTIFY, ui::Rect{10, 10, 50, 43}, &owner_, 438));
    EXPECT_EQ(sw.SetBitmap(res::kSwitchSpeaker), 1);
    ASSERT_TRUE(CellsDiffer(res::kSwitchSpeaker, 40, 0, 1));
    EXPECT_EQ(sw.GetState(), 0);
    sw.UpdateWindow();
    EXPECT_TRUE(SameBlock(sw, 0, 0, res::kSwitchSpeaker, 40, 0, 40, 33));  // off: right half

    // The owner reads the state in its STN_CLICKED handler: it has already flipped.
    struct Reader : Owner {
        CRkSwitch* watched = nullptr;
        // Starts at -1, which is neither off nor on, so a command that never arrives cannot pass
        // for a state that was read.
        int state_seen = -1;
        ui::LResult WindowProc(uint32_t msg, ui::WParam wp, ui::LParam lp) override {
            // The state is read while the command is being handled, so seeing 1 later proves that
            // the flip came before the notification. Until watched is set, commands are only
            // recorded.
            if (msg == ui::WM_COMMAND && watched)
                state_seen = watched->GetState();
            return Owner::WindowProc(msg, wp, lp);
        }
    } reader;
    ASSERT_TRUE(reader.Create(nullptr, 0, ui::Rect{0, 0, 100, 100}, ui::WS_VISIBLE, "reader"));
    CRkSwitch sw2;
    ASSERT_TRUE(sw2.Create("", ui::WS_CHILD | ui::WS_VISIBLE | ui::SS_NOTIFY, ui::Rect{0, 0, 40, 33}, &reader, 438));
    sw2.SetBitmap(res::kSwitchSpeaker);
    reader.watched = &sw2;
    ui::PumpMessagesFor(10);
    ui::test::MousePress(&sw2, ui::Point{5, 5});
    ui::test::MouseRelease(&sw2, ui::Point{5, 5});
    ui::PumpMessagesFor(20);
    // One press and release must give exactly one command; the assertion also guards the index on
    // the next line.
    ASSERT_EQ(reader.commands.size(), 1u);
    EXPECT_EQ(reader.commands[0], ui::MakeWParam(438, ui::STN_CLICKED));
    EXPECT_EQ(reader.state_seen, 1);
    sw2.UpdateWindow();
    EXPECT_TRUE(SameBlock(sw2, 0, 0, res::kSwitchSpeaker, 0, 0, 40, 33));  // on: left half

    // Any nonzero state shows "on"; a missing bitmap paints nothing and does not fail.
    sw.state_ = 7;
    // The state was assigned directly, so the repaint has to be requested by hand; the surface
    // still holds the off half painted earlier.
    sw.Invalidate(true);
    sw.UpdateWindow();
    EXPECT_TRUE(SameBlock(sw, 0, 0, res::kSwitchSpeaker, 0, 0, 40, 33));
    CRkSwitch bare;
    // No SetBitmap call is made for this switch, and no pixels are compared: the check is that
    // painting returns normally.
    ASSERT_TRUE(bare.Create("", ui::WS_CHILD | ui::WS_VISIBLE, ui::Rect{60, 60, 80, 80}, &owner_, 1));
    bare.UpdateWindow();
    // The fixture's TearDown destroys only owner_, so this second top-level window is closed here.
    reader.Destroy();
}

}  // namespace
