// The recordings list control: rows and ids, the scroll range and its skinned bar,
// selection by mouse and keys, check cells, double clicks, deleting rows, the wheel,
// the busy flag, and the name column's ellipsis.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ui/ui_message.h"
#include "platform/ui/ui_test_input.h"
#include "platform/ui/ui_window.h"
#include "tests/platform/ui/ui_test_env.h"
#include "viewer/controls/record_list_ctrl.h"
#include "viewer/skin/skin.h"
#include "viewer/viewer_messages.h"

namespace {

// Puts a recordings list inside a bare parent window and checks what it reports, stores and draws.
// Input goes in as window messages or synthetic mouse events; the parent copies the list's
// notifications into Note records, and the tests compare these with the list's own state. Fill
// adds rows and paints them at once, because RowPoint takes its click positions from the last
// paint. The viewer's busy flag is global, so it is reset before and after each test.
struct Note {
    int32_t code;
    int32_t item;
    int32_t check;
    std::u16string name;
};

class ListParent : public ui::Window {
public:
    ui::LResult WindowProc(uint32_t msg, ui::WParam wp, ui::LParam lp) override {
        // 415 is the control id SetUp gives the list. lp points at the sender's structure, so its
        // fields are copied here for reading after the call has returned.
        if (msg == ui::WM_NOTIFY && wp == 415) {
            const auto* nm = reinterpret_cast<const NMRECLIST*>(lp);
            notes.push_back(Note{nm->code, nm->item, nm->check, nm->name});
            return 0;
        }
        return DefWindowProc(msg, wp, lp);
    }
    std::vector<Note> notes;
};

class RecordList : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        rrtest::StartUiForTest();
        skin::RegisterSkin();
    }
    void SetUp() override {
        ASSERT_TRUE(parent_.Create(nullptr, 0, ui::Rect{0, 0, 600, 300}, 0, "parent"));
        parent_.ShowWindow(ui::SW_SHOW);
        // 509 x 231 as in the main window.
        ASSERT_TRUE(list_.Create(&parent_, 0, 0, 509, 231, 415, ui::WS_CHILD | ui::WS_VISIBLE | ui::WS_VSCROLL));
        list_.SetImageList(3);
        Viewer().busy = 0;
    }
    // The last busy test leaves the global flag at 1, so it is cleared here too. The list goes
    // before its parent, and the pump empties the queue for the next test.
    void TearDown() override {
        Viewer().busy = 0;
        list_.Destroy();
        parent_.Destroy();
        ui::PumpPendingMessages();
    }
    // Appends, so a second call adds to the first. Row i takes the letter 'A' + i: Fill(6) gives
    // 2405A.mp4 to 2405F.mp4. More than 26 rows would run past the letters.
    void Fill(int rows) {
        for (int i = 0; i < rows; ++i) {
            const std::u16string name = u"2405" + std::u16string(1, static_cast<char16_t>(u'A' + i)) + u".mp4";
            list_.InsertItem(name, u"/card/" + name, RkSystemTime{2024, 5, 0, 12, 8, 30, 15, 0}, u"NORMAL", 0, 3, 23);
        }
        Paint();
    }
    void Paint() {
        list_.Invalidate(false);
        list_.UpdateWindow();
    }
    // The middle of row n as drawn by the last paint, optionally in its check cell.
    ui::Point RowPoint(int n, bool check_cell) {
        ui::Rect r;
        list_.GetItemRect(&r, n);
        return ui::Point{check_cell ? r.left + 10 : r.left + 200, (r.top + r.bottom) / 2};
    }

    ListParent parent_;
    CRecordListCtrl list_;
};

TEST_F(RecordList, ScrollRangeFollowsTheRowsAndTheBarAppearsWhenNeeded) {
    Fill(10);
    // Ten rows of 23 pixels make 230, one less than the 231-pixel client height, so nothing
    // scrolls.
    EXPECT_EQ(list_.TotalHeight(), 230);
    EXPECT_EQ(list_.ScrollLimit(), 0);
    EXPECT_FALSE(SkinSb_IsBarVisible(&list_, SB_VERT));
    EXPECT_EQ(list_.ClientWidth(), 509);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(list_.GetItemData(i)->id, i);
    Fill(10);
    // Twenty rows make 460. The limit is max - page + 1 = 460 - 231 + 1 = 230, one pixel more than
    // is needed to show the last row whole.
    EXPECT_EQ(list_.ScrollLimit(), 230);
    EXPECT_TRUE(SkinSb_IsBarVisible(&list_, SB_VERT));
    EXPECT_EQ(list_.ClientWidth(), 509 - 18);
    ScrollInfo info;
    info.mask = SIF_RANGE | SIF_PAGE;
    ASSERT_TRUE(SkinSb_GetScrollInfo(&list_, SB_VERT, &info));
    EXPECT_EQ(info.max, 460);
    EXPECT_EQ(info.page, 231u);
    list_.DeleteAllItems();
    EXPECT_EQ(list_.GetItemCount(), 0);
    EXPECT_EQ(list_.GetScrollPosV(), 0);
    EXPECT_FALSE(SkinSb_IsBarVisible(&list_, SB_VERT));
}

