// The main window's file and list commands on a generated card, offscreen: Save copies
// the checked recordings (one through the save dialog, several into a chosen folder),
// never over an existing file and without leaving a partial one, and names the ones it
// did not copy (which stay checked) in a message; the copies run beside the window,
// which goes on answering, and can be cancelled, also by Exit; Capture and Save say why
// a file could not be written; Delete takes checked
// rows off the list control and every list but leaves the files; Capture writes the
// current picture as a JPEG and resumes only a recording that was playing; the list tabs
// keep each tab's row and scroll position; the list reset empties everything.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/os/os_time.h"
#include "platform/ui/ui_dialogs.h"
#include "platform/ui/ui_test_input.h"
#include "tests/platform/ui/ui_test_env.h"
#include "tests/viewer/unwritable_folder.h"
#include "tests/viewer/viewer_card_env.h"
#include "viewer/kv_player.h"
#include "viewer/copy_progress_dlg.h"
#include "viewer/main_tables.h"
#include "viewer/model/recording_copier.h"
#include "viewer/skin/skin.h"
#include "viewer/text_utf.h"

namespace {

namespace fs = std::filesystem;
using rrtest::PumpUntil;

// A message nobody handles, sent from another thread.
constexpr uint32_t kProbeMessage = 0x7E01;

std::string ReadAll(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

class FileCommands : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        rrtest::StartUiForTest();
        skin::RegisterSkin();
    }
    void SetUp() override {
        temp_ = rrtest::TempDir();
        card_ = rrtest::UseViewerCard(temp_);
        out_ = temp_ + "/out";
        fs::remove_all(out_);
        fs::create_directories(out_);
        ui::SetMessageBoxHook([this](const ui::MessageBoxCall& call) {
            boxes_.push_back(call);
            return box_answer_;
        });
        ui::SetSaveFileHook([this](const ui::SaveFileCall& call, std::string* path) {
            saves_.push_back(call);
            *path = save_answer_;
            return !save_answer_.empty();
        });
        ui::SetBrowseFolderHook([this](const ui::BrowseFolderCall& call, std::string* path) {
            folders_.push_back(call);
            *path = folder_answer_;
            return !folder_answer_.empty();
        });
        ASSERT_TRUE(rrtest::OpenFrameOnViewerCard(&frame_));
    }
    void TearDown() override {
        ui::SetMessageBoxHook(nullptr);
        ui::SetSaveFileHook(nullptr);
        ui::SetBrowseFolderHook(nullptr);
        frame_.Destroy();
        ui::PumpPendingMessages();
        unsetenv("RR_CARD_ROOTS");
    }

    CRecordListCtrl* List() { return frame_.RecordList(); }
    CRkSwitch* CheckAll() { return dynamic_cast<CRkSwitch*>(frame_.GetDlgItem(CRkMainFrame::kIdCheckAllSwitch)); }
    std::string Name(int row) { return Utf16ToUtf8(List()->GetItemData(row)->name); }
    std::string Path(int row) { return Utf16ToUtf8(List()->GetItemData(row)->path); }
    void Check(std::initializer_list<int> rows) {
        for (int row : rows)
            List()->SetItemCheck(row, 1);
        CheckAll()->state_ = 0;
    }
    void Command(int id) { ui::SendMessage(&frame_, ui::WM_COMMAND, static_cast<ui::WParam>(id), 0); }
    // Save, then the copies it started run to their end while the window's loop runs.
    void Save() {
        Command(cmd::kSave);
        EXPECT_TRUE(PumpUntil([this] { return frame_.RunningCopy() == nullptr; }, 30000));
    }
    void ExpectChecksCleared() { ExpectCheckedOnly({}); }
    // Exactly these rows still checked; the check-all switch back to state 1.
    void ExpectCheckedOnly(std::initializer_list<int> rows) {
        for (int row = 0; row < List()->GetItemCount(); ++row) {
            const bool kept = std::find(rows.begin(), rows.end(), row) != rows.end();
            EXPECT_EQ(List()->GetItemCheck(row), kept ? 1 : 0) << row;
        }
        EXPECT_EQ(CheckAll()->GetState(), 1);
    }
    // The one message box of a Save that left recordings uncopied.
    const ui::MessageBoxCall& NotCopiedBox() {
        EXPECT_EQ(boxes_.size(), 1u);
        static const ui::MessageBoxCall none;
        if (boxes_.empty())
            return none;
        EXPECT_EQ(boxes_[0].caption, "RiRuvuzi");
        EXPECT_EQ(boxes_[0].type, ui::MB_OK | ui::MB_ICONWARNING);
        return boxes_[0];
    }
    void DoubleClickRow(int row) {
        List()->Invalidate(false);
        List()->UpdateWindow();
        ui::Rect r;
        List()->GetItemRect(&r, row);
        ui::test::MouseDoubleClick(List(), ui::Point{r.left + 200, (r.top + r.bottom) / 2});
    }
    bool WaitPlaying(uint32_t ms) {
        return PumpUntil([] { return Viewer().player->GetState() == CKvPlayer::kPlaying && Viewer().busy == 0; }, ms);
    }

