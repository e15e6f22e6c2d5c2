// A card reader that stops answering while a recording plays: every read of the card's
// files, every look at its root and the Save command's copies wait (in the system's
// read or stat, where a stalled USB reader leaves them) until the test lets them go.
// Stop ends the recording and closing the main window releases the bridge, the media
// watcher and a running copy while those still wait; the window's checks of the card
// (Config, a removal notice) wait for it a bounded time and keep it; the window goes on
// painting meanwhile. The window's longest hold (the longest single turn of its queue,
// or the close) is recorded.
//
// The stall gives up by itself after 15 s, so that a viewer that waits for it cannot
// hang the suite; a test that saw it give up has failed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/os/os_time.h"
#include "platform/ui/ui_dialog.h"
#include "platform/ui/ui_dialogs.h"
#include "platform/ui/ui_media_notify.h"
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
        ui::SetDialogHook(nullptr);
        ui::SetSaveFileHook(nullptr);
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
        // The media watcher's look at the card waits too.
        ASSERT_TRUE(PumpUntil([] { return rrtest::CardStall::LooksWaiting() > 0; }, 10000));
        // Playing on meanwhile is fine: the window still runs its queue.
        ui::PumpMessagesFor(300);
        ASSERT_GT(rrtest::CardStall::Waiting(), 0);
    }

    // Sends a command to the window; the time it held the window goes into *longest.
    void Command(int id, uint32_t* longest) {
        const uint32_t before = os::TickMs();
        ui::SendMessage(frame_.get(), ui::WM_COMMAND, static_cast<ui::WParam>(id), 0);
        *longest = std::max(*longest, os::TickMs() - before);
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
    ASSERT_TRUE(rrtest::PumpMeasuring(
        [this] { return Viewer().player->GetState() == CKvPlayer::kStopped && !frame_->VideoArea()->IsVisible(); },
        30000, &longest));
    EXPECT_FALSE(rrtest::CardStall::GaveUp()) << "Stop waited for the card";
    EXPECT_TRUE(frame_->CommandButton(1)->IsVisible());  // Play
    // The window goes on with the card still stalled.
    uint32_t after = 0;
    rrtest::PumpMeasuring([start = os::TickMs()] { return os::TickMs() - start > 500; }, 5000, &after);
    EXPECT_FALSE(rrtest::CardStall::GaveUp());
    RecordProperty("longest_hold_ms", static_cast<int>(longest));
    std::printf("longest hold of the window at Stop: %u ms\n", longest);
}

TEST_F(StalledCardReader, ClosingTheWindowReleasesTheBridgeWhileTheReadsWait) {
    PlayIntoTheStall();
    uint32_t longest = 0;
    const uint32_t start = os::TickMs();
    ui::test::ClickCloseBox(frame_.get());
    rrtest::PumpMeasuring([this] { return !frame_->IsCreated(); }, 30000, &longest);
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

TEST_F(StalledCardReader, ClosingTheWindowDuringASaveFromTheCardEnds) {
    const std::string out = temp_ + "/out";
    std::filesystem::create_directories(out);
    ui::SetSaveFileHook([&out](const ui::SaveFileCall&, std::string* path) {
        *path = out + "/copy.mp4";
        return true;
    });
    rrtest::CardStall::Stall();
    frame_->RecordList()->SetItemCheck(0, 1);
    uint32_t longest = 0;
    Command(cmd::kSave, &longest);
    ASSERT_TRUE(PumpUntil([] { return rrtest::CardStall::CopiesWaiting() > 0; }, 10000));
    ASSERT_TRUE(PumpUntil([] { return rrtest::CardStall::LooksWaiting() > 0; }, 10000));
    const uint32_t start = os::TickMs();
    ui::test::ClickCloseBox(frame_.get());
    rrtest::PumpMeasuring([this] { return !frame_->IsCreated(); }, 30000, &longest);
    const uint32_t before = os::TickMs();
    frame_.reset();
    longest = std::max(longest, os::TickMs() - before);
    const uint32_t closed_after = os::TickMs() - start;
    EXPECT_FALSE(rrtest::CardStall::GaveUp()) << "closing waited for the card";
    EXPECT_GT(rrtest::CardStall::CopiesWaiting(), 0);
    // The card answers again: the copy left behind sees its cancel and removes its
    // temporary file.
    rrtest::CardStall::Release();
    EXPECT_TRUE(PumpUntil([] { return CRecordingCopier::WorkersRunning() == 0; }, 20000));
    EXPECT_TRUE(std::filesystem::is_empty(out));
    RecordProperty("longest_hold_ms", static_cast<int>(longest));
    std::printf("longest hold of the window while closing during a Save: %u ms (closed after %u ms)\n", longest,
                closed_after);
}

TEST_F(StalledCardReader, ChecksOfTheCardWaitForItABoundedTimeAndKeepIt) {
    int sheets = 0;
    ui::SetDialogHook([&sheets](ui::Dialog& d) {
        ++sheets;
        d.ClickDlgItem(ui::IDCANCEL);
    });
    rrtest::CardStall::Stall();
    ASSERT_TRUE(PumpUntil([] { return rrtest::CardStall::LooksWaiting() > 0; }, 10000));
    uint32_t longest = 0;
    // Config looks at the card first: no answer, no settings sheet (nothing is read from
    // or written to a card that does not answer). A second look while the first still
    // waits answers at once.
    Command(cmd::kConfig, &longest);
    Command(cmd::kConfig, &longest);
    EXPECT_EQ(sheets, 0);
    // A removal notice (another drive taken out) keeps the card that does not answer.
    ui::PostMessage(frame_.get(), ui::WM_DEVICECHANGE, ui::DBT_DEVICEREMOVECOMPLETE, ui::DBT_DEVTYP_VOLUME);
    uint32_t pumped = 0;
    rrtest::PumpMeasuring([start = os::TickMs()] { return os::TickMs() - start > 300; }, 5000, &pumped);
    longest = std::max(longest, pumped);
    EXPECT_FALSE(Viewer().card_root.empty());
    EXPECT_EQ(frame_->RecordList()->GetItemCount(), 1);
    EXPECT_FALSE(rrtest::CardStall::GaveUp()) << "a check waited for the card";
    // The card answers again: Config opens its sheet (once the look that waited has
    // its answer).
    rrtest::CardStall::Release();
    EXPECT_TRUE(PumpUntil(
        [&] {
            Command(cmd::kConfig, &pumped);
            return sheets > 0;
        },
        10000));
    EXPECT_EQ(sheets, 1);
    RecordProperty("longest_hold_ms", static_cast<int>(longest));
    std::printf("longest hold of the window while checking the card: %u ms\n", longest);
}

}  // namespace
