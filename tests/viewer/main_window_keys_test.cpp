// Escape from the X server: keys that enter as a user's do (xdotool through the virtual X
// server, then Qt's focus widget, then the layer's focus window) leave full-screen mode
// wherever the keyboard focus sits in the window: on the recordings list that full
// screen hides, on the map page, on a full-screen control. Run under Xvfb by
// Viewer.KeysUnderXvfb; skipped on the offscreen platform and without xdotool.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/ui/ui_app.h"
#include "platform/ui/ui_message.h"
#include "platform/ui/ui_test_input.h"
#include "tests/platform/ui/ui_test_env.h"
#include "tests/support/test_data.h"
#include "tests/viewer/viewer_card_env.h"
#include "tests/viewer/viewer_test_helpers.h"
#include "viewer/app.h"
#include "viewer/main_tables.h"
#include "viewer/map/map_server_probe.h"
#include "viewer/map/map_view.h"
#include "viewer/text_utf.h"

namespace {

using rrtest::PumpUntil;

// A loaded machine starts the page engine and handles input late.
constexpr uint32_t kLoadTimeoutMs = 30000;
constexpr uint32_t kInputTimeoutMs = 10000;

bool OnX11() {
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    return platform && std::string(platform) == "xcb" && std::system("xdotool version > /dev/null 2>&1") == 0;
}

// xdotool with the arguments, on the X server of the test's display.
bool Xdotool(const std::string& args) {
    return std::system(("xdotool " + args + " > /dev/null 2>&1").c_str()) == 0;
}

// A click of the X server's pointer at a client point of a window.
bool ClickThroughX(const ui::Window* window, ui::Point p) {
    const ui::Point s = window->ClientToScreen(p);
    return Xdotool("mousemove " + std::to_string(s.x) + " " + std::to_string(s.y) + " click 1");
}

class MainWindowKeys : public ::testing::Test {
protected:
    void SetUp() override {
        profile_dir_ = rrtest::TempDir();
        setenv("RR_PROFILE_DIR", profile_dir_.c_str(), 1);
        rrtest::StartUiForTest();
    }
    void TearDown() override {
        app_.ExitInstance();
        // The main window's end posted WM_QUIT; take it off the queue.
        ui::Message msg{};
        while (ui::PeekMessage(&msg, true)) {
        }
    }

    std::string profile_dir_;
    CRiRuvuziApp app_;
};

TEST_F(MainWindowKeys, EscapeThroughTheXServerLeavesFullScreenWhereverTheFocusSits) {
    if (!OnX11())
        GTEST_SKIP() << "needs the X11 platform and xdotool";
    // A map server that answers: the map page is shown and can take the keyboard.
    rrtest::LoopbackHttpServer server("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
    app_.SetRegistryKey("RiRuvuzi");
    app_.WriteProfileString(kMapServerSection, kMapServerEntry, server.Address());
    ASSERT_TRUE(app_.InitInstance());
    CRkMainFrame* frame = app_.MainFrame();
    auto* map = dynamic_cast<CMapView*>(frame->GetDlgItem(CRkMainFrame::kIdMapView));
    ASSERT_NE(map, nullptr);
    ASSERT_TRUE(map->HasPageEngine());
    ASSERT_TRUE(map->WaitUntilLoaded(kLoadTimeoutMs));
    ASSERT_TRUE(PumpUntil([map] { return map->IsVisible(); }, kInputTimeoutMs));
    // Full screen needs an open recording; paused, it stays open however long this takes.
    ASSERT_TRUE(frame->OpenAndPlay(Utf8ToUtf16(rrtest::DataPath("mp4/rec_basic.mp4"))));
    ASSERT_TRUE(PumpUntil([frame] { return frame->BridgeState() == 1; }, kInputTimeoutMs));
    ui::SendMessage(frame, ui::WM_COMMAND, cmd::kPause, 0);
    const ui::Rect normal = frame->GetWindowRect();
    const std::string window = std::to_string(ui::test::NativeWindowId(frame));
    ASSERT_NE(window, "0");
    const ui::Point middle{normal.Width() / 2, normal.Height() / 2};

    auto enter_full_screen = [&] {
        ASSERT_TRUE(ClickThroughX(frame->GetDlgItem(cmd::kFullScreen), ui::Point{8, 8}));
        ASSERT_TRUE(PumpUntil([frame] { return frame->IsFullScreen(); }, kInputTimeoutMs));
        ASSERT_EQ(frame->GetWindowRect(), ui::WorkAreaRect());
    };
    auto escape_leaves = [&](const std::string& how) {
        ASSERT_TRUE(Xdotool(how)) << how;
        ASSERT_TRUE(PumpUntil([frame] { return !frame->IsFullScreen(); }, kInputTimeoutMs)) << how;
        EXPECT_EQ(frame->GetWindowRect(), normal);
    };

    // The focus on the recordings list, which full screen hides; Escape with the pointer
    // over the window (the X server's test extension).
    ASSERT_TRUE(ClickThroughX(frame->RecordList(), ui::Point{200, 100}));
    ASSERT_TRUE(PumpUntil([frame] { return ui::Window::GetFocus() == frame->RecordList(); }, kInputTimeoutMs));
    enter_full_screen();
    EXPECT_NE(ui::Window::GetFocus(), frame->RecordList());
    const ui::Point pointer = frame->ClientToScreen(middle);
    escape_leaves("mousemove " + std::to_string(pointer.x) + " " + std::to_string(pointer.y) + " key Escape");

    // The keyboard in the map page; Escape sent to the window.
    ASSERT_TRUE(ClickThroughX(map, ui::Point{map->GetClientRect().Width() / 2, map->GetClientRect().Height() / 2}));
    ui::PumpMessagesFor(300);
    enter_full_screen();
    escape_leaves("key --window " + window + " Escape");

    // The focus on the full-screen position slider (a click on it seeks); Escape after
    // the window was given the X input focus.
    enter_full_screen();
    CRkSlider* position = frame->Slider(403);
    ASSERT_NE(position, nullptr);
    ASSERT_TRUE(ClickThroughX(position, ui::Point{position->PosToPixel(1000), 4}));
    ASSERT_TRUE(PumpUntil([frame] { return ui::Window::GetFocus() == frame->Slider(403); }, kInputTimeoutMs));
    escape_leaves("windowfocus --sync " + window + " key Escape");
}

}  // namespace
