// The playback bridge on its own: the time text, the values it hands the engine, the
// opens it refuses, and the size of the pictures its video window receives.
#include <gtest/gtest.h>

#include <string>

#include "platform/os/os_time.h"
#include "platform/ui/ui_message.h"
#include "platform/ui/ui_video_window.h"
#include "tests/platform/ui/ui_test_env.h"
#include "tests/support/test_data.h"
#include "viewer/kv_player.h"
#include "viewer/text_utf.h"

namespace {

// Checks the playback bridge from its plain functions up to a real open. The first test needs no
// window: FormatTimeText stores its result, and the GetPlayTime getters read it back. The fixture
// tests share one CKvPlayer bound to a notify window and its child video window. They go from the
// values kept while stopped, through refused opens, to a recording that plays while the test pumps
// the UI messages.
TEST(PlaybackBridgeText, TimeTextByDurationAndPosition) {
    struct Case {
        uint32_t duration;
        uint32_t position;
        const char* text;
    };
    // The duration alone picks the form: at 3599000 ms both halves are MM:SS, from 3600000 ms both
    // gain hours, even for a position of 5 s. Part seconds are cut, so 59999 ms shows 00:59. With
    // the top bit set the text is zeros, yet the getters still return the raw numbers.
    const Case cases[] = {
        {3599000, 5000, "00:05/59:59"},       {3600000, 5000, "00:00:05/01:00:00"},
        {0, 0, "00:00/00:00"},                {61000, 59999, "00:59/01:01"},
        {7384000, 3723000, "01:02:03/02:03:04"}, {0x80000000u, 0x80000000u, "00:00/00:00"},
    };
    for (const Case& c : cases) {
        FormatTimeText(c.duration, c.position);
        EXPECT_EQ(GetPlayTimeText(), c.text) << c.duration << " " << c.position;
        EXPECT_EQ(GetPlayTimePosition(), c.position);
        EXPECT_EQ(GetPlayTimeDuration(), c.duration);
    }
    // Nonzero starting values reveal whether a zero time writes to the outputs.
    int32_t h = 7, m = 8, s = 9;
    SplitMsToHms(0, &h, &m, &s);
    EXPECT_EQ(h * 10000 + m * 100 + s, 70809);  // left as they were
    SplitMsToHms(3723999, &h, &m, &s);
    EXPECT_EQ(h * 10000 + m * 100 + s, 10203);
}

class PlaybackBridge : public ::testing::Test {
protected:
    void SetUp() override {
        rrtest::StartUiForTest();
        ASSERT_TRUE(notify_.Create(nullptr, 0, ui::Rect{0, 0, 100, 100}, 0, "notify"));
        ASSERT_TRUE(video_.Create("", ui::WS_CHILD | ui::WS_VISIBLE, ui::Rect{0, 0, 64, 48}, &notify_, 401));
        player_ = CKvPlayer::GetInstance(&notify_, &video_, nullptr);
    }
    void TearDown() override {
        // The player was given pointers to both windows, so it goes first, while they still exist.
        CKvPlayer::DestroyInstance();
        EXPECT_EQ(CKvPlayer::Instance(), nullptr);
        ui::PumpPendingMessages();
    }

    ui::Window notify_;
    ui::VideoWindow video_;
    CKvPlayer* player_ = nullptr;
};

TEST_F(PlaybackBridge, SingletonSpeedAndVolumeWords) {
    EXPECT_EQ(CKvPlayer::GetInstance(nullptr, nullptr, nullptr), player_);
    EXPECT_EQ(player_->GetState(), CKvPlayer::kStopped);
    EXPECT_EQ(player_->VolumeWord(), 0xFFFFFFFFu);
    EXPECT_EQ(GetPlayTimeText(), "00:00/00:00");
    // Zero and negative percentages are sent as 10; the others pass unchanged.
    const std::pair<int, uint32_t> speeds[] = {{0, 10}, {-5, 10}, {150, 150}, {50, 50}};
    for (const auto& [percent, sent] : speeds) {
        EXPECT_EQ(player_->SetSpeed(percent), 1);
        EXPECT_EQ(player_->SpeedSent(), sent);
    }
    // Each 16-bit half carries the same level: 50 percent of 0xFFFF, rounded down, is 0x7FFF.
    const std::pair<int, uint32_t> volumes[] = {{100, 0xFFFFFFFFu}, {50, 0x7FFF7FFFu}, {0, 0u}};
    for (const auto& [percent, word] : volumes) {
        player_->SetVolume(percent);
        EXPECT_EQ(player_->VolumeWord(), word);
    }
}

TEST_F(PlaybackBridge, RefusedOpensAndCommandsWhileStopped) {
    EXPECT_EQ(player_->Seek(1000), 0);
    EXPECT_EQ(player_->SeekMode1(1000), 0);
    // Unlike the seeks, Pause reports success here, but the state stays stopped.
    EXPECT_EQ(player_->Pause(), 1);
    EXPECT_EQ(player_->GetState(), CKvPlayer::kStopped);
    EXPECT_EQ(player_->Snapshot(nullptr, 0), 0);
    EXPECT_FALSE(player_->OpenFile(u"", 0, 0, 0, 0));
    EXPECT_FALSE(player_->OpenFile(std::u16string(300, u'a'), 0, 0, 0, 0));  // longer than 259 units
    // The path is short enough, so the disabled video window is what this case adds.
    video_.EnableWindow(false);
    EXPECT_FALSE(player_->OpenFile(u"/tmp/x.mp4", 0, 0, 0, 0));
    video_.EnableWindow(true);
    EXPECT_EQ(GetPlayTimeText(), "00:00/00:00");
}

TEST_F(PlaybackBridge, TheVideoWindowReceivesPicturesAtTheShownSize) {
    // 640 x 360 coded with 368 rows: the window gets the 360 rows that are shown.
    ASSERT_TRUE(player_->OpenFile(Utf8ToUtf16(rrtest::DataPath("mp4/rec_360p15.mp4")), 0, 0, 0, 0));
    // Unsigned subtraction keeps the 5 s limit right even if the tick counter wraps.
    const uint32_t start = os::TickMs();
    while (video_.FramesPresented() < 3 && os::TickMs() - start < 5000)
        ui::PumpMessagesFor(10);
    ASSERT_GE(video_.FramesPresented(), 3u);
    uint32_t width = 0, height = 0;
    video_.LastPictureSize(&width, &height);
    EXPECT_EQ(width, 640u);
    EXPECT_EQ(height, 360u);
    player_->Stop();
}

}  // namespace
