// The skin button: the cell each state draws (read from the window's pixels), hover and
// leave, press and release, a press that leaves the button, disabled tabs, the tab
// group, double clicks, snapping back to the cell size and the tooltip.
#include <gtest/gtest.h>

#include <vector>

#include "platform/ui/ui_app.h"
#include "platform/ui/ui_message.h"
#include "platform/ui/ui_test_input.h"
#include "tests/platform/ui/ui_test_env.h"
#include "viewer/controls/rk_button.h"

namespace {

// Checks a skinned button by painting each cell of its bitmap strip in one flat colour, so that a
// single pixel of the window tells which cell is showing. SetUp registers the strips and opens an
// owner window that logs the commands it receives. Each test loads a strip before it creates the
// button, since the cell gives the button its size, then sends mouse input and compares the shown
// cell and the logged commands. The tests expect cell 0 for normal, 1 for hover, 2 for pressed, 3
// for the current tab and 4 for a disabled tab.
constexpr int kStrip3 = 9001;  // 90 x 29: three cells of 30 x 29
constexpr int kStrip5 = 9002;  // 100 x 20: five cells of 20 x 20
const ui::Color kCellColour[5] = {ui::Rgb(200, 0, 0), ui::Rgb(0, 200, 0), ui::Rgb(0, 0, 200),
                                  ui::Rgb(200, 200, 0), ui::Rgb(0, 200, 200)};

// Lays the cells side by side: with 30-pixel cells, cell 1 fills x 30 to 59. At most five cells
// are possible, because each takes its colour from kCellColour.
void RegisterStrip(int id, int cells, int cell_w, int h) {
    ui::Bitmap b;
    b.Create(cells * cell_w, h);
    for (int c = 0; c < cells; ++c)
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < cell_w; ++x)
                b.SetPixel(c * cell_w + x, y, kCellColour[c]);
    ui::ResourceAddBitmap(id, b);
}

class Owner : public ui::Window {
public:
    ui::LResult WindowProc(uint32_t msg, ui::WParam wp, ui::LParam lp) override {
        // The low word of wp is the button's id and the high word the notification code. The
        // message is logged and still goes on to the default handler.
        if (msg == ui::WM_COMMAND)
            commands.push_back({static_cast<int>(ui::LowWord(wp)), static_cast<int>(ui::HighWord(wp))});
        return DefWindowProc(msg, wp, lp);
    }
    struct Command {
        int id;
        int code;
    };
    std::vector<Command> commands;
};

class SkinButton : public ::testing::Test {
protected:
    void SetUp() override {
        rrtest::StartUiForTest();
        RegisterStrip(kStrip3, 3, 30, 29);
        RegisterStrip(kStrip5, 5, 20, 20);
        ASSERT_TRUE(owner.Create(nullptr, 0, ui::Rect{0, 0, 200, 100}, ui::WS_VISIBLE, "owner"));
    }

    // The cell the button shows now, found from its pixels.
    static int ShownCell(CRkButton& b) {
        // Runs the queue for a moment first, so that a repaint still waiting reaches the surface
        // before the pixel is read.
        ui::PumpMessagesFor(5);
        const ui::Color c = b.Surface().GetPixel(2, 2);
        for (int i = 0; i < 5; ++i) {
            if (c == kCellColour[i])
                return i;
        }
        // The pixel has none of the five colours, so no cell was drawn there. Comparisons with an
        // expected cell then fail.
        return -1;
    }

    void Hover(CRkButton& b) {
        ui::test::MouseEnter(&b, ui::Point{5, 5});
        ui::test::MouseMove(&b, ui::Point{5, 5});
        ui::PumpMessagesFor(10);  // the 1 ms hover request fires
    }

    Owner owner;
};

TEST_F(SkinButton, CommandButtonIsOneCellAndDrawsEachState) {
    CRkButton b;
    ASSERT_TRUE(b.LoadBitmap(kStrip3));
    // The last argument tells how the strip is cut: true for cells side by side, false for the
    // stacked strip used further down. Here 90 pixels in three cells give a width of 30.
    ASSERT_TRUE(b.Create(300, 10, 20, &owner, CRkButton::kKindCommand, true));
    EXPECT_EQ(b.GetWindowRect().Width(), 30);
    EXPECT_EQ(b.GetWindowRect().Height(), 29);
    EXPECT_TRUE(b.GetStyle() & ui::BS_OWNERDRAW);
    EXPECT_EQ(ShownCell(b), 0);

    Hover(b);
    EXPECT_TRUE(b.IsHover());
    EXPECT_EQ(ShownCell(b), 1);

    ui::test::MousePress(&b, ui::Point{5, 5});
    EXPECT_EQ(ShownCell(b), 2);
    // Pressing sends nothing; the command comes with the release.
    EXPECT_TRUE(owner.commands.empty());

    ui::test::MouseRelease(&b, ui::Point{5, 5});
    // The mouse is still over the button after the release, so the hover cell returns, not the
    // normal one.
    EXPECT_EQ(ShownCell(b), 1);
    ASSERT_EQ(owner.commands.size(), 1u);
    EXPECT_EQ(owner.commands[0].id, 300);
    EXPECT_EQ(owner.commands[0].code, static_cast<int>(ui::BN_CLICKED));

    ui::test::MouseLeave(&b);
    EXPECT_EQ(ShownCell(b), 0);
    EXPECT_FALSE(b.IsHover());
}

