// The viewer end to end on a generated card: the card is found and listed, a double
// click plays the first recording into window 401, the position and time text move, a
// finished recording gives way to the next 200 ms later, an unplayable one is named and
// skipped the same way, and Stop, Pause, Play, Previous, Next and the sliders do what they
// should. Also the card's removal and return, the missing audio device, and a paused
// and a stopped viewer at rest.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/os/os_time.h"
#include "platform/ui/ui_app.h"
#include "platform/ui/ui_dialogs.h"
#include "platform/ui/ui_test_input.h"
#include "tests/platform/ui/ui_test_env.h"
#include "tests/support/process_threads.h"
#include "tests/viewer/viewer_card_env.h"
#include "viewer/audio_devices.h"
#include "viewer/kv_player.h"
#include "viewer/main_tables.h"
#include "viewer/skin/skin.h"
#include "viewer/text_utf.h"

#ifndef RR_ARTIFACT_DIR
#define RR_ARTIFACT_DIR "artifacts"
#endif

namespace {

using rrtest::PumpUntil;
using rrtest::WatchedFrame;

class ViewerPlayback : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        rrtest::StartUiForTest();
        skin::RegisterSkin();
    }
    void SetUp() override {
        temp_ = rrtest::TempDir();
        card_ = rrtest::UseViewerCard(temp_);
        ui::SetMessageBoxHook([this](const ui::MessageBoxCall& call) {
            boxes_.push_back(call);
            return ui::IDOK;
        });
        ASSERT_TRUE(rrtest::OpenFrameOnViewerCard(&frame_));
    }
    void TearDown() override {
        ui::SetMessageBoxHook(nullptr);
        SetViewerAudioDeviceCountForTest(-1);
        frame_.Destroy();
        ui::PumpPendingMessages();
        unsetenv("RR_CARD_ROOTS");
    }
    CKvPlayer* Player() { return Viewer().player; }
    void DoubleClickRow(int row) {
        CRecordListCtrl* list = frame_.RecordList();
        list->Invalidate(false);
        list->UpdateWindow();
        ui::Rect r;
        list->GetItemRect(&r, row);
        ui::test::MouseDoubleClick(list, ui::Point{r.left + 200, (r.top + r.bottom) / 2});
    }
    bool WaitPlaying(uint32_t ms) {
        return PumpUntil([this] { return Player()->GetState() == CKvPlayer::kPlaying && Viewer().busy == 0; }, ms);
    }
    std::u16string Name(int row) { return frame_.RecordList()->GetItemData(row)->name; }

    std::string temp_;
    std::string card_;
    std::vector<ui::MessageBoxCall> boxes_;
    WatchedFrame frame_;
};

TEST_F(ViewerPlayback, FindsTheCardAndListsItsRecordingsSorted) {
    EXPECT_EQ(Utf16ToUtf8(Viewer().card_root), card_ + "/");
    EXPECT_EQ(Viewer().current_list, 0);
    CRecordListCtrl* list = frame_.RecordList();
    EXPECT_EQ(Name(0), u"240512_083015_I.mp4");
    EXPECT_EQ(Name(1), u"240512_083115_I.mp4");
    EXPECT_EQ(Name(2), u"240512_083215_I.mp4");
    EXPECT_EQ(Name(3), u"REC_2024_05_12_08_35_15_E.mp4");
    EXPECT_EQ(list->GetItemData(3)->kind, u"ALL");
    EXPECT_EQ(list->GetCurSel(), 0);
    EXPECT_EQ(SystemCfg_GetCarNumber(frame_.CardSettings()), u"12GA3456");
    EXPECT_EQ(frame_.RecordingLists().Count(1), 3);  // NORMAL
    EXPECT_EQ(frame_.RecordingLists().Count(2), 1);  // EVENT; the 1,024-byte file is left out
    // The check-all switch (state 1 at start) flips and checks every row; a click in a
    // row's check cell puts it back to 1, so the next click checks again.
    ui::Window* check_all = frame_.GetDlgItem(439);
    ASSERT_NE(check_all, nullptr);
    ui::test::MousePress(check_all, ui::Point{5, 5});
    ui::test::MouseRelease(check_all, ui::Point{5, 5});
    ui::PumpPendingMessages();
    for (int row = 0; row < 4; ++row)
        EXPECT_EQ(list->GetItemCheck(row), 1) << row;
    ui::test::MousePress(check_all, ui::Point{5, 5});
    ui::test::MouseRelease(check_all, ui::Point{5, 5});
    ui::PumpPendingMessages();
    for (int row = 0; row < 4; ++row)
        EXPECT_EQ(list->GetItemCheck(row), 0) << row;
    // The EVENT tab shows its own list.
    ui::SendMessage(&frame_, ui::WM_COMMAND, cmd::kTabEvent, 0);
    EXPECT_EQ(list->GetItemCount(), 1);
    EXPECT_EQ(list->GetItemData(0)->kind, u"EVENT");
}

