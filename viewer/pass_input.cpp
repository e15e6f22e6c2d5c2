/*
 * Shows the password prompt and compares the typed text with the stored profile string. The
 * outcome goes into the caller's LoginState, which the dialog does not own. Both a right password
 * and too many wrong ones end the dialog with IDOK, so the caller has to read accepted to tell
 * them apart.
 */
#include "viewer/pass_input.h"

#include "platform/ui/ui_app.h"
#include "platform/ui/ui_dialogs.h"
#include "viewer/app_title.h"

namespace {

const ui::DialogTemplate kLoginTemplate{
    CPassInput::kResourceId, "Login", 190, 86,
    {
        {CPassInput::kIdPassword, ui::ControlKind::Edit, 96, 7, 87, 14, "",
         ui::ES_PASSWORD | ui::ES_AUTOHSCROLL | ui::WS_BORDER},
        {CPassInput::kIdPrompt, ui::ControlKind::Static, 10, 9, 81, 8, "Input user password", 0},
        {CPassInput::kIdNote, ui::ControlKind::Static, 7, 37, 176, 8, "", ui::SS_CENTER},
        {ui::IDOK, ui::ControlKind::PushButton, 41, 65, 50, 14, "OK", ui::BS_DEFPUSHBUTTON},
        {ui::IDCANCEL, ui::ControlKind::PushButton, 97, 65, 50, 14, "CANCEL", 0},
    }};

constexpr uintptr_t kFocusTimer = 1;

}  // namespace

CPassInput::CPassInput(ui::Window* parent, LoginState* state)
    : ui::Dialog(kLoginTemplate), parent_(parent), state_(state) {}

bool CPassInput::OnInitDialog() {
    SetDlgItemText(kIdPrompt, "Type password");
    SetTimer(kFocusTimer, 500);
    return true;
}

// Half a second after the dialog opens the caret stands in the password edit.
void CPassInput::OnTimer(uintptr_t) {
    FocusDlgItem(kIdPassword);
    // The timer would otherwise fire every half second and keep pulling the focus back to the
    // edit.
    KillTimer(kFocusTimer);
}

void CPassInput::OnOK() {
    ui::Application* app = ui::CurrentApp();
    const std::string stored = app ? app->GetProfileString("Pass", "pw", "") : std::string();
    if (GetDlgItemText(kIdPassword) == stored) {
        state_->accepted = 1;
        EndDialog(ui::IDOK);
        return;
    }
    ui::MessageBox(this, "Wrong Password", AppTitle(), ui::MB_OK);
    // wrong_tries goes from 0 to 1 and from 1 to 2 on the first two misses; the third finds 2 and
    // closes.
    if (state_->wrong_tries > 1)
        EndDialog(ui::IDOK);
    else
        ++state_->wrong_tries;
}
