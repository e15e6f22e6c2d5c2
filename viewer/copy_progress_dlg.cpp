/*
 * Polls a recording copier on a timer and mirrors its state in a small modeless box. Opening, a
 * tick and Cancel all lead to the same refresh, which takes everything it shows from the copier.
 * The copier is borrowed and must outlive the box.
 */
#include "viewer/copy_progress_dlg.h"

#include <string>

namespace {

const ui::DialogTemplate kProgressTemplate{
    CCopyProgressDlg::kResourceId, "Copying", 260, 75,
    {
        {CCopyProgressDlg::kIdText, ui::ControlKind::Static, 7, 9, 246, 18, "", 0},
        {CCopyProgressDlg::kIdBar, ui::ControlKind::ProgressBar, 7, 30, 206, 10, "", 0},
        {CCopyProgressDlg::kIdPercent, ui::ControlKind::Static, 218, 31, 35, 9, "", ui::SS_RIGHT},
        {ui::IDCANCEL, ui::ControlKind::PushButton, 105, 54, 50, 14, "Cancel", 0},
    }};

}  // namespace

CCopyProgressDlg::CCopyProgressDlg(CRecordingCopier* copier) : ui::Dialog(kProgressTemplate), copier_(copier) {}

bool CCopyProgressDlg::Open(ui::Window* owner) { return CreateModeless(owner, false); }

bool CCopyProgressDlg::OnInitDialog() {
    Refresh();
    SetTimer(kRefreshTimer, kRefreshMs);
    return true;
}

void CCopyProgressDlg::Refresh() {
    const RecordingCopyProgress p = copier_->Progress();
    // Tested first, so that a later tick cannot put progress back over the cancelling text.
    if (copier_->CancelAsked()) {
        SetDlgItemText(kIdText, "Cancelling the copy...");
        EnableDlgItem(ui::IDCANCEL, false);
        return;
    }
    // Also keeps p.job a valid index into Jobs() below.
    if (p.finished || p.job >= p.jobs)
        return;
    std::string text = "Copying " + copier_->Jobs()[p.job].name;
    if (p.jobs > 1)
        text += " (" + std::to_string(p.job + 1) + " of " + std::to_string(p.jobs) + ")";
    SetDlgItemText(kIdText, text);
    // A size of 0 gives 0 percent instead of a division by zero; 30 of 120 bytes gives 25.
    const int percent = p.size > 0 ? static_cast<int>(p.copied * 100 / p.size) : 0;
    ProgressSetPos(kIdBar, percent);
    SetDlgItemText(kIdPercent, std::to_string(percent) + "%");
}

void CCopyProgressDlg::OnTimer(uintptr_t) {
    Refresh();
    if (!IsVisible() && !copier_->Progress().finished)
        ShowWindow(ui::SW_SHOW);
}

void CCopyProgressDlg::OnCancel() {
    copier_->Cancel();
    Refresh();
}
