// The speaker switches and the volume on the process's own audio output: the waveOut
// volume in percent, the switches' start state, a click muting the output, and a mute
// changed elsewhere in the process turning both switches.
#include <gtest/gtest.h>

#include <memory>
#include <thread>

#include "platform/audio/output_mixer.h"
#include "platform/ui/ui_test_input.h"
#include "tests/platform/ui/ui_test_env.h"
#include "tests/viewer/viewer_card_env.h"
#include "viewer/kv_player.h"
#include "viewer/skin/skin.h"
#include "viewer/speaker_mute.h"

namespace {

using rrtest::PumpUntil;

// Checks that the process's output volume and mute state agree with the viewer's controls. The
// first test converts percentages to the waveOut volume word and back without a window. The others
// open the main frame, then click a switch or change the mute from another thread and watch the
// switches follow. Volume and mute belong to the whole process and outlast a test, so they are put
// back afterwards.
TEST(WaveOutVolume, PercentGoesIntoBothHalvesAndReadsBack) {
    struct Case {
        int32_t percent;
        uint32_t word;
        int32_t read_back;
    };
    // Both 16-bit halves get percent * 65535 / 100, cut down: 50 gives 32767 (0x7FFF) and 99 gives
    // 64879. Reading back has to round, since 655 * 100 / 65535 is just under 1 and would
    // otherwise come back as 0.
    const Case cases[] = {{50, 0x7FFF7FFF, 50}, {100, 0xFFFFFFFF, 100}, {0, 0, 0}, {1, 655u << 16 | 655u, 1},
                          {99, 64879u << 16 | 64879u, 99}};
    for (const Case& c : cases) {
        SetWaveOutVolume(c.percent);
        // Starts at 1 so that the 0 percent case passes only if the call really writes the word.
        uint32_t word = 1;
        ASSERT_EQ(audio::WaveOutGetDeviceVolume(0, &word), audio::kMixerOk);
        EXPECT_EQ(word, c.word) << c.percent;
        EXPECT_EQ(GetWaveOutVolume(), c.read_back) << c.percent;
    }
    SetWaveOutVolume(100);
}

class SpeakerSwitch : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        rrtest::StartUiForTest();
        skin::RegisterSkin();
    }
    void SetUp() override {
        temp_ = rrtest::TempDir();
        setenv("RR_PROFILE_DIR", temp_.c_str(), 1);
        CRkMainFrame::SetFallbackCardRoot(u"");
    }
    void TearDown() override {
        // A test that stops before Open has no frame. Otherwise the window is destroyed first, the
        // remaining messages are pumped, and the object is freed last, while nothing is left to
        // reach it.
        if (frame_)
            frame_->Destroy();
        ui::PumpPendingMessages();
        frame_.reset();
        unsetenv("RR_CARD_ROOTS");
        audio::OutputMixerSetMute(false);
        SetWaveOutVolume(100);
    }
    // The window reads the output's volume when it is constructed.
    void Open() {
        // Volume, mute and card roots that a test wants the window to start with must therefore be
        // set before this call.
        frame_ = std::make_unique<rrtest::WatchedFrame>();
        ASSERT_TRUE(frame_->LoadFrame(ui::WS_SYSMENU | ui::WS_MINIMIZEBOX));
        frame_->ShowWindow(ui::SW_SHOW);
        ui::PumpPendingMessages();
    }
    // Gives null when the id is absent or belongs to another kind of control.
    CRkSwitch* Switch(int id) { return dynamic_cast<CRkSwitch*>(frame_->GetDlgItem(id)); }
    void Click(ui::Window* w) {
        ui::test::MousePress(w, ui::Point{3, 3});
        ui::test::MouseRelease(w, ui::Point{3, 3});
        ui::PumpPendingMessages();
    }
    // A mute changed by another thread of the process, as the engine's device could.
    static void MuteElsewhere(bool muted) {
        // The join makes sure the mute is already set on return, so a wait that follows times just
        // the switch's reaction.
        std::thread([muted] { audio::OutputMixerSetMute(muted); }).join();
    }

    std::string temp_;
    std::unique_ptr<rrtest::WatchedFrame> frame_;
};