TEST_F(ViewerPlayback, DoubleClickPlaysIntoTheVideoWindowThenAdvancesSkippingTheBadFile) {
    DoubleClickRow(0);
    ASSERT_TRUE(WaitPlaying(5000));
    const WatchedFrame::Event* opened = frame_.Last(WM_PLAYER_OPENED);
    ASSERT_NE(opened, nullptr);
    EXPECT_GE(opened->wp, 2900u);
    EXPECT_EQ(frame_.DurationSeconds(), static_cast<int>(opened->wp / 1000 * 1000));
    EXPECT_EQ(Viewer().playing_list, 0);
    // The data track the bridge collects once the recording has opened is parsed for
    // the gauges and the graph.
    EXPECT_TRUE(PumpUntil([this] { return !frame_.DataRecords().gps().empty(); }, 5000));
    EXPECT_FALSE(frame_.DataRecords().gsensor().empty());
    EXPECT_TRUE(frame_.VideoArea()->IsVisible());
    EXPECT_TRUE(frame_.CommandButton(3)->IsVisible());   // Pause shown
    EXPECT_FALSE(frame_.CommandButton(1)->IsVisible());  // Play hidden
    // Pictures reach window 401 and are painted; position and time text move.
    ASSERT_TRUE(PumpUntil([this] { return frame_.VideoArea()->FramesPainted() >= 5; }, 3000));
    ASSERT_TRUE(PumpUntil([this] { return frame_.Slider(410)->GetPos() >= 1000; }, 3000));
    EXPECT_NE(GetPlayTimeText(), "00:00/00:00");
    EXPECT_EQ(GetPlayTimeText().substr(5), "/00:03");
    EXPECT_GT(frame_.Count(WM_PLAYER_POSITION), 5u);
    std::filesystem::create_directories(RR_ARTIFACT_DIR);
    EXPECT_TRUE(ui::test::SaveScreenshot(&frame_, std::string(RR_ARTIFACT_DIR) + "/main_window_playing.png"));
    // The end: stopped, then 200 ms later the next row, which the engine cannot open,
    // ends the same way, and the one after it plays.
    ASSERT_TRUE(PumpUntil([this] { return frame_.Count(WM_AUTO_ADVANCE) >= 2; }, 12000));
    ASSERT_TRUE(WaitPlaying(5000));
    std::vector<WatchedFrame::Event> ends;
    for (const WatchedFrame::Event& e : frame_.events) {
        if (e.msg == WM_PLAYER_STOPPED || e.msg == WM_AUTO_ADVANCE || e.msg == WM_PLAYER_OPENED)
            ends.push_back(e);
    }
    // opened, stopped, advance (to the bad file), stopped, advance, opened.
    ASSERT_EQ(ends.size(), 6u);
    const uint32_t expected[] = {WM_PLAYER_OPENED, WM_PLAYER_STOPPED, WM_AUTO_ADVANCE,
                                 WM_PLAYER_STOPPED, WM_AUTO_ADVANCE,  WM_PLAYER_OPENED};
    for (size_t i = 0; i < 6; ++i)
        EXPECT_EQ(ends[i].msg, expected[i]) << i;
    for (size_t i : {1u, 3u}) {
        // The stopped handler waits 100 ms, then timer 2 fires 200 ms later.
        EXPECT_GE(ends[i + 1].tick - ends[i].tick, 300u);
        EXPECT_LT(ends[i + 1].tick - ends[i].tick, 1000u);
    }
    EXPECT_TRUE(boxes_.empty());  // the bad file stopped nothing: no message box
    // It is named over the next recording's picture, with the engine's reason.
    EXPECT_EQ(frame_.VideoArea()->Notice().rfind("240512_083115_I.mp4 could not be played: ", 0), 0u)
        << frame_.VideoArea()->Notice();
    EXPECT_EQ(frame_.RecordingLists().State(0).saved_row, 2);
    EXPECT_EQ(frame_.RecordList()->GetCurSel(), 2);
    EXPECT_EQ(frame_.Count(WM_PLAYER_OPENED), 2u);
}

