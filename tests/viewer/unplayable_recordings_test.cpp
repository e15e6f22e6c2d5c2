// Recordings the engine cannot open, as a camera leaves them after a power loss (an MP4
// whose moov was never written, a zeroed moov, a tail of zeros), in the viewer's lists:
// the viewer names the recording and the engine's reason over the picture, takes the
// previous recording's time, gauges and graph off the screen, moves on, and stops once
// every recording of the list has failed in a row. And Stop, pressed as a recording
// ends or fails, stops for good: nothing opens until the user asks. A row the user
// double-clicks while a failed recording is set up and closed is the one that plays,
// not the row after the failed one. The notice naming the failure is whole at the
// window's normal size (a screenshot of it is saved as a build artifact).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/player/player.h"
#include "platform/os/os_time.h"
#include "platform/ui/ui_app.h"
#include "platform/ui/ui_dialogs.h"
#include "platform/ui/ui_message.h"
#include "platform/ui/ui_test_input.h"
#include "tests/platform/ui/ui_test_env.h"
#include "tests/viewer/viewer_card_env.h"
#include "viewer/kv_player.h"
#include "viewer/main_tables.h"
#include "viewer/skin/skin.h"
#include "viewer/text_utf.h"

#ifndef RR_ARTIFACT_DIR
#define RR_ARTIFACT_DIR "artifacts"
#endif

