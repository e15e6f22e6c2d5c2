// A 3-minute recording with 1,983 data-track records (GPS once a second, acceleration
// ten times), made from the short test clip, played in the main window: every record
// reaches the graph, and after a seek to 2:34 and to the last second the speed display,
// compass, dial, map marker and X/Y/Z lookup show the records of that moment, as the
// file's own records list gives them.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/ui/ui_browser.h"
#include "platform/ui/ui_message.h"
#include "tests/platform/ui/ui_test_env.h"
#include "tests/viewer/made_recording_card.h"
#include "tests/viewer/viewer_card_env.h"
#include "tests/viewer/viewer_test_helpers.h"
#include "viewer/kv_player.h"
#include "viewer/resource_ids.h"
#include "viewer/skin/skin.h"

namespace {

using rrtest::PumpUntil;

class ViewerLongRecording : public rrtest::MadeRecordingCardTest {
protected:
    void SetUp() override {
        const std::string records_path = temp_ + "/records.txt";
        const std::string recording = rrtest::MakeLongRecording(temp_, 3, 1, 10, records_path);
        ASSERT_FALSE(recording.empty()) << "ffmpeg and python3 are needed";
        records_ = rrtest::ReadRecordsList(records_path);
        for (const RkDataSample& r : records_)
            reference_.AddSample(r.time_ms, r.bytes.data(), r.bytes.size());
        ASSERT_NO_FATAL_FAILURE(SetUpCard(recording));
    }
    // Drags the position slider to ms (which pauses) and waits until the follower has
    // shown the play position the engine reached; that position.
    uint32_t SeekAndFollow(uint32_t ms) {
        auto* slider = Child<CRkSlider>(410);
        EXPECT_NE(slider, nullptr);
        if (!slider)
            return 0;
        slider->SetPos(static_cast<int32_t>(ms));
        ui::SendMessage(&frame_, WM_SLIDER_DRAG, 410, 0);
        const auto* speed = Child<CRkSpeed>(CRkMainFrame::kIdSpeed);
        const auto* compass = Child<CRkCompass>(CRkMainFrame::kIdCompass);
        uint32_t position = 0;
        const bool shown = PumpUntil(
            [&] {
                position = Viewer().player->GetPosition();
                if (position + 1000 <= ms || position >= ms + 1000)
                    return false;
                RkPositionFix fix;
                reference_.FollowPosition(position, &fix);
                return speed->Value() == static_cast<uint32_t>(fix.speed_mph) && compass->Heading() == fix.heading;
            },
            20000);
        EXPECT_TRUE(shown) << ms;
        return position;
    }

    std::vector<RkDataSample> records_;
    CRkDataTrackRecords reference_;
};

TEST_F(ViewerLongRecording, GaugesMapAndGraphFollowEveryRecordToTheEnd) {
    ASSERT_GT(records_.size(), 1900u);
    ASSERT_TRUE(rrtest::PlayFirstRow(&frame_));
    // Every record reaches the window, after the opened notice and its parse.
    ASSERT_TRUE(PumpUntil([this] { return frame_.DataRecords().gps().size() == reference_.gps().size(); }, 60000));
    EXPECT_EQ(frame_.DataRecords().gsensor().size(), reference_.gsensor().size());
    const rrtest::WatchedFrame::Event* metadata = frame_.Last(WM_METADATA_READY);
    const rrtest::WatchedFrame::Event* samples = frame_.Last(WM_PLAYER_SAMPLES);
    ASSERT_TRUE(metadata && samples);
    EXPECT_LT(metadata - frame_.events.data(), samples - frame_.events.data());

    // The graph spans the whole recording: its last record's time, drawn up to the
    // right edge.
    const auto* graph = Child<CLinePlot>(CRkMainFrame::kIdGraph);
    ASSERT_NE(graph, nullptr);
    ASSERT_EQ(graph->Series().size(), 3u);
    EXPECT_EQ(graph->Series()[0].count, reference_.gsensor().size());
    EXPECT_EQ(graph->XMax(), static_cast<float>(reference_.gsensor().back().time_ms));
    const_cast<CLinePlot*>(graph)->Invalidate(false);
    const_cast<CLinePlot*>(graph)->UpdateWindow();
    int coloured = 0;
    for (int y = 0; y < graph->GetClientRect().Height(); ++y) {
        const ui::Color c = graph->Surface().GetPixel(graph->GetClientRect().Width() - 2, y);
        coloured += c == ui::Rgb(128, 255, 255) || c == ui::Rgb(0, 255, 0) || c == ui::Rgb(255, 0, 0);
    }
    EXPECT_GT(coloured, 0);

    // 2:34, far past the 1,024th record (at 1:33), and the last second.
    for (uint32_t ms : {154000u, 179000u}) {
        scripts_.clear();
        const uint32_t position = SeekAndFollow(ms);
        RkPositionFix fix;
        ASSERT_TRUE(reference_.FollowPosition(position, &fix));
        EXPECT_LE(reference_.gps_times()[fix.index], ms + 1000);
        EXPECT_GE(reference_.gps_times()[fix.index] + 2000, ms);
        EXPECT_EQ(Child<CRkVelocity>(CRkMainFrame::kIdDial)->Speed(), fix.speed_kmh);
        char lon[32], lat[32];
        std::snprintf(lon, sizeof lon, "%.6f", fix.longitude_deg);
        std::snprintf(lat, sizeof lat, "%.6f", fix.latitude_deg);
        ASSERT_FALSE(scripts_.empty());
        EXPECT_EQ(scripts_.back(), ui::BrowserCallScript("DrawCurrent", {lon, lat}));
        // The X/Y/Z texts' record: the first at or after the position.
        const CRkGSensorInfo* shown = frame_.DataRecords().FindGSensorAtOrAfter(position);
        const CRkGSensorInfo* expected = reference_.FindGSensorAtOrAfter(position);
        ASSERT_TRUE(shown && expected);
        EXPECT_EQ(shown->time_ms, expected->time_ms);
        EXPECT_EQ(shown->x, expected->x);
        EXPECT_EQ(shown->y, expected->y);
        EXPECT_EQ(shown->z, expected->z);
    }
    // A drag-seek leaves the recording paused.
    EXPECT_EQ(Viewer().player->GetState(), CKvPlayer::kOpen);
}

}  // namespace
