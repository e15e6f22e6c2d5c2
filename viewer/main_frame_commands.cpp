// The main window's file commands: Capture (a snapshot of the current picture as a JPEG
// file; a picture not written is reported), Save (copies of the checked recordings on a
// worker thread with a progress box that can cancel them; those not copied are named in
// a message and stay checked) and Delete (the checked recordings off the lists; the
// files stay on the card).
#include <cerrno>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/os/os_file.h"
#include "platform/os/os_sync.h"
#include "platform/ui/ui_app.h"
#include "platform/ui/ui_dialogs.h"
#include "platform/ui/ui_message.h"
#include "viewer/copy_notice.h"
#include "viewer/kv_player.h"
#include "viewer/main_frame.h"
#include "viewer/resource_ids.h"
#include "viewer/text_utf.h"
#include "viewer/viewer_messages.h"

namespace {

constexpr uint32_t kResumeAfterCaptureMs = 1000;
// Posted by the copy worker when the last copy has ended (no button has this id).
constexpr int kCopyFinishedCommand = 0x7E20;

// Waits on the UI thread while still running the messages engine threads send it (an
// event wait runs them through the UI layer's wait hook), so a status thread sending
// WM_PLAYER_STOPPED meanwhile is not held up. Posted messages and input stay queued.
void WaitRunningSentMessages(uint32_t ms) {
    os::Event never;
    never.Wait(ms);
}

// The extension of a file name without its dot ("mp4" of "x.mp4"); "" when it has none.
std::string OwnExtension(const std::u16string& name) {
    const size_t dot = name.find_last_of(u'.');
    if (dot == std::u16string::npos || dot == 0 || dot + 1 == name.size())
        return "";
    return Utf16ToUtf8(name.substr(dot + 1));
}

}  // namespace

void CRkMainFrame::OnCapture() {
    // Between two recordings there is no picture yet: the snapshot is taken of the next
    // recording once it has opened.
    if (ChangeUnderWay()) {
        capture_after_open_ = true;
        return;
    }
    const int state = BridgeState();
    if (state == CKvPlayer::kPlaying || state == CKvPlayer::kOpen)
        SaveSnapshot();
}

void CRkMainFrame::ResumeAfterCapture() {
    WaitRunningSentMessages(kResumeAfterCaptureMs);
    if (CKvPlayer* player = Viewer().player)
        player->Play();
    ShowRow(3, true);   // Pause
    ShowRow(1, false);  // Play
}

void CRkMainFrame::SaveSnapshot() {
    CKvPlayer* player = Viewer().player;
    if (!player)
        return;
    const bool was_playing = player->GetState() == CKvPlayer::kPlaying;
    player->Pause();
    ShowRow(3, false);  // Pause
    ShowRow(1, true);   // Play

    ui::SaveFileCall call;
    call.default_ext = "jpg";
    call.filter = "Jpeg Files (*.jpg) |*.jpg|";
    call.flags = ui::OFN_OVERWRITEPROMPT | ui::OFN_PATHMUSTEXIST | ui::OFN_FILEMUSTEXIST;
    std::string chosen;
    if (!ui::GetSaveFileName(this, call, &chosen)) {
        if (was_playing)
            ResumeAfterCapture();
        return;
    }
    // The whole path is used, however long: a path cut short would name another file.
    const std::u16string path = Utf8ToUtf16(chosen);
    const size_t slash = path.find_last_of(u'/');
    const std::u16string name = slash == std::u16string::npos ? path : path.substr(slash + 1);
    if (name.empty())
        return;
    int error = 0;
    if (!player->Snapshot(path.c_str(), 0, &error)) {
        const std::string why = error != 0 ? NotWrittenReason(chosen, error) : "the recording shows no picture";
        ui::MessageBox(this, "The picture was not saved: " + why + ".", ui::ResourceLoadString(res::kStringAppTitle),
                       ui::MB_OK | ui::MB_ICONWARNING);
    }
    if (was_playing)
        ResumeAfterCapture();
}

void CRkMainFrame::OnSave() { CopyCheckedRecordings(); }