    std::string temp_, card_, out_;
    int box_answer_ = ui::IDYES;
    std::string save_answer_;
    std::string folder_answer_;
    std::vector<ui::MessageBoxCall> boxes_;
    std::vector<ui::SaveFileCall> saves_;
    std::vector<ui::BrowseFolderCall> folders_;
    rrtest::WatchedFrame frame_;
};

TEST_F(FileCommands, SaveCopiesSeveralCheckedRowsIntoTheChosenFolderButNeverOverAFile) {
    Check({0, 2, 3});
    std::ofstream(out_ + "/" + Name(2)) << "kept";
    folder_answer_ = out_;
    Save();
    ASSERT_EQ(folders_.size(), 1u);
    EXPECT_EQ(folders_[0].title, "Select a directory");
    EXPECT_EQ(folders_[0].flags, ui::BIF_RETURNONLYFSDIRS);
    EXPECT_TRUE(saves_.empty());
    EXPECT_EQ(ReadAll(out_ + "/" + Name(0)), ReadAll(Path(0)));
    EXPECT_EQ(ReadAll(out_ + "/" + Name(3)), ReadAll(Path(3)));
    EXPECT_EQ(ReadAll(out_ + "/" + Name(2)), "kept");
    EXPECT_FALSE(fs::exists(out_ + "/" + Name(1)));
    // The one not copied is named, with the reason, and stays checked.
    EXPECT_EQ(NotCopiedBox().text, "This recording was not copied; its check mark stays on:\n\n" + Name(2) + ": " +
                                       out_ + "/" + Name(2) + " already exists and was left as it was.");
    ExpectCheckedOnly({2});
}

TEST_F(FileCommands, AFailedCopyLeavesNoFileAndTheOthersGoOn) {
    // Row 0's source fails to read once its target exists; row 2 copies.
    List()->GetItemData(0)->path = u"/proc/self/mem";
    Check({0, 2});
    folder_answer_ = out_;
    Save();
    EXPECT_FALSE(fs::exists(out_ + "/" + Name(0)));
    EXPECT_EQ(ReadAll(out_ + "/" + Name(2)), ReadAll(Path(2)));
    EXPECT_EQ(NotCopiedBox().text, "This recording was not copied; its check mark stays on:\n\n" + Name(0) +
                                       ": the recording could not be read (Input/output error).");
    ExpectCheckedOnly({0});
    // A folder that is gone by the time the copies run: nothing is made anywhere, and
    // both are named in row order.
    boxes_.clear();
    List()->SetItemCheck(0, 0);
    Check({2, 3});
    folder_answer_ = out_ + "/gone";
    Save();
    EXPECT_FALSE(fs::exists(out_ + "/gone"));
    EXPECT_EQ(NotCopiedBox().text, "These recordings were not copied; their check marks stay on:\n\n" + Name(2) +
                                       ": " + folder_answer_ + "/" + Name(2) +
                                       " could not be written (No such file or directory).\n" + Name(3) + ": " +
                                       folder_answer_ + "/" + Name(3) +
                                       " could not be written (No such file or directory).");
    ExpectCheckedOnly({2, 3});
}