TEST_F(RecordList, KeysWheelAndScrollMessages) {
    Fill(20);
    ui::SendMessage(&list_, ui::WM_KEYDOWN, ui::VK_DOWN, 0);
    EXPECT_EQ(list_.GetCurSel(), 19);  // no selection: the last row
    EXPECT_EQ(list_.GetScrollPosV(), 460 - 231);  // the least scroll that shows it whole
    ASSERT_EQ(parent_.notes.size(), 1u);
    EXPECT_EQ(parent_.notes[0].code, kRecListSelChanged);
    list_.SetCurSel(-1);
    ui::SendMessage(&list_, ui::WM_KEYDOWN, ui::VK_UP, 0);
    EXPECT_EQ(list_.GetCurSel(), 0);
    EXPECT_EQ(list_.GetScrollPosV(), 0);
    // The delta travels as a signed value in the high word. Three notches down in one message move
    // the list by one 23-pixel row, not by 69 pixels.
    ui::SendMessage(&list_, ui::WM_MOUSEWHEEL, ui::MakeWParam(0, static_cast<uint16_t>(-360)), 0);
    EXPECT_EQ(list_.GetScrollPosV(), 23);
    ui::SendMessage(&list_, ui::WM_MOUSEWHEEL, ui::MakeWParam(0, 120), 0);
    ui::SendMessage(&list_, ui::WM_MOUSEWHEEL, ui::MakeWParam(0, 120), 0);
    EXPECT_EQ(list_.GetScrollPosV(), 0);
    ui::SendMessage(&list_, WM_VSCROLL, SB_LINEDOWN, 0);
    EXPECT_EQ(list_.GetScrollPosV(), 50);
    EXPECT_EQ(SkinSb_GetScrollPos(&list_, SB_VERT), 50);
    // Enough pages to run into the limit: the position must stop at 230, so that the line up after
    // them gives exactly 180.
    for (int i = 0; i < 6; ++i)
        ui::SendMessage(&list_, WM_VSCROLL, SB_PAGEDOWN, 0);
    EXPECT_EQ(list_.GetScrollPosV(), 230);
    ui::SendMessage(&list_, WM_VSCROLL, SB_LINEUP, 0);
    EXPECT_EQ(list_.GetScrollPosV(), 180);
}

TEST_F(RecordList, DraggingTheSkinnedThumbScrollsTheRows) {
    Fill(20);
    ui::Window* bar = SkinSb_GetBarWindow(&list_, SB_VERT);
    ASSERT_NE(bar, nullptr);
    // Thumb: work 231 - 34 = 197, length MulDiv(231, 197, 461) = 99, at 17 .. 116.
    ui::test::MousePress(bar, ui::Point{9, 30});
    // The thumb's free travel is 197 - 99 = 98 pixels, so dragging it by 98 covers the full range
    // and ends at the limit.
    ui::test::MouseMove(bar, ui::Point{9, 30 + 98}, true);
    ui::test::MouseRelease(bar, ui::Point{9, 30 + 98});
    ui::PumpPendingMessages();
    EXPECT_EQ(list_.GetScrollPosV(), 230);
    // A press on the down arrow scrolls 50 pixels up the list at once.
    list_.SetScrollPosV(0);
    // The lower arrow fills the last 17 of the bar's 231 pixels, from y 214.
    ui::test::MousePress(bar, ui::Point{9, 225});
    ui::test::MouseRelease(bar, ui::Point{9, 225});
    ui::PumpPendingMessages();
    EXPECT_EQ(list_.GetScrollPosV(), 50);
}

