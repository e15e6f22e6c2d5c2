// The media clock over an injected tick counter.
#include <gtest/gtest.h>

#include <atomic>

#include "engine/base/media_clock.h"
#include "platform/os/os_time.h"

namespace {

std::atomic<uint32_t> g_tick{0};

uint32_t FakeTick() {
    return g_tick.load();
}

class MediaClockTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_tick = 5000;
        os::SetTickSourceForTest(FakeTick);
    }
    void TearDown() override {
        ClockDestroy(clock_);
        os::SetTickSourceForTest(nullptr);
    }
    void Advance(uint32_t ms) { g_tick += ms; }
    MediaClock* Make(uint32_t start_ms, uint32_t rate = 100) {
        clock_ = ClockCreate(start_ms, rate);
        return clock_;
    }
    MediaClock* clock_ = nullptr;
};

TEST_F(MediaClockTest, NeverStartedClockKeepsItsStart) {
    MediaClock* c = Make(10000);
    ASSERT_NE(c, nullptr);
    Advance(3000);
    EXPECT_EQ(ClockGetTime(c), 10000u);
    EXPECT_EQ(ClockPause(c), 0);  // already frozen
}

TEST_F(MediaClockTest, RunsAtItsRate) {
    struct Case {
        uint32_t rate, after_1000_ticks;
    };
    for (const Case& k : {Case{50, 500}, Case{100, 1000}, Case{200, 2000}}) {
        ClockDestroy(clock_);
        MediaClock* c = Make(0);
        ASSERT_EQ(ClockSetRate(c, k.rate), 1);
        ASSERT_EQ(ClockStart(c, 1), 1);
        EXPECT_EQ(ClockStart(c, 1), 0);  // not frozen any more
        Advance(1000);
        EXPECT_EQ(ClockGetTime(c), k.after_1000_ticks) << k.rate;
    }
}

TEST_F(MediaClockTest, RateChangeWhileRunningKeepsTheTimeSoFar) {
    MediaClock* c = Make(0);
    ClockStart(c, 1);
    Advance(1000);
    ClockSetRate(c, 200);
    Advance(1000);
    EXPECT_EQ(ClockGetTime(c), 3000u);
    ClockSetRate(c, 50);
    Advance(1000);
    EXPECT_EQ(ClockGetTime(c), 3500u);
}

TEST_F(MediaClockTest, PauseFreezesAndResumeContinues) {
    MediaClock* c = Make(2000);
    ClockStart(c, 1);
    Advance(700);
    ASSERT_EQ(ClockPause(c), 1);
    EXPECT_EQ(ClockGetTime(c), 2700u);
    Advance(3000);
    EXPECT_EQ(ClockGetTime(c), 2700u);
    // A frozen clock keeps its time across a rate change.
    ClockSetRate(c, 200);
    EXPECT_EQ(ClockGetTime(c), 2700u);
    ClockStart(c, 1);
    Advance(100);
    EXPECT_EQ(ClockGetTime(c), 2900u);
}

TEST_F(MediaClockTest, SetTimeFrozenAndRunning) {
    MediaClock* c = Make(0);
    ClockSetTime(c, 5000);
    EXPECT_EQ(ClockGetTime(c), 5000u);
    ClockStart(c, 1);
    Advance(100);
    EXPECT_EQ(ClockGetTime(c), 5100u);
    ClockSetTime(c, 1000);
    Advance(50);
    EXPECT_EQ(ClockGetTime(c), 1050u);
}

TEST_F(MediaClockTest, FollowingTheAudioWaitsForItsFirstReport) {
    MediaClock* c = Make(1000);
    ClockStart(c, 0);
    Advance(500);
    EXPECT_EQ(ClockGetTime(c), 1000u);  // frozen until the audio plays
    ClockSyncAudio(c, 1000);
    Advance(200);
    EXPECT_EQ(ClockGetTime(c), 1200u);
}

TEST_F(MediaClockTest, AudioReportsRebaseFromSixMilliseconds) {
    MediaClock* c = Make(0);
    ClockStart(c, 0);
    ClockSyncAudio(c, 0);
    Advance(1000);
    EXPECT_EQ(ClockGetTime(c), 1000u);
    ClockSyncAudio(c, 1005);  // 5 ms apart: nothing
    EXPECT_EQ(ClockGetTime(c), 1000u);
    ClockSyncAudio(c, 1006);  // 6 ms: re-based on the audio
    EXPECT_EQ(ClockGetTime(c), 1006u);
    Advance(100);
    EXPECT_EQ(ClockGetTime(c), 1106u);
}

// Audio that lags (the device ran dry, or the sound's stamps run slow) holds the clock
// at the time it last read until the audio has caught up: it never steps back, and the
// pictures wait for the sound. Audio that stops reporting during a hold does not stop
// the clock: it runs on from the audio's time.
TEST_F(MediaClockTest, LaggingAudioHoldsTheClockUntilItCatchesUp) {
    MediaClock* c = Make(0);
    ClockStart(c, 0);
    ClockSyncAudio(c, 0);
    Advance(1000);
    EXPECT_EQ(ClockGetTime(c), 1000u);
    ClockSyncAudio(c, 800);  // 200 ms behind
    EXPECT_EQ(ClockGetTime(c), 1000u);
    Advance(40);
    EXPECT_EQ(ClockGetTime(c), 1000u);
    ClockSyncAudio(c, 850);  // on its way
    Advance(140);
    EXPECT_EQ(ClockGetTime(c), 1000u);
    Advance(20);
    EXPECT_EQ(ClockGetTime(c), 1010u);
    Advance(100);
    EXPECT_EQ(ClockGetTime(c), 1110u);

    // A pause during a hold keeps the held time; the audio after the resume holds again.
    ClockSyncAudio(c, 1000);
    Advance(20);
    ClockPause(c);
    EXPECT_EQ(ClockGetTime(c), 1110u);
    ClockStart(c, 0);
    ClockSyncAudio(c, 1020);
    Advance(50);
    EXPECT_EQ(ClockGetTime(c), 1110u);
    Advance(50);
    EXPECT_EQ(ClockGetTime(c), 1120u);

    // A paused clock takes no report.
    ClockPause(c);
    ClockSyncAudio(c, 5000);
    Advance(100);
    EXPECT_EQ(ClockGetTime(c), 1120u);
    ClockStart(c, 1);

    // A time set (a seek) ends a hold.
    ClockSyncAudio(c, 900);
    ClockSetTime(c, 500);
    EXPECT_EQ(ClockGetTime(c), 500u);
}

TEST_F(MediaClockTest, TickCounterMayWrap) {
    g_tick = 0xFFFFFF00u;
    MediaClock* c = Make(0);
    ClockStart(c, 1);
    Advance(0x200);  // wraps past zero
    EXPECT_EQ(ClockGetTime(c), 0x200u);
}

TEST_F(MediaClockTest, NullClockIsHarmless) {
    EXPECT_EQ(ClockStart(nullptr, 1), 0);
    EXPECT_EQ(ClockPause(nullptr), 0);
    EXPECT_EQ(ClockSetRate(nullptr, 100), 0);
    EXPECT_EQ(ClockSetTime(nullptr, 1), 0);
    EXPECT_EQ(ClockSyncAudio(nullptr, 1), 0);
    EXPECT_EQ(ClockGetTime(nullptr), 0u);
    ClockDestroy(nullptr);
}

}  // namespace
