// The UI thread's queue: sends from other threads, posting order, dropping by peeking,
// standing requests, timers by id.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <thread>
#include <vector>

#include "platform/os/os_sync.h"
#include "platform/os/os_time.h"
#include "platform/ui/ui_message.h"
#include "platform/ui/ui_window.h"
#include "tests/platform/ui/ui_test_env.h"

namespace {

constexpr uint32_t kAsk = ui::WM_USER + 1;
constexpr uint32_t kNote = ui::WM_USER + 2;

class Recorder : public ui::Window {
public:
    ui::LResult WindowProc(uint32_t msg, ui::WParam wp, ui::LParam lp) override {
        if (msg == kAsk) {
            handler_thread = std::this_thread::get_id();
            return static_cast<ui::LResult>(wp * 2 + 1);
        }
        if (msg == kNote) {
            notes.push_back(static_cast<int>(wp));
            return 0;
        }
        if (msg == ui::WM_TIMER) {
            ++ticks[wp];
            tick_times[wp].push_back(os::TickMs());
            return 0;
        }
        return DefWindowProc(msg, wp, lp);
    }
    std::thread::id handler_thread;
    std::vector<int> notes;
    std::map<uintptr_t, int> ticks;
    std::map<uintptr_t, std::vector<uint32_t>> tick_times;
};

class UiQueue : public ::testing::Test {
protected:
    void SetUp() override {
        rrtest::StartUiForTest();
        ui::PumpPendingMessages();
        ASSERT_TRUE(window.Create(nullptr, 0, ui::Rect{0, 0, 50, 40}, 0, "queue"));
    }
    Recorder window;
};

TEST_F(UiQueue, SendFromAnotherThreadRunsOnUiThreadAndReturnsResult) {
    std::atomic<ui::LResult> result{0};
    std::atomic<bool> done{false};
    std::thread sender([&] {
        result = ui::SendMessage(&window, kAsk, 20, 0);
        done = true;
    });
    const uint32_t start = os::TickMs();
    while (!done && os::TickMs() - start < 5000)
        ui::PumpMessagesFor(10);
    sender.join();
    EXPECT_EQ(result.load(), 41);
    EXPECT_EQ(window.handler_thread, std::this_thread::get_id());
}

// The UI thread waits for an engine thread that is itself waiting in a send: the wait
// runs the sent message, so neither blocks for ever.
TEST_F(UiQueue, SendIsServedWhileUiThreadWaitsForTheSender) {
    os::Event finished;
    std::atomic<ui::LResult> result{0};
    std::thread sender([&] {
        result = ui::SendMessage(&window, kAsk, 5, 0);
        finished.Set();
    });
    EXPECT_TRUE(finished.Wait(5000));
    sender.join();
    EXPECT_EQ(result.load(), 11);
    EXPECT_EQ(window.handler_thread, std::this_thread::get_id());
}

TEST_F(UiQueue, SendToDestroyedWindowReturnsAtOnce) {
    window.Destroy();
    std::atomic<ui::LResult> result{-1};
    std::thread sender([&] { result = ui::SendMessage(&window, kAsk, 5, 0); });
    sender.join();
    EXPECT_EQ(result.load(), 0);
}

TEST_F(UiQueue, PostedMessagesKeepOrderAndPeekingDropsThem) {
    std::thread poster([&] {
        for (int i = 0; i < 5; ++i)
            ui::PostMessage(&window, kNote, static_cast<ui::WParam>(i), 0);
    });
    poster.join();
    ui::PostMessage(&window, kNote, 5, 0);
    ui::PumpPendingMessages();
    EXPECT_EQ(window.notes, (std::vector<int>{0, 1, 2, 3, 4, 5}));

    // Taken out without dispatch: the handler never sees them.
    window.notes.clear();
    ui::PostMessage(&window, kNote, 7, 0);
    ui::PostMessage(&window, kNote, 8, 0);
    ui::Message msg{};
    int dropped = 0;
    while (ui::PeekMessage(&msg, true)) {
        if (msg.message == kNote)
            ++dropped;
    }
    ui::PumpPendingMessages();
    EXPECT_EQ(dropped, 2);
    EXPECT_TRUE(window.notes.empty());
}

// Requests from any thread merge into one message, which a caller that peeks and
// removes without dispatching does not take away: it comes again until dispatched.
TEST_F(UiQueue, RequestsMergeAndOutliveDroppingUntilDispatched) {
    std::thread requester([&] {
        for (int i = 0; i < 3; ++i)
            EXPECT_TRUE(ui::RequestMessage(&window, kNote));
    });
    requester.join();
    ui::PostMessage(&window, kNote, 9, 0);
    ui::Message msg{};
    int posted = 0, requested = 0;
    for (int peek = 0; peek < 4 && ui::PeekMessage(&msg, true); ++peek) {
        if (msg.message == kNote)
            ++(msg.wparam == 9 ? posted : requested);
    }
    EXPECT_EQ(posted, 1);  // the posted message came first and is gone
    EXPECT_EQ(requested, 3);
    ui::PumpPendingMessages();
    EXPECT_EQ(window.notes, (std::vector<int>{0}));
    ui::PumpPendingMessages();
    EXPECT_EQ(window.notes.size(), 1u);

    // A request dies with its window; none is made for a window that is gone.
    EXPECT_TRUE(ui::RequestMessage(&window, kNote));
    window.Destroy();
    EXPECT_FALSE(ui::RequestMessage(&window, kNote));
    EXPECT_FALSE(ui::PeekMessage(&msg, true) && msg.message == kNote);
}

TEST_F(UiQueue, TimersFireByIdAndStop) {
    window.SetTimer(1, 20);
    window.SetTimer(7, 45);
    ui::PumpMessagesFor(250);
    const int ones = window.ticks[1];
    const int sevens = window.ticks[7];
    EXPECT_GE(ones, 4);
    EXPECT_GE(sevens, 2);
    EXPECT_GT(ones, sevens);
    EXPECT_EQ(window.ticks.count(2), 0u);

    window.KillTimer(1);
    window.ticks.clear();
    ui::PumpMessagesFor(120);
    EXPECT_EQ(window.ticks[1], 0);
    EXPECT_GE(window.ticks[7], 1);

    window.KillTimer(7);
    window.ticks.clear();
    ui::PumpMessagesFor(100);
    EXPECT_TRUE(window.ticks.empty() || (window.ticks[1] == 0 && window.ticks[7] == 0));
}

TEST_F(UiQueue, SettingATimerAgainRestartsIt) {
    window.SetTimer(3, 80);
    os::SleepMs(60);
    window.SetTimer(3, 80);  // restart: the first tick moves to 80 ms from now
    const uint32_t restarted = os::TickMs();
    ui::PumpMessagesFor(200);
    ASSERT_FALSE(window.tick_times[3].empty());
    EXPECT_GE(window.tick_times[3][0] - restarted, 80u);
}

TEST_F(UiQueue, DestroyingTheWindowStopsItsTimers) {
    window.SetTimer(1, 10);
    window.Destroy();
    ui::PumpMessagesFor(60);
    EXPECT_TRUE(window.ticks.empty());
}

}  // namespace
