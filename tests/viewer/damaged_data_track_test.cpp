// A minute's recording whose data track is damaged, made at test time and played in the
// main window: a GPS record longer than the 1,024 bytes the bridge keeps, fifteen seconds
// without any record, and two fixes beyond the globe (latitude 95 N, longitude 190 E).
// Every record after the long one reaches the window; where records are missing the
// gauges and the X/Y/Z texts show none rather than the last ones; the map is not moved
// to a fix beyond the globe.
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

constexpr uint32_t kGapStartMs = 30000;
constexpr uint32_t kGapEndMs = 45000;
constexpr uint32_t kLongRecordMs = 20500;
constexpr uint32_t kNorthOfThePoleMs = 50000;
constexpr uint32_t kEastOfTheWorldMs = 52000;

RkDataSample Text(uint32_t t, const std::string& text) {
    RkDataSample s;
    s.time_ms = t;
    s.bytes.assign(text.begin(), text.end());
    return s;
}

// A fix every second (speed = the second in knots, heading 5 degrees a second) and an
// acceleration record every 100 ms, none in the gap; the long record and the fixes off
// the globe where their constants say.
std::vector<RkDataSample> DamagedTrack() {
    std::vector<RkDataSample> records;
    for (uint32_t t = 0; t < 60000; t += 100) {
        if (t >= kGapStartMs && t < kGapEndMs)
            continue;
        if (t % 1000 == 0) {
            const std::string lat = t == kNorthOfThePoleMs ? "9500.0000" : "3733.9900";
            const std::string lon = t == kEastOfTheWorldMs ? "19000.0000" : "12658.6800";
            char sentence[160];
            std::snprintf(sentence, sizeof sentence, "G$GPRMC,0830%02u.00,A,%s,N,%s,E,%u.0,%u.0,120524,,,A*00",
                          t / 1000 % 60, lat.c_str(), lon.c_str(), t / 1000, t / 1000 * 5);
            records.push_back(Text(t, sentence));
        }
        if (t == kLongRecordMs)
            records.push_back(Text(t, "G$GPRMC,083020.50,A,3733.9900,N,12658.6800,E,99.0,0.0,120524," +
                                          std::string(1500, '9')));
        RkDataSample accel;
        accel.time_ms = t;
        accel.bytes = {'M', static_cast<uint8_t>(t / 1000), 2, 3, 0, 0, 0};
        records.push_back(accel);
    }
    return records;
}

class DamagedDataTrack : public rrtest::MadeRecordingCardTest {
protected:
    void SetUp() override {
        const std::vector<RkDataSample> records = DamagedTrack();
        const std::string recording = rrtest::MakeRecordingWithRecords(temp_, 1, records);
        ASSERT_FALSE(recording.empty()) << "ffmpeg and python3 are needed";
        for (const RkDataSample& r : records) {
            if (r.bytes.size() <= KvSampleTable::kMaxSampleBytes)
                reference_.AddSample(r.time_ms, r.bytes.data(), r.bytes.size());
        }
        ASSERT_NO_FATAL_FAILURE(SetUpCard(recording));
    }
    int DrawCalls() const {
        int n = 0;
        for (const std::string& s : scripts_)
            n += s.find("DrawCurrent") != std::string::npos;
        return n;
    }

    CRkDataTrackRecords reference_;
};

TEST_F(DamagedDataTrack, RecordsPastTheLongOneArriveGapsShowNoneAndFixesOffTheGlobeAreNotDrawn) {
    // 45 fixes (15 s of 60 missing) and 450 acceleration records; the long one is left out.
    ASSERT_EQ(reference_.gps().size(), 45u);
    ASSERT_EQ(reference_.gsensor().size(), 450u);
    ASSERT_TRUE(rrtest::PlayFirstRow(&frame_));
    EXPECT_TRUE(PumpUntil([this] { return frame_.Last(WM_PLAYER_SAMPLES) != nullptr; }, 60000));
    EXPECT_EQ(frame_.DataRecords().gps().size(), reference_.gps().size());
    EXPECT_EQ(frame_.DataRecords().gsensor().size(), reference_.gsensor().size());
    ASSERT_FALSE(frame_.DataRecords().gps().empty());
    EXPECT_EQ(frame_.DataRecords().gps_times().back(), 59000u);
    // Paused, so that the follower's timer leaves the gauges to the calls below.
    Viewer().player->Pause();
    ui::PumpMessagesFor(500);

    auto* speed = Child<CRkSpeed>(CRkMainFrame::kIdSpeed);
    auto* compass = Child<CRkCompass>(CRkMainFrame::kIdCompass);
    auto* dial = Child<CRkVelocity>(CRkMainFrame::kIdDial);
    ASSERT_TRUE(speed && compass && dial);
    const struct {
        uint32_t position;
        int knots;       // of the fix shown; -1: none shown
        bool map_moved;  // a DrawCurrent call
        int xyz_second;  // the acceleration record shown (its X is its second); -1: none
    } cases[] = {
        {25400, 25, true, 25},           // after the long record, as before it
        {kGapStartMs + 2000, 29, true, -1},  // the last fix 3 s back still shows; no X/Y/Z ahead
        {kGapStartMs + 8000, -1, false, -1}, // in the middle of the gap: nothing
        {kGapEndMs - 2500, -1, false, 45},   // the next records come in 2.5 s: X/Y/Z shows them
        {kGapEndMs + 300, 45, true, 45},
        {kNorthOfThePoleMs + 200, 50, false, 50},  // 95 N: gauges, no map
        {kEastOfTheWorldMs + 200, 52, false, 52},  // 190 E: the same
        {kEastOfTheWorldMs + 1000, 53, true, 53},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.position);
        // Something else first, so that each case shows what it found itself.
        frame_.FollowPlayPosition(10000);
        const int before = DrawCalls();
        frame_.FollowPlayPosition(c.position);
        if (c.knots < 0) {
            EXPECT_EQ(speed->Value(), 0u);
            EXPECT_EQ(compass->Heading(), 0);
            EXPECT_EQ(dial->Speed(), 0);
        } else {
            RkPositionFix fix;
            ASSERT_TRUE(reference_.FollowPosition(c.position, &fix));
            EXPECT_EQ(fix.speed_knots, c.knots);
            EXPECT_EQ(speed->Value(), static_cast<uint32_t>(fix.speed_mph));
            EXPECT_EQ(compass->Heading(), c.knots * 5);
            EXPECT_EQ(dial->Speed(), fix.speed_kmh);
        }
        EXPECT_EQ(DrawCalls() - before, c.map_moved ? 1 : 0);
        const CRkGSensorInfo* xyz = frame_.GSensorShownAt(c.position);
        if (c.xyz_second < 0) {
            EXPECT_EQ(xyz, nullptr);
        } else {
            ASSERT_NE(xyz, nullptr);
            EXPECT_EQ(xyz->x, c.xyz_second);
        }
    }
}

}  // namespace
