// The camera's AVI recordings in the viewer: a card holding them lists them like the MP4
// ones, and a double click plays one into window 401 with its sound, to its end.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "platform/ui/ui_app.h"
#include "platform/ui/ui_test_input.h"
#include "tests/platform/ui/ui_test_env.h"
#include "tests/viewer/viewer_card_env.h"
#include "viewer/audio_devices.h"
#include "viewer/kv_player.h"
#include "viewer/main_tables.h"
#include "viewer/skin/skin.h"

namespace {

// A bound on each wait for progress, not a budget: a machine with every core busy may
// take seconds where an idle one takes milliseconds.
constexpr int kProgressMs = 30000;

using rrtest::PumpUntil;
using rrtest::WatchedFrame;

class ViewerAviPlayback : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        rrtest::StartUiForTest();
        skin::RegisterSkin();
    }
    void SetUp() override {
        // INFINITE/20240512: an AVI recording and an MP4 one; EVENT/20240512: an AVI one.
        // tests/data/avi/rec_basic.avi is rec_basic.mp4's H.264 and AAC (3 s).
        OpenCard({
            {"avi/rec_basic.avi", "INFINITE/20240512/240512_083015_I.avi"},
            {"mp4/rec_basic.mp4", "INFINITE/20240512/240512_083115_I.mp4"},
            {"avi/rec_basic.avi", "EVENT/20240512/240512_083515_E.avi"},
        });
    }
    void OpenCard(const std::vector<std::pair<std::string, std::string>>& files) {
        temp_ = rrtest::TempDir();
        rrtest::UseCard(temp_, rrtest::MakeCardWith(temp_, files));
        ASSERT_TRUE(rrtest::OpenFrameListing(&frame_, static_cast<int>(files.size())));
    }
    void TearDown() override {
        frame_.Destroy();
        ui::PumpPendingMessages();
        unsetenv("RR_CARD_ROOTS");
    }
    CKvPlayer* Player() { return Viewer().player; }
    // Double-clicks the list's first row; true once it plays.
    bool PlayFirstRow() {
        CRecordListCtrl* list = frame_.RecordList();
        list->Invalidate(false);
        list->UpdateWindow();
        ui::Rect r;
        list->GetItemRect(&r, 0);
        ui::test::MouseDoubleClick(list, ui::Point{r.left + 200, (r.top + r.bottom) / 2});
        return PumpUntil([this] { return Player()->GetState() == CKvPlayer::kPlaying && Viewer().busy == 0; },
                         kProgressMs);
    }

    std::string temp_;
    WatchedFrame frame_;
};

TEST_F(ViewerAviPlayback, ListsAndPlaysTheAviRecording) {
    EXPECT_EQ(frame_.RecordList()->GetItemData(0)->name, u"240512_083015_I.avi");
    ASSERT_TRUE(PlayFirstRow());
    const WatchedFrame::Event* opened = frame_.Last(WM_PLAYER_OPENED);
    ASSERT_NE(opened, nullptr);
    EXPECT_GE(opened->wp, 2900u);
    // An AVI recording carries no data track.
    EXPECT_TRUE(frame_.DataRecords().gps().empty());
    // Pictures reach window 401 and the position moves with the sound to the end.
    ASSERT_TRUE(PumpUntil([this] { return frame_.VideoArea()->FramesPainted() >= 5; }, kProgressMs));
    ASSERT_TRUE(PumpUntil([this] { return frame_.Slider(410)->GetPos() >= 1000; }, kProgressMs));
    EXPECT_EQ(GetPlayTimeText().substr(5), "/00:03");
    ASSERT_TRUE(PumpUntil([this] { return frame_.Count(WM_PLAYER_STOPPED) >= 1; }, kProgressMs));
    // Every picture reached the window; a loaded machine's UI thread may paint several
    // of them at once, but it paints the last one.
    EXPECT_GE(frame_.VideoArea()->FramesPresented(), 60u);
    const uint64_t presented = frame_.VideoArea()->FramesPresented();
    EXPECT_TRUE(PumpUntil([&] { return frame_.VideoArea()->LastPaintedPicture() >= presented; }, 8000));
}

// A recording written to a pipe: its headers give no lengths (2^30 in every stream
// header), so its length is what its chunks make: 4,100 ms (41 video chunks of 100 ms;
// 156 MP3 frames of 576 / 22,050 s make 4,075). The position slider spans it, follows the playing and
// seeks where it is dragged.
class ViewerPipeAvi : public ViewerAviPlayback {
protected:
    void SetUp() override { OpenCard({{"avi/pipe_mpeg4_mp3.avi", "INFINITE/20240512/240512_090000_I.avi"}}); }
};

TEST_F(ViewerPipeAvi, LengthIsTheChunksFoundAndTheSliderSeeks) {
    ASSERT_TRUE(PlayFirstRow());
    const WatchedFrame::Event* opened = frame_.Last(WM_PLAYER_OPENED);
    ASSERT_NE(opened, nullptr);
    EXPECT_EQ(opened->wp, 4100u);
    EXPECT_EQ(frame_.DurationSeconds(), 4000);
    CRkSlider* position = frame_.Slider(410);
    EXPECT_EQ(position->GetMax(), 4000);
    ASSERT_TRUE(PumpUntil([position] { return position->GetPos() >= 500; }, kProgressMs));
    EXPECT_EQ(GetPlayTimeText().substr(5), "/00:04");
    // A press on the track at 3 s jumps the thumb there: the recording pauses and goes to
    // the key frame before 3 s (2,100 ms), and plays on from there to its end.
    ui::test::MousePress(position, ui::Point{position->PosToPixel(3000), 4});
    ui::test::MouseRelease(position, ui::Point{position->PosToPixel(3000), 4});
    ASSERT_TRUE(PumpUntil([this] { return Player()->GetState() == CKvPlayer::kOpen; }, kProgressMs));
    ASSERT_TRUE(
        PumpUntil([position] { return GetPlayTimePosition() == 2100 && position->GetPos() == 2100; }, kProgressMs))
        << GetPlayTimePosition();
    ui::SendMessage(&frame_, ui::WM_COMMAND, cmd::kPlay, 0);
    ASSERT_TRUE(PumpUntil([this] { return frame_.Count(WM_PLAYER_STOPPED) >= 1; }, kProgressMs));
}

}  // namespace