namespace {

using rrtest::PumpUntil;

std::vector<char> ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteBytes(const std::string& path, const std::vector<char>& bytes) {
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Offset and size of the file's top-level box of this type (size 0 when absent).
void FindTopBox(const std::vector<char>& bytes, const char* type, size_t* offset, size_t* size) {
    *offset = 0;
    *size = 0;
    for (size_t at = 0; at + 8 <= bytes.size();) {
        const auto* p = reinterpret_cast<const unsigned char*>(bytes.data() + at);
        const size_t box = static_cast<size_t>(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3];
        if (box < 8)
            return;
        if (std::memcmp(p + 4, type, 4) == 0) {
            *offset = at;
            *size = box;
            return;
        }
        at += box;
    }
}

enum class Damage { kNoMoov, kZeroedMoov, kTailOfZeros, kCutShort };

// The committed recordings damaged the way a power loss leaves them: the moov-last
// recording cut before its moov, the moov-first one with its moov zeroed, the moov-last
// one with its moov (the file's tail) zeroed; and the moov-first one cut at three
// quarters, which still plays up to the cut.
void WriteDamaged(const std::string& path, Damage damage) {
    const bool moov_first = damage == Damage::kZeroedMoov || damage == Damage::kCutShort;
    const std::string from = moov_first ? "mp4/rec_basic.mp4" : "mp4/rec_moov_last.mp4";
    std::vector<char> bytes = ReadBytes(rrtest::DataPath(from));
    size_t offset = 0, size = 0;
    FindTopBox(bytes, "moov", &offset, &size);
    ASSERT_GT(size, 0u) << from;
    if (damage == Damage::kNoMoov)
        bytes.resize(offset);
    else if (damage == Damage::kCutShort)
        bytes.resize(bytes.size() * 3 / 4);
    else
        std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(offset), bytes.begin() + static_cast<std::ptrdiff_t>(offset + size), 0);
    WriteBytes(path, bytes);
}

constexpr char kFolder[] = "INFINITE/20240512/";

// The main window that presses Stop as the advance starts its open, the way a user's
// click lands while the window sets the next recording up.
class StopPressingFrame : public rrtest::WatchedFrame {
public:
    ui::LResult WindowProc(uint32_t msg, ui::WParam wp, ui::LParam lp) override {
        if (msg == WM_AUTO_ADVANCE && press_stop_on_advance) {
            press_stop_on_advance = false;
            CRkButton* stop = CommandButton(2);
            ui::test::MousePress(stop, ui::Point{5, 5});
            ui::test::MouseRelease(stop, ui::Point{5, 5});
        }
        return WatchedFrame::WindowProc(msg, wp, lp);
    }
    bool press_stop_on_advance = false;
};

class UnplayableRecordings : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        rrtest::StartUiForTest();
        skin::RegisterSkin();
    }
    void SetUp() override {
        temp_ = rrtest::TempDir();
        ui::SetMessageBoxHook([this](const ui::MessageBoxCall& call) {
            boxes_.push_back(call);
            return ui::IDOK;
        });
    }
    void TearDown() override {
        ui::SetMessageBoxHook(nullptr);
        frame_.Destroy();
        ui::PumpPendingMessages();
        unsetenv("RR_CARD_ROOTS");
    }
    // A card whose INFINITE folder holds, in list order, the damaged recordings with
    // good ones put in at good_rows (copies of rec_basic.mp4, or of the test data file
    // that good_sources names for the row at the same place); the main window opened on
    // it.
    void OpenCard(const std::vector<Damage>& damaged, const std::vector<int>& good_rows = {},
                  const std::vector<std::string>& good_sources = {}) {
        std::vector<const Damage*> rows;
        for (const Damage& d : damaged)
            rows.push_back(&d);
        for (int row : good_rows)
            rows.insert(rows.begin() + row, nullptr);
        const std::string card = rrtest::MakeCardWith(temp_, {});
        for (size_t i = 0, good = 0; i < rows.size(); ++i) {
            const std::string path = card + "/" + kFolder + Name(static_cast<int>(i));
            if (rows[i]) {
                WriteDamaged(path, *rows[i]);
                continue;
            }
            const bool named = good < good_sources.size() && !good_sources[good].empty();
            std::filesystem::copy_file(rrtest::DataPath(named ? good_sources[good] : "mp4/rec_basic.mp4"), path);
            ++good;
        }
        rrtest::UseCard(temp_, card);
        ASSERT_TRUE(rrtest::OpenFrameListing(&frame_, static_cast<int>(rows.size())));
    }
    static std::string Name(int row) {
        char name[32];
        std::snprintf(name, sizeof name, "240512_08%02d15_I.mp4", 30 + row);
        return name;
    }
    CKvPlayer* Player() { return Viewer().player; }
    // Where a user double-clicks a row of the list (a point of the list's client area).
    ui::Point RowPoint(int row) {
        ui::Rect r;
        frame_.RecordList()->GetItemRect(&r, row);
        return ui::Point{r.left + 200, (r.top + r.bottom) / 2};
    }
    // A user's double click: press, release, double click, release.
    void UserDoubleClick(ui::Point p) {
        CRecordListCtrl* list = frame_.RecordList();
        ui::test::MousePress(list, p);
        ui::test::MouseRelease(list, p);
        ui::test::MouseDoubleClick(list, p);
        ui::test::MouseRelease(list, p);
    }
    // Plays a row as a double click does, and runs the window's messages one at a time
    // until the bridge has started its open (a second after the last recording closed),
    // not one more.
    void PlayRow(int row) {
        Viewer().playing_list = Viewer().current_list;
        frame_.RecordingLists().State(Viewer().current_list).saved_row = row;
        const uint32_t serial = Player()->OpenSerial();
        ASSERT_TRUE(frame_.OpenAndPlay(frame_.RecordList()->GetItemData(row)->path));
        const uint32_t start = os::TickMs();
        while (Player()->OpenSerial() == serial) {
            ASSERT_LT(os::TickMs() - start, 10000u) << "the open did not start";
            ui::Message m{};
            if (!ui::PeekMessage(&m, true)) {
                os::SleepMs(1);
                continue;
            }
            if (!ui::PreTranslateMessage(&m))
                ui::DispatchMessage(&m);
        }
    }
    bool WaitPlaying(uint32_t ms) {
        return PumpUntil([this] { return Player()->GetState() == CKvPlayer::kPlaying && Viewer().busy == 0; }, ms);
    }
    // Pumps until `ms` have passed without a message of the bridge or an advance, so
    // that one that was going to follow (the advance comes 300 ms after a recording's
    // end) has come; at most 15 s, for a viewer that never settles.
    void SettleFor(uint32_t ms) {
        size_t seen = frame_.events.size();
        uint32_t since = os::TickMs();
        const uint32_t start = since;
        while (os::TickMs() - since < ms && os::TickMs() - start < 15000) {
            ui::PumpMessagesFor(20);
            if (frame_.events.size() != seen) {
                seen = frame_.events.size();
                since = os::TickMs();
            }
        }
    }

    std::string temp_;
    std::vector<ui::MessageBoxCall> boxes_;
    StopPressingFrame frame_;
};

struct FailingList {
    const char* name;
    std::vector<Damage> rows;
    int start_row;
};

void PrintTo(const FailingList& list, std::ostream* out) { *out << list.name; }

class FailingLists : public UnplayableRecordings, public ::testing::WithParamInterface<FailingList> {};

