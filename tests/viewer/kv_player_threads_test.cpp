// The bridge's callbacks reach the UI thread by synchronous sends from the engine's
// status thread. These tests close the engine while that thread waits inside such a
// send and the UI thread pumps nothing: the close must run the sent message while it
// waits, so neither thread waits for the other for ever. A stress test then drives
// open, seek, pause, play and close in random order and checks that pictures keep
// reaching the video window.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <random>
#include <tuple>
#include <vector>

#include "engine/io/file_read_worker.h"
#include "engine/player/player_context.h"
#include "platform/audio/audio_stream.h"
#include "platform/os/os_time.h"
#include "platform/ui/ui_message.h"
#include "platform/ui/ui_video_window.h"
#include "tests/platform/ui/ui_test_env.h"
#include "tests/support/test_data.h"
#include "tests/viewer/card_stall.h"
#include "tests/viewer/viewer_test_helpers.h"
#include "viewer/kv_player.h"
#include "viewer/text_utf.h"
#include "viewer/viewer_messages.h"

namespace {

class NotifyWindow : public ui::Window {
public:
    ui::LResult WindowProc(uint32_t msg, ui::WParam wp, ui::LParam lp) override {
        if (msg == WM_PLAYER_OPENED) {
            ++opened;
            opened_in_close += in_close.load();
            samples_at_opened += CKvPlayer::Instance()->SamplesComplete();
            // The handler calls back into the engine while its thread waits in the send.
            CKvPlayer::Instance()->SetVolume(50);
            return 0;
        }
        if (msg == WM_PLAYER_SAMPLES) {
            samples_serials.push_back(static_cast<uint32_t>(wp));
            return 0;
        }
        if (msg == WM_PLAYER_STOPPED) {
            ++stopped;
            stopped_in_close += in_close.load();
            return 0;
        }
        return DefWindowProc(msg, wp, lp);
    }
    int opened = 0;
    int opened_in_close = 0;
    int stopped = 0;
    int stopped_in_close = 0;
    int samples_at_opened = 0;
    std::vector<uint32_t> samples_serials;
    std::atomic<int> in_close{0};
};

#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
constexpr uint32_t kStandstillMs = 60000;
#else
constexpr uint32_t kStandstillMs = 10000;
#endif

class PlaybackBridgeThreads : public ::testing::Test {
protected:
    void SetUp() override {
        // Sound goes to the virtual device: these tests are about the bridge's threads,
        // and the sound library's device probe, made at every open, takes up to a minute
        // under ThreadSanitizer on a loaded machine.
        audio::ForceBackend("virtual");
        rrtest::StartUiForTest();
        ASSERT_TRUE(notify_.Create(nullptr, 0, ui::Rect{0, 0, 100, 100}, 0, "notify"));
        ASSERT_TRUE(video_.Create("", ui::WS_CHILD | ui::WS_VISIBLE, ui::Rect{0, 0, 64, 48}, &notify_, 401));
        player_ = CKvPlayer::GetInstance(&notify_, &video_, nullptr);
    }
    void TearDown() override {
        CKvPlayer::DestroyInstance();
        notify_.Destroy();
        ui::PumpPendingMessages();
        audio::ForceBackend(nullptr);
    }
    void Close() {
        notify_.in_close = 1;
        player_->Stop();
        notify_.in_close = 0;
    }
    // What tells that the engine is working: its state, its position (the bridge's,
    // from its last tick) and the pictures it presented.
    std::tuple<uint32_t, uint32_t, uint64_t> Progress() const {
        return {player_->Engine()->state.load(), player_->GetPosition(), video_.FramesPresented()};
    }
    // Waits (wait() between looks) until done() holds, for as long as the engine works
    // toward it: false once the engine has neither changed its state, nor moved on,
    // nor presented a picture for kStandstillMs. A slow machine makes the engine's steps
    // slow; a step that never ends, or a playback that stands still, is a fault.
    template <class Done, class Wait>
    bool WaitWhileTheEngineWorks(Done done, Wait wait) const {
        auto last = Progress();
        uint32_t since = os::TickMs();
        while (!done()) {
            const auto now = Progress();
            if (now != last) {
                last = now;
                since = os::TickMs();
            } else if (os::TickMs() - since > kStandstillMs) {
                return false;
            }
            wait();
        }
        return true;
    }