// A double-click in the moment after a recording ended, before the next one opens by
// itself: the clicked recording plays, with its pictures, and stays.
TEST_F(ViewerPlayback, DoubleClickAfterTheEndReplacesTheAdvance) {
    DoubleClickRow(2);
    ASSERT_TRUE(WaitPlaying(5000));
    ASSERT_TRUE(PumpUntil([this] { return frame_.Count(WM_PLAYER_STOPPED) == 1; }, 8000));
    ASSERT_EQ(frame_.Count(WM_AUTO_ADVANCE), 0u);  // the advance waits 200 ms
    DoubleClickRow(0);
    ASSERT_TRUE(WaitPlaying(5000));
    const uint64_t mark = frame_.VideoArea()->FramesPresented();
    ASSERT_TRUE(PumpUntil([&] { return frame_.VideoArea()->LastPaintedPicture() > mark; }, 3000));
    ui::PumpMessagesFor(500);
    EXPECT_EQ(frame_.Count(WM_AUTO_ADVANCE), 0u);
    EXPECT_EQ(frame_.RecordingLists().State(0).saved_row, 0);
    EXPECT_EQ(frame_.Count(WM_PLAYER_OPENED), 2u);
    const uint64_t later = frame_.VideoArea()->FramesPresented();
    EXPECT_TRUE(PumpUntil([&] { return frame_.VideoArea()->LastPaintedPicture() > later; }, 3000));
    ui::SendMessage(&frame_, ui::WM_COMMAND, cmd::kStop, 0);
}

TEST_F(ViewerPlayback, StopAfterTheEndCancelsTheAdvance) {
    DoubleClickRow(2);
    ASSERT_TRUE(WaitPlaying(5000));
    ASSERT_TRUE(PumpUntil([this] { return frame_.Count(WM_PLAYER_STOPPED) == 1; }, 8000));
    ASSERT_EQ(frame_.Count(WM_AUTO_ADVANCE), 0u);  // the advance waits 200 ms
    ui::SendMessage(&frame_, ui::WM_COMMAND, cmd::kStop, 0);
    ui::PumpMessagesFor(500);
    EXPECT_EQ(frame_.Count(WM_AUTO_ADVANCE), 0u);
    EXPECT_EQ(frame_.Count(WM_PLAYER_OPENED), 1u);
    EXPECT_EQ(Player()->GetState(), CKvPlayer::kStopped);
}

