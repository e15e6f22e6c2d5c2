// The map page in the real browser engine (run under Xvfb; skipped on the offscreen
// platform, where the browser view has no page engine): the page receives DrawCurrent
// calls that follow the recording's GPS track, read back from the page, only after the
// map server answered the probe; with an answering map server the map view returns when
// full screen ends; the page's external object; calls of missing functions. Escape from
// the X server (xdotool: keys that enter as a user's do, through X, Qt's focus widget
// and the layer's focus window) leaves full screen wherever the keyboard focus sits.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/ui/ui_app.h"
#include "platform/ui/ui_browser.h"
#include "platform/ui/ui_dialogs.h"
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

#ifndef RR_ARTIFACT_DIR
#define RR_ARTIFACT_DIR "artifacts"
#endif

std::string ArtifactPath(const std::string& name) {
    std::filesystem::create_directories(RR_ARTIFACT_DIR);
    return std::string(RR_ARTIFACT_DIR) + "/" + name;
}

constexpr uint32_t kLoadTimeoutMs = 30000;
constexpr uint32_t kScriptTimeoutMs = 10000;
// A loaded machine handles input late.
constexpr uint32_t kInputTimeoutMs = 10000;

class MapBrowser : public ::testing::Test {
protected:
    void SetUp() override {
        profile_dir_ = rrtest::TempDir();
        setenv("RR_PROFILE_DIR", profile_dir_.c_str(), 1);
        rrtest::StartUiForTest();
        // The local map servers answer, though a loaded machine may make them slow to:
        // the window's probe waits a minute for them rather than its 4 s.
        SetMapProbeTimeLimitForTest(60000);
    }
    void TearDown() override {
        SetMapProbeTimeLimitForTest(0);
        ui::SetMessageBoxHook(nullptr);
        app_.ExitInstance();
        // The main window's end posted WM_QUIT; take it off the queue so that it does
        // not hold up the paints of the tests that follow in this process.
        ui::Message msg{};
        while (ui::PeekMessage(&msg, true)) {
        }
    }

    // Starts the viewer with the map server setting; null (test skipped) without a page
    // engine.
    CMapView* Start(const std::string& map_server) {
        app_.SetRegistryKey("RiRuvuzi");
        app_.WriteProfileString(kMapServerSection, kMapServerEntry, map_server);
        if (!app_.InitInstance())
            return nullptr;
        frame_ = app_.MainFrame();
        auto* map = dynamic_cast<CMapView*>(frame_->GetDlgItem(CRkMainFrame::kIdMapView));
        if (!map)
            return nullptr;
        if (!map->HasPageEngine())
            return nullptr;
        EXPECT_NE(map->CurrentUrl().find("/MapView.htm"), std::string::npos);
        EXPECT_TRUE(map->WaitUntilLoaded(kLoadTimeoutMs));
        return map;
    }

    std::string Eval(CMapView* map, const std::string& script) {
        std::string result;
        EXPECT_TRUE(map->EvaluateAndWait(script, kScriptTimeoutMs, &result)) << script;
        return result;
    }

    // Feeds the recording's samples and runs the follower every 250 ms of play.
    void PlayThrough(const char* recording, uint32_t until_ms) {
        frame_->CollectedSamples() = rrtest::ReadDataTrackSamples(rrtest::DataPath(recording));
        ASSERT_FALSE(frame_->CollectedSamples().empty());
        ui::SendMessage(frame_, CRkMainFrame::WM_METADATA_READY, 0, 0);
        for (uint32_t t = 0; t <= until_ms; t += 250)
            frame_->FollowPlayPosition(t);
    }

    std::string profile_dir_;
    CRiRuvuziApp app_;
    CRkMainFrame* frame_ = nullptr;
};

