// The main window's data side offscreen: a generated recording's data-track samples
// parsed on WM_METADATA_READY fill the graph; the position follower moves the speed
// display (in the profile's unit), the compass and the dial, and calls the map page only
// when the map server answered the probe.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/ui_app.h"
#include "platform/ui/ui_browser.h"
#include "platform/ui/ui_message.h"
#include "tests/platform/ui/ui_test_env.h"
#include "tests/support/test_data.h"
#include "tests/viewer/viewer_test_helpers.h"
#include "viewer/app.h"
#include "viewer/map/map_server_probe.h"
#include "viewer/resource_ids.h"

namespace {

class MainWindowData : public ::testing::Test {
protected:
    void SetUp() override {
        profile_dir_ = rrtest::TempDir();
        setenv("RR_PROFILE_DIR", profile_dir_.c_str(), 1);
        rrtest::StartUiForTest();
        ui::BrowserView::SetScriptObserver([this](const std::string& script) { scripts_.push_back(script); });
    }
    void TearDown() override {
        ui::BrowserView::SetScriptObserver(nullptr);
        app_.ExitInstance();
        // The main window's end posted WM_QUIT; take it off the queue so that it does
        // not hold up the paints of the tests that follow in this process.
        ui::Message msg{};
        while (ui::PeekMessage(&msg, true)) {
        }
    }

    // Starts the viewer with the map server setting (empty: the default) and the unit.
    CRkMainFrame* Start(const std::string& map_server, int speed_unit = 2) {
        app_.SetRegistryKey("RiRuvuzi");
        if (!map_server.empty())
            app_.WriteProfileString(kMapServerSection, kMapServerEntry, map_server);
        app_.WriteProfileInt("SpeedUnit", "disp", speed_unit);
        if (!app_.InitInstance())
            return nullptr;
        ui::PumpMessagesFor(10);
        return app_.MainFrame();
    }

    static void LoadRecording(CRkMainFrame* frame, const char* name) {
        frame->CollectedSamples() = rrtest::ReadDataTrackSamples(rrtest::DataPath(name));
        ASSERT_FALSE(frame->CollectedSamples().empty());
        ui::SendMessage(frame, CRkMainFrame::WM_METADATA_READY, 0, 0);
    }

    template <typename T>
    static T* Child(CRkMainFrame* frame, int id) {
        return dynamic_cast<T*>(frame->GetDlgItem(id));
    }