TEST_F(FileCommands, SaveOntoAnExistingNameKeepsTheOldFileAndSaysSo) {
    Check({2});
    // The file already there is another recording: it must stay byte for byte.
    const std::string existing = out_ + "/mine.avi";
    fs::copy_file(rrtest::DataPath("mp4/rec_moov_last.mp4"), existing);
    const std::string before = ReadAll(existing);
    ASSERT_NE(before, ReadAll(Path(2)));
    save_answer_ = existing;
    Save();
    ASSERT_EQ(saves_.size(), 1u);
    EXPECT_EQ(saves_[0].initial_name, Name(2));
    EXPECT_EQ(saves_[0].default_ext, "mp4");  // the recording's own
    EXPECT_EQ(saves_[0].filter, "Movie Files (*.mp4) |*.mp4|Movie Files (*.avi)|*.avi|");
    EXPECT_EQ(saves_[0].flags, 0x1800u);
    EXPECT_EQ(ReadAll(existing), before);
    EXPECT_TRUE(folders_.empty());
    EXPECT_EQ(NotCopiedBox().text, "This recording was not copied; its check mark stays on:\n\n" + Name(2) + ": " +
                                       existing + " already exists and was left as it was.");
    ExpectCheckedOnly({2});

    // A new name copies, clears the mark and says nothing.
    boxes_.clear();
    save_answer_ = out_ + "/copy.mp4";
    Save();
    EXPECT_EQ(ReadAll(save_answer_), ReadAll(Path(2)));
    EXPECT_TRUE(boxes_.empty());
    ExpectChecksCleared();
}

// A bare name typed into the toolkit's own save dialog: the copy is named with the
// recording's own extension (an MP4 as .mp4, an AVI opened from another folder as .avi)
// and holds the recording's bytes.
TEST_F(FileCommands, SaveUnderABareNameTakesTheRecordingsOwnExtension) {
    ui::SetOpenFileHook([](const ui::OpenFileCall&, std::vector<std::string>* paths) {
        paths->push_back(rrtest::DataPath("avi/h264_aac.avi"));
        return true;
    });
    Command(cmd::kOpen);
    ui::SetOpenFileHook(nullptr);
    ui::SetSaveFileHook(nullptr);
    int avi_row = -1;
    for (int row = 0; row < List()->GetItemCount(); ++row) {
        if (Name(row) == "h264_aac.avi")
            avi_row = row;
    }
    ASSERT_GE(avi_row, 0);
    struct Case {
        int row;
        const char* typed;
        const char* written;
    };
    for (const Case& c : {Case{0, "mycopy", "mycopy.mp4"}, Case{avi_row, "clip", "clip.avi"}}) {
        SCOPED_TRACE(c.written);
        Check({c.row});
        ui::test::TypeIntoModalDialog("fileNameEdit", out_ + "/" + c.typed, 20000);
        Save();
        EXPECT_EQ(ReadAll(out_ + "/" + c.written), ReadAll(Path(c.row)));
        EXPECT_FALSE(fs::exists(out_ + "/" + c.typed));
        ExpectChecksCleared();
    }
    std::vector<std::string> written;
    for (const auto& entry : fs::directory_iterator(out_))
        written.push_back(entry.path().filename().string());
    std::sort(written.begin(), written.end());
    EXPECT_EQ(written, (std::vector<std::string>{"clip.avi", "mycopy.mp4"}));
    EXPECT_TRUE(boxes_.empty());
}

TEST_F(FileCommands, CancelledFolderBrowserCopiesNothingButClearsTheChecks) {
    Save();  // nothing checked: no dialog at all
    EXPECT_TRUE(folders_.empty() && saves_.empty());
    Check({0, 3});
    Save();
    EXPECT_EQ(folders_.size(), 1u);
    EXPECT_TRUE(fs::is_empty(out_));
    ExpectChecksCleared();
    EXPECT_TRUE(boxes_.empty());
}