TEST_F(ViewerPlayback, PauseStopPlayPreviousNextAndSliders) {
    DoubleClickRow(2);
    ASSERT_TRUE(WaitPlaying(5000));
    // Pause and Play.
    ui::SendMessage(&frame_, ui::WM_COMMAND, cmd::kPause, 0);
    EXPECT_EQ(Player()->GetState(), CKvPlayer::kOpen);
    EXPECT_TRUE(frame_.CommandButton(1)->IsVisible());
    ui::SendMessage(&frame_, ui::WM_COMMAND, cmd::kPause, 0);  // paused already: nothing
    EXPECT_EQ(Player()->GetState(), CKvPlayer::kOpen);
    ui::SendMessage(&frame_, ui::WM_COMMAND, cmd::kPlay, 0);
    EXPECT_TRUE(frame_.CommandButton(3)->IsVisible());
    ASSERT_TRUE(WaitPlaying(2000));
    // The speed slider changes the speed on release only.
    CRkSlider* speed = frame_.Slider(411);
    ASSERT_TRUE(speed->IsEnabledSlider());
    speed->SetFocus();
    ui::SendMessage(speed, ui::WM_KEYDOWN, ui::VK_END, 0);
    ui::PumpPendingMessages();
    EXPECT_EQ(Viewer().speed_percent, 150);
    EXPECT_EQ(Player()->SpeedSent(), 150u);
    ui::SendMessage(speed, ui::WM_KEYDOWN, ui::VK_HOME, 0);
    ui::PumpPendingMessages();
    EXPECT_EQ(Player()->SpeedSent(), 50u);
    // Dragging the position slider pauses and seeks.
    CRkSlider* position = frame_.Slider(410);
    const int x = position->PosToPixel(2000);
    ui::test::MousePress(position, ui::Point{x, 4});
    ui::PumpPendingMessages();
    EXPECT_EQ(Player()->GetState(), CKvPlayer::kOpen);
    EXPECT_TRUE(frame_.CommandButton(1)->IsVisible());
    ui::test::MouseRelease(position, ui::Point{x, 4});
    ASSERT_TRUE(PumpUntil([this] { return Player()->GetPosition() >= 1500; }, 2000));
    // Next from row 2 plays row 3; Next on the last row does nothing more.
    ui::SendMessage(&frame_, ui::WM_COMMAND, cmd::kNext, 0);
    EXPECT_EQ(frame_.RecordList()->GetCurSel(), 3);
    ASSERT_TRUE(WaitPlaying(5000));
    EXPECT_EQ(frame_.RecordingLists().State(0).saved_row, 3);
    ui::SendMessage(&frame_, ui::WM_COMMAND, cmd::kPrevious, 0);
    EXPECT_EQ(frame_.RecordingLists().State(0).saved_row, 2);
    ASSERT_TRUE(WaitPlaying(5000));
    // Stop: stopped, video hidden, sliders off, Play shown; the time strip keeps its values.
    ui::SendMessage(&frame_, ui::WM_COMMAND, cmd::kStop, 0);
    EXPECT_EQ(Player()->GetState(), CKvPlayer::kStopped);
    EXPECT_FALSE(frame_.VideoArea()->IsVisible());
    EXPECT_FALSE(frame_.Slider(410)->IsEnabledSlider());
    EXPECT_FALSE(frame_.Slider(411)->IsEnabledSlider());
    EXPECT_TRUE(frame_.CommandButton(1)->IsVisible());
    EXPECT_EQ(GetPlayTimeText(), "00:00/00:00");
    EXPECT_GT(GetPlayTimeDuration(), 0u);
    // Play while stopped plays the selected row again.
    ui::SendMessage(&frame_, ui::WM_COMMAND, cmd::kPlay, 0);
    ASSERT_TRUE(WaitPlaying(5000));
    ui::SendMessage(&frame_, ui::WM_COMMAND, cmd::kStop, 0);
}

