// The engine's threads and callbacks end to end, over a fake source and fake parts.
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/player/player_context.h"
#include "platform/os/os_time.h"
#include "tests/support/fake_engine.h"

namespace {

using rrtest::FakeSource;

struct Recorder {
    std::mutex mutex;
    std::vector<std::string> events;         // "opened", "stopped"
    std::vector<std::thread::id> threads;    // of every callback
    int ticks = 0;
    int tasks_at_opened = -1;
    uint32_t state_at_opened = 99;
    int seek_in_opened = -1;
    int close_in_opened = -1;
    SdkStatus text_in_opened = kSdkOk;
    PlayerContext* ctx = nullptr;
    FakeSource* source = nullptr;

    int Count(const std::string& name) {
        std::lock_guard<std::mutex> lock(mutex);
        int n = 0;
        for (const auto& e : events)
            n += e == name;
        return n;
    }
    size_t CallbackCount() {
        std::lock_guard<std::mutex> lock(mutex);
        return threads.size();
    }
};

void OnOpened(void* user) {
    auto* r = static_cast<Recorder*>(user);
    // Inside the opened callback the host may read status and text samples; a seek is
    // refused (state 6 or 8), and a close would wait for this very thread.
    const int seek = PlayerExSeek(r->ctx, 100, 0);
    const int close = PlayerExClose(r->ctx);
    uint8_t buffer[64];
    uint32_t length = sizeof buffer, time = 0;
    const SdkStatus text = PlayerExGetTextSample(r->ctx, buffer, &length, &time);
    std::lock_guard<std::mutex> lock(r->mutex);
    r->events.push_back("opened");
    r->threads.push_back(std::this_thread::get_id());
    r->tasks_at_opened = r->source ? r->source->tasks_started.load() : -1;
    r->state_at_opened = r->ctx->state.load();
    r->seek_in_opened = seek;
    r->close_in_opened = close;
    r->text_in_opened = text;
}

void OnStopped(void* user) {
    auto* r = static_cast<Recorder*>(user);
    std::lock_guard<std::mutex> lock(r->mutex);
    r->events.push_back("stopped");
    r->threads.push_back(std::this_thread::get_id());
}

void OnTick(void* user) {
    auto* r = static_cast<Recorder*>(user);
    std::lock_guard<std::mutex> lock(r->mutex);
    r->ticks++;
    r->threads.push_back(std::this_thread::get_id());
}

// Waits up to ms for the predicate.
template <typename Pred>
bool WaitFor(Pred pred, int ms = 5000) {
    for (int waited = 0; waited < ms; waited += 2) {
        if (pred())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return pred();
}

class PlayerEngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        PlayerCallbacks callbacks{OnOpened, OnStopped, OnTick, nullptr, &rec_};
        ctx_ = PlayerExCreate(&callbacks);
        ASSERT_NE(ctx_, nullptr);
        rec_.ctx = ctx_;
    }
    void TearDown() override {
        PlayerExDestroy(ctx_);
        os::SetTickSourceForTest(nullptr);
    }
    void UseFake() {
        rec_.source = &source_;
        PlayerSetParts(ctx_, rrtest::FakeParts(&source_));
    }
    bool Open(uint32_t start = 0, uint32_t pause_at_end = 0, uint32_t rewind = 0) {
        PlayerOpenParams params{};
        params.path = u"fake.mp4";
        params.start_ms = start;
        params.pause_at_end = pause_at_end;
        params.rewind_and_pause_at_end = rewind;
        return PlayerExOpen(ctx_, &params) == 1;
    }
    uint32_t State() { return ctx_->state.load(); }

    Recorder rec_;
    FakeSource source_;
    PlayerContext* ctx_ = nullptr;
};