TEST_F(FileCommands, DeleteTakesCheckedRowsOffEveryListAndLeavesTheFiles) {
    Command(cmd::kDelete);  // nothing checked: no question
    EXPECT_TRUE(boxes_.empty());
    Check({0, 3});  // row 3 is the EVENT recording, also in the EVENT list
    const std::string kept0 = Path(0), kept3 = Path(3);
    box_answer_ = ui::IDNO;
    Command(cmd::kDelete);
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].text, "Do you want to delete?");
    EXPECT_EQ(boxes_[0].caption, "Warning!");
    EXPECT_EQ(boxes_[0].type & 0xF, ui::MB_YESNO);
    EXPECT_EQ(List()->GetItemCount(), 4);
    EXPECT_EQ(List()->GetItemCheck(0), 1);  // No changes nothing

    box_answer_ = ui::IDYES;
    Command(cmd::kDelete);
    ASSERT_EQ(List()->GetItemCount(), 2);
    EXPECT_EQ(Path(0), card_ + "/INFINITE/20240512/240512_083115_I.mp4");
    EXPECT_EQ(Path(1), card_ + "/INFINITE/20240512/240512_083215_I.mp4");
    CRkRecordingLists& lists = frame_.RecordingLists();
    EXPECT_EQ(lists.Count(kRecordingAll), 2);
    EXPECT_EQ(lists.Count(kRecordingNormal), 2);
    EXPECT_EQ(lists.Count(kRecordingEvent), 0);
    EXPECT_TRUE(fs::exists(kept0));
    EXPECT_TRUE(fs::exists(kept3));
    ExpectChecksCleared();
    Command(cmd::kTabEvent);
    EXPECT_EQ(List()->GetItemCount(), 0);
}

TEST_F(FileCommands, RemoveListItemTakesTheFirstMatchIgnoringCase) {
    std::u16string path = List()->GetItemData(0)->path;
    for (char16_t& c : path)
        c = (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 32) : c;
    EXPECT_EQ(frame_.RemoveListItem(kRecordingAll, path), 1);
    EXPECT_EQ(frame_.RemoveListItem(kRecordingAll, path), 0);
    EXPECT_EQ(frame_.RecordingLists().Count(kRecordingAll), 3);
    EXPECT_EQ(frame_.RemoveListItem(kRecordingEvent, path), 0);
}

TEST_F(FileCommands, CaptureDoesNothingWhileStopped) {
    save_answer_ = out_ + "/shot.jpg";
    Command(cmd::kCapture);
    EXPECT_TRUE(saves_.empty());
    EXPECT_FALSE(fs::exists(save_answer_));
}

// A JPEG file as the snapshot writer makes it: SOI first, EOI last, something between.
void ExpectJpeg(const std::string& path) {
    const std::string bytes = ReadAll(path);
    ASSERT_GT(bytes.size(), 1000u) << path;
    EXPECT_EQ(static_cast<uint8_t>(bytes[0]), 0xFF);
    EXPECT_EQ(static_cast<uint8_t>(bytes[1]), 0xD8);
    EXPECT_EQ(static_cast<uint8_t>(bytes[bytes.size() - 2]), 0xFF);
    EXPECT_EQ(static_cast<uint8_t>(bytes.back()), 0xD9);
}