// A list whose every recording fails plays each once and stops, naming the last one and
// the engine's reason; a list of one does not reopen its recording over and over.
TEST_P(FailingLists, StopAfterEachFailedOnce) {
    const FailingList& c = GetParam();
    OpenCard(c.rows);
    const size_t n = c.rows.size();
    for (int attempt = 0; attempt < 2; ++attempt) {
        // The second time, the user tries again: the list is played through once more.
        SCOPED_TRACE(attempt);
        frame_.events.clear();
        PlayRow(c.start_row);
        ASSERT_TRUE(PumpUntil([&] { return frame_.Count(WM_PLAYER_STOPPED) >= n; }, 30000));
        SettleFor(1500);
        EXPECT_EQ(frame_.Count(WM_PLAYER_STOPPED), n);
        EXPECT_EQ(frame_.Count(WM_AUTO_ADVANCE), n - 1);
        EXPECT_EQ(frame_.Count(WM_PLAYER_OPENED), 0u);
        EXPECT_EQ(Player()->GetState(), CKvPlayer::kStopped);
        EXPECT_EQ(Viewer().busy, 0);
        // The last one tried (each row once, wrapping round) is named with the reason,
        // over a black picture that stays shown; the controls are as after Stop.
        const int last = static_cast<int>((static_cast<size_t>(c.start_row) + n - 1) % n);
        EXPECT_EQ(frame_.VideoArea()->Notice(), Name(last) + " could not be played: Stream syntax error");
        EXPECT_TRUE(frame_.VideoArea()->IsVisible());
        EXPECT_TRUE(frame_.CommandButton(1)->IsVisible());  // Play
        EXPECT_FALSE(frame_.Slider(410)->IsEnabledSlider());
        EXPECT_TRUE(boxes_.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Damaged, FailingLists,
                         ::testing::Values(FailingList{"NoMoov", {Damage::kNoMoov}, 0},
                                           FailingList{"ZeroedMoov", {Damage::kZeroedMoov}, 0},
                                           FailingList{"TailOfZeros", {Damage::kTailOfZeros}, 0},
                                           FailingList{"ThreeFromTheSecond",
                                                       {Damage::kNoMoov, Damage::kZeroedMoov, Damage::kTailOfZeros},
                                                       1}),
                         [](const ::testing::TestParamInfo<FailingList>& p) { return std::string(p.param.name); });

// Between good recordings a failed one is named while the list plays on, and what the
// good one before it showed (its time, graph, records) is gone at the failure. A
// recording cut short after it plays to the cut and gives way to the next as usual.
TEST_F(UnplayableRecordings, AFailureBetweenGoodRecordingsIsNamedAndClearsTheLastOnesData) {
    OpenCard({Damage::kNoMoov, Damage::kCutShort}, {0});
    PlayRow(0);
    ASSERT_TRUE(WaitPlaying(10000));
    // The records come from the bridge's collector once the recording has opened.
    ASSERT_TRUE(PumpUntil([this] { return !frame_.DataRecords().gps().empty(); }, 5000));
    ASSERT_TRUE(PumpUntil([this] { return GetPlayTimeDuration() > 0 && GetPlayTimePosition() > 0; }, 5000));
    // Row 0 ends, row 1 fails.
    ASSERT_TRUE(PumpUntil([this] { return frame_.Count(WM_PLAYER_STOPPED) >= 2; }, 20000));
    EXPECT_EQ(frame_.Count(WM_PLAYER_OPENED), 1u);
    const std::string named = Name(1) + " could not be played: Stream syntax error";
    EXPECT_EQ(frame_.VideoArea()->Notice(), named);
    EXPECT_TRUE(frame_.DataRecords().gps().empty());
    EXPECT_TRUE(frame_.DataRecords().gsensor().empty());
    EXPECT_EQ(GetPlayTimeDuration(), 0u);
    EXPECT_EQ(GetPlayTimePosition(), 0u);
    // Row 2, cut short, plays with the failure still named over it for a while, then
    // gives way to row 0.
    ASSERT_TRUE(WaitPlaying(10000));
    EXPECT_EQ(frame_.RecordingLists().State(0).saved_row, 2);
    EXPECT_EQ(frame_.VideoArea()->Notice(), named);
    ASSERT_TRUE(PumpUntil([this] { return frame_.Count(WM_PLAYER_OPENED) >= 3; }, 20000));
    EXPECT_EQ(frame_.RecordingLists().State(0).saved_row, 0);
    EXPECT_EQ(frame_.Count(WM_PLAYER_STOPPED), 3u);
    EXPECT_TRUE(boxes_.empty());
    ui::SendMessage(&frame_, ui::WM_COMMAND, cmd::kStop, 0);
    EXPECT_EQ(frame_.VideoArea()->Notice(), "");
}

// Stop pressed while the engine is ending the recording: the stopped message that the
// engine sends while Stop waits for it starts no advance. Each round makes the race
// certain for a recording's end (the engine waits in its send when Stop comes) and
// sweeps the moment for a failure; rounds go on until enough races were seen.
TEST_F(UnplayableRecordings, StopRacingAnEndOrAFailureStaysStopped) {
    OpenCard({Damage::kNoMoov}, {0});
    int end_races = 0, failure_races = 0;
    int lost = 0;
    for (int round = 0; round < 40 && (end_races < 5 || failure_races < 5); ++round) {
        SCOPED_TRACE(round);
        const bool at_end = round % 2 == 0;
        frame_.events.clear();
        PlayRow(at_end ? 0 : 1);
        if (at_end) {
            ASSERT_TRUE(WaitPlaying(10000));
            Player()->Seek(static_cast<int32_t>(Player()->MediaInfo().duration) - 200);
            // Without running the window's messages: the recording ends and the engine
            // waits in its send of the stopped message.
            for (int i = 0; i < 2000 && Player()->GetState() != CKvPlayer::kStopped; ++i)
                os::SleepMs(5);
            ASSERT_EQ(Player()->GetState(), CKvPlayer::kStopped);
        } else {
            for (int i = 0; i < 2000 && !SdkFailed(Player()->LastFailure()); ++i)
                os::SleepMs(2);
            ASSERT_TRUE(SdkFailed(Player()->LastFailure()));
            os::SleepMs(static_cast<uint32_t>(round % 10) * 20);
        }
        const size_t stopped_before = frame_.Count(WM_PLAYER_STOPPED);
        ui::SendMessage(&frame_, ui::WM_COMMAND, cmd::kStop, 0);
        const bool raced = frame_.Count(WM_PLAYER_STOPPED) > stopped_before;
        (at_end ? end_races : failure_races) += raced;
        SettleFor(800);
        const bool opened = frame_.Count(WM_AUTO_ADVANCE) > 0 || Player()->GetState() != CKvPlayer::kStopped;
        lost += opened;
        EXPECT_FALSE(opened) << (at_end ? "end" : "failure") << (raced ? ", raced" : "");
        if (opened) {
            ui::SendMessage(&frame_, ui::WM_COMMAND, cmd::kStop, 0);
            SettleFor(800);
        }
    }
    RecordProperty("end_races", end_races);
    RecordProperty("failure_races", failure_races);
    EXPECT_GE(end_races, 5);
    EXPECT_GE(failure_races, 1);
    EXPECT_EQ(lost, 0) << "of " << end_races << " + " << failure_races << " races";
}

// A press on Stop while the advance sets the next recording up (the window drops the
// other clicks queued then) stops: the next recording does not open.
TEST_F(UnplayableRecordings, StopPressedWhileTheAdvanceSetsUpStops) {
    OpenCard({Damage::kNoMoov}, {0});
    PlayRow(1);
    frame_.press_stop_on_advance = true;
    ASSERT_TRUE(PumpUntil([this] { return frame_.Count(WM_AUTO_ADVANCE) == 1; }, 10000));
    SettleFor(1500);
    EXPECT_EQ(frame_.Count(WM_PLAYER_OPENED), 0u);
    EXPECT_EQ(Player()->GetState(), CKvPlayer::kStopped);
    EXPECT_FALSE(frame_.VideoArea()->IsVisible());
    EXPECT_EQ(Viewer().busy, 0);
}

// A second double click, on another row, from at once to two seconds after a double
// click on a recording that cannot be played: while the window closes the last
// recording, while it opens the failed one, between the failure and the advance, and
// while it closes the failed one for the advance. The chosen row plays every time; the
// row after the failed one never opens.
class ChoiceWhileAFailureIsClosed : public UnplayableRecordings, public ::testing::WithParamInterface<uint32_t> {};

TEST_P(ChoiceWhileAFailureIsClosed, TheChosenRowPlays) {
    // Row 0 fails; row 1, the one the advance would open, lasts 1 s; row 2, the one the
    // user chooses, lasts 3 s, so the opened message says which of the two opened.
    OpenCard({Damage::kNoMoov}, {1, 2}, {"mp4/rec_360p15.mp4"});
    frame_.RecordList()->Invalidate(false);
    frame_.RecordList()->UpdateWindow();
    const ui::Point second = RowPoint(2);
    UserDoubleClick(RowPoint(0));
    ui::test::AtToolkitTime(GetParam(), [this, second] { UserDoubleClick(second); });
    ASSERT_TRUE(PumpUntil([this] { return frame_.Count(WM_PLAYER_OPENED) >= 1; }, 30000));
    EXPECT_GT(frame_.Last(WM_PLAYER_OPENED)->wp, 2000u) << "the row after the failed one opened";
    EXPECT_EQ(frame_.RecordingLists().State(0).saved_row, 2);
    EXPECT_EQ(frame_.RecordList()->GetCurSel(), 2);
    // The failed recording was tried at most once (not when the choice came before its
    // open), and nothing else ended before the chosen row opened.
    EXPECT_LE(frame_.Count(WM_PLAYER_STOPPED), 1u);
    RecordProperty("failed_tries", static_cast<int>(frame_.Count(WM_PLAYER_STOPPED)));
    EXPECT_TRUE(WaitPlaying(10000));
    ui::SendMessage(&frame_, ui::WM_COMMAND, cmd::kStop, 0);
    EXPECT_TRUE(boxes_.empty());
}

INSTANTIATE_TEST_SUITE_P(Delays, ChoiceWhileAFailureIsClosed, ::testing::Values(0u, 300u, 1000u, 1300u, 2000u),
                         [](const ::testing::TestParamInfo<uint32_t>& p) { return std::to_string(p.param) + "ms"; });

// Every line of the notice is in the video area, the lines together are the whole
// text (no "..." and nothing cut), and they are no more than three.
void ExpectNoticeWhole(const ui::VideoWindow* video, const std::string& text) {
    SCOPED_TRACE(text);
    EXPECT_EQ(video->Notice(), text);
    const std::vector<std::string> lines = video->NoticeLines();
    const ui::Rect area = video->GetClientRect();
    ASSERT_GE(lines.size(), 1u);
    EXPECT_LE(lines.size(), 3u);
    size_t at = 0;
    int height = 0;
    for (const std::string& line : lines) {
        const ui::Point extent = ui::test::NoticeTextExtent(video, line);
        EXPECT_LE(extent.x, area.Width()) << line;
        height += extent.y;
        // The lines follow each other through the text, a space at most between them.
        if (at < text.size() && text[at] == ' ')
            ++at;
        EXPECT_EQ(text.compare(at, line.size(), line), 0) << line;
        at += line.size();
    }
    EXPECT_EQ(at, text.size());
    EXPECT_LE(height, area.Height());
    EXPECT_EQ(text.find("\xE2\x80\xA6"), std::string::npos);
}

// At the window's normal size the failure notice names the recording and the reason in
// full: the camera's own 29-character name with the engine's reason, as a list plays it
// (saved as a screenshot); and a 40-character name with each of the engine's messages.
TEST_F(UnplayableRecordings, TheFailureNoticeIsWholeAtTheNormalSize) {
    const std::string card = rrtest::MakeCardWith(temp_, {});
    const std::string name = "REC_2026_05_04_08_02_00_I.mp4";
    WriteDamaged(card + "/" + kFolder + name, Damage::kNoMoov);
    rrtest::UseCard(temp_, card);
    ASSERT_TRUE(rrtest::OpenFrameListing(&frame_, 1));
    ASSERT_EQ(frame_.GetWindowRect().Width(), CRkMainFrame::kWidth);
    ASSERT_EQ(frame_.GetWindowRect().Height(), CRkMainFrame::kHeight);
    PlayRow(0);
    ASSERT_TRUE(PumpUntil([this] { return frame_.Count(WM_PLAYER_STOPPED) >= 1; }, 10000));
    SettleFor(500);
    ui::VideoWindow* video = frame_.VideoArea();
    ExpectNoticeWhole(video, name + " could not be played: Stream syntax error");
    std::filesystem::create_directories(RR_ARTIFACT_DIR);
    EXPECT_TRUE(ui::test::SaveScreenshot(&frame_, std::string(RR_ARTIFACT_DIR) + "/main_window_failure_notice.png"));

    const std::string long_name = "REC_2026_05_04_08_02_00_I_FRONT_CAM1.mp4";
    ASSERT_EQ(long_name.size(), 40u);
    size_t longest = 0;
    std::string longest_text;
    for (uint32_t code = 0x80000000u; code <= 0x8000005Bu; ++code) {
        const std::string why = PlayerExGetErrorString(static_cast<SdkStatus>(code));
        const std::string text = long_name + " could not be played: " + why;
        video->SetNotice(text);
        ExpectNoticeWhole(video, text);
        if (why.size() > longest) {
            longest = why.size();
            longest_text = text;
        }
    }
    video->SetNotice(longest_text);
    ui::PumpMessagesFor(100);
    EXPECT_TRUE(
        ui::test::SaveScreenshot(&frame_, std::string(RR_ARTIFACT_DIR) + "/main_window_failure_notice_longest.png"));
}

}  // namespace