TEST_F(PlayerEngineTest, MissingFileEndsInStoppedCallbackWithErrorReadOnce) {
    PlayerOpenParams params{};
    params.path = u"/nonexistent/folder/clip.mp4";
    ASSERT_EQ(PlayerExOpen(ctx_, &params), 1);
    ASSERT_TRUE(WaitFor([&] { return rec_.Count("stopped") == 1 && State() == kStateIdle; }));
    EXPECT_EQ(rec_.Count("opened"), 0);
    PlayerStatus status{};
    PlayerExGetStatus(ctx_, &status);
    EXPECT_EQ(status.last_error, kSdkErrFileNotFound);
    PlayerExGetStatus(ctx_, &status);
    EXPECT_EQ(status.last_error, kSdkOk);
    // Every callback ran on one thread, the status thread, not the host's.
    std::lock_guard<std::mutex> lock(rec_.mutex);
    ASSERT_FALSE(rec_.threads.empty());
    for (const auto& id : rec_.threads) {
        EXPECT_EQ(id, rec_.threads.front());
        EXPECT_NE(id, std::this_thread::get_id());
    }
    EXPECT_EQ(rec_.events.back(), "stopped");
}

TEST_F(PlayerEngineTest, PlaysToTheEndWithCallbacksInOrder) {
    UseFake();
    source_.duration_ms = 400;
    ASSERT_TRUE(Open());
    ASSERT_TRUE(WaitFor([&] { return rec_.Count("stopped") == 1 && State() == kStateIdle; }));
    EXPECT_EQ(rec_.Count("opened"), 1);
    {
        std::lock_guard<std::mutex> lock(rec_.mutex);
        EXPECT_EQ(rec_.events, (std::vector<std::string>{"opened", "stopped"}));
        EXPECT_EQ(rec_.tasks_at_opened, 0);  // tasks start only after the callback returns
        EXPECT_EQ(rec_.state_at_opened, uint32_t{kStatePlay});
        EXPECT_EQ(rec_.seek_in_opened, 0);
        EXPECT_EQ(rec_.close_in_opened, 0);
        EXPECT_EQ(rec_.text_in_opened, kSdkOk);
        EXPECT_GT(rec_.ticks, 0);
    }
    EXPECT_EQ(source_.tasks_started.load(), 1);
    EXPECT_EQ(source_.readers_open.load(), 0);  // everything freed at the end
    EXPECT_EQ(ctx_->video_task.load(), kSdkNoThread);
}

TEST_F(PlayerEngineTest, CloseWaitsForTheStatusThreadAndNoCallbackFollows) {
    UseFake();
    source_.duration_ms = 60000;
    ASSERT_TRUE(Open());
    ASSERT_TRUE(WaitFor([&] { return State() == kStatePlaying; }));
    EXPECT_EQ(PlayerExClose(ctx_), 1);
    EXPECT_EQ(State(), uint32_t{kStateIdle});
    EXPECT_EQ(ctx_->status_thread.load(), kSdkNoThread);
    EXPECT_EQ(source_.readers_open.load(), 0);
    const size_t after_close = rec_.CallbackCount();
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    EXPECT_EQ(rec_.CallbackCount(), after_close);
    EXPECT_EQ(rec_.Count("stopped"), 0);  // a close makes no stopped callback
}

TEST_F(PlayerEngineTest, FailedPrepareGivesNoOpenedCallback) {
    UseFake();
    source_.video_setup_error = kSdkErrVideoDecoderInit;
    source_.audio_tracks = 1;
    source_.audio_setup_error = kSdkErrAudioDecoderInit;
    ASSERT_TRUE(Open());
    ASSERT_TRUE(WaitFor([&] { return rec_.Count("stopped") == 1 && State() == kStateIdle; }));
    EXPECT_EQ(rec_.Count("opened"), 0);
    PlayerStatus status{};
    PlayerExGetStatus(ctx_, &status);
    EXPECT_TRUE(SdkFailed(status.last_error));
}