TEST_F(FileCommands, CaptureWhilePausedStaysPausedAndWhilePlayingResumesAfterASecond) {
    DoubleClickRow(0);
    ASSERT_TRUE(WaitPlaying(5000));
    CKvPlayer* player = Viewer().player;

    // Paused: the dialog is asked, the picture written, and playback stays paused.
    Command(cmd::kPause);
    ASSERT_EQ(player->GetState(), CKvPlayer::kOpen);
    save_answer_ = out_ + "/paused.jpg";
    Command(cmd::kCapture);
    ASSERT_EQ(saves_.size(), 1u);
    EXPECT_EQ(saves_[0].default_ext, "jpg");
    EXPECT_EQ(saves_[0].initial_name, "");
    EXPECT_EQ(saves_[0].filter, "Jpeg Files (*.jpg) |*.jpg|");
    EXPECT_EQ(saves_[0].flags, 0x1802u);
    ExpectJpeg(save_answer_);
    ui::PumpMessagesFor(300);
    EXPECT_EQ(player->GetState(), CKvPlayer::kOpen);
    EXPECT_TRUE(frame_.CommandButton(1)->IsVisible());   // Play shown
    EXPECT_FALSE(frame_.CommandButton(3)->IsVisible());  // Pause hidden

    // Playing: paused for the capture, resumed no sooner than 1,000 ms after it.
    Command(cmd::kPlay);
    ASSERT_TRUE(WaitPlaying(3000));
    // Meanwhile another thread's sent message is answered during the wait, not after it.
    save_answer_ = out_ + "/playing.jpg";
    std::atomic<uint32_t> send_answered{0};
    std::thread sender([this, &send_answered] {
        os::SleepMs(300);
        ui::SendMessage(&frame_, kProbeMessage, 0, 0);
        send_answered.store(os::TickMs());
    });
    const uint32_t start = os::TickMs();
    Command(cmd::kCapture);
    const uint32_t end = os::TickMs();
    // (Pumping before the join keeps a late send from waiting on a joining UI thread.)
    PumpUntil([&send_answered] { return send_answered.load() != 0; }, 2000);
    sender.join();
    EXPECT_GE(end - start, 1000u);
    EXPECT_LT(static_cast<int32_t>(send_answered.load() - end), 0);
    ExpectJpeg(save_answer_);
    EXPECT_TRUE(frame_.CommandButton(3)->IsVisible());
    EXPECT_FALSE(frame_.CommandButton(1)->IsVisible());
    EXPECT_TRUE(WaitPlaying(2000));

    // A cancelled dialog resumes the same way and writes nothing.
    save_answer_.clear();
    Command(cmd::kCapture);
    EXPECT_EQ(saves_.size(), 3u);
    EXPECT_TRUE(WaitPlaying(2000));
    EXPECT_TRUE(boxes_.empty());
}

TEST_F(FileCommands, ListTabsKeepEachTabsRowAndScrollAndParkingIsNotRebuilt) {
    CRecordListCtrl* list = List();
    list->SetCurSel(2);
    Command(cmd::kTabEvent);
    EXPECT_EQ(frame_.RecordingLists().State(kRecordingAll).saved_row, 2);
    EXPECT_EQ(list->GetItemCount(), 1);
    EXPECT_EQ(list->GetCurSel(), 2);  // the control's own selection is not changed
    EXPECT_EQ(frame_.ListTab(2)->GetState(), 1);
    EXPECT_EQ(frame_.ListTab(0)->GetState(), 0);

    // PARKING (empty on this card) is built once; a second click leaves it alone.
    Command(cmd::kTabParking);
    EXPECT_EQ(Viewer().current_list, kRecordingParking);
    EXPECT_EQ(list->GetItemCount(), 0);
    frame_.RecordingLists().State(kRecordingParking).saved_row = 7;
    Command(cmd::kTabParking);
    EXPECT_EQ(frame_.RecordingLists().State(kRecordingParking).saved_row, 7);

    // Leaving PARKING stores the control's selection under it; ALL is rebuilt.
    Command(cmd::kTabAll);
    EXPECT_EQ(list->GetItemCount(), 4);
    EXPECT_EQ(frame_.RecordingLists().State(kRecordingParking).saved_row, 2);
    Command(cmd::kTabAll);
    EXPECT_EQ(list->GetItemCount(), 4);
}

TEST_F(FileCommands, ListResetEmptiesTheListsTabsAndControls) {
    DoubleClickRow(0);
    ASSERT_TRUE(WaitPlaying(5000));
    Viewer().player->Stop();
    frame_.ResetLists();
    EXPECT_EQ(List()->GetItemCount(), 0);
    EXPECT_EQ(List()->GetCurSel(), -1);
    EXPECT_EQ(List()->GetScrollPosV(), 0);
    for (int32_t kind = 0; kind < kRecordingKindCount; ++kind) {
        EXPECT_EQ(frame_.RecordingLists().Count(kind), 0);
        EXPECT_EQ(frame_.RecordingLists().State(kind).saved_row, -1);
        EXPECT_EQ(frame_.ListTab(kind)->GetState(), 0);
    }
    EXPECT_EQ(Viewer().current_list, -1);
    EXPECT_EQ(Viewer().playing_list, -1);
    EXPECT_FALSE(frame_.Slider(410)->IsEnabledSlider());
    EXPECT_FALSE(frame_.Slider(411)->IsEnabledSlider());
    EXPECT_FALSE(frame_.VideoArea()->IsVisible());
}

