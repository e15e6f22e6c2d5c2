/*
 * Shows a short notice that a timer or the user closes; SetMessage must come before DoModal, since
 * the text is copied into the dialog once, at its start.
 */
#include "viewer/rk_msg_dlg.h"

namespace {

const ui::DialogTemplate kNoticeTemplate{
    CRkMsgDlg::kResourceId, "Notify", 260, 75,
    {
        {CRkMsgDlg::kIdText, ui::ControlKind::Static, 7, 21, 246, 27, "", ui::SS_CENTER},
        {CRkMsgDlg::kIdOk, ui::ControlKind::PushButton, 108, 54, 50, 14, "OK", 0},
    },
    ui::WS_CAPTION};

constexpr uintptr_t kCloseTimer = 1;

}  // namespace

CRkMsgDlg::CRkMsgDlg(ui::Window* parent) : ui::Dialog(kNoticeTemplate), parent_(parent) {}

bool CRkMsgDlg::OnInitDialog() {
    SetDlgItemText(kIdText, message_);
    SetTimer(kCloseTimer, kCloseAfterMs);
    return true;
}

void CRkMsgDlg::OnCommand(int id, uint32_t code) {
    // The button's id is 1075 and not IDOK, so it is led to OnOK here.
    if (id == kIdOk)
        OnOK();
    else
        ui::Dialog::OnCommand(id, code);
}

void CRkMsgDlg::OnTimer(uintptr_t) { OnOK(); }