TEST_F(PlayerEngineTest, SeekWhilePausedStaysPausedAndClampsToDuration) {
    UseFake();
    source_.duration_ms = 5000;
    source_.task_sleep_ms = 20;
    ASSERT_TRUE(Open());
    ASSERT_TRUE(WaitFor([&] { return State() == kStatePlaying; }));
    ASSERT_EQ(PlayerExPause(ctx_), 1);
    ASSERT_TRUE(WaitFor([&] { return State() == kStatePaused; }));
    ASSERT_EQ(PlayerExSeek(ctx_, 2000, 0), 1);
    ASSERT_TRUE(WaitFor([&] { return State() == kStatePaused && source_.last_seek_target.load() == 2000; }));
    PlayerStatus status{};
    PlayerExGetStatus(ctx_, &status);
    EXPECT_EQ(status.position_ms, 2000u);

    ASSERT_EQ(PlayerExSeek(ctx_, 999999, 0), 1);
    ASSERT_TRUE(WaitFor([&] { return State() == kStatePaused && source_.last_seek_target.load() == 5000; }));
    ASSERT_EQ(PlayerExPlay(ctx_), 1);
    ASSERT_TRUE(WaitFor([&] { return State() == kStatePlaying || rec_.Count("stopped") == 1; }));
}

// A play or pause that arrives while a seek is on its way to its prepare (in the seek
// itself, while it waits for data, or in the prepare) is carried out after that
// prepare: the queues and decoders are set up at the new place, and the request
// decides whether playback goes on from there or stays paused.
TEST_F(PlayerEngineTest, PlayOrPauseDuringASeekFollowsItsPrepare) {
    UseFake();
    source_.duration_ms = 600000;
    source_.task_sleep_ms = 20;
    enum Stage { kInSeek, kWaitingForData, kInPrepare };
    struct Case {
        const char* name;
        bool paused_before;
        Stage stage;
        bool play;
    } cases[] = {
        {"play in the seek", true, kInSeek, true},
        {"pause in the seek", false, kInSeek, false},
        {"play while waiting for data", true, kWaitingForData, true},
        {"play in the prepare", true, kInPrepare, true},
        {"pause in the prepare", false, kInPrepare, false},
    };
    ASSERT_TRUE(Open());
    ASSERT_TRUE(WaitFor([&] { return State() == kStatePlaying; }));
    uint32_t target = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const uint32_t before = c.paused_before ? kStatePaused : kStatePlaying;
        if (State() != before) {
            ASSERT_EQ(c.paused_before ? PlayerExPause(ctx_) : PlayerExPlay(ctx_), 1);
        }
        ASSERT_TRUE(WaitFor([&] { return State() == before; }));
        const int prefills = source_.prefills.load();
        if (c.stage == kInSeek)
            source_.hold_seek = true;
        else if (c.stage == kWaitingForData)
            source_.buffering_percent = 0;
        else
            source_.hold_prefill = true;
        target += 40000;
        ASSERT_EQ(PlayerExSeek(ctx_, target, 0), 1);
        ASSERT_TRUE(WaitFor([&] {
            return c.stage == kInSeek ? source_.seeking.load()
                   : c.stage == kWaitingForData ? State() == kStateBuffering
                                                : source_.prefilling.load();
        }));
        EXPECT_EQ(c.play ? PlayerExPlay(ctx_) : PlayerExPause(ctx_), 1);
        const auto commanded = std::chrono::steady_clock::now();
        source_.hold_seek = false;
        source_.buffering_percent = 100;
        source_.hold_prefill = false;
        const uint32_t after = c.play ? kStatePlaying : kStatePaused;
        ASSERT_TRUE(WaitFor([&] { return State() == after; }));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_EQ(State(), after);
        EXPECT_EQ(source_.prefills.load(), prefills + 1);
        PlayerStatus status{};
        PlayerExGetStatus(ctx_, &status);
        // Near the target: within a second, and what playing since the command can add
        // (a loaded machine makes that long).
        const auto since =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - commanded);
        EXPECT_GE(status.position_ms, target);
        EXPECT_LT(status.position_ms, target + 1000 + static_cast<uint32_t>(since.count()));
    }
}