TEST_F(FileCommands, CaptureOntoAnUnwritablePlaceSaysWhyAndLeavesNoFile) {
    DoubleClickRow(0);
    ASSERT_TRUE(WaitPlaying(20000));
    Command(cmd::kPause);
    int tried = 0;
    for (const rrtest::Unwritable kind : {rrtest::Unwritable::kReadOnly, rrtest::Unwritable::kFull}) {
        rrtest::UnwritableFolder folder;
        const std::string dir = temp_ + (kind == rrtest::Unwritable::kFull ? "/full" : "/readonly");
        const int error = folder.Make(dir, kind, [] {});
        if (error == 0)
            continue;
        ++tried;
        boxes_.clear();
        save_answer_ = dir + "/shot.jpg";
        Command(cmd::kCapture);
        const std::string why = error == ENOSPC
                                    ? "there is not enough space for " + save_answer_
                                    : save_answer_ + " could not be written (" + std::generic_category().message(error) + ")";
        ASSERT_EQ(boxes_.size(), 1u) << dir;
        EXPECT_EQ(boxes_[0].text, "The picture was not saved: " + why + ".");
        EXPECT_EQ(boxes_[0].type, ui::MB_OK | ui::MB_ICONWARNING);
        EXPECT_FALSE(fs::exists(save_answer_));
    }
    if (tried == 0)
        GTEST_SKIP() << "no unwritable folder can be made here (needs tmpfs mounts)";
    // A writable place still takes the picture, without a message.
    boxes_.clear();
    save_answer_ = out_ + "/shot.jpg";
    Command(cmd::kCapture);
    ExpectJpeg(save_answer_);
    EXPECT_TRUE(boxes_.empty());
}

TEST_F(FileCommands, SaveOntoAFullDeviceNamesTheRecordingAndLeavesNoPartialFile) {
    rrtest::UnwritableFolder folder;
    const std::string dir = temp_ + "/full";
    if (folder.Make(dir, rrtest::Unwritable::kFull, [] {}) == 0)
        GTEST_SKIP() << "no full device can be made here (needs a tmpfs mount)";
    Check({0});
    save_answer_ = dir + "/copy.mp4";
    Save();
    EXPECT_EQ(NotCopiedBox().text, "This recording was not copied; its check mark stays on:\n\n" + Name(0) +
                                       ": there is not enough space for " + save_answer_ + ".");
    ExpectCheckedOnly({0});
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"filler"});
}

// Save of a recording far larger than a copy chunk, held part way by the copier's test
// hook so that the test can look at the window while the copy runs.
class LongSave : public FileCommands {
protected:
    static constexpr uint64_t kBigSize = 48ull << 20;
    static constexpr uint64_t kHoldAt = 4ull << 20;

    void SetUp() override {
        FileCommands::SetUp();
        // A sparse recording: a header, then zeros up to 48 MiB, then a tail that shows a
        // cut or shifted copy.
        big_ = temp_ + "/card/INFINITE/20240512/big.mp4";
        {
            std::ofstream f(big_, std::ios::binary);
            f << "head of the big recording";
        }
        fs::resize_file(big_, kBigSize - 4);
        std::ofstream(big_, std::ios::binary | std::ios::app) << "tail";
        List()->GetItemData(0)->path = Utf8ToUtf16(big_);
        CRecordingCopier::SetChunkHook([this](size_t, uint64_t copied) {
            if (copied != kHoldAt)
                return;
            std::unique_lock<std::mutex> lock(mutex_);
            held_ = true;
            changed_.notify_all();
            // Let go when the test says so or when the copy is being cancelled.
            while (!released_ && !(copier_.load() && copier_.load()->CancelAsked()))
                changed_.wait_for(lock, std::chrono::milliseconds(5));
        });
    }
    void TearDown() override {
        Release();
        CRecordingCopier::SetChunkHook(nullptr);
        FileCommands::TearDown();
    }
    // Starts the Save of row 0 to target and pumps until the copy is held.
    void StartHeldSave(const std::string& target) {
        Check({0});
        save_answer_ = target;
        Command(cmd::kSave);
        copier_ = frame_.RunningCopy();
        ASSERT_NE(copier_.load(), nullptr);
        ASSERT_TRUE(PumpUntil([this] {
            std::lock_guard<std::mutex> lock(mutex_);
            return held_;
        }, 30000));
    }
    void Release() {
        std::lock_guard<std::mutex> lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }
    std::vector<std::string> OutNames() {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(out_))
            names.push_back(entry.path().filename().string());
        return names;
    }

    std::string big_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool held_ = false;
    bool released_ = false;
    std::atomic<CRecordingCopier*> copier_{nullptr};
};

