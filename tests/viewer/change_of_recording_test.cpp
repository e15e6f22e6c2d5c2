// Clicks while the viewer changes from one recording to the next: a tab, Save, Capture
// or Config pressed 0.3 s after a recording hands over to the next one, or after a row
// was double-clicked, does what it does mid-recording (Capture takes the next
// recording's picture), and the next recording still opens. The window's longest hold
// (the longest single turn of its queue) while the change runs is recorded.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "platform/os/os_time.h"
#include "platform/ui/ui_dialog.h"
#include "platform/ui/ui_dialogs.h"
#include "platform/ui/ui_message.h"
#include "platform/ui/ui_test_input.h"
#include "tests/platform/ui/ui_test_env.h"
#include "tests/viewer/viewer_card_env.h"
#include "viewer/kv_player.h"
#include "viewer/main_tables.h"
#include "viewer/skin/skin.h"

namespace {

using rrtest::PumpUntil;

// The main window that runs a test's action as it starts the advance to the next
// recording (the moment of the hand-over).
class HandOverFrame : public rrtest::WatchedFrame {
public:
    ui::LResult WindowProc(uint32_t msg, ui::WParam wp, ui::LParam lp) override {
        if (msg == WM_AUTO_ADVANCE && at_advance) {
            std::function<void()> action = std::move(at_advance);
            at_advance = nullptr;
            action();
        }
        return WatchedFrame::WindowProc(msg, wp, lp);
    }
    std::function<void()> at_advance;
};

enum class Click { kTab, kSave, kCapture, kConfig };
enum class Moment { kHandOver, kDoubleClick };

struct ClickCase {
    const char* name;
    Click click;
    Moment moment;
};

void PrintTo(const ClickCase& c, std::ostream* out) { *out << c.name; }

class ClicksDuringAChange : public ::testing::TestWithParam<ClickCase> {
protected:
    static void SetUpTestSuite() {
        rrtest::StartUiForTest();
        skin::RegisterSkin();
    }
    void SetUp() override {
        temp_ = rrtest::TempDir();
        ui::SetMessageBoxHook([this](const ui::MessageBoxCall& call) {
            boxes_.push_back(call.text);
            return ui::IDOK;
        });
        ui::SetSaveFileHook([this](const ui::SaveFileCall& call, std::string*) {
            saves_.push_back(call.default_ext);
            return false;
        });
        ui::SetDialogHook([this](ui::Dialog& d) {
            ++dialogs_;
            d.ClickDlgItem(ui::IDCANCEL);
        });
        // Three recordings of 3 s in INFINITE, one in EVENT.
        const std::string card = rrtest::MakeCardWith(temp_, {
            {"mp4/rec_basic.mp4", "INFINITE/20240512/240512_083015_I.mp4"},
            {"mp4/rec_basic.mp4", "INFINITE/20240512/240512_083115_I.mp4"},
            {"mp4/rec_basic.mp4", "INFINITE/20240512/240512_083215_I.mp4"},
            {"mp4/rec_basic.mp4", "EVENT/20240512/240512_083515_E.mp4"},
        });
        rrtest::UseCard(temp_, card);
        ASSERT_TRUE(rrtest::OpenFrameListing(&frame_, 4));
    }
    void TearDown() override {
        ui::SetMessageBoxHook(nullptr);
        ui::SetSaveFileHook(nullptr);
        ui::SetDialogHook(nullptr);
        frame_.Destroy();
        ui::PumpPendingMessages();
        unsetenv("RR_CARD_ROOTS");
    }
    ui::Point RowPoint(int row) {
        ui::Rect r;
        frame_.RecordList()->GetItemRect(&r, row);
        return ui::Point{r.left + 200, (r.top + r.bottom) / 2};
    }
    // A user's double click on a row: press, release, double click, release.
    void DoubleClickRow(int row) {
        CRecordListCtrl* list = frame_.RecordList();
        list->Invalidate(false);
        list->UpdateWindow();
        const ui::Point p = RowPoint(row);
        ui::test::MousePress(list, p);
        ui::test::MouseRelease(list, p);
        ui::test::MouseDoubleClick(list, p);
        ui::test::MouseRelease(list, p);
    }
    CRkButton* ButtonOf(int id) {
        for (int row = 0; row < kMainButtonCount; ++row) {
            if (CRkButton* b = frame_.CommandButton(row); b && b->GetId() == id)
                return b;
        }
        for (int row = 0; row < kListTabCount; ++row) {
            if (CRkButton* b = frame_.ListTab(row); b && b->GetId() == id)
                return b;
        }
        return nullptr;
    }
    // A user's click on the button of this command.
    void Press(int id) {
        CRkButton* button = ButtonOf(id);
        ASSERT_NE(button, nullptr) << id;
        ui::test::MousePress(button, ui::Point{5, 5});
        ui::test::MouseRelease(button, ui::Point{5, 5});
    }
    bool Playing() {
        return Viewer().player->GetState() == CKvPlayer::kPlaying && Viewer().busy == 0;
    }

