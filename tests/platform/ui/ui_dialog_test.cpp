// Template dialogs and the property sheet: controls by id, radio groups, the answer
// hook, the real modal run on the layer's queue (other windows' timers and messages
// sent from other threads keep running; Enter, Escape and a vetoable close box), the
// modeless dialog that runs on its caller's loop, and pages that are made only when
// first shown.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/ui/ui_dialog.h"
#include "platform/ui/ui_message.h"
#include "platform/ui/ui_test_input.h"
#include "tests/platform/ui/ui_test_env.h"

namespace {

constexpr int kRadioA = 10, kRadioB = 11, kRadioC = 12, kRadioD = 13, kCheck = 14, kEdit = 15, kCombo = 16;
constexpr int kTrack = 17, kPicker = 18, kLabel = 19, kPlain = 20, kBar = 21;

const ui::DialogTemplate kSample{
    900, "Sample", 200, 120,
    {
        {kRadioA, ui::ControlKind::RadioButton, 5, 5, 40, 10, "a", ui::WS_GROUP},
        {kRadioB, ui::ControlKind::RadioButton, 50, 5, 40, 10, "b", 0},
        {kRadioC, ui::ControlKind::RadioButton, 5, 20, 40, 10, "c", ui::WS_GROUP},
        {kRadioD, ui::ControlKind::RadioButton, 50, 20, 40, 10, "d", 0},
        {kCheck, ui::ControlKind::CheckBox, 5, 35, 60, 10, "check", 0},
        {kEdit, ui::ControlKind::Edit, 5, 50, 60, 14, "", ui::ES_PASSWORD, 4},
        {kCombo, ui::ControlKind::ComboBox, 70, 50, 60, 60, "", 0},
        {kTrack, ui::ControlKind::TrackBar, 5, 70, 80, 20, "", ui::TBS_AUTOTICKS},
        {kPicker, ui::ControlKind::DateTimePicker, 90, 70, 100, 14, "", ui::DTS_UPDOWN},
        {kLabel, ui::ControlKind::Static, 5, 95, 80, 8, "label", ui::SS_CENTER},
        {kPlain, ui::ControlKind::PushButton, 90, 100, 50, 14, "Plain", 0},
        {ui::IDOK, ui::ControlKind::PushButton, 145, 100, 50, 14, "OK", ui::BS_DEFPUSHBUTTON},
    }};

// Records what reached its handlers; a close box it can refuse.
// The sample with a progress bar, for the modeless dialog only: the bar is painted with
// the help of Qt's own thread pool, whose hand-offs the thread checker cannot see inside
// Qt, so the modal run that the thread checker watches keeps to the plain sample.
ui::DialogTemplate WithProgressBar() {
    ui::DialogTemplate t = kSample;
    t.controls.push_back({kBar, ui::ControlKind::ProgressBar, 5, 108, 80, 8, "", 0});
    return t;
}
const ui::DialogTemplate kSampleWithBar = WithProgressBar();

class SampleDialog : public ui::Dialog {
public:
    SampleDialog() : ui::Dialog(kSample) {}
    explicit SampleDialog(const ui::DialogTemplate& t) : ui::Dialog(t) {}
    std::vector<int> commands;
    std::vector<uint32_t> scroll_codes;
    int init_calls = 0;
    bool refuse_close = false;
    int close_requests = 0;
    uintptr_t end_on_timer = 0;

protected:
    bool OnInitDialog() override {
        ++init_calls;
        TrackSetRange(kTrack, 0, 2);
        return true;
    }
    void OnCommand(int id, uint32_t code) override {
        commands.push_back(id);
        ui::Dialog::OnCommand(id, code);
    }
    void OnHScroll(int id, uint32_t code, int) override {
        if (id == kTrack)
            scroll_codes.push_back(code);
    }
    void OnTimer(uintptr_t id) override {
        if (id == end_on_timer)
            EndDialog(42);
    }
    void OnSysCommand(uint32_t command) override {
        ++close_requests;
        if (!refuse_close)
            ui::Dialog::OnSysCommand(command);
    }
};

class Counter : public ui::Window {
public:
    std::atomic<int> ticks{0};
    std::atomic<int> sent{0};
    ui::LResult WindowProc(uint32_t msg, ui::WParam wp, ui::LParam lp) override {
        if (msg == ui::WM_TIMER) {
            ++ticks;
            return 0;
        }
        if (msg == ui::WM_USER + 7) {
            ++sent;
            return 77;
        }
        return ui::Window::WindowProc(msg, wp, lp);
    }
};

class DialogTest : public ::testing::Test {
protected:
    void SetUp() override { rrtest::StartUiForTest(); }
    void TearDown() override {
        ui::SetDialogHook(nullptr);
        ui::PumpPendingMessages();
    }
};

TEST_F(DialogTest, DialogUnitsUseTheFixedEightPointBase) {
    EXPECT_EQ(ui::DialogUnitsToPixels(96, 7, 87, 14), (ui::Rect{168, 11, 168 + 152, 11 + 23}));
    EXPECT_EQ(ui::DialogUnitsToPixels(0, 0, 300, 260), (ui::Rect{0, 0, 525, 423}));
}

TEST_F(DialogTest, HookSeesTheInitialisedControlsAndClicksRunTheHandlers) {
    SampleDialog dialog;
    bool hooked = false;
    ui::SetDialogHook([&](ui::Dialog& d) {
        hooked = true;
        EXPECT_EQ(&d, &dialog);
        EXPECT_EQ(dialog.init_calls, 1);
        EXPECT_EQ(ui::test::NativeTitle(&d), "Sample");
        // Two radio groups: a click changes only its own group.
        d.ClickDlgItem(kRadioA);
        d.ClickDlgItem(kRadioD);
        d.ClickDlgItem(kRadioB);
        EXPECT_FALSE(d.IsDlgButtonChecked(kRadioA));
        EXPECT_TRUE(d.IsDlgButtonChecked(kRadioB));
        EXPECT_TRUE(d.IsDlgButtonChecked(kRadioD));
        d.CheckDlgButton(kRadioD, false);
        EXPECT_FALSE(d.IsDlgButtonChecked(kRadioC) || d.IsDlgButtonChecked(kRadioD));
        d.ClickDlgItem(kCheck);
        EXPECT_TRUE(d.IsDlgButtonChecked(kCheck));
        // The edit keeps at most its maximum length.
        d.SetDlgItemText(kEdit, "secret");
        EXPECT_EQ(d.GetDlgItemText(kEdit), "secr");
        // A combo box starts without selection; out of range selects nothing.
        EXPECT_EQ(d.ComboAddString(kCombo, "zero"), 0);
        EXPECT_EQ(d.ComboAddString(kCombo, "one"), 1);
        EXPECT_EQ(d.ComboGetCurSel(kCombo), ui::CB_ERR);
        d.ComboSetCurSel(kCombo, 1);
        EXPECT_EQ(d.ComboGetCurSel(kCombo), 1);
        d.ComboSetCurSel(kCombo, 30);
        EXPECT_EQ(d.ComboGetCurSel(kCombo), ui::CB_ERR);
        // Track bar: range from OnInitDialog, a drag reports track, position and end.
        d.DragTrackBar(kTrack, 5);
        EXPECT_EQ(d.TrackGetPos(kTrack), 2);
        EXPECT_EQ(dialog.scroll_codes,
                  (std::vector<uint32_t>{ui::SB_THUMBTRACK, ui::SB_THUMBPOSITION, ui::SB_ENDSCROLL}));
        // Date-time picker.
        d.DateTimeSetFormat(kPicker, "yyyy-MM-dd HH:mm:ss");
        EXPECT_TRUE(d.DateTimeSetTime(kPicker, ui::DialogTime{2024, 2, 0, 29, 23, 59, 58, 0}));
        EXPECT_EQ(d.DateTimeShownText(kPicker), "2024-02-29 23:59:58");
        const ui::DialogTime t = d.DateTimeGetTime(kPicker);
        EXPECT_EQ(t.day_of_week, 4);  // a Thursday
        EXPECT_FALSE(d.DateTimeSetTime(kPicker, ui::DialogTime{2023, 2, 0, 29, 0, 0, 0, 0}));
        // Statics, visibility, colour, and ids the dialog lacks.
        d.SetDlgItemTextColor(kLabel, ui::Rgb(214, 165, 14));
        EXPECT_EQ(d.GetDlgItemTextColor(kLabel), ui::Rgb(214, 165, 14));
        d.ShowDlgItem(kLabel, false);
        EXPECT_FALSE(d.IsDlgItemVisible(kLabel));
        EXPECT_FALSE(d.HasDlgItem(4242));
        EXPECT_EQ(d.GetDlgItemText(4242), "");
        d.ClickDlgItem(kPlain);
        EXPECT_FALSE(d.IsEnded());
        d.ClickDlgItem(ui::IDOK);
        EXPECT_TRUE(d.IsEnded());
    });
    EXPECT_EQ(dialog.DoModal(), ui::IDOK);
    EXPECT_TRUE(hooked);
    EXPECT_EQ(dialog.commands, (std::vector<int>{kRadioA, kRadioD, kRadioB, kCheck, kPlain, ui::IDOK}));
    EXPECT_FALSE(dialog.IsCreated());
}

TEST_F(DialogTest, HookThatEndsNothingCancels) {
    SampleDialog dialog;
    ui::SetDialogHook([](ui::Dialog&) {});
    EXPECT_EQ(dialog.DoModal(), ui::IDCANCEL);
}

// The real modal run: another window's timer and a message sent from an engine thread
// are handled while the dialog is open; the dialog's own timer ends it.
TEST_F(DialogTest, ModalRunKeepsTheLayerQueueRunning) {
    Counter other;
    ASSERT_TRUE(other.Create(nullptr, 1, ui::Rect{0, 0, 50, 50}, 0, "other"));
    other.SetTimer(3, 10);
    SampleDialog dialog;
    dialog.end_on_timer = 9;
    std::atomic<ui::LResult> answer{0};
    std::thread engine;
    // The dialog's timer is set once the window exists: from a posted message.
    class Starter : public ui::Window {
    public:
        SampleDialog* dialog = nullptr;
        ui::LResult WindowProc(uint32_t msg, ui::WParam wp, ui::LParam lp) override {
            if (msg == ui::WM_USER + 1 && dialog->IsCreated())
                dialog->SetTimer(9, 300);
            return ui::Window::WindowProc(msg, wp, lp);
        }
    } starter;
    starter.dialog = &dialog;
    ASSERT_TRUE(starter.Create(nullptr, 2, ui::Rect{0, 0, 10, 10}, 0, "starter"));
    ui::PostMessage(&starter, ui::WM_USER + 1, 0, 0);
    engine = std::thread([&] { answer = ui::SendMessage(&other, ui::WM_USER + 7, 0, 0); });
    EXPECT_EQ(dialog.DoModal(), 42);
    engine.join();
    EXPECT_EQ(answer.load(), 77);
    EXPECT_EQ(other.sent.load(), 1);
    EXPECT_GE(other.ticks.load(), 5);
}

// A modeless dialog returns at once and lives on the caller's loop: its buttons reach
// its handlers when the caller pumps, the other windows keep their input, and ending it
// only hides it.
TEST_F(DialogTest, ModelessDialogRunsOnTheCallersLoop) {
    Counter owner;
    ASSERT_TRUE(owner.Create(nullptr, 1, ui::Rect{0, 0, 300, 200}, 0, "owner"));
    int hooked = 0;
    ui::SetDialogHook([&hooked](ui::Dialog&) { ++hooked; });
    SampleDialog dialog(kSampleWithBar);
    ASSERT_TRUE(dialog.CreateModeless(&owner, true));
    EXPECT_EQ(hooked, 0);
    EXPECT_EQ(dialog.init_calls, 1);
    EXPECT_TRUE(dialog.IsVisible());
    EXPECT_TRUE(owner.IsWindowEnabled());

    dialog.ProgressSetPos(kBar, 37);
    EXPECT_EQ(dialog.ProgressGetPos(kBar), 37);
    dialog.ProgressSetPos(kBar, 140);
    EXPECT_EQ(dialog.ProgressGetPos(kBar), 100);

    ui::test::KeyPress(&dialog, ui::VK_ESCAPE);
    EXPECT_TRUE(dialog.commands.empty());  // nothing runs until the caller pumps
    ui::PumpPendingMessages();
    EXPECT_EQ(dialog.commands, (std::vector<int>{ui::IDCANCEL}));
    EXPECT_TRUE(dialog.IsEnded());
    EXPECT_TRUE(dialog.IsCreated());
    EXPECT_FALSE(dialog.IsVisible());
    dialog.Destroy();
    EXPECT_FALSE(dialog.IsCreated());
}

TEST_F(DialogTest, EnterPressesTheDefaultButtonAndEscapeCancels) {
    for (const auto& [key, expected] : {std::pair{ui::VK_RETURN, ui::IDOK}, std::pair{ui::VK_ESCAPE, ui::IDCANCEL}}) {
        SampleDialog dialog;
        ui::SetDialogHook([key = key](ui::Dialog& d) {
            ui::test::KeyPress(&d, key);
            ui::PumpPendingMessages();
            EXPECT_TRUE(d.IsEnded());
        });
        EXPECT_EQ(dialog.DoModal(), expected) << key;
    }
}

TEST_F(DialogTest, CloseBoxCancelsUnlessTheDialogRefuses) {
    SampleDialog dialog;
    dialog.refuse_close = true;
    ui::SetDialogHook([&](ui::Dialog& d) {
        ui::test::ClickCloseBox(&d);
        ui::PumpPendingMessages();
        EXPECT_FALSE(d.IsEnded());
        dialog.refuse_close = false;
        ui::test::ClickCloseBox(&d);
        ui::PumpPendingMessages();
        EXPECT_TRUE(d.IsEnded());
    });
    EXPECT_EQ(dialog.DoModal(), ui::IDCANCEL);
    EXPECT_EQ(dialog.close_requests, 2);
}

// ---- Property sheet ----

const ui::DialogTemplate kPageA{901, "A", 120, 80, {{30, ui::ControlKind::CheckBox, 5, 5, 60, 10, "x", 0}}};
const ui::DialogTemplate kPageB{902, "B", 150, 60, {{31, ui::ControlKind::Edit, 5, 5, 60, 14, "", 0}}};

class CountingPage : public ui::PropertyPage {
public:
    CountingPage(const ui::DialogTemplate& t, const char* title) : ui::PropertyPage(t, title) {}
    int inits = 0;
    int oks = 0;
    void OnOK() override { ++oks; }

protected:
    bool OnInitDialog() override {
        ++inits;
        return true;
    }
};

class Sheet : public ui::PropertySheet {
public:
    Sheet() : ui::PropertySheet("Sheet") {
        AddPage(&a);
        AddPage(&b);
    }
    CountingPage a{kPageA, "Page A"};
    CountingPage b{kPageB, "Page B"};
    bool refuse_ok = false;

protected:
    void OnOK() override {
        if (!refuse_ok)
            ui::PropertySheet::OnOK();
    }
};

TEST_F(DialogTest, SheetMakesPagesWhenShownAndOkReachesOnlyThose) {
    Sheet sheet;
    ui::SetDialogHook([&](ui::Dialog& d) {
        EXPECT_EQ(ui::test::NativeTitle(&d), "Sheet");
        EXPECT_TRUE(sheet.a.HasWindow());
        EXPECT_FALSE(sheet.b.HasWindow());
        EXPECT_EQ(sheet.GetActiveIndex(), 0);
        // The pages sit right of the 170-pixel list.
        EXPECT_GE(sheet.a.GetWindowRect().left - d.GetWindowRect().left, ui::PropertySheet::kNavigationWidth);
        sheet.refuse_ok = true;
        d.ClickDlgItem(ui::IDOK);
        EXPECT_FALSE(d.IsEnded());
        sheet.refuse_ok = false;
        d.ClickDlgItem(ui::IDOK);
    });
    EXPECT_EQ(sheet.DoModal(), ui::IDOK);
    EXPECT_EQ(sheet.a.oks, 1);
    EXPECT_EQ(sheet.b.oks, 0);
    EXPECT_EQ(sheet.b.inits, 0);
    EXPECT_FALSE(sheet.a.HasWindow());
}

TEST_F(DialogTest, SheetPageSwitchKeepsEachPageAndCancelRunsNoOk) {
    Sheet sheet;
    ui::SetDialogHook([&](ui::Dialog& d) {
        sheet.SetActivePage(1);
        EXPECT_TRUE(sheet.b.IsVisible());
        EXPECT_FALSE(sheet.a.IsVisible());
        sheet.b.SetDlgItemText(31, "kept");
        ui::PostMessage(&d, ui::PropertySheet::PSM_SETCURSEL, 0, 0);
        ui::PumpPendingMessages();
        EXPECT_EQ(sheet.GetActiveIndex(), 0);
        sheet.SetActivePage(1);
        EXPECT_EQ(sheet.b.GetDlgItemText(31), "kept");
        EXPECT_EQ(sheet.b.inits, 1);
        d.ClickDlgItem(ui::IDCANCEL);
    });
    EXPECT_EQ(sheet.DoModal(), ui::IDCANCEL);
    EXPECT_EQ(sheet.a.oks + sheet.b.oks, 0);
}

}  // namespace