TEST_F(ViewerPlayback, FullScreenWhilePlayingHasItsOwnSliders) {
    ui::SendMessage(&frame_, ui::WM_LBUTTONDBLCLK, 0, ui::MakePointParam(300, 10));
    EXPECT_FALSE(frame_.IsFullScreen());  // nothing open: no full screen
    DoubleClickRow(0);
    ASSERT_TRUE(WaitPlaying(5000));
    ui::SendMessage(&frame_, ui::WM_LBUTTONDBLCLK, 0, ui::MakePointParam(300, 10));
    ASSERT_TRUE(frame_.IsFullScreen());
    ui::PumpMessagesFor(50);
    CRkSlider* position = frame_.Slider(403);
    ASSERT_NE(position, nullptr);
    ASSERT_NE(frame_.Slider(404), nullptr);
    ASSERT_NE(frame_.Slider(405), nullptr);
    EXPECT_TRUE(position->IsVisible());
    EXPECT_FALSE(frame_.Slider(410)->IsVisible());
    EXPECT_FALSE(frame_.RecordList()->IsVisible());
    EXPECT_EQ(position->GetMax(), frame_.DurationSeconds());
    EXPECT_EQ(frame_.Slider(404)->GetPos(), Viewer().speed_percent);
    // The time strip sits above the full-screen position slider.
    EXPECT_EQ(frame_.TimeRect().bottom, position->GetWindowRect().bottom - 10);
    ASSERT_TRUE(PumpUntil([position] { return position->GetPos() > 0; }, 3000));
    // The full-screen Pause pauses; Escape leaves full screen.
    ui::SendMessage(&frame_, ui::WM_COMMAND, cmd::kFullPause, 0);
    EXPECT_EQ(Player()->GetState(), CKvPlayer::kOpen);
    EXPECT_TRUE(frame_.CommandButton(6)->IsVisible());  // full-screen Play
    ui::SendMessage(&frame_, ui::WM_KEYUP, ui::VK_ESCAPE, 0);
    ui::PumpMessagesFor(50);
    EXPECT_FALSE(frame_.IsFullScreen());
    EXPECT_FALSE(position->IsVisible());
    EXPECT_TRUE(frame_.Slider(410)->IsVisible());
    ui::SendMessage(&frame_, ui::WM_COMMAND, cmd::kStop, 0);
    EXPECT_FALSE(position->IsEnabledSlider());
    EXPECT_FALSE(frame_.Slider(410)->IsEnabledSlider());
}

// Keys go where the keyboard focus is, as a user's do: after full screen (its button,
// then Escape) Up and Down move the list's selection again.
TEST_F(ViewerPlayback, UpAndDownMoveTheListAfterFullScreen) {
    CRecordListCtrl* list = frame_.RecordList();
    // A click on the row (which takes the focus), then the double click that plays it.
    ui::Rect r;
    list->GetItemRect(&r, 0);
    const ui::Point row{r.left + 200, (r.top + r.bottom) / 2};
    ui::test::MousePress(list, row);
    ui::test::MouseRelease(list, row);
    DoubleClickRow(0);
    ASSERT_TRUE(WaitPlaying(5000));
    // Paused, the recording stays open (no advance moves the selection) however long this takes.
    ui::SendMessage(&frame_, ui::WM_COMMAND, cmd::kPause, 0);
    // The toolkit hands keys to the window with the focus, whichever widget they reach.
    auto key = [this](uint32_t vk) {
        ui::test::KeyPress(&frame_, vk);
        ui::test::KeyRelease(&frame_, vk);
        ui::PumpMessagesFor(50);
    };
    ASSERT_EQ(ui::Window::GetFocus(), list);
    key(ui::VK_DOWN);
    ASSERT_EQ(list->GetCurSel(), 1);
    ui::Window* button = frame_.GetDlgItem(cmd::kFullScreen);
    ASSERT_NE(button, nullptr);
    const ui::Point middle{button->GetClientRect().Width() / 2, button->GetClientRect().Height() / 2};
    ui::test::MousePress(button, middle);
    ui::test::MouseRelease(button, middle);
    ASSERT_TRUE(PumpUntil([this] { return frame_.IsFullScreen(); }, 2000));
    key(ui::VK_ESCAPE);
    ASSERT_TRUE(PumpUntil([this] { return !frame_.IsFullScreen(); }, 2000));
    EXPECT_EQ(ui::Window::GetFocus(), list);
    key(ui::VK_DOWN);
    EXPECT_EQ(list->GetCurSel(), 2);
    key(ui::VK_UP);
    EXPECT_EQ(list->GetCurSel(), 1);
}

