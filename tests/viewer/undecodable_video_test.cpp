// A camera recording whose picture the engine cannot decode (tests/data/viewer/
// rec_high.mp4: High-profile H.264 with AAC sound and the data track) plays in the
// viewer with its sound and slider, and a short notice over the black picture says why
// there is no picture; the notice goes when playback ends.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/ui/ui_app.h"
#include "platform/ui/ui_test_input.h"
#include "tests/platform/ui/ui_test_env.h"
#include "tests/viewer/viewer_card_env.h"
#include "viewer/kv_player.h"
#include "viewer/skin/skin.h"

#ifndef RR_ARTIFACT_DIR
#define RR_ARTIFACT_DIR "artifacts"
#endif

namespace {

using rrtest::PumpUntil;
using rrtest::WatchedFrame;

class ViewerUndecodableVideo : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        rrtest::StartUiForTest();
        skin::RegisterSkin();
    }
    void SetUp() override {
        namespace fs = std::filesystem;
        temp_ = rrtest::TempDir();
        const std::string card = temp_ + "/card";
        fs::create_directories(card + "/INFINITE/20240512");
        fs::create_directories(card + "/EVENT/20240512");
        fs::copy_file(rrtest::DataPath("viewer/rec_high.mp4"), card + "/INFINITE/20240512/240512_083015_I.mp4");
        setenv("RR_PROFILE_DIR", temp_.c_str(), 1);
        setenv("RR_CARD_ROOTS", card.c_str(), 1);
        CRkMainFrame::SetFallbackCardRoot(u"");
        ASSERT_TRUE(frame_.LoadFrame(ui::WS_SYSMENU | ui::WS_MINIMIZEBOX));
        frame_.ShowWindow(ui::SW_SHOW);
        ASSERT_TRUE(PumpUntil([this] { return frame_.RecordList()->GetItemCount() == 1; }, 3000));
    }
    void TearDown() override {
        frame_.Destroy();
        ui::PumpPendingMessages();
        unsetenv("RR_CARD_ROOTS");
    }
    CKvPlayer* Player() { return Viewer().player; }

    // Light pixels (the notice's letters) in the middle band of the video window.
    int LightPixelsInTheMiddle() {
        ui::VideoWindow* video = frame_.VideoArea();
        const ui::Rect r = video->GetClientRect();
        int light = 0;
        for (int y = r.Height() / 2 - 8; y < r.Height() / 2 + 8; ++y) {
            for (int x = 0; x < r.Width(); ++x) {
                const ui::Color c = video->Surface().GetPixel(x, y);
                light += ui::ColorRed(c) > 200 && ui::ColorGreen(c) > 200 && ui::ColorBlue(c) > 200;
            }
        }
        return light;
    }

    std::string temp_;
    WatchedFrame frame_;
};

TEST_F(ViewerUndecodableVideo, NoticeOverThePictureWhileTheSoundPlays) {
    CRecordListCtrl* list = frame_.RecordList();
    list->Invalidate(false);
    list->UpdateWindow();
    ui::Rect r;
    list->GetItemRect(&r, 0);
    ui::test::MouseDoubleClick(list, ui::Point{r.left + 200, (r.top + r.bottom) / 2});
    ASSERT_TRUE(PumpUntil([this] { return Player()->GetState() == CKvPlayer::kPlaying && Viewer().busy == 0; }, 5000));
    ui::VideoWindow* video = frame_.VideoArea();
    ASSERT_TRUE(PumpUntil([video] { return !video->Notice().empty(); }, 3000));
    EXPECT_EQ(video->Notice(), "Unsupported video codec");
    EXPECT_TRUE(PumpUntil([this] { return LightPixelsInTheMiddle() > 20; }, 3000));
    std::filesystem::create_directories(RR_ARTIFACT_DIR);
    video->Surface().SavePng(std::string(RR_ARTIFACT_DIR) + "/undecodable_video_notice.png");
    // The sound plays on and moves the clock; no picture is drawn.
    EXPECT_TRUE(PumpUntil([this] { return Player()->GetPosition() >= 1000; }, 5000));
    EXPECT_EQ(video->FramesPainted(), 0u);
    ASSERT_TRUE(PumpUntil([this] { return frame_.Count(WM_PLAYER_STOPPED) >= 1; }, 8000));
    EXPECT_EQ(video->Notice(), "");
    EXPECT_TRUE(PumpUntil([this] { return LightPixelsInTheMiddle() == 0; }, 3000));
}

}  // namespace