TEST_F(SkinButton, PressThatLeavesTheButtonShowsNormalAndDoesNotClick) {
    CRkButton b;
    ASSERT_TRUE(b.LoadBitmap(kStrip3));
    ASSERT_TRUE(b.Create(301, 0, 0, &owner, CRkButton::kKindCommand, true));
    Hover(b);
    ui::test::MousePress(&b, ui::Point{5, 5});
    EXPECT_EQ(ShownCell(b), 2);
    // Dragged off while held: not pushed; the state word is 0x68, so no hover cell.
    ui::test::MouseMove(&b, ui::Point{60, 5}, true);
    ui::PumpMessagesFor(5);
    EXPECT_EQ(ui::SendMessage(&b, ui::BM_GETSTATE, 0, 0), 0x68);
    EXPECT_EQ(ShownCell(b), 0);
    // The press stays alive while the mouse is outside: coming back shows the pressed cell again.
    // Only where the button is released decides whether it clicks.
    ui::test::MouseMove(&b, ui::Point{6, 6}, true);
    EXPECT_EQ(ShownCell(b), 2);
    ui::test::MouseMove(&b, ui::Point{60, 5}, true);
    ui::test::MouseRelease(&b, ui::Point{60, 5});
    ui::PumpMessagesFor(5);
    EXPECT_TRUE(owner.commands.empty());
}

TEST_F(SkinButton, DoubleClickCountsAsTwoClicks) {
    CRkButton b;
    ASSERT_TRUE(b.LoadBitmap(kStrip3));
    ASSERT_TRUE(b.Create(303, 0, 0, &owner, CRkButton::kKindCommand, true));
    ui::test::MousePress(&b, ui::Point{5, 5});
    ui::test::MouseRelease(&b, ui::Point{5, 5});
    ui::test::MouseDoubleClick(&b, ui::Point{5, 5});
    ui::test::MouseRelease(&b, ui::Point{5, 5});
    ui::PumpMessagesFor(5);
    ASSERT_EQ(owner.commands.size(), 2u);
    // The second click also arrives as BN_CLICKED, so an owner that handles just this code misses
    // no fast clicks.
    EXPECT_EQ(owner.commands[1].code, static_cast<int>(ui::BN_CLICKED));
}

TEST_F(SkinButton, TabGroupCurrentHoverPressAndDisabled) {
    std::vector<CRkButton*> tabs;
    for (int i = 0; i < 4; ++i) {
        auto* tab = new CRkButton;
        ASSERT_TRUE(tab->LoadBitmap(kStrip5));
        // Ids 454 to 457, in a row at x 0, 20, 40 and 60; a strip of 100 pixels in five cells
        // gives tabs 20 wide.
        ASSERT_TRUE(tab->Create(454 + i, i * 20, 40, &owner, CRkButton::kKindTab, true));
        tabs.push_back(tab);
    }
    EXPECT_EQ(tabs[0]->GetWindowRect().Width(), 20);
    // The owner keeps exactly one tab current.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(tabs[static_cast<size_t>(i)]->SetState(i == 2 ? 1 : 0), 1);
    EXPECT_EQ(ShownCell(*tabs[0]), 0);
    EXPECT_EQ(ShownCell(*tabs[2]), 3);

    Hover(*tabs[2]);
    EXPECT_EQ(ShownCell(*tabs[2]), 1);  // mouse over wins over current
    ui::test::MousePress(tabs[2], ui::Point{5, 5});
    EXPECT_EQ(ShownCell(*tabs[2]), 2);
    // The mouse left while held: current shows again (the pressed cell needs hover).
    ui::test::MouseLeave(tabs[2]);
    EXPECT_EQ(ShownCell(*tabs[2]), 3);
    // The release lies inside the button, so it still clicks although the mouse was reported as
    // gone. This is the first logged command, id 454 + 2 = 456.
    ui::test::MouseRelease(tabs[2], ui::Point{5, 5});
    ui::PumpMessagesFor(5);

    // Pressed while not hovering and not current: normal cell.
    ui::test::MousePress(tabs[1], ui::Point{5, 5});
    EXPECT_EQ(ShownCell(*tabs[1]), 0);
    ui::test::MouseRelease(tabs[1], ui::Point{5, 5});
    ui::PumpMessagesFor(5);
    ASSERT_EQ(owner.commands.size(), 2u);
    EXPECT_EQ(owner.commands[0].id, 456);
    EXPECT_EQ(owner.commands[1].id, 455);

    // Moving the current mark.
    tabs[2]->SetState(0);
    // The marks are moved by hand, clearing the old tab and then setting the new one; skipping the
    // first step would leave two tabs to show as current.
    tabs[1]->SetState(1);
    EXPECT_EQ(ShownCell(*tabs[2]), 0);
    EXPECT_EQ(ShownCell(*tabs[1]), 3);

    tabs[3]->EnableWindow(false);
    EXPECT_EQ(ShownCell(*tabs[3]), 4);
    ui::test::MousePress(tabs[3], ui::Point{5, 5});
    ui::test::MouseRelease(tabs[3], ui::Point{5, 5});
    ui::PumpMessagesFor(5);
    EXPECT_EQ(owner.commands.size(), 2u);  // a disabled tab takes no clicks
    // The test made the tabs with new and frees them here, while the owner window, a fixture
    // member, still exists.
    for (CRkButton* t : tabs)
        delete t;
}

