// Time stamps placed on the content's time line: the clock over one stream's stamps,
// the probes GetInfo takes, and the transport and program stream readers on FFmpeg
// files whose stamps were rewritten (steps back, jumps, a 33-bit wrap).
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <string>
#include <vector>

#include "engine/readers/stamp_clock.h"
#include "tests/support/mp4_test_util.h"
#include "tests/support/pes_restamp.h"
#include "tests/support/test_data.h"

namespace {

using mp4test::Sample;
using mp4test::Source;
using rrtest::StampCase;

constexpr uint64_t kTop = kStampRange;

// Stamps 40 ms apart, 1,000 bytes apart, from 1.4 s on; the clock's places in ms after
// the first.
TEST(StampClock, PlacesByCase) {
    struct Case {
        const char* name;
        std::vector<uint64_t> stamps;
        std::vector<uint32_t> ms;
        double pace;
    };
    const uint64_t s0 = 126000;
    const Case cases[] = {
        {"steady", {s0, s0 + 3600, s0 + 7200}, {0, 40, 80}, 0},
        {"33-bit wrap", {kTop - 3600, 0, 3600}, {0, 40, 80}, 0},
        {"pictures stamped in display order", {s0, s0 + 10800, s0 + 3600, s0 + 7200}, {0, 120, 40, 80}, 0},
        {"step back 5 s", {s0, s0 + 3600, s0 + 7200 - 450000, s0 + 10800 - 450000}, {0, 40, 80, 120}, 0},
        {"step back across 0", {3600, 7200, kTop - 86400, kTop - 82800}, {0, 40, 80, 120}, 0},
        {"an hour ahead", {s0, s0 + 3600, s0 + 7200 + 324000000, s0 + 10800 + 324000000}, {0, 40, 80, 120}, 0},
        {"one unit an hour late", {s0, s0 + 3600, s0 + 7200 + 324000000, s0 + 10800}, {0, 40, 80, 120}, 0},
        // Clusters of the file swapped: units of 1.34 s later among them, or of 1.34 s
        // earlier; the stamps after them resume where the content left off, and so
        // do the places. A jump forward that goes on is a gap, and stays.
        {"a later cluster among them",
         {s0, s0 + 3600, s0 + 7200, s0 + 127800, s0 + 131400, s0 + 18000, s0 + 21600},
         {0, 40, 80, 1420, 1460, 200, 240},
         0},
        {"an earlier cluster among them",
         {s0, s0 + 3600, s0 + 7200, s0 + 7200 - 120600, s0 + 10800 - 120600, s0 + 18000, s0 + 21600},
         {0, 40, 80, 120, 160, 200, 240},
         0},
        {"a gap of 1.34 s",
         {s0, s0 + 3600, s0 + 7200, s0 + 127800, s0 + 131400, s0 + 135000},
         {0, 40, 80, 1420, 1460, 1500},
         0},
        // Before any step the file's pace (ticks per byte) stands in for it.
        {"break at the second stamp", {9000, kTop - 81000, kTop - 77400}, {0, 50, 90}, 4.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StampClock clock{};
        StampClockStart(&clock, c.stamps[0], kStampOrigin, 0, c.pace);
        std::vector<uint32_t> ms = {StampPlaceToMs(clock.place)};
        for (size_t i = 1; i < c.stamps.size(); i++)
            ms.push_back(StampPlaceToMs(StampClockNext(&clock, c.stamps[i], i * 1000, nullptr)));
        EXPECT_EQ(ms, c.ms);
    }
}

// A stream's first three stamps: the first alone out of the run the next two keep takes
// its place one step before the second; anything else is no such unit.
TEST(StampClock, FirstStampOutOfItsRun) {
    struct Case {
        const char* name;
        uint64_t first, second, third;
        uint64_t mended;  // kStampNone: not one unit stamped wrong
    };
    const uint64_t s0 = 126000;
    const Case cases[] = {
        {"2.68 s late", s0 + 241200, s0 + 3600, s0 + 7200, s0},
        {"5 s early", s0 - 450000, s0 + 3600, s0 + 7200, s0},
        {"2 h late", s0 + 648000000, s0 + 3600, s0 + 7200, s0},
        {"1 s late across the 33-bit top", 90000, kTop - 3600, 0, kTop - 7200},
        {"sparse sound 1.1 s late", 9000, kTop - 55440, kTop - 20880, kTop - 90000},
        {"steady", s0, s0 + 3600, s0 + 7200, kStampNone},
        {"a break after the first step", s0, s0 + 3600, s0 + 450000, kStampNone},
        {"the second stamped wrong", s0, s0 + 450000, s0 + 7200, kStampNone},
        {"stamps a second apart", s0, s0 + 90000, s0 + 180000, kStampNone},
        {"pictures in display order", s0, s0 + 10800, s0 + 3600, kStampNone},
        {"a step forward of three steps", s0, s0 + 45000, s0 + 54000, kStampNone},
        {"none", kStampNone, s0, s0 + 3600, kStampNone},
    };
    for (const Case& c : cases)
        EXPECT_EQ(StampFirstStray(c.first, c.second, c.third), c.mended) << c.name;
}

struct Container {
    const char* file;
    bool transport;
};
const Container kContainers[] = {{"mpegts/h264_aac_4s.ts", true}, {"mpegps/mpeg4_mp2_4s.mpg", false}};

struct Restamped {
    const char* name;
    StampCase stamps;
};
const Restamped kCases[] = {
    {"step back 5 s mid-file", StampCase::kBack5s},
    {"first stamp near 0, then below it", StampCase::kNearZero},
    {"an hour late at the end of a cut file", StampCase::kLateEndCut},
    {"one unit an hour late mid-file", StampCase::kLateMiddle},
    {"an hour ahead from the middle on", StampCase::kAhead1h},
    {"33-bit wrap mid-file", StampCase::kWrap},
};

// How far a time may lie from the content's own: a guess stands in for the step at a
// break.
constexpr uint32_t kSlackMs = 250;

uint32_t Distance(uint32_t a, uint32_t b) {
    return a > b ? a - b : b - a;
}

// Every stamp case: the duration, each sample's time and a seek into the second half
// come out as for the undamaged file (cut as the damaged one is).
TEST(StampCases, DurationsSampleTimesAndSeeksFollowTheContent) {
    for (const Container& container : kContainers) {
        SCOPED_TRACE(container.file);
        const std::vector<uint8_t> intact = mp4test::ReadFileBytes(rrtest::DataPath(container.file));
        for (const Restamped& c : kCases) {
            SCOPED_TRACE(c.name);
            const std::vector<uint8_t> damaged = rrtest::RestampPes(intact, container.transport, c.stamps);
            ASSERT_FALSE(damaged.empty());
            const std::vector<uint8_t> part(intact.begin(), intact.begin() + static_cast<ptrdiff_t>(damaged.size()));
            Source reference(part);
            Source src(damaged);
            ASSERT_EQ(reference.info_status, 0);
            ASSERT_EQ(src.info_status, 0);
            EXPECT_LE(Distance(src.info.duration, reference.info.duration), kSlackMs)
                << "duration " << src.info.duration << ", content " << reference.info.duration;
            uint32_t both_end = UINT32_MAX;
            for (uint32_t kind : {kTrackAudio, kTrackVideo}) {
                SCOPED_TRACE(kind);
                SdkStatus end = 0;
                const std::vector<Sample> want = mp4test::ReadAll(reference.reader, kind);
                const std::vector<Sample> got = mp4test::ReadAll(src.reader, kind, 0, &end);
                EXPECT_EQ(end, kSdkErrEndOfTrack);
                ASSERT_GT(want.size(), 3u);
                ASSERT_EQ(got.size(), want.size());
                uint32_t worst = 0;
                for (size_t i = 0; i < got.size(); i++)
                    worst = std::max(worst, Distance(got[i].time, want[i].time));
                EXPECT_LE(worst, kSlackMs);
                both_end = std::min(both_end, want.back().time);
            }

            // Just before the middle (where the late unit is a key frame) and further on;
            // the reading after the seek goes on at the content's pace.
            for (const uint32_t target : {both_end / 2 - 100, both_end * 3 / 4}) {
                SCOPED_TRACE(target);
                uint32_t ms = target;
                ASSERT_EQ(ReaderSeek(src.reader, &ms, 0), 1);
                const std::vector<Sample> video = mp4test::ReadAll(src.reader, kTrackVideo, 0, nullptr, 3);
                const std::vector<Sample> audio = mp4test::ReadAll(src.reader, kTrackAudio, 0, nullptr, 1);
                ASSERT_FALSE(video.empty());  // the cut file's last key frame is its last picture
                ASSERT_EQ(audio.size(), 1u);
                EXPECT_GE(video[0].time, target);
                EXPECT_LE(video[0].time, target + 1000 + kSlackMs);  // key frames every second at most
                for (size_t i = 1; i < video.size(); i++)
                    EXPECT_LE(Distance(video[i].time, video[i - 1].time), kSlackMs);
                EXPECT_GE(audio[0].time, target);
                EXPECT_LE(audio[0].time, target + 500 + kSlackMs);
                EXPECT_EQ(ms, std::min(video[0].time, audio[0].time));
            }
        }
    }
}

}  // namespace
