// A card reader that stops answering while a recording plays: every read of the card's
// files waits (in the system's read, where a stalled USB reader leaves it) until the test
// lets it go. Stop ends the recording and closing the main window releases the bridge
// while those reads still wait; the window goes on painting meanwhile. The window's
// longest hold (the longest single turn of its queue, or the close) is recorded.
//
// The stall gives up by itself after 15 s, so that a viewer that waits for it cannot
// hang the suite; a test that saw it give up has failed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "platform/os/os_time.h"
#include "platform/ui/ui_message.h"
#include "platform/ui/ui_test_input.h"
#include "tests/platform/ui/ui_test_env.h"
#include "tests/viewer/card_stall.h"
#include "tests/viewer/viewer_card_env.h"
#include "tests/viewer/viewer_test_helpers.h"
#include "viewer/kv_player.h"
#include "viewer/main_tables.h"
#include "viewer/skin/skin.h"

namespace {

using rrtest::PumpUntil;

class StalledCardReader : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        rrtest::StartUiForTest();
        skin::RegisterSkin();
    }
    void SetUp() override {
        temp_ = rrtest::TempDir();
        // A minute-long recording: its reads go on while it plays.
        const std::string recording = rrtest::MakeLongRecording(temp_, 1, 1, 10, temp_ + "/records.txt");
        ASSERT_FALSE(recording.empty()) << "ffmpeg or python3 failed";
        const std::string card = rrtest::MakeCardWith(temp_, {});
        std::filesystem::rename(recording, card + "/INFINITE/20240512/240512_083015_I.mp4");
        rrtest::UseCard(temp_, card);
        rrtest::CardStall::Start(std::filesystem::canonical(card).string() + "/");
        frame_ = std::make_unique<rrtest::WatchedFrame>();
        ASSERT_TRUE(rrtest::OpenFrameListing(frame_.get(), 1));
    }
    void TearDown() override {
        rrtest::CardStall::Finish();
        frame_.reset();
        ui::PumpPendingMessages();
        unsetenv("RR_CARD_ROOTS");
    }
    // Plays the recording, then stalls the card and moves the play position to its
    // middle, where nothing has been read yet: reads of the card are held.
    void PlayIntoTheStall() {
        ASSERT_TRUE(rrtest::PlayFirstRow(frame_.get()));
        rrtest::CardStall::Stall();
        Viewer().player->Seek(30000);
        ASSERT_TRUE(PumpUntil([] { return rrtest::CardStall::Waiting() > 0; }, 10000));
        // Playing on meanwhile is fine: the window still runs its queue.
        ui::PumpMessagesFor(300);
        ASSERT_GT(rrtest::CardStall::Waiting(), 0);
    }
    template <class Pred>
    bool PumpMeasuring(Pred pred, uint32_t timeout_ms, uint32_t* longest) {
        const uint32_t start = os::TickMs();
        while (!pred()) {
            if (os::TickMs() - start > timeout_ms)
                return false;
            const uint32_t before = os::TickMs();
            ui::PumpMessagesFor(5);
            *longest = std::max(*longest, os::TickMs() - before);
        }
        return true;
    }

    std::string temp_;
    std::unique_ptr<rrtest::WatchedFrame> frame_;
};

TEST_F(StalledCardReader, StopEndsTheRecordingWhileTheReadsWait) {
    PlayIntoTheStall();
    CRkButton* stop = nullptr;
    for (int row = 0; row < kMainButtonCount; ++row) {
        if (CRkButton* b = frame_->CommandButton(row); b && b->GetId() == cmd::kStop)
            stop = b;
    }
    ASSERT_NE(stop, nullptr);
    ui::test::MousePress(stop, ui::Point{5, 5});
    ui::test::MouseRelease(stop, ui::Point{5, 5});
    uint32_t longest = 0;
    ASSERT_TRUE(PumpMeasuring(
        [this] { return Viewer().player->GetState() == CKvPlayer::kStopped && !frame_->VideoArea()->IsVisible(); },
        30000, &longest));
    EXPECT_FALSE(rrtest::CardStall::GaveUp()) << "Stop waited for the card";
    EXPECT_TRUE(frame_->CommandButton(1)->IsVisible());  // Play
    // The window goes on with the card still stalled.
    uint32_t after = 0;
    PumpMeasuring([start = os::TickMs()] { return os::TickMs() - start > 500; }, 5000, &after);
    EXPECT_FALSE(rrtest::CardStall::GaveUp());
    RecordProperty("longest_hold_ms", static_cast<int>(longest));
    std::printf("longest hold of the window at Stop: %u ms\n", longest);
}

TEST_F(StalledCardReader, ClosingTheWindowReleasesTheBridgeWhileTheReadsWait) {
    PlayIntoTheStall();
    uint32_t longest = 0;
    const uint32_t start = os::TickMs();
    ui::test::ClickCloseBox(frame_.get());
    PumpMeasuring([this] { return !frame_->IsCreated(); }, 30000, &longest);
    // What the application does once its main window is gone: the window object goes,
    // and with it the bridge and the engine.
    const uint32_t before = os::TickMs();
    frame_.reset();
    longest = std::max(longest, os::TickMs() - before);
    EXPECT_EQ(CKvPlayer::Instance(), nullptr);
    EXPECT_FALSE(rrtest::CardStall::GaveUp()) << "closing waited for the card";
    RecordProperty("longest_hold_ms", static_cast<int>(longest));
    std::printf("longest hold of the window while closing: %u ms (closed after %u ms)\n", longest,
                os::TickMs() - start);
}

}  // namespace