TEST_F(RecordList, ClicksCheckCellsAndDoubleClicks) {
    Fill(5);
    ui::test::MousePress(&list_, RowPoint(2, true));
    ui::test::MouseRelease(&list_, RowPoint(2, true));
    ui::PumpPendingMessages();
    // A click in the check cell also selects the row, yet sends one notice only, for the check
    // change.
    ASSERT_EQ(parent_.notes.size(), 1u);
    EXPECT_EQ(parent_.notes[0].code, kRecListCheckChanged);
    EXPECT_EQ(parent_.notes[0].item, 2);
    EXPECT_EQ(parent_.notes[0].check, 1);
    EXPECT_EQ(list_.GetItemCheck(2), 1);
    EXPECT_EQ(list_.GetCurSel(), 2);
    ui::test::MousePress(&list_, RowPoint(3, false));
    ui::test::MouseRelease(&list_, RowPoint(3, false));
    ui::test::MouseDoubleClick(&list_, RowPoint(3, false));
    ui::PumpPendingMessages();
    // The single click on row 3 added no note, so the second one is the double click's. Selecting
    // with a key, by contrast, reports kRecListSelChanged.
    ASSERT_EQ(parent_.notes.size(), 2u);
    EXPECT_EQ(parent_.notes[1].code, kRecListDoubleClick);
    EXPECT_EQ(parent_.notes[1].item, 3);
    EXPECT_EQ(parent_.notes[1].name, list_.GetItemData(3)->name);
    // Space toggles the selected row's mark.
    ui::SendMessage(&list_, ui::WM_KEYDOWN, ui::VK_SPACE, 0);
    EXPECT_EQ(list_.GetItemCheck(3), 1);
    EXPECT_EQ(parent_.notes.back().code, kRecListCheckChanged);
    // Right click selects and reports code 3.
    ui::SendMessage(&list_, ui::WM_RBUTTONDOWN, 0, ui::MakePointParam(RowPoint(1, false).x, RowPoint(1, false).y));
    EXPECT_EQ(list_.GetCurSel(), 1);
    EXPECT_EQ(parent_.notes.back().code, kRecListRightClick);
    // While busy every click and double click is ignored.
    Viewer().busy = 1;
    const size_t before = parent_.notes.size();
    ui::test::MouseDoubleClick(&list_, RowPoint(4, true));
    ui::test::MousePress(&list_, RowPoint(4, true));
    ui::PumpPendingMessages();
    EXPECT_EQ(parent_.notes.size(), before);
    EXPECT_EQ(list_.GetCurSel(), 1);
    EXPECT_EQ(list_.GetItemCheck(4), 0);
}

// The selection is an index, not tied to a recording. With rows A to F and index 4 (E) selected,
// removing B moves F up to index 4, which makes F the selected row.
TEST_F(RecordList, DeletingARowKeepsTheSelectionIndexAndRenumbers) {
    Fill(6);
    list_.SetCurSel(4);
    const std::u16string fifth = list_.GetItemData(5)->name;
    EXPECT_EQ(list_.DeleteItem(1), 1);
    EXPECT_EQ(list_.DeleteItem(17), 0);
    EXPECT_EQ(list_.GetCurSel(), 4);
    EXPECT_EQ(list_.GetItemData(4)->name, fifth);
    // Ids equal row positions, so a removal has to renumber the rows behind it.
    for (int i = 0; i < list_.GetItemCount(); ++i)
        EXPECT_EQ(list_.GetItemData(i)->id, i);
    list_.SetCurSel(2);
    list_.DeleteItem(2);
    // Removing the selected row clears the selection; it does not pass to the next row.
    EXPECT_EQ(list_.GetCurSel(), -1);
}

TEST_F(RecordList, RowsPaintTheirColumnsAndShortenLongNames) {
    list_.InsertItem(u"a_very_long_recording_name_that_cannot_fit_in_the_column_at_all.mp4", u"/x", RkSystemTime{},
                     u"EVENT", 0, 3, 23);
    list_.SetCurSel(0);
    Paint();
    ui::DC dc;
    dc.CreateCompatibleDC(nullptr);
    ui::Font font;
    font.Create("Tahoma", -11, 500);
    dc.SelectFont(&font);
    std::string shown;
    ASSERT_TRUE(dc.CompactText("a_very_long_recording_name_that_cannot_fit_in_the_column_at_all.mp4", 165, &shown));
    EXPECT_LE(dc.GetTextWidth(shown), 165);
    EXPECT_EQ(shown.substr(shown.size() - 3), "...");
    // The selected row is drawn from the row strip's selected half; below the rows the
    // empty background continues.
    const ui::Bitmap& s = list_.Surface();
    // y 11 is the middle of the selected row 0, and y 34 is the same height in the next 23-pixel
    // slot, which holds no row. Equal pixels would mean the selection was not drawn.
    EXPECT_NE(s.GetPixel(300, 11), s.GetPixel(300, 23 + 11));
}

}  // namespace