TEST_F(PlayerEngineTest, PauseAtEndHoldsAndPlayIsAcceptedThere) {
    UseFake();
    source_.duration_ms = 200;
    ASSERT_TRUE(Open(0, 1, 0));
    ASSERT_TRUE(WaitFor([&] { return State() == kStatePaused; }));
    EXPECT_EQ(rec_.Count("stopped"), 0);
    EXPECT_EQ(PlayerExPlay(ctx_), 1);
}

TEST_F(PlayerEngineTest, RewindAtEndReturnsToStartPaused) {
    UseFake();
    source_.duration_ms = 200;
    ASSERT_TRUE(Open(0, 0, 1));
    ASSERT_TRUE(WaitFor([&] { return State() == kStatePaused && source_.last_seek_target.load() == 0; }));
    PlayerStatus status{};
    PlayerExGetStatus(ctx_, &status);
    EXPECT_EQ(status.position_ms, 0u);
    EXPECT_EQ(rec_.Count("stopped"), 0);
    EXPECT_EQ(rec_.Count("opened"), 1);
}

TEST_F(PlayerEngineTest, OpenWhilePlayingClosesAndStartsAgain) {
    UseFake();
    source_.duration_ms = 60000;
    ASSERT_TRUE(Open());
    ASSERT_TRUE(WaitFor([&] { return State() == kStatePlaying; }));
    ASSERT_TRUE(Open(1000));
    ASSERT_TRUE(WaitFor([&] { return State() == kStatePlaying && rec_.Count("opened") == 2; }));
    EXPECT_EQ(source_.readers_open.load(), 1);
    EXPECT_EQ(source_.last_seek_target.load(), 1000u);  // the start position is reached by a seek
}

uint32_t FastTick() {
    // Time runs 200 times faster, so each pass of the status loop (about 110 ms) spends
    // a whole buffering step: the 30 s budget is gone after about 30 passes.
    static const auto start = std::chrono::steady_clock::now();
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    return static_cast<uint32_t>(ms.count() * 200);
}

TEST_F(PlayerEngineTest, BufferingWithoutDataReportsNoDataUntilClosed) {
    UseFake();
    source_.buffering_percent = 0;
    os::SetTickSourceForTest(FastTick);
    ASSERT_TRUE(Open());
    ASSERT_TRUE(WaitFor([&] { return State() == kStateBuffering; }));
    bool reported = false;
    for (int i = 0; i < 800 && !reported; i++) {
        PlayerStatus status{};
        PlayerExGetStatus(ctx_, &status);
        reported = status.last_error == kSdkErrNoData;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(reported);
    EXPECT_EQ(State(), uint32_t{kStateBuffering});
    // Reported again on later passes (one every 110 ms or so).
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    PlayerStatus status{};
    PlayerExGetStatus(ctx_, &status);
    EXPECT_EQ(status.last_error, kSdkErrNoData);
    EXPECT_EQ(PlayerExClose(ctx_), 1);
    EXPECT_EQ(State(), uint32_t{kStateIdle});
    EXPECT_EQ(rec_.Count("opened"), 0);
}

TEST_F(PlayerEngineTest, DataArrivingDuringBufferingStartsPlayback) {
    UseFake();
    source_.buffering_percent = 0;
    source_.duration_ms = 200;
    ASSERT_TRUE(Open());
    ASSERT_TRUE(WaitFor([&] { return State() == kStateBuffering; }));
    source_.buffering_percent = 100;
    ASSERT_TRUE(WaitFor([&] { return rec_.Count("stopped") == 1; }));
    EXPECT_EQ(rec_.Count("opened"), 1);
}

TEST_F(PlayerEngineTest, DestroyWhilePlayingClosesFirst) {
    UseFake();
    source_.duration_ms = 60000;
    source_.audio_tracks = 1;
    ASSERT_TRUE(Open());
    ASSERT_TRUE(WaitFor([&] { return State() == kStatePlaying; }));
    PlayerExDestroy(ctx_);
    ctx_ = nullptr;
    EXPECT_EQ(source_.readers_open.load(), 0);
    EXPECT_EQ(rec_.Count("stopped"), 0);
}

}  // namespace
