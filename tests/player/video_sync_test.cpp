// Picture timing against the media clock: the verdicts and what presenting does with them.
#include <gtest/gtest.h>

#include "engine/base/media_clock.h"
#include "engine/output/video/video_out.h"
#include "engine/player/player_context.h"
#include "engine/player/player_read.h"
#include "engine/player/player_video.h"
#include "platform/display/virtual_display.h"

namespace {

class VideoSync : public ::testing::Test {
protected:
    void SetUp() override {
        ctx_ = PlayerExCreate(nullptr);
        ASSERT_NE(ctx_, nullptr);
        window_ = VirtualWindowCreate(0, 0, 64, 48);
        VideoTrackInfo track{};
        track.picture_fourcc = FourccFromText("I420");
        track.width = 16;
        track.height = 16;
        ASSERT_EQ(VideoOutCreate(&out_, &track, nullptr, 0), kSdkOk);
        PlayerVideoConfig config{};
        config.flags = kVideoCfgDevice | kVideoCfgWindow | kVideoCfgAspect;
        config.device = kVideoDeviceOem;
        config.window = window_;
        config.aspect_mode = 2;
        ASSERT_EQ(VideoOutConfig(out_, &config), 1);
        ctx_->display[0].out = out_;
        ctx_->display[0].picture = VideoPicture{planes_, planes_ + 256, planes_ + 320, 16, 1000};
    }
    void TearDown() override {
        ctx_->display[0].out = nullptr;
        VideoOutDestroy(out_);
        VirtualWindowDestroy(window_);
        ClockDestroy(ctx_->clock.exchange(nullptr));
        PlayerExDestroy(ctx_);
    }
    void ClockAt(uint32_t ms) {
        ClockDestroy(ctx_->clock.exchange(nullptr));
        ctx_->clock.store(ClockCreate(ms, 100));
    }

    uint8_t planes_[384] = {};
    PlayerContext* ctx_ = nullptr;
    DisplayWindow* window_ = nullptr;
    VideoOut* out_ = nullptr;
};

TEST_F(VideoSync, VerdictsAroundThePictureTime) {
    struct Case {
        uint32_t clock;
        SdkStatus verdict;
    };
    for (const Case& c : {Case{0, kVideoSyncEarly}, Case{959, kVideoSyncEarly}, Case{960, kSdkOk},
                          Case{1000, kSdkOk}, Case{1040, kSdkOk}, Case{1041, kVideoSyncLate},
                          Case{90000, kVideoSyncLate}}) {
        ClockAt(c.clock);
        EXPECT_EQ(VideoSyncVerdict(ctx_, 0, 1000), c.verdict) << c.clock;
    }
}

TEST_F(VideoSync, EarlyPicturesWaitAndLatePicturesAreShownNotDropped) {
    ctx_->display[0].picture_pending.store(1);
    ClockAt(959);
    VideoPresent(ctx_, 0, false);
    EXPECT_EQ(VirtualWindowFrameCount(window_), 0u);
    EXPECT_EQ(ctx_->display[0].picture_pending.load(), 1u);
    ClockAt(5000);
    VideoPresent(ctx_, 0, false);
    EXPECT_EQ(VirtualWindowFrameCount(window_), 1u);
    EXPECT_EQ(ctx_->display[0].picture_pending.load(), 0u);
}

// A picture stamped more than 5 s past the stream's end while more than 5 s ahead of the
// clock can never come due: it is dropped undrawn. Nearer ones wait as any early picture
// does, and without a known duration nothing is dropped.
TEST_F(VideoSync, APictureThatCanNeverComeDueIsDroppedUndrawn) {
    struct Case {
        uint32_t duration, clock, picture;
        bool dropped;
    };
    for (const Case c : {Case{2000, 1000, 3602000, true}, Case{2000, 0, 7001, true}, Case{2000, 1000, 7000, false},
                         Case{2000, 2500, 7500, false}, Case{0, 1000, 3602000, false},
                         Case{10000, 1000, 9000, false}}) {
        SCOPED_TRACE(testing::Message() << c.duration << " " << c.clock << " " << c.picture);
        VirtualWindowClearFrames(window_);
        ctx_->media.duration = c.duration;
        ctx_->display[0].picture.time = c.picture;
        ctx_->display[0].picture_pending.store(1);
        ClockAt(c.clock);
        EXPECT_EQ(PlayerTimeUnreachable(ctx_, c.picture), c.dropped);
        VideoPresent(ctx_, 0, false);
        EXPECT_EQ(ctx_->display[0].picture_pending.load(), c.dropped ? 0u : 1u);
        EXPECT_EQ(VirtualWindowFrameCount(window_), 0u);
    }
}

TEST_F(VideoSync, ForcedPresentDrawsAPendingOrEndedPictureOnceAndAgainOnlyWhenMoved) {
    ClockAt(0);
    VideoPresent(ctx_, 0, true);
    EXPECT_EQ(VirtualWindowFrameCount(window_), 0u);
    ctx_->display[0].picture_pending.store(1);
    for (int pass = 0; pass < 5; pass++)
        VideoPresent(ctx_, 0, true);
    // The window keeps the picture: drawn once, not every pass.
    EXPECT_EQ(VirtualWindowFrameCount(window_), 1u);
    EXPECT_EQ(ctx_->display[0].picture_pending.load(), 1u);  // still pending
    // A moved window gets it again, once.
    VirtualWindowSetRect(window_, 8, 8, 64, 48);
    VideoPresent(ctx_, 0, true);
    VideoPresent(ctx_, 0, true);
    EXPECT_EQ(VirtualWindowFrameCount(window_), 2u);
    // Once video ended the last picture stands; a picture not drawn yet is drawn.
    ctx_->display[0].picture_pending.store(0);
    ctx_->video_ended.store(1);
    VideoPresent(ctx_, 0, true);
    EXPECT_EQ(VirtualWindowFrameCount(window_), 2u);
    ctx_->display[0].picture_shown.store(0);
    VideoPresent(ctx_, 0, true);
    VideoPresent(ctx_, 0, true);
    EXPECT_EQ(VirtualWindowFrameCount(window_), 3u);
}

}  // namespace