TEST_F(ViewerPlayback, BusyWhileOpeningAndNoAudioDevice) {
    SetViewerAudioDeviceCountForTest(0);
    DoubleClickRow(0);
    ui::PumpMessagesFor(100);
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].caption, "Player");
    EXPECT_EQ(boxes_[0].text, "사운드 장치를 찾을 수 없어서 재생할 수 없습니다.");
    EXPECT_EQ(Player()->GetState(), CKvPlayer::kStopped);
    EXPECT_EQ(Viewer().busy, 0);
    SetViewerAudioDeviceCountForTest(-1);
    // Busy from the open until the data track is read: Next and Previous do nothing.
    ASSERT_TRUE(frame_.OpenAndPlay(frame_.RecordList()->GetItemData(0)->path));
    Viewer().playing_list = 0;
    EXPECT_EQ(Viewer().busy, 1);
    frame_.OnNext();
    frame_.OnPrevious();
    EXPECT_EQ(frame_.RecordingLists().State(0).saved_row, 0);  // as the double click left it
    ASSERT_TRUE(WaitPlaying(5000));
    EXPECT_GE(frame_.Count(WM_METADATA_READY), 1u);
    ui::SendMessage(&frame_, ui::WM_COMMAND, cmd::kStop, 0);
}

TEST_F(ViewerPlayback, OpenDialogAddsChosenFilesByTheirNames) {
    // holiday.mp4: not a camera name, ALL only; a 21-character camera-like name: ALL
    // only; a shape-B name with the letter I: NORMAL and ALL; a shape-B name without a
    // known letter or prefix: not listed.
    const std::string folder = temp_ + "/picked";
    std::filesystem::create_directories(folder);
    const std::vector<std::string> names = {"holiday.mp4", "20120304_123456_I.mp4", "120304_123456_I.mp4",
                                            "120304_123456_X.mp4"};
    std::vector<std::string> paths;
    for (const std::string& n : names) {
        std::filesystem::copy_file(rrtest::DataPath("mp4/rec_basic.mp4"), folder + "/" + n);
        paths.push_back(folder + "/" + n);
    }
    ui::SetOpenFileHook([&paths](const ui::OpenFileCall& call, std::vector<std::string>* out) {
        EXPECT_EQ(call.default_ext, "mp4");
        EXPECT_EQ(call.flags, 0x1A00u);
        *out = paths;
        return true;
    });
    ui::SendMessage(&frame_, ui::WM_COMMAND, cmd::kOpen, 0);
    EXPECT_EQ(frame_.RecordingLists().Count(0), 4 + 3);
    EXPECT_EQ(frame_.RecordingLists().Count(1), 3 + 1);
    EXPECT_EQ(frame_.RecordList()->GetItemCount(), 7);  // ALL is shown: refreshed
    // A cancelled dialog changes nothing.
    ui::SetOpenFileHook([](const ui::OpenFileCall&, std::vector<std::string>*) { return false; });
    ui::SendMessage(&frame_, ui::WM_COMMAND, cmd::kOpen, 0);
    EXPECT_EQ(frame_.RecordingLists().Count(0), 7);
    ui::SetOpenFileHook(nullptr);
}

TEST_F(ViewerPlayback, CardRemovalEmptiesTheListsAndItsReturnIsFound) {
    namespace fs = std::filesystem;
    fs::rename(card_, card_ + ".away");
    ASSERT_TRUE(PumpUntil([this] { return frame_.RecordList()->GetItemCount() == 0; }, 3000));
    EXPECT_TRUE(Viewer().card_root.empty());
    EXPECT_EQ(Viewer().current_list, -1);
    fs::rename(card_ + ".away", card_);
    ASSERT_TRUE(PumpUntil([this] { return frame_.RecordList()->GetItemCount() == 4; }, 8000));
    EXPECT_EQ(Utf16ToUtf8(Viewer().card_root), card_ + "/");
}