    NotifyWindow notify_;
    ui::VideoWindow video_;
    CKvPlayer* player_ = nullptr;
};

TEST_F(PlaybackBridgeThreads, CloseWhileTheOpenedNoticeWaits) {
    const std::u16string path = Utf8ToUtf16(rrtest::DataPath("mp4/rec_basic.mp4"));
    for (int round = 0; round < 5; ++round) {
        ASSERT_TRUE(player_->OpenFile(path, 0, 0, 0, 0));
        // The bridge turns to "playing" just before it sends the opened notice; the UI
        // thread pumps nothing, so the status thread is soon blocked in that send.
        const auto playing = [this] { return player_->GetState() == CKvPlayer::kPlaying; };
        ASSERT_TRUE(WaitWhileTheEngineWorks(playing, [] { os::SleepMs(1); }));
        os::SleepMs(20);
        Close();
        EXPECT_EQ(player_->GetState(), CKvPlayer::kStopped);
    }
    EXPECT_EQ(notify_.opened, 5);
    EXPECT_EQ(notify_.opened_in_close, 5);
    EXPECT_EQ(player_->VolumeWord(), 0x7FFF7FFFu);
    // The data track's collection, started after the notice, ended with the close.
    EXPECT_EQ(notify_.samples_at_opened, 0);
}

// The opened notice does not wait for the data track: it is read afterwards, on a
// thread of its own, while the pictures come; a posted notice with the open's number
// tells when every sample is in. A later open starts afresh.
TEST_F(PlaybackBridgeThreads, DataTrackComesAfterTheOpenedNotice) {
    const std::u16string path = Utf8ToUtf16(rrtest::DataPath("mp4/rec_basic.mp4"));
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(player_->OpenFile(path, 0, 0, 0, 0));
        const uint32_t serial = player_->OpenSerial();
        EXPECT_EQ(player_->SampleCount(), 0u);
        const auto collected = [&] {
            return !notify_.samples_serials.empty() && notify_.samples_serials.back() == serial;
        };
        ASSERT_TRUE(WaitWhileTheEngineWorks(collected, [] { ui::PumpMessagesFor(1); }));
        EXPECT_TRUE(player_->SamplesComplete());
        // rec_basic: 3 GPS sentences and 30 acceleration records, in time order.
        ASSERT_EQ(player_->SampleCount(), 33u);
        const KvSampleTable& table = player_->Samples();
        EXPECT_EQ(table.Bytes(0)[0], 'G');
        EXPECT_EQ(table.Bytes(1)[0], 'M');
        EXPECT_EQ(table.Time(32), 2900u);
        Close();
        EXPECT_EQ(player_->SamplesComplete(), true);  // kept until the next open
    }
    EXPECT_EQ(notify_.opened, 2);
    EXPECT_EQ(notify_.samples_at_opened, 0);
    EXPECT_EQ(notify_.samples_serials.size(), 2u);
}

