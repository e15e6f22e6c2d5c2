// A camera recording whose picture the engine cannot decode (tests/data/viewer/
// rec_high.mp4: High-profile H.264 with AAC sound and the data track) plays in the
// viewer with its sound and slider, and a short notice over the black picture names
// the profile that is not decoded; the notice goes when playback ends.
#include "tests/viewer/one_recording_card.h"

#ifndef RR_ARTIFACT_DIR
#define RR_ARTIFACT_DIR "artifacts"
#endif

namespace {

using rrtest::PumpUntil;

class ViewerUndecodableVideo : public rrtest::OneRecordingCardTest {
protected:
    void SetUp() override { SetUpCard("viewer/rec_high.mp4"); }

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
};

TEST_F(ViewerUndecodableVideo, NoticeOverThePictureWhileTheSoundPlays) {
    ASSERT_TRUE(PlayTheRecording());
    ui::VideoWindow* video = frame_.VideoArea();
    ASSERT_TRUE(PumpUntil([video] { return !video->Notice().empty(); }, 10000));
    EXPECT_EQ(video->Notice(), "H.264 High profile: only Baseline is decoded");
    EXPECT_TRUE(PumpUntil([this] { return LightPixelsInTheMiddle() > 20; }, 10000));
    std::filesystem::create_directories(RR_ARTIFACT_DIR);
    video->Surface().SavePng(std::string(RR_ARTIFACT_DIR) + "/undecodable_video_notice.png");
    // The sound plays on and moves the clock; no picture is drawn.
    EXPECT_TRUE(PumpUntil([this] { return Player()->GetPosition() >= 1000; }, 10000));
    EXPECT_EQ(video->FramesPainted(), 0u);
    ASSERT_TRUE(PumpUntil([this] { return frame_.Count(WM_PLAYER_STOPPED) >= 1; }, 20000));
    EXPECT_EQ(video->Notice(), "");
    EXPECT_TRUE(PumpUntil([this] { return LightPixelsInTheMiddle() == 0; }, 10000));
}

}  // namespace