    std::string profile_dir_;
    CRiRuvuziApp app_;
    std::vector<std::string> scripts_;
};

TEST_F(MainWindowData, MetadataFillsTheGraphWithTheThreeAxes) {
    rrtest::LoopbackHttpServer server("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
    CRkMainFrame* frame = Start(server.Address());
    ASSERT_NE(frame, nullptr);
    auto* graph = Child<CLinePlot>(frame, CRkMainFrame::kIdGraph);
    ASSERT_NE(graph, nullptr);
    EXPECT_TRUE(graph->Series().empty());

    LoadRecording(frame, "mp4/rec_basic.mp4");
    // rec_basic: 3 s with a GPS fix every second and an acceleration record every 100 ms.
    EXPECT_EQ(frame->DataRecords().gps().size(), 3u);
    const size_t n = frame->DataRecords().gsensor().size();
    EXPECT_EQ(n, 30u);
    ASSERT_EQ(graph->Series().size(), 3u);
    const char* names[3] = {"X", "Y", "Z"};
    const ui::Color colours[3] = {ui::Rgb(128, 255, 255), ui::Rgb(0, 255, 0), ui::Rgb(255, 0, 0)};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(graph->Series()[i].name, names[i]);
        EXPECT_EQ(graph->Series()[i].colour, colours[i]);
        EXPECT_EQ(graph->Series()[i].count, n);
    }
    // Record 1 at 100 ms is M 20 FC 00: X 32, Y -4, Z 0.
    EXPECT_EQ(graph->Series()[0].points[1].x, 100.0f);
    EXPECT_EQ(graph->Series()[0].points[1].y, 32.0f);
    EXPECT_EQ(graph->Series()[1].points[1].y, -4.0f);
    EXPECT_EQ(graph->Series()[2].points[1].y, 0.0f);
    // The X range widened to the record times; the Y range kept its fixed -256..256.
    EXPECT_EQ(graph->XMin(), 0.0f);
    EXPECT_EQ(graph->XMax(), 2900.0f);
    EXPECT_EQ(graph->YMin(), -256.0f);
    EXPECT_EQ(graph->YMax(), 256.0f);

    // X (cyan) is drawn: at x = 100 ms of 2,900 over 507 pixels, y = 32 near row 42.
    graph->UpdateWindow();
    int cyan = 0;
    for (int y = 0; y < 96; ++y)
        cyan += graph->Surface().GetPixel(17, y) == colours[0];
    EXPECT_GT(cyan, 0);

    // Before the next recording: records freed, series removed.
    frame->ClearDataRecords();
    EXPECT_TRUE(graph->Series().empty());
    EXPECT_TRUE(frame->DataRecords().gps().empty());
    EXPECT_TRUE(frame->DataRecords().gsensor().empty());
}

TEST_F(MainWindowData, PositionFollowerMovesTheGaugesInTheProfileUnit) {
    rrtest::LoopbackHttpServer server("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
    CRkMainFrame* frame = Start(server.Address(), 0);
    ASSERT_NE(frame, nullptr);
    EXPECT_FALSE(frame->MapOffline());
    auto* speed = Child<CRkSpeed>(frame, CRkMainFrame::kIdSpeed);
    auto* compass = Child<CRkCompass>(frame, CRkMainFrame::kIdCompass);
    auto* dial = Child<CRkVelocity>(frame, CRkMainFrame::kIdDial);
    ASSERT_TRUE(speed && compass && dial);

    // Nothing parsed yet: the follower does nothing.
    frame->FollowPlayPosition(1500);
    EXPECT_EQ(speed->Value(), 0u);
    EXPECT_TRUE(scripts_.empty());

    LoadRecording(frame, "mp4/rec_basic.mp4");
    // Fixes at 0, 1,000 and 2,000 ms: 0.0, 1.3 and 2.7 knots, course 84.
    const struct {
        int unit;
        uint32_t position;
        uint32_t shown;
        uint32_t shown_unit;
        int32_t dial_kmh;
    } cases[] = {
        {0, 0, 0, 0, 0},        {0, 999, 0, 0, 0},      {0, 1000, 2, 0, 2},     {0, 2500, 5, 0, 5},
        {1, 2500, 2, 1, 5},     {2, 2500, 3, 2, 5},     {2, 1000, 1, 2, 2},     {0, 5000, 5, 0, 5},
        {7, 1000, 5, 0, 2},  // an unknown unit leaves the display as it was
    };
    for (const auto& c : cases) {
        app_.WriteProfileInt("SpeedUnit", "disp", c.unit);
        frame->FollowPlayPosition(c.position);
        EXPECT_EQ(speed->Value(), c.shown) << c.unit << " " << c.position;
        EXPECT_EQ(speed->Unit(), c.shown_unit) << c.unit << " " << c.position;
        EXPECT_EQ(dial->Speed(), c.dial_kmh) << c.position;
        EXPECT_EQ(compass->Heading(), 84);
    }
    // Each pass moved the map: longitude first, six decimals.
    ASSERT_EQ(scripts_.size(), std::size(cases));
    // 3733.9900 N, 12658.6800 E = 37.566500, 126.978000.
    EXPECT_EQ(scripts_[0], ui::BrowserCallScript("DrawCurrent", {"126.978000", "37.566500"}));
    // 12658.6810 E at 2,000 ms: 126 + 58.681 / 60.
    EXPECT_EQ(scripts_[3], ui::BrowserCallScript("DrawCurrent", {"126.978017", "37.566502"}));
    // Far past the last fix (2,000 ms) nothing is shown, and the map stays.
    app_.WriteProfileInt("SpeedUnit", "disp", 2);
    frame->FollowPlayPosition(60000);
    EXPECT_EQ(speed->Value(), 0u);
    EXPECT_EQ(speed->Unit(), 2u);
    EXPECT_EQ(dial->Speed(), 0);
    EXPECT_EQ(compass->Heading(), 0);
    EXPECT_EQ(scripts_.size(), std::size(cases));

    // The painted speed display shows the value's digits: the ones cell of 5 in km/h.
    app_.WriteProfileInt("SpeedUnit", "disp", 0);
    frame->FollowPlayPosition(2500);
    speed->UpdateWindow();
    const ui::Bitmap* digits = ui::ResourceFindBitmap(res::kDigits);
    ASSERT_NE(digits, nullptr);
    EXPECT_EQ(speed->Surface().GetPixel(80 + 20, 40), digits->GetPixel(5 * 40 + 20, 40));
}

TEST_F(MainWindowData, FailedProbeLeavesTheMapAlone) {
    CRkMainFrame* frame = Start("127.0.0.1:" + std::to_string(rrtest::ClosedLoopbackPort()));
    ASSERT_NE(frame, nullptr);
    EXPECT_TRUE(frame->MapOffline());
    ui::Window* map = frame->GetDlgItem(CRkMainFrame::kIdMapView);
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map->GetWindowText(), "Map");
    EXPECT_TRUE(map->IsVisible());  // shown from creation, never again after full screen

    LoadRecording(frame, "mp4/rec_basic.mp4");
    frame->FollowPlayPosition(1000);
    frame->FollowPlayPosition(2000);
    EXPECT_TRUE(scripts_.empty());
    // The gauges follow all the same (mph by default).
    EXPECT_EQ(Child<CRkSpeed>(frame, CRkMainFrame::kIdSpeed)->Value(), 3u);
    EXPECT_EQ(Child<CRkSpeed>(frame, CRkMainFrame::kIdSpeed)->Unit(), 2u);
}

TEST_F(MainWindowData, RecordingWithoutGpsKeepsTheGaugesAtZero) {
    CRkMainFrame* frame = Start("127.0.0.1:" + std::to_string(rrtest::ClosedLoopbackPort()));
    ASSERT_NE(frame, nullptr);
    // Only the acceleration records of rec_basic.
    std::vector<RkDataSample> samples = rrtest::ReadDataTrackSamples(rrtest::DataPath("mp4/rec_basic.mp4"));
    std::vector<RkDataSample> accel;
    for (const RkDataSample& s : samples) {
        if (!s.bytes.empty() && s.bytes[0] == 'M')
            accel.push_back(s);
    }
    frame->CollectedSamples() = accel;
    ui::SendMessage(frame, CRkMainFrame::WM_METADATA_READY, 0, 0);
    frame->FollowPlayPosition(1500);
    EXPECT_EQ(Child<CRkSpeed>(frame, CRkMainFrame::kIdSpeed)->Value(), 0u);
    EXPECT_EQ(Child<CRkCompass>(frame, CRkMainFrame::kIdCompass)->Heading(), 0);
    EXPECT_EQ(Child<CLinePlot>(frame, CRkMainFrame::kIdGraph)->Series().size(), 3u);
}

TEST_F(MainWindowData, MalformedSamplesAreSkippedWithoutHarm) {
    CRkMainFrame* frame = Start("127.0.0.1:" + std::to_string(rrtest::ClosedLoopbackPort()));
    ASSERT_NE(frame, nullptr);
    auto text = [](uint32_t t, const std::string& s) {
        RkDataSample sample;
        sample.time_ms = t;
        sample.bytes.assign(s.begin(), s.end());
        return sample;
    };
    const std::string good = "G$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*6A";
    std::string long_sentence = "G$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,";
    long_sentence.append(3000, '7');  // longer than 1,024 bytes and than the text buffer
    std::vector<RkDataSample>& samples = frame->CollectedSamples();
    samples = {
        text(0, good),
        text(100, "G$GPRMC,123520,V,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*7B"),  // no fix
        text(200, "G$GPRMC,,A,4807.038,N,01131.000,E,022.4,084.4,230394,"),  // empty time: dropped
        text(300, "G$GPRMC,123521,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*00"),  // bad checksum: not checked
        text(400, "G$GPRMC,1235"),  // truncated
        text(500, long_sentence),
        text(600, std::string("M\x10", 2)),  // acceleration record cut short
        text(700, ""),
        text(800, std::string(5000, '\0')),
        text(900, "G$GPRMC,123522,A,,,,,,,,"),  // empty fields: defaults
    };
    ui::SendMessage(frame, CRkMainFrame::WM_METADATA_READY, 0, 0);
    const CRkDataTrackRecords& records = frame->DataRecords();
    ASSERT_EQ(records.gps().size(), 4u);
    EXPECT_EQ(records.gps_times(), (std::vector<uint32_t>{0, 300, 500, 900}));
    ASSERT_EQ(records.gsensor().size(), 1u);
    EXPECT_EQ(records.gsensor()[0].x, 16);
    EXPECT_EQ(records.gsensor()[0].y, 0);
    EXPECT_EQ(records.gps()[3].latitude, 0.0);
    EXPECT_EQ(records.gps()[3].north_south, u'N');

    // The worked example: 48.1173 N, 11.516667 E, 41 km/h, course 84.
    app_.WriteProfileInt("SpeedUnit", "disp", 0);
    frame->FollowPlayPosition(50);
    RkPositionFix fix;
    ASSERT_TRUE(records.FollowPosition(50, &fix));
    EXPECT_NEAR(fix.latitude_deg, 48.1173, 1e-9);
    EXPECT_NEAR(fix.longitude_deg, 11.516667, 1e-6);
    EXPECT_EQ(Child<CRkSpeed>(frame, CRkMainFrame::kIdSpeed)->Value(), 41u);
    EXPECT_EQ(Child<CRkCompass>(frame, CRkMainFrame::kIdCompass)->Heading(), 84);
    EXPECT_EQ(Child<CRkVelocity>(frame, CRkMainFrame::kIdDial)->Speed(), 41);
    // The record without fields shows zeros.
    frame->FollowPlayPosition(950);
    EXPECT_EQ(Child<CRkSpeed>(frame, CRkMainFrame::kIdSpeed)->Value(), 0u);
    EXPECT_EQ(Child<CRkCompass>(frame, CRkMainFrame::kIdCompass)->Heading(), 0);
}

}  // namespace