TEST_F(LongSave, TheWindowAnswersWhileACopyRunsToItsEnd) {
    // A recording plays in the other row meanwhile.
    DoubleClickRow(2);
    ASSERT_TRUE(WaitPlaying(20000));
    StartHeldSave(out_ + "/big copy.mp4");

    // The window's timers run: the position slider follows the playing recording.
    const int32_t slider_at = frame_.Slider(410)->GetPos();
    EXPECT_TRUE(PumpUntil([&] { return frame_.Slider(410)->GetPos() != slider_at; }, 10000));
    // The progress box names the recording and how far its copy is.
    CCopyProgressDlg* box = frame_.CopyProgressBox();
    ASSERT_NE(box, nullptr);
    box->Refresh();
    EXPECT_EQ(box->GetDlgItemText(CCopyProgressDlg::kIdText), "Copying 240512_083015_I.mp4");
    EXPECT_EQ(box->GetDlgItemText(CCopyProgressDlg::kIdPercent), "8%");
    EXPECT_EQ(box->ProgressGetPos(CCopyProgressDlg::kIdBar), 8);
    EXPECT_TRUE(PumpUntil([box] { return box->IsVisible(); }, 5000));
    // A second Save is refused while the first runs.
    Command(cmd::kSave);
    EXPECT_EQ(saves_.size(), 1u);
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].text, "Recordings are still being copied. Save again once that copy has ended or was cancelled.");
    boxes_.clear();
    // Only a temporary file is there until the copy ends.
    EXPECT_EQ(OutNames(), std::vector<std::string>{"big copy.mp4.rrtmp"});

    Release();
    ASSERT_TRUE(PumpUntil([this] { return frame_.RunningCopy() == nullptr; }, 60000));
    EXPECT_EQ(frame_.CopyProgressBox(), nullptr);
    EXPECT_EQ(OutNames(), std::vector<std::string>{"big copy.mp4"});
    EXPECT_EQ(fs::file_size(out_ + "/big copy.mp4"), kBigSize);
    EXPECT_EQ(ReadAll(out_ + "/big copy.mp4"), ReadAll(big_));
    EXPECT_TRUE(boxes_.empty());
    ExpectChecksCleared();
}

TEST_F(LongSave, CancelAndExitStopTheCopyAndLeaveNoPartialFile) {
    // Cancel in the progress box.
    StartHeldSave(out_ + "/cancelled.mp4");
    CCopyProgressDlg* box = frame_.CopyProgressBox();
    ASSERT_NE(box, nullptr);
    box->ClickDlgItem(ui::IDCANCEL);
    EXPECT_EQ(box->GetDlgItemText(CCopyProgressDlg::kIdText), "Cancelling the copy...");
    ASSERT_TRUE(PumpUntil([this] { return frame_.RunningCopy() == nullptr; }, 30000));
    EXPECT_TRUE(OutNames().empty());
    EXPECT_TRUE(boxes_.empty());  // the user asked for it: no message
    ExpectCheckedOnly({0});        // not copied: still checked

    // Exit while a copy runs: the copy ends before the window does, and leaves nothing.
    {
        std::lock_guard<std::mutex> lock(mutex_);
        held_ = false;
    }
    copier_ = nullptr;
    StartHeldSave(out_ + "/exit.mp4");
    Command(cmd::kExit);
    EXPECT_FALSE(frame_.IsCreated());
    EXPECT_EQ(frame_.RunningCopy(), nullptr);
    EXPECT_TRUE(OutNames().empty());
}

}  // namespace