// What the process's threads do over ms of running the UI's messages.
rrtest::BusiestThreads BusiestWhilePumping(uint32_t ms) {
    const auto before = rrtest::ReadThreadUse();
    const uint32_t start = os::TickMs();
    ui::PumpMessagesFor(ms);
    const double seconds = (os::TickMs() - start) / 1000.0;
    return rrtest::FindBusiestThreads(before, rrtest::ReadThreadUse(), seconds);
}

// No thread of the process polls in a loop or spins: none wakes 200 times a second (a
// rest of 5 ms or less), none takes a tenth of a processor. A thread at rest is far
// below both on any machine; what the viewer costs at rest is viewer_play_bench's
// business.
void ExpectAtRest(const rrtest::BusiestThreads& busiest, const char* what) {
    EXPECT_LT(busiest.wakes_per_second, 200.0) << what << ": thread \"" << busiest.most_wakes << "\"";
    EXPECT_LT(busiest.cpu_share, 0.1) << what << ": thread \"" << busiest.most_cpu << "\"";
    const std::string name = what;
    ::testing::Test::RecordProperty(name + "_most_wakes_per_s", static_cast<int>(busiest.wakes_per_second));
    ::testing::Test::RecordProperty(name + "_largest_cpu_permille", static_cast<int>(busiest.cpu_share * 1000));
}

// Paused and stopped, the viewer does no work: no picture is decoded, presented or
// painted, the position stays, and nothing is redrawn or polled in a loop, on the X11
// platform (where every repaint goes through the window's GL composition). Run by
// Viewer.IdleUnderXvfb.
TEST_F(ViewerPlayback, PausedAndStoppedDoNoWork) {
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    if (!platform || std::string(platform) != "xcb")
        GTEST_SKIP() << "on the X11 platform only";
    DoubleClickRow(0);
    ASSERT_TRUE(WaitPlaying(30000));
    ASSERT_TRUE(PumpUntil([this] { return frame_.VideoArea()->FramesPainted() >= 3; }, 30000));
    ui::SendMessage(&frame_, ui::WM_COMMAND, cmd::kPause, 0);
    ASSERT_EQ(Player()->GetState(), CKvPlayer::kOpen);
    // The pause settles: the engine has drawn the picture at the pause position (a
    // picture it decoded before the pause may follow the command) and the window has
    // painted it, and the Play button is drawn. Pictures that keep coming fail below.
    ui::VideoWindow* video = frame_.VideoArea();
    uint64_t presented = video->FramesPresented();
    for (int quiet = 0, rounds = 0; quiet < 5 && rounds < 100; ++rounds) {
        ui::PumpMessagesFor(100);
        const uint64_t now = video->FramesPresented();
        quiet = now == presented && video->LastPaintedPicture() == now ? quiet + 1 : 0;
        presented = now;
    }
    const uint32_t paused_at = Player()->GetPosition();
    const uint64_t painted = video->FramesPainted();
    ExpectAtRest(BusiestWhilePumping(3000), "paused");
    // Still paused at the same place, the picture kept without being drawn or painted
    // again.
    EXPECT_EQ(Player()->GetState(), CKvPlayer::kOpen);
    EXPECT_EQ(Player()->GetPosition(), paused_at);
    EXPECT_TRUE(video->IsVisible());
    EXPECT_EQ(video->FramesPresented(), presented);
    EXPECT_EQ(video->FramesPainted(), painted);

    ui::SendMessage(&frame_, ui::WM_COMMAND, cmd::kStop, 0);
    ui::PumpMessagesFor(500);
    ExpectAtRest(BusiestWhilePumping(3000), "stopped");
    EXPECT_EQ(Player()->GetState(), CKvPlayer::kStopped);
    EXPECT_EQ(video->FramesPresented(), presented);
}

}  // namespace