TEST_F(SkinButton, DisabledCommandButtonShowsItsNormalCell) {
    CRkButton b;
    ASSERT_TRUE(b.LoadBitmap(kStrip3));
    ASSERT_TRUE(b.Create(306, 0, 0, &owner, CRkButton::kKindCommand, true));
    b.EnableWindow(false);
    EXPECT_EQ(ShownCell(b), 0);  // no disabled cell in a three-cell strip
    EXPECT_EQ(b.LastCell(), 0);
}

TEST_F(SkinButton, StackedStripUsesRowsOfCells) {
    ui::Bitmap b;
    b.Create(30, 87);
    // Cell c starts at y = c * 29, so hovering takes the pixel that ShownCell reads at (2, 2) from
    // strip row 31, inside cell 1.
    for (int c = 0; c < 3; ++c)
        for (int y = 0; y < 29; ++y)
            for (int x = 0; x < 30; ++x)
                b.SetPixel(x, c * 29 + y, kCellColour[c]);
    ui::ResourceAddBitmap(9003, b);
    CRkButton button;
    ASSERT_TRUE(button.LoadBitmap(9003));
    ASSERT_TRUE(button.Create(310, 0, 0, &owner, CRkButton::kKindCommand, false));
    EXPECT_EQ(button.GetWindowRect().Height(), 29);
    Hover(button);
    EXPECT_EQ(ShownCell(button), 1);
}

TEST_F(SkinButton, ResizingSnapsBackToTheCell) {
    CRkButton b;
    ASSERT_TRUE(b.LoadBitmap(kStrip3));
    ASSERT_TRUE(b.Create(304, 10, 10, &owner, CRkButton::kKindCommand, true));
    // Asks for 100 x 40 at (40, 50). The position is taken over, but the size falls back to the 30
    // x 29 cell.
    b.MoveWindow(ui::Rect{40, 50, 140, 90}, true);
    const ui::Rect r = b.GetWindowRect();
    EXPECT_EQ(r.Width(), 30);
    EXPECT_EQ(r.Height(), 29);
    EXPECT_EQ(r.left - owner.GetWindowRect().left, 40);
}

TEST_F(SkinButton, LoadAndCreateFailuresAndTooltip) {
    CRkButton b;
    EXPECT_FALSE(b.Create(305, 0, 0, &owner, CRkButton::kKindCommand, true));  // no strip
    EXPECT_FALSE(b.LoadBitmap(4242));                                          // no such bitmap
    // A failed load leaves the button without a strip, so creating it fails again. The same object
    // can still be loaded and created afterwards.
    EXPECT_FALSE(b.Create(305, 0, 0, &owner, CRkButton::kKindCommand, true));
    ASSERT_TRUE(b.LoadBitmap(kStrip3));
    ASSERT_TRUE(b.Create(305, 0, 0, &owner, CRkButton::kKindCommand, true));
    EXPECT_EQ(b.SetTooltip(nullptr, true), ui::kErrInvalidArgument);
    EXPECT_EQ(ui::test::NativeToolTip(&b), "");
    EXPECT_EQ(b.SetTooltip("Play", true), 0);
    EXPECT_EQ(ui::test::NativeToolTip(&b), "Play");
    // With false the call succeeds but the tooltip disappears, whatever text is passed.
    EXPECT_EQ(b.SetTooltip("Pause", false), 0);
    EXPECT_EQ(ui::test::NativeToolTip(&b), "");
    EXPECT_EQ(b.SetTooltip("Pause", true), 0);
    EXPECT_EQ(ui::test::NativeToolTip(&b), "Pause");
}

}  // namespace
