// A card reader that stops answering for real: the card is a FUSE mount whose daemon the
// test stops while a recording plays (or before it opens). The engine's and the data
// track's calls of the card (open, the file's size, reads, closes) then wait in the
// kernel, where a close cannot even be interrupted. Stop ends the recording within a
// second, closing the window takes it and the engine away within three, and the viewer
// process ends with the card still stalled. The limits asked are 1 s and 3 s; the checks
// allow three and two times that for a loaded machine (a viewer that waits for the card
// waits until it answers by itself, 20 s later).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "platform/os/os_time.h"
#include "platform/ui/ui_message.h"
#include "platform/ui/ui_test_input.h"
#include "tests/platform/ui/ui_test_env.h"
#include "tests/support/fuse_card.h"
#include "tests/viewer/viewer_card_env.h"
#include "tests/viewer/viewer_test_helpers.h"
#include "viewer/kv_player.h"
#include "viewer/main_tables.h"
#include "viewer/skin/skin.h"

namespace {

using rrtest::PumpUntil;

constexpr uint32_t kStopLimitMs = 3 * 1000;
constexpr uint32_t kCloseLimitMs = 2 * 3000;

// The child process of the process test is told the mount and the daemon so.
constexpr const char* kChildMount = "RR_STALLED_CARD_MOUNT";
constexpr const char* kChildDaemon = "RR_STALLED_CARD_DAEMON";

class StalledFuseCard : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        rrtest::StartUiForTest();
        skin::RegisterSkin();
    }
    void SetUp() override {
        temp_ = rrtest::TempDir();
        if (const char* mount = std::getenv(kChildMount)) {
            // The process test's child: the parent's card.
            mount_ = mount;
            daemon_ = static_cast<pid_t>(std::atoi(std::getenv(kChildDaemon)));
        } else {
            // A minute-long recording with a data track: reads go on while it plays.
            const std::string recording = rrtest::MakeLongRecording(temp_, 1, 1, 10, temp_ + "/records.txt");
            ASSERT_FALSE(recording.empty()) << "ffmpeg or python3 failed";
            const std::string folder = rrtest::MakeCardWith(temp_, {});
            std::filesystem::rename(recording, folder + "/INFINITE/20240512/240512_083015_I.mp4");
            card_ = std::make_unique<rrtest::FuseCard>(folder, temp_ + "/mnt");
            if (!card_->SkipReason().empty())
                GTEST_SKIP() << card_->SkipReason();
            mount_ = std::filesystem::canonical(temp_ + "/mnt").string();
            daemon_ = card_->Daemon();
        }
        rrtest::UseCard(temp_, mount_);
        frame_ = std::make_unique<rrtest::WatchedFrame>();
        ASSERT_TRUE(rrtest::OpenFrameListing(frame_.get(), 1));
    }
    void TearDown() override {
        if (card_)
            card_->Answer();
        frame_.reset();
        ui::PumpPendingMessages();
        card_.reset();
        unsetenv("RR_CARD_ROOTS");
    }

    void Stall() {
        if (card_)
            card_->Stall();
        else
            kill(daemon_, SIGSTOP);
    }
    // Waits until a thread of this process waits on the card (where the kernel tells).
    void WaitUntilSomethingWaitsOnTheCard() {
        ASSERT_TRUE(PumpUntil([] { return rrtest::ThreadsWaitingOnFuse() != 0; }, 10000));
        ui::PumpMessagesFor(300);
        std::printf("threads waiting on the card: %d\n", rrtest::ThreadsWaitingOnFuse());
    }
    // Plays the recording, stalls the card and moves the play position to its middle:
    // the reads there wait on the card.
    void PlayIntoTheStall() {
        ASSERT_TRUE(rrtest::PlayFirstRow(frame_.get()));
        ui::PumpMessagesFor(500);
        Stall();
        Viewer().player->Seek(30000);
        WaitUntilSomethingWaitsOnTheCard();
    }
    CRkButton* Button(int id) {
        for (int row = 0; row < kMainButtonCount; ++row) {
            if (CRkButton* b = frame_->CommandButton(row); b && b->GetId() == id)
                return b;
        }
        return nullptr;
    }
    // Presses Stop; the time until the recording has stopped.
    uint32_t PressStop() {
        CRkButton* stop = Button(cmd::kStop);
        EXPECT_NE(stop, nullptr);
        if (!stop)
            return 0;
        const uint32_t start = os::TickMs();
        ui::test::MousePress(stop, ui::Point{5, 5});
        ui::test::MouseRelease(stop, ui::Point{5, 5});
        EXPECT_TRUE(PumpUntil(
            [this] { return Viewer().player->GetState() == CKvPlayer::kStopped && !frame_->VideoArea()->IsVisible(); },
            30000));
        return os::TickMs() - start;
    }
    // Closes the window as the user does, and lets the application drop it with the
    // bridge and the engine; the time that took.
    uint32_t CloseTheWindow() {
        const uint32_t start = os::TickMs();
        ui::test::ClickCloseBox(frame_.get());
        EXPECT_TRUE(PumpUntil([this] { return !frame_->IsCreated(); }, 30000));
        frame_.reset();
        EXPECT_EQ(CKvPlayer::Instance(), nullptr);
        return os::TickMs() - start;
    }
    bool GaveUp() const { return card_ && card_->GaveUp(); }

    std::string temp_;
    std::string mount_;
    pid_t daemon_ = -1;
    std::unique_ptr<rrtest::FuseCard> card_;
    std::unique_ptr<rrtest::WatchedFrame> frame_;
};