TEST_F(SpeakerSwitch, StartsFromTheOutputsStateAndVolume) {
    audio::OutputMixerSetMute(true);
    SetWaveOutVolume(40);
    Open();
    // State 0 means muted and 1 means sound is on.
    EXPECT_EQ(Switch(CRkMainFrame::kIdSpeakerSwitch)->GetState(), 0);
    EXPECT_EQ(frame_->Slider(412)->GetPos(), 40);
    EXPECT_EQ(Viewer().volume_percent, 40);
    // The bridge's volume reaches the output's waveOut volume too.
    Viewer().player->SetVolume(30);
    EXPECT_EQ(GetWaveOutVolume(), 30);
}

TEST_F(SpeakerSwitch, ClickMutesTheOutputAndAMuteElsewhereTurnsTheSwitch) {
    Open();
    CRkSwitch* speaker = Switch(CRkMainFrame::kIdSpeakerSwitch);
    ASSERT_EQ(speaker->GetState(), 1);
    Click(speaker);
    // The click goes through the switch to the mixer, so both are checked, first for muting and
    // then for turning the sound back on.
    EXPECT_EQ(speaker->GetState(), 0);
    EXPECT_TRUE(audio::OutputMixerMuted());
    Click(speaker);
    EXPECT_EQ(speaker->GetState(), 1);
    EXPECT_FALSE(audio::OutputMixerMuted());
    // Within one timer-1 period (300 ms) of a change made elsewhere.
    MuteElsewhere(true);
    // No input is sent to the window here; the switch has to notice the change by itself while
    // messages are pumped.
    EXPECT_TRUE(PumpUntil([speaker] { return speaker->GetState() == 0; }, 300));
    MuteElsewhere(false);
    EXPECT_TRUE(PumpUntil([speaker] { return speaker->GetState() == 1; }, 300));
}

TEST_F(SpeakerSwitch, FullScreenSwitchAndTheNormalOneFollowEachOther) {
    const std::string card = rrtest::MakeViewerCard(temp_);
    // Set before Open so that the frame can find the test card, whose four records must be listed
    // before a row can be double-clicked.
    setenv("RR_CARD_ROOTS", card.c_str(), 1);
    Open();
    ASSERT_TRUE(PumpUntil([this] { return frame_->RecordList()->GetItemCount() == 4; }, 3000));
    ui::Rect r;
    frame_->RecordList()->Invalidate(false);
    frame_->RecordList()->UpdateWindow();
    frame_->RecordList()->GetItemRect(&r, 0);
    ui::test::MouseDoubleClick(frame_->RecordList(), ui::Point{r.left + 200, (r.top + r.bottom) / 2});
    // Full screen is entered only once playback has started and the viewer is no longer busy.
    ASSERT_TRUE(PumpUntil([] { return Viewer().player->GetState() == CKvPlayer::kPlaying && !Viewer().busy; }, 5000));
    frame_->EnterFullScreen();
    ui::PumpPendingMessages();
    // Looked up after EnterFullScreen, and checked for null before use.
    CRkSwitch* full = Switch(CRkMainFrame::kIdFullSpeakerSwitch);
    ASSERT_NE(full, nullptr);
    EXPECT_EQ(full->GetState(), 1);
    Click(full);
    EXPECT_TRUE(audio::OutputMixerMuted());
    // Checked without a further wait: the normal switch must have followed by the time the click's
    // messages are pumped.
    EXPECT_EQ(Switch(CRkMainFrame::kIdSpeakerSwitch)->GetState(), 0);
    MuteElsewhere(false);
    EXPECT_TRUE(PumpUntil([full] { return full->GetState() == 1; }, 300));
    // The wait above watches the full-screen switch alone, so this shows that the normal one has
    // turned by then too.
    EXPECT_EQ(Switch(CRkMainFrame::kIdSpeakerSwitch)->GetState(), 1);
    frame_->LeaveFullScreen();
}

}  // namespace