    std::string temp_;
    std::vector<std::string> boxes_;
    std::vector<std::string> saves_;
    int dialogs_ = 0;
    HandOverFrame frame_;
};

TEST_P(ClicksDuringAChange, TheClickIsActedOnAndTheNextRecordingPlays) {
    const ClickCase& c = GetParam();
    const int id = c.click == Click::kTab       ? cmd::kTabEvent
                   : c.click == Click::kSave    ? cmd::kSave
                   : c.click == Click::kCapture ? cmd::kCapture
                                                : cmd::kConfig;
    // Save copies the checked recordings: one is checked.
    if (c.click == Click::kSave)
        frame_.RecordList()->SetItemCheck(3, true);
    DoubleClickRow(0);
    ASSERT_TRUE(PumpUntil([this] { return Playing(); }, 20000));
    bool clicked = false;
    auto click_later = [this, id, &clicked] {
        ui::test::AtToolkitTime(300, [this, id, &clicked] {
            Press(id);
            clicked = true;
        });
    };
    const size_t opened_before = frame_.Count(WM_PLAYER_OPENED);
    if (c.moment == Moment::kHandOver) {
        // Row 0 plays to its end (3 s) and hands over to row 1.
        frame_.at_advance = click_later;
    } else {
        DoubleClickRow(2);
        click_later();
    }
    // The change: from the hand-over (or the double click) until the next recording
    // has opened.
    uint32_t longest = 0;
    ASSERT_TRUE(rrtest::PumpMeasuring([&] { return clicked && frame_.Count(WM_PLAYER_OPENED) > opened_before; }, 20000,
                              &longest));
    uint32_t after = 0;
    // What the click does once it is handled.
    switch (c.click) {
    case Click::kTab:
        EXPECT_EQ(Viewer().current_list, kRecordingEvent);
        break;
    case Click::kSave:
        EXPECT_EQ(saves_.size(), 1u);
        break;
    case Click::kCapture:
        // The snapshot of the next recording: asked for its file once it has opened.
        EXPECT_TRUE(rrtest::PumpMeasuring([this] { return saves_.size() == 1; }, 5000, &after));
        EXPECT_EQ(saves_, std::vector<std::string>{"jpg"});
        break;
    case Click::kConfig:
        EXPECT_EQ(dialogs_, 1);
        break;
    }
    // The next recording plays: the one after row 0, or the row double-clicked.
    EXPECT_TRUE(rrtest::PumpMeasuring([this] { return Playing(); }, 20000, &after));
    EXPECT_EQ(Viewer().playing_list, kRecordingAll);
    EXPECT_EQ(frame_.RecordingLists().State(kRecordingAll).saved_row, c.moment == Moment::kHandOver ? 1 : 2);
    EXPECT_TRUE(boxes_.empty());
    // The hand-over holds the window while the engine's stopped message is handled (its
    // 100 ms). A Capture's snapshot waits a second before playing on, as it does
    // mid-recording: with Capture that wait is counted here too.
    RecordProperty("longest_hold_ms", static_cast<int>(longest));
    std::printf("longest hold of the window during the change: %u ms\n", longest);
}

INSTANTIATE_TEST_SUITE_P(
    Clicks, ClicksDuringAChange,
    ::testing::Values(ClickCase{"TabAfterHandOver", Click::kTab, Moment::kHandOver},
                      ClickCase{"SaveAfterHandOver", Click::kSave, Moment::kHandOver},
                      ClickCase{"CaptureAfterHandOver", Click::kCapture, Moment::kHandOver},
                      ClickCase{"ConfigAfterHandOver", Click::kConfig, Moment::kHandOver},
                      ClickCase{"TabAfterDoubleClick", Click::kTab, Moment::kDoubleClick},
                      ClickCase{"SaveAfterDoubleClick", Click::kSave, Moment::kDoubleClick},
                      ClickCase{"CaptureAfterDoubleClick", Click::kCapture, Moment::kDoubleClick},
                      ClickCase{"ConfigAfterDoubleClick", Click::kConfig, Moment::kDoubleClick}),
    [](const ::testing::TestParamInfo<ClickCase>& p) { return std::string(p.param.name); });

}  // namespace