TEST_F(StalledFuseCard, StopAndCloseWhileThePlayingCardDoesNotAnswer) {
    PlayIntoTheStall();
    const uint32_t stop_ms = PressStop();
    EXPECT_LT(stop_ms, kStopLimitMs);
    EXPECT_TRUE(frame_->CommandButton(1)->IsVisible());  // Play
    const uint32_t close_ms = CloseTheWindow();
    EXPECT_LT(close_ms, kCloseLimitMs);
    EXPECT_FALSE(GaveUp()) << "the viewer waited for the card";
    std::printf("stalled card while playing: Stop took %u ms, closing the window %u ms\n", stop_ms, close_ms);
    RecordProperty("stop_ms", static_cast<int>(stop_ms));
    RecordProperty("close_ms", static_cast<int>(close_ms));
}

// The card stops answering before the recording opens: the open of its file (and the
// look at its size) waits in the kernel.
TEST_F(StalledFuseCard, StopAndCloseWhileTheOpenWaitsOnTheCard) {
    Stall();
    CRecordListCtrl* list = frame_->RecordList();
    ui::Rect r;
    list->GetItemRect(&r, 0);
    ui::test::MouseDoubleClick(list, ui::Point{r.left + 200, (r.top + r.bottom) / 2});
    ASSERT_TRUE(PumpUntil([] { return Viewer().player && Viewer().player->GetState() != CKvPlayer::kStopped; },
                          10000));
    WaitUntilSomethingWaitsOnTheCard();
    const uint32_t stop_ms = PressStop();
    EXPECT_LT(stop_ms, kStopLimitMs);
    const uint32_t close_ms = CloseTheWindow();
    EXPECT_LT(close_ms, kCloseLimitMs);
    EXPECT_FALSE(GaveUp()) << "the viewer waited for the card";
    std::printf("stalled card at the open: Stop took %u ms, closing the window %u ms\n", stop_ms, close_ms);
}

// The process test's child: plays into the stall, closes the window and ends as the
// viewer program does (returning from main), with the card still stalled. It runs only
// when the process test starts it.
TEST_F(StalledFuseCard, DISABLED_ChildClosesAndEnds) {
    if (!std::getenv(kChildMount))
        GTEST_SKIP() << "run by TheViewerProcessEndsWhileTheCardDoesNotAnswer";
    PlayIntoTheStall();
    std::printf("closing\n");
    std::fflush(stdout);
    const uint32_t close_ms = CloseTheWindow();
    std::printf("the window closed in %u ms\n", close_ms);
}

// The whole process: closing the window with the card stalled ends it. (Ending closes
// every file the process still has open; a file of a FUSE mount waits there for its
// daemon.)
TEST_F(StalledFuseCard, TheViewerProcessEndsWhileTheCardDoesNotAnswer) {
    frame_.reset();
    // The child's output goes to a file: it writes on after the line looked for.
    const std::string output = temp_ + "/child.txt";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::string args[] = {"/proc/self/exe", "--gtest_filter=StalledFuseCard.DISABLED_ChildClosesAndEnds",
                          "--gtest_also_run_disabled_tests"};
    char* argv[] = {args[0].data(), args[1].data(), args[2].data(), nullptr};
    setenv(kChildMount, mount_.c_str(), 1);
    setenv(kChildDaemon, std::to_string(daemon_).c_str(), 1);
    pid_t child = -1;
    const int spawned = posix_spawn(&child, argv[0], &actions, nullptr, argv, environ);
    unsetenv(kChildMount);
    unsetenv(kChildDaemon);
    posix_spawn_file_actions_destroy(&actions);
    ASSERT_EQ(spawned, 0);
    // Its output, until it says it closes the window.
    auto said = [&output] {
        std::ifstream in(output);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    int status = 0;
    bool ended = false;
    const uint32_t started = os::TickMs();
    while (said().find("closing\n") == std::string::npos && os::TickMs() - started < 60000) {
        if (waitpid(child, &status, WNOHANG) == child) {
            ended = true;
            break;
        }
        os::SleepMs(10);
    }
    const uint32_t closing = os::TickMs();
    ASSERT_FALSE(ended) << "the child ended before it closed the window:\n" << said();
    ASSERT_NE(said().find("closing\n"), std::string::npos) << said();
    // The card stalled by the child answers again after 20 s at the latest.
    bool answered = false;
    for (;;) {
        if (waitpid(child, &status, WNOHANG) == child) {
            ended = true;
            break;
        }
        if (os::TickMs() - closing > 20000 && !answered) {
            kill(daemon_, SIGCONT);
            answered = true;
        }
        if (os::TickMs() - closing > 60000)
            break;
        os::SleepMs(10);
    }
    const uint32_t ended_ms = os::TickMs() - closing;
    kill(daemon_, SIGCONT);
    if (!ended) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
    }
    EXPECT_TRUE(ended);
    EXPECT_FALSE(answered) << "the viewer process waited for the card";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << said();
    EXPECT_LT(ended_ms, kCloseLimitMs);
    std::printf("stalled card: the viewer process ended %u ms after the window was closed\n", ended_ms);
    RecordProperty("ended_ms", static_cast<int>(ended_ms));
}

}  // namespace