void CRkMainFrame::CopyCheckedRecordings() {
    const int32_t rows = record_list_.GetItemCount();
    int32_t checked = 0;
    int32_t last = -1;
    for (int32_t row = 0; row < rows; ++row) {
        if (record_list_.GetItemCheck(row)) {
            ++checked;
            last = row;
        }
    }
    if (checked == 0)
        return;
    if (copier_) {
        copy_progress_->ShowWindow(ui::SW_SHOW);
        ui::MessageBox(this, "Recordings are still being copied. Save again once that copy has ended or was cancelled.",
                       ui::ResourceLoadString(res::kStringAppTitle), ui::MB_OK | ui::MB_ICONINFORMATION);
        return;
    }

    std::vector<RecordingCopyJob> jobs;
    auto add = [&](const RECLIST_ITEM* item, const std::string& target) {
        jobs.push_back(RecordingCopyJob{item->path, Utf8ToUtf16(target), Utf16ToUtf8(item->name)});
    };
    if (checked == 1) {
        const RECLIST_ITEM* item = record_list_.GetItemData(last);
        ui::SaveFileCall call;
        // A name typed without an extension takes the recording's own: the copy holds
        // the recording's bytes, so it must be named for what they are.
        call.default_ext = OwnExtension(item->name);
        call.initial_name = Utf16ToUtf8(item->name);
        call.filter = "Movie Files (*.mp4) |*.mp4|Movie Files (*.avi)|*.avi|";
        call.flags = ui::OFN_PATHMUSTEXIST | ui::OFN_FILEMUSTEXIST;
        std::string target;
        if (ui::GetSaveFileName(this, call, &target))
            add(item, target);
    } else {
        std::string folder;
        if (ui::BrowseForFolder(ui::BrowseFolderCall{"Select a directory", ui::BIF_RETURNONLYFSDIRS}, &folder)) {
            for (int32_t row = 0; row < rows; ++row) {
                const RECLIST_ITEM* item = record_list_.GetItemData(row);
                if (item && item->check)
                    add(item, folder + "/" + Utf16ToUtf8(item->name));
            }
        }
    }
    if (jobs.empty()) {
        // Nothing chosen: the check marks go.
        check_all_switch_.state_ = 1;
        check_all_switch_.Invalidate(false);
        for (int32_t row = 0; row < rows; ++row)
            record_list_.SetItemCheck(row, 0);
        return;
    }

    // The copies run on a worker; the window and its commands go on meanwhile. The
    // check marks are settled when the copy ends (OnCopyFinished).
    copier_ = std::make_unique<CRecordingCopier>(std::move(jobs));
    copy_progress_ = std::make_unique<CCopyProgressDlg>(copier_.get());
    copy_progress_->Open(this);
    if (!copier_->Start([this] { ui::PostMessage(this, ui::WM_COMMAND, kCopyFinishedCommand, 0); }))
        OnCopyFinished();
}

void CRkMainFrame::OnCopyFinished() {
    if (!copier_ || !copier_->Progress().finished)
        return;  // a notice from a copy that Exit has already ended
    copier_->Wait();
    // The rows may have changed meanwhile (Delete, another tab, a new card): each
    // recording's row is found by its path. A copied recording loses its check mark,
    // one that was not copied keeps it (or gets it back); the failures are named, the
    // cancelled copies are not.
    std::vector<NotCopiedRecording> not_copied;
    const std::vector<RecordingCopyJob>& jobs = copier_->Jobs();
    const std::vector<RecordingCopyResult>& results = copier_->Results();
    for (size_t i = 0; i < jobs.size(); ++i) {
        for (int32_t row = 0; row < record_list_.GetItemCount(); ++row) {
            const RECLIST_ITEM* item = record_list_.GetItemData(row);
            if (item && item->path == jobs[i].source)
                record_list_.SetItemCheck(row, results[i].copied ? 0 : 1);
        }
        if (!results[i].copied && results[i].failure.error != ECANCELED)
            not_copied.push_back(NotCopiedRecording{jobs[i].name, Utf16ToUtf8(jobs[i].target), results[i].failure});
    }
    copy_progress_.reset();
    copier_.reset();
    check_all_switch_.state_ = 1;
    check_all_switch_.Invalidate(false);
    record_list_.Invalidate(false);
    if (!not_copied.empty()) {
        ui::MessageBox(this, NotCopiedNotice(not_copied), ui::ResourceLoadString(res::kStringAppTitle),
                       ui::MB_OK | ui::MB_ICONWARNING);
    }
}

void CRkMainFrame::CancelCopy() {
    if (!copier_)
        return;
    // The copier cancels and waits for its worker, a second at most: a copy held in a
    // read of a card reader that stopped answering is left to end by itself.
    copy_progress_.reset();
    copier_.reset();
}

void CRkMainFrame::OnDelete() { DeleteChecked(); }

void CRkMainFrame::DeleteChecked() {
    const int32_t rows = record_list_.GetItemCount();
    int32_t checked = 0;
    for (int32_t row = 0; row < rows; ++row)
        checked += record_list_.GetItemCheck(row) ? 1 : 0;
    if (checked == 0)
        return;
    if (ui::MessageBox(this, "Do you want to delete?", "Warning!", ui::MB_YESNO) != ui::IDYES)
        return;

    for (int32_t row = 0; row < rows; ++row) {
        const RECLIST_ITEM* item = record_list_.GetItemData(row);
        if (!item || !item->check)
            continue;
        for (int32_t kind = 0; kind < kRecordingKindCount; ++kind)
            RemoveListItem(kind, item->path);
    }
    for (int32_t row = rows - 1; row >= 0; --row) {
        if (record_list_.GetItemCheck(row))
            record_list_.DeleteItem(row);
    }
    record_list_.Invalidate(false);
    check_all_switch_.state_ = 1;
    check_all_switch_.Invalidate(false);
    for (int32_t row = 0; row < record_list_.GetItemCount(); ++row)
        record_list_.SetItemCheck(row, 0);
}

int CRkMainFrame::RemoveListItem(int32_t kind, const std::u16string& path) {
    return recording_lists_.RemoveListItem(kind, path) ? 1 : 0;
}

bool CRkMainFrame::OnFileCommand(int id) {
    switch (id) {
    case cmd::kCapture:
        OnCapture();
        return true;
    case cmd::kSave:
        OnSave();
        return true;
    case cmd::kDelete:
        OnDelete();
        return true;
    case kCopyFinishedCommand:
        OnCopyFinished();
        return true;
    default:
        return false;
    }
}
