// A camera recording whose video is MPEG-4 Part 2 (tests/data/mp4v/rec_mpeg4.mp4: 3 s of
// 96x64 video and AAC with the data track) plays in the viewer: a double click plays it
// into window 401 with its GPS records, picture after picture, to its end.
#include "tests/viewer/one_recording_card.h"

namespace {

using rrtest::PumpUntil;

class ViewerMpeg4Playback : public rrtest::OneRecordingCardTest {
protected:
    void SetUp() override { SetUpCard("mp4v/rec_mpeg4.mp4"); }
};

TEST_F(ViewerMpeg4Playback, PlaysTheMpeg4RecordingWithItsData) {
    ASSERT_TRUE(PlayTheRecording());
    // The GPS records come once the data track has been read, after the opened notice.
    EXPECT_TRUE(PumpUntil([this] { return !frame_.DataRecords().gps().empty(); }, 5000));
    ASSERT_TRUE(PumpUntil([this] { return frame_.VideoArea()->FramesPainted() >= 5; }, 3000));
    EXPECT_EQ(frame_.VideoArea()->Notice(), "");
    ASSERT_TRUE(PumpUntil([this] { return frame_.Count(WM_PLAYER_STOPPED) >= 1; }, 8000));
    // Every picture reached the window; a loaded machine's UI thread may paint several
    // of them at once, but it paints the last one.
    EXPECT_GE(frame_.VideoArea()->FramesPresented(), 60u);
    const uint64_t presented = frame_.VideoArea()->FramesPresented();
    EXPECT_TRUE(PumpUntil([&] { return frame_.VideoArea()->LastPaintedPicture() >= presented; }, 8000));
}

}  // namespace