TEST_F(MapBrowser, PageFollowsTheGpsTrackAfterASuccessfulProbe) {
    rrtest::LoopbackHttpServer server("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
    CMapView* map = Start(server.Address());
    if (!map)
        GTEST_SKIP() << "no browser engine on this platform";
    ASSERT_FALSE(frame_->MapOffline());
    EXPECT_EQ(server.Requests().size(), 1u);

    PlayThrough("mp4/rec_moov_last.mp4", 2750);
    // One call per pass, each the fix the follower chose for that position, with the
    // six decimals the page received.
    EXPECT_EQ(Eval(map, "String(mapState.calls)"), "12");
    std::string expected;
    for (uint32_t t = 0; t <= 2750; t += 250) {
        RkPositionFix fix;
        ASSERT_TRUE(frame_->DataRecords().FollowPosition(t, &fix));
        char pair[96];
        std::snprintf(pair, sizeof pair, "%s%.6f,%.6f", t ? ";" : "", fix.longitude_deg, fix.latitude_deg);
        expected += pair;
    }
    EXPECT_EQ(Eval(map, "mapState.trace.map(function(p){return p[0].toFixed(6)+','+p[1].toFixed(6);}).join(';')"),
              expected);
    // The track moves east: the last fix (2,500 ms) is 12658.6815 E, 3733.9901 N.
    EXPECT_EQ(Eval(map, "mapState.trace[11][0].toFixed(6) + ' ' + mapState.trace[11][1].toFixed(6)"),
              "126.978025 37.566502");
    // (The browser draws through GL, which a window grab does not show; the shot is of
    // the gauges and the graph.)
    EXPECT_TRUE(ui::test::SaveScreenshot(frame_, ArtifactPath("main_window_with_data.png")));
    // The page drew with Debian's Leaflet when it is installed, else on its own canvas.
    const std::string engine = Eval(map, "mapState.engine");
    EXPECT_TRUE(engine == "leaflet" || engine == "plain") << engine;
    if (engine == "leaflet") {
        // Offline no tile arrives, but the trace, the marker and the scale are drawn.
        EXPECT_EQ(Eval(map, "String(document.querySelectorAll('.leaflet-overlay-pane path').length)"), "2");
        EXPECT_NE(Eval(map, "document.querySelector('.leaflet-control-scale') ? 'scale' : ''"), "");
    }
}

TEST_F(MapBrowser, FailedProbeSendsNoCalls) {
    CMapView* map = Start("127.0.0.1:" + std::to_string(rrtest::ClosedLoopbackPort()));
    if (!map)
        GTEST_SKIP() << "no browser engine on this platform";
    ASSERT_TRUE(frame_->MapOffline());
    PlayThrough("mp4/rec_moov_last.mp4", 2750);
    EXPECT_EQ(Eval(map, "String(mapState.calls)"), "0");
    EXPECT_EQ(Eval(map, "String(mapState.trace.length)"), "0");
}

TEST_F(MapBrowser, ExternalObjectAndMissingFunctions) {
    rrtest::LoopbackHttpServer server("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
    CMapView* map = Start(server.Address());
    if (!map)
        GTEST_SKIP() << "no browser engine on this platform";
    // The channel connects asynchronously after the page's creation.
    std::string wibble;
    for (int i = 0; i < 100 && wibble != "Wibble"; ++i) {
        wibble = Eval(map, "window.hostExternal ? String(window.hostExternal.xxyyzz) : ''");
        if (wibble != "Wibble")
            ui::PumpMessagesFor(50);
    }
    EXPECT_EQ(wibble, "Wibble");
    EXPECT_EQ(Eval(map, "typeof window.hostExternal.somethingElse"), "undefined");

    // A function the page lacks: nothing happens, the result is empty.
    EXPECT_EQ(CallJScript(map, "javascript:NoSuchFunction('1', '2')"), "");
    EXPECT_EQ(CallJScript(map, "javascript:DrawCurrent('1.5', '2.5')"), "");
    EXPECT_EQ(Eval(map, "String(mapState.calls) + ' ' + mapState.trace[0].join(',')"), "1 1.5,2.5");
    // ClearCurrent takes the trace and the marker away.
    map->ClearCurrent();
    EXPECT_EQ(Eval(map, "String(mapState.trace.length) + ' ' + String(marker)"), "0 null");
    // The page shows no scroll bars, whatever its size.
    EXPECT_EQ(Eval(map, "getComputedStyle(document.body).overflow"), "hidden");
}

TEST_F(MapBrowser, MapViewComesBackAfterFullScreenWhenTheProbeWasAnswered) {
    // A real map server on loopback: Python's http.server with the probe file.
    const std::string root = rrtest::TempDir() + "/map_server";
    std::filesystem::create_directories(root + "/map");
    std::ofstream(root + "/map/probe.txt") << "probe";
    rrtest::PythonHttpServer server(root);
    ASSERT_TRUE(server.Listening());
    CMapView* map = Start(server.Address());
    if (!map)
        GTEST_SKIP() << "no browser engine on this platform";
    ASSERT_FALSE(frame_->MapOffline());
    ui::SetMessageBoxHook([](const ui::MessageBoxCall&) { return ui::IDOK; });
    const std::string recording = rrtest::DataPath("mp4/rec_basic.mp4");
    ASSERT_TRUE(frame_->OpenAndPlay(Utf8ToUtf16(recording)));
    for (int i = 0; i < 500 && frame_->BridgeState() != 1; ++i)
        ui::PumpMessagesFor(10);
    ASSERT_EQ(frame_->BridgeState(), 1);

    // In and out by a double click in the caption strip and Escape while playing, then
    // by the window buttons while paused.
    auto enter_and_leave = [&](bool by_buttons) {
        if (by_buttons)
            ui::SendMessage(frame_, ui::WM_COMMAND, cmd::kFullScreen, 0);
        else
            ui::test::MouseDoubleClick(frame_, ui::Point{500, 10});
        // A loaded machine handles the click late: wait for the window, up to 3 s.
        for (int i = 0; i < 30 && !frame_->IsFullScreen(); ++i)
            ui::PumpMessagesFor(100);
        ASSERT_TRUE(frame_->IsFullScreen());
        EXPECT_FALSE(map->IsVisible());
        if (by_buttons) {
            ui::SendMessage(frame_, ui::WM_COMMAND, cmd::kRestore, 0);
        } else {
            ui::test::KeyPress(frame_, ui::VK_ESCAPE);
            ui::test::KeyRelease(frame_, ui::VK_ESCAPE);
        }
        for (int i = 0; i < 30 && frame_->IsFullScreen(); ++i)
            ui::PumpMessagesFor(100);
        ASSERT_FALSE(frame_->IsFullScreen());
        EXPECT_TRUE(map->IsVisible());
        EXPECT_TRUE(ui::test::NativeVisible(map));
    };
    enter_and_leave(false);
    ui::SendMessage(frame_, ui::WM_COMMAND, cmd::kPause, 0);
    enter_and_leave(true);
    // The page is live again: it still takes the follower's calls.
    EXPECT_EQ(CallJScript(map, "javascript:DrawCurrent('1.5', '2.5')"), "");
    EXPECT_EQ(Eval(map, "mapState.trace[mapState.trace.length - 1].join(',')"), "1.5,2.5");
    ui::SendMessage(frame_, ui::WM_COMMAND, cmd::kStop, 0);
    EXPECT_TRUE(map->IsVisible());
}

// The browser engine's helper program missing (the engine itself would end the process
// at its first view): the window starts without the map, asks no map server, and the
// map's place says the map is not available.
TEST_F(MapBrowser, WithoutTheEnginesHelperTheMapIsNotAvailable) {
    rrtest::LoopbackHttpServer server("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
    const char* before = std::getenv("QTWEBENGINEPROCESS_PATH");
    const std::string saved = before ? before : "";
    setenv("QTWEBENGINEPROCESS_PATH", "/nonexistent/QtWebEngineProcess", 1);
    app_.SetRegistryKey("RiRuvuzi");
    app_.WriteProfileString(kMapServerSection, kMapServerEntry, server.Address());
    const bool started = app_.InitInstance();
    if (before)
        setenv("QTWEBENGINEPROCESS_PATH", saved.c_str(), 1);
    else
        unsetenv("QTWEBENGINEPROCESS_PATH");
    ASSERT_TRUE(started);
    frame_ = app_.MainFrame();
    auto* map = dynamic_cast<CMapView*>(frame_->GetDlgItem(CRkMainFrame::kIdMapView));
    ASSERT_NE(map, nullptr);
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    if (platform && std::string(platform) == "offscreen")
        GTEST_SKIP() << "the offscreen platform has no browser engine to miss";
    EXPECT_FALSE(map->HasPageEngine());
    EXPECT_TRUE(map->MapNotAvailable());
    EXPECT_EQ(map->EngineFailure(),
              "the browser engine's helper program /nonexistent/QtWebEngineProcess is missing");
    EXPECT_TRUE(frame_->MapOffline());
    EXPECT_TRUE(server.Requests().empty());
    // The notice is painted in the middle of the map's place.
    map->Invalidate(true);
    map->UpdateWindow();
    const ui::Rect r = map->GetClientRect();
    int text = 0;
    for (int x = 0; x < r.Width(); ++x)
        text += map->Surface().GetPixel(x, r.Height() / 2) != ui::Rgb(29, 39, 51);
    EXPECT_GT(text, 20);
    EXPECT_EQ(map->Surface().GetPixel(2, 2), ui::Rgb(29, 39, 51));
    // The gauges follow a recording all the same; the map is left alone.
    PlayThrough("mp4/rec_moov_last.mp4", 1000);
    EXPECT_FALSE(frame_->DataRecords().gps().empty());
    EXPECT_EQ(map->GetClientRect(), r);
}

// The NMEA text of a longitude in decimal degrees: dddmm.mmmm and E or W.
std::string NmeaLongitude(double degrees) {
    const char side = degrees < 0 ? 'W' : 'E';
    const double a = degrees < 0 ? -degrees : degrees;
    const int whole = static_cast<int>(a);
    char text[32];
    std::snprintf(text, sizeof text, "%03d%07.4f,%c", whole, (a - whole) * 60.0, side);
    return text;
}

// A minute's drive at 10 N eastward across the 180th meridian, 0.001 degrees a second
// from 179.997 E: the fix at 3 s is 180 E, the next 179.999 W.
std::vector<RkDataSample> AntimeridianDrive() {
    std::vector<RkDataSample> records;
    for (uint32_t s = 0; s < 60; s++) {
        double lon = 179.997 + 0.001 * s;
        if (lon > 180.0005)
            lon -= 360.0;
        const std::string text = "G$GPRMC,0830" + std::string(s < 10 ? "0" : "") + std::to_string(s) +
                                 ".00,A,1000.0000,N," + NmeaLongitude(lon) + ",20.0,90.0,120524,,,A*00";
        RkDataSample r;
        r.time_ms = s * 1000;
        r.bytes.assign(text.begin(), text.end());
        records.push_back(r);
    }
    return records;
}

// Played in the window one after the other: the first recording's trace goes when the
// next opens; the next one's, crossing the 180th meridian, is drawn in two pieces, none
// of them round the world; the map follows the car at street level, then at the zoom
// the user picks.
TEST_F(MapBrowser, EachRecordingsTraceIsItsOwnSplitAtTheAntimeridianAtTheUsersZoom) {
    const std::string dir = rrtest::TempDir();
    const std::string crossing = rrtest::MakeRecordingWithRecords(dir, 1, AntimeridianDrive());
    ASSERT_FALSE(crossing.empty()) << "ffmpeg and python3 are needed";
    rrtest::LoopbackHttpServer server("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
    CMapView* map = Start(server.Address());
    if (!map)
        GTEST_SKIP() << "no browser engine on this platform";
    ASSERT_FALSE(frame_->MapOffline());
    ui::SetMessageBoxHook([](const ui::MessageBoxCall&) { return ui::IDOK; });
    auto count = [&](const std::string& what) { return std::atoi(Eval(map, "String(" + what + ")").c_str()); };

    ASSERT_TRUE(frame_->OpenAndPlay(Utf8ToUtf16(rrtest::DataPath("mp4/rec_basic.mp4"))));
    ASSERT_TRUE(PumpUntil([&] { return count("mapState.trace.length") >= 2; }, kLoadTimeoutMs));
    const std::string engine = Eval(map, "mapState.engine");
    if (engine == "leaflet") {
        EXPECT_EQ(Eval(map, "String(leafletMap.getZoom())"), "16");
    }

    // The next recording: its trace alone, from past the meridian on in two pieces.
    ASSERT_TRUE(frame_->OpenAndPlay(Utf8ToUtf16(crossing)));
    ASSERT_TRUE(PumpUntil([&] { return count("mapState.trace.filter(function(p){return p[0] < 0;}).length") >= 2; },
                          kLoadTimeoutMs));
    EXPECT_EQ(count("mapState.trace.filter(function(p){return Math.abs(p[0]) < 179;}).length"), 0);
    EXPECT_EQ(count("mapState.pieces"), 2);
    if (engine == "leaflet") {
        EXPECT_EQ(count("traceLines.getLayers().length"), 2);
        // Each piece spans less than a degree of longitude.
        EXPECT_EQ(count("traceLines.getLayers().filter(function(l){var b=l.getBounds();"
                        "return b.getEast()-b.getWest() < 1;}).length"),
                  2);
        // The user zooms out: the map follows the car at that zoom.
        Eval(map, "leafletMap.setZoom(5, {animate: false}); ''");
        const int calls = count("mapState.calls");
        ASSERT_TRUE(PumpUntil([&] { return count("mapState.calls") >= calls + 2; }, kLoadTimeoutMs));
        EXPECT_EQ(Eval(map, "String(leafletMap.getZoom())"), "5");
        // The car in the middle of the map, to the pixel the map moves by.
        EXPECT_EQ(Eval(map, "var p = mapState.trace[mapState.trace.length - 1];"
                            "var q = leafletMap.latLngToContainerPoint([p[1], p[0]]), s = leafletMap.getSize();"
                            "String(Math.abs(q.x - s.x / 2) <= 1.5 && Math.abs(q.y - s.y / 2) <= 1.5)"),
                  "true");
    }
    ui::SendMessage(frame_, ui::WM_COMMAND, cmd::kStop, 0);
}

// xdotool with the arguments, on the test's X server; true when it succeeded.
bool Xdotool(const std::string& args) {
    return std::system(("xdotool " + args + " > /dev/null 2>&1").c_str()) == 0;
}

// A click of the X server's pointer at a client point of a window.
bool ClickThroughX(const ui::Window* window, ui::Point p) {
    const ui::Point s = window->ClientToScreen(p);
    return Xdotool("mousemove " + std::to_string(s.x) + " " + std::to_string(s.y) + " click 1");
}

TEST_F(MapBrowser, EscapeThroughTheXServerLeavesFullScreenWhereverTheFocusSits) {
    rrtest::LoopbackHttpServer server("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
    CMapView* map = Start(server.Address());
    if (!map)
        GTEST_SKIP() << "no browser engine on this platform";
    ASSERT_TRUE(Xdotool("version")) << "xdotool is needed";
    ASSERT_TRUE(PumpUntil([map] { return map->IsVisible(); }, kInputTimeoutMs));
    // Full screen needs an open recording; paused, it stays open however long this takes.
    ASSERT_TRUE(frame_->OpenAndPlay(Utf8ToUtf16(rrtest::DataPath("mp4/rec_basic.mp4"))));
    ASSERT_TRUE(PumpUntil([this] { return frame_->BridgeState() == 1; }, kInputTimeoutMs));
    ui::SendMessage(frame_, ui::WM_COMMAND, cmd::kPause, 0);
    const ui::Rect normal = frame_->GetWindowRect();
    const std::string window = std::to_string(ui::test::NativeWindowId(frame_));
    ASSERT_NE(window, "0");

    auto enter_full_screen = [&] {
        ASSERT_TRUE(ClickThroughX(frame_->GetDlgItem(cmd::kFullScreen), ui::Point{8, 8}));
        ASSERT_TRUE(PumpUntil([this] { return frame_->IsFullScreen(); }, kInputTimeoutMs));
        ASSERT_EQ(frame_->GetWindowRect(), ui::WorkAreaRect());
    };
    auto escape_leaves = [&](const std::string& how) {
        ASSERT_TRUE(Xdotool(how)) << how;
        ASSERT_TRUE(PumpUntil([this] { return !frame_->IsFullScreen(); }, kInputTimeoutMs)) << how;
        EXPECT_EQ(frame_->GetWindowRect(), normal);
    };

    // The focus on the recordings list, which full screen hides; Escape with the pointer
    // over the window (the X server's test extension).
    ASSERT_TRUE(ClickThroughX(frame_->RecordList(), ui::Point{200, 100}));
    ASSERT_TRUE(PumpUntil([this] { return ui::Window::GetFocus() == frame_->RecordList(); }, kInputTimeoutMs));
    enter_full_screen();
    EXPECT_NE(ui::Window::GetFocus(), frame_->RecordList());
    const ui::Point middle = frame_->ClientToScreen(ui::Point{normal.Width() / 2, normal.Height() / 2});
    escape_leaves("mousemove " + std::to_string(middle.x) + " " + std::to_string(middle.y) + " key Escape");
    // The list has the keyboard back: Up and Down move its selection again.
    EXPECT_EQ(ui::Window::GetFocus(), frame_->RecordList());

    // The keyboard in the map page; Escape sent to the window.
    ASSERT_TRUE(ClickThroughX(map, ui::Point{map->GetClientRect().Width() / 2, map->GetClientRect().Height() / 2}));
    ui::PumpMessagesFor(300);
    enter_full_screen();
    escape_leaves("key --window " + window + " Escape");

    // The focus on the full-screen position slider (a click on it seeks); Escape after
    // the window was given the X input focus.
    enter_full_screen();
    CRkSlider* position = frame_->Slider(403);
    ASSERT_NE(position, nullptr);
    ASSERT_TRUE(ClickThroughX(position, ui::Point{position->PosToPixel(1000), 4}));
    ASSERT_TRUE(PumpUntil([this] { return ui::Window::GetFocus() == frame_->Slider(403); }, kInputTimeoutMs));
    escape_leaves("windowfocus --sync " + window + " key Escape");
}

}  // namespace