TEST_F(PlaybackBridgeThreads, CloseWhileTheStoppedNoticeWaits) {
    const std::string bad = rrtest::TempDir() + "/bad.mp4";
    FILE* f = std::fopen(bad.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("not a recording at all, just text long enough to be probed", f);
    std::fclose(f);
    for (int round = 0; round < 5; ++round) {
        ASSERT_TRUE(player_->OpenFile(Utf8ToUtf16(bad), 0, 0, 0, 0));
        os::SleepMs(100);  // the open fails and its stopped notice waits for the UI thread
        Close();
    }
    EXPECT_EQ(notify_.stopped, 5);
    EXPECT_EQ(notify_.stopped_in_close, 5);
    EXPECT_EQ(notify_.opened, 0);
}

TEST_F(PlaybackBridgeThreads, CloseAtEveryMomentOfAnOpen) {
    const std::u16string path = Utf8ToUtf16(rrtest::DataPath("mp4/rec_basic.mp4"));
    for (uint32_t delay = 0; delay < 40; delay += 4) {
        ASSERT_TRUE(player_->OpenFile(path, 0, 0, 0, 0));
        os::SleepMs(delay);
        Close();
        ui::PumpPendingMessages();
        EXPECT_EQ(player_->GetState(), CKvPlayer::kStopped);
    }
}

// The viewer's way into another recording: close the one open, drop whatever the UI
// thread has queued without handling it (for a while: requests and paints come back
// while they stand), forget the shown picture, open.
bool Reopen(CKvPlayer* player, ui::VideoWindow* video, const std::u16string& path) {
    player->Stop();
    ui::Message m;
    for (int peek = 0; peek < 100 && ui::PeekMessage(&m, true); ++peek) {
    }
    video->ClearPicture();
    return player->OpenFile(path, 0, 0, 0, 0);
}

// Open, seek, pause, play and close in random order with short random pauses, the way
// impatient clicks come (a new recording while one plays or holds its last picture,
// seeks while paused, play during a seek). Every so often, where the recording should
// show something new (after an open, a play, an accepted seek), the next picture the
// engine presents must be painted in the window. The run lasts until it has made its
// checks: a slow machine, where more commands come while the engine is busy and are
// refused, only makes it longer.
TEST_F(PlaybackBridgeThreads, RandomCommandsKeepPicturesComing) {
    // Shown, so that pictures are painted; lower than 96 rows, where the toolkit would
    // paint on threads of its own that ThreadSanitizer cannot follow.
    notify_.MoveWindow(ui::Rect{0, 0, 64, 48}, false);
    notify_.ShowWindow(ui::SW_SHOW);
    ui::PumpPendingMessages();
    const std::u16string path = Utf8ToUtf16(rrtest::DataPath("mp4/rec_basic.mp4"));
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
    constexpr int kChecks = 10;
#else
    constexpr int kChecks = 40;
#endif
    // About one step in twenty makes a check; far more steps than that only when the
    // engine refuses nearly every command, which is a fault of its own.
    constexpr int kMaxSteps = kChecks * 400;
    std::mt19937 rng(20240512);
    auto pick = [&rng](uint32_t n) { return static_cast<uint32_t>(rng() % n); };
    int checks = 0;
    int step = 0;
    bool open = false;
    for (; checks < kChecks && step < kMaxSteps; ++step) {
        const uint64_t mark = video_.FramesPresented();
        const int stopped = notify_.stopped;
        bool expect_picture = false;
        const uint32_t op = open ? pick(100) : 0;
        if (op < 2) {
            ASSERT_TRUE(Reopen(player_, &video_, path)) << step;
            open = true;
            expect_picture = true;
        } else if (op < 3) {
            player_->Stop();
            open = false;
        } else if (op < 30) {
            PlayerExPause(player_->Engine());  // the bridge's Pause, without its 100 ms rest
        } else if (op < 55) {
            expect_picture = player_->Play();
        } else if (op < 85) {
            const int32_t target = static_cast<int32_t>(pick(2000));
            expect_picture = (pick(2) ? player_->SeekMode1(target) : player_->Seek(target)) != 0;
        } else {
            ui::PumpMessagesFor(pick(3));
        }
        if (pick(8) == 0)
            os::SleepMs(pick(3));
        if (!expect_picture || pick(8) != 0)
            continue;
        ++checks;
        // The window paints a picture presented after the mark, unless the recording
        // played to its end (a stopped notice) before the engine presented another: it
        // shows nothing more until the next open then.
        const auto painted_or_ended = [&] {
            return video_.LastPaintedPicture() > mark ||
                   (notify_.stopped != stopped && video_.FramesPresented() <= mark);
        };
        ASSERT_TRUE(WaitWhileTheEngineWorks(painted_or_ended, [] { ui::PumpMessagesFor(1); }))
            << "step " << step << ": no picture after " << (op < 2 ? "an open" : op < 55 ? "a play" : "a seek")
            << "; engine state " << player_->Engine()->state.load() << ", bridge state " << player_->GetState();
        open = open && notify_.stopped == stopped;
    }
    player_->Stop();
    EXPECT_EQ(checks, kChecks) << "after " << step << " steps";
}

// A card reader that stops answering: Stop closes the engine (and the data track's
// collection) while their reads of the card are held, from the open on (the probe of
// the status thread) and in the middle of playback (the tasks' reads after a seek). The
// held reads end on their own threads once the card answers.
TEST_F(PlaybackBridgeThreads, StopWhileTheCardStopsAnswering) {
    const std::string temp = rrtest::TempDir();
    const std::string recording = rrtest::MakeLongRecording(temp, 1, 1, 10, temp + "/records.txt");
    ASSERT_FALSE(recording.empty()) << "ffmpeg or python3 failed";
    const std::u16string path = Utf8ToUtf16(recording);
    const uint32_t workers = FileReadWorkersRunning();
    rrtest::CardStall::Start(std::filesystem::canonical(temp).string() + "/");
    const auto held = [] { return rrtest::CardStall::Waiting() > 0; };
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "held from the open" : "held while playing");
        if (round == 0) {
            rrtest::CardStall::Stall();
            ASSERT_TRUE(player_->OpenFile(path, 0, 0, 0, 0));
        } else {
            ASSERT_TRUE(player_->OpenFile(path, 0, 0, 0, 0));
            const auto playing = [this] { return player_->GetState() == CKvPlayer::kPlaying; };
            ASSERT_TRUE(WaitWhileTheEngineWorks(playing, [] { ui::PumpMessagesFor(1); }));
            rrtest::CardStall::Stall();
            player_->Seek(30000);
        }
        ASSERT_TRUE(WaitWhileTheEngineWorks(held, [] { ui::PumpMessagesFor(1); }));
        Close();
        EXPECT_EQ(player_->GetState(), CKvPlayer::kStopped);
        EXPECT_EQ(player_->Engine()->state.load(), kStateIdle);
        EXPECT_TRUE(held()) << "the close waited for the card";
        EXPECT_FALSE(rrtest::CardStall::GaveUp());
        rrtest::CardStall::Release();
    }
    rrtest::CardStall::Finish();
    for (int i = 0; i < 3000 && FileReadWorkersRunning() > workers; ++i)
        os::SleepMs(10);
    EXPECT_EQ(FileReadWorkersRunning(), workers);
}

}  // namespace
