/*
 * Shows the firmware and viewer versions and edits the start-up password and its switch, both kept
 * in the profile. OnInitDialog loads the fields; a new password is stored from OnChangePassword or
 * ValidatePassword, and the switch from OnOK. Without an application object the password reads as
 * empty and nothing is stored.
 */
#include "viewer/settings/version_page.h"

#include "platform/ui/ui_app.h"
#include "platform/ui/ui_dialogs.h"
#include "viewer/app_title.h"
#include "viewer/model/camera_settings.h"
#include "viewer/text_utf.h"

namespace {

using ui::ControlKind;

const ui::DialogTemplate kPageTemplate{
    CPage3::kResourceId, "Version Info", 300, 198,
    {
        {1065, ControlKind::GroupBox, 7, 7, 286, 30, "Firmware Version", 0},
        {CPage3::kIdFirmware, ControlKind::Static, 20, 20, 260, 8, "Static", ui::SS_CENTER},
        {1066, ControlKind::GroupBox, 7, 43, 286, 30, "Viewer Version", 0},
        {CPage3::kIdViewer, ControlKind::Static, 20, 57, 260, 8, "Static", ui::SS_CENTER},
        {1101, ControlKind::GroupBox, 7, 80, 286, 50, "Password", 0},
        {CPage3::kIdEnable, ControlKind::CheckBox, 19, 94, 99, 10, "Enabel Password", 0},
        {CPage3::kIdNewPassword, ControlKind::Edit, 19, 107, 130, 14, "", ui::ES_PASSWORD | ui::ES_AUTOHSCROLL},
        {CPage3::kIdConfirm, ControlKind::Edit, 152, 107, 130, 14, "", ui::ES_PASSWORD | ui::ES_AUTOHSCROLL},
        {CPage3::kIdChange, ControlKind::PushButton, 187, 91, 95, 14, "Save New Password", 0},
    }};

std::string StoredPassword() {
    ui::Application* app = ui::CurrentApp();
    return app ? app->GetProfileString("Pass", "pw", "") : std::string();
}

void StorePassword(const std::string& text) {
    if (ui::Application* app = ui::CurrentApp())
        app->WriteProfileString("Pass", "pw", text);
}

}  // namespace

CPage3::CPage3(const std::u16string& card_root) : ui::PropertyPage(kPageTemplate, "Version Info"), card_root_(card_root) {}

bool CPage3::OnInitDialog() {
    std::u16string version;
    // A missing card or a failed read leaves the firmware line empty; clearing drops whatever the
    // read may have left in the string.
    if (card_root_.empty() || ReadVersionTxt(card_root_, &version) != kSdkOk)
        version.clear();
    SetDlgItemText(kIdFirmware, Utf16ToUtf8(version));
    SetDlgItemText(kIdViewer, "Viewer:0.0.8");
    SetDlgItemText(1065, "Firmware Version");
    SetDlgItemText(1066, "Viewer Version");
    const std::string stored = StoredPassword();
    // Both fields start with the stored password, so a user who leaves them alone passes
    // ValidatePassword without a store or a message.
    SetDlgItemText(kIdNewPassword, stored);
    SetDlgItemText(kIdConfirm, stored);
    SetDlgItemText(kIdEnable, "Enable Password");
    ui::Application* app = ui::CurrentApp();
    // The switch shows as off when the profile has no value.
    CheckDlgButton(kIdEnable, app && app->GetProfileInt("Pass", "en", 0) != 0);
    SetDlgItemText(kIdChange, "Change Password");
    return true;
}

void CPage3::OnCommand(int id, uint32_t code) {
    if (id == kIdChange)
        OnChangePassword();
    else
        ui::PropertyPage::OnCommand(id, code);
}

void CPage3::OnChangePassword() {
    const std::string text = GetDlgItemText(kIdNewPassword);
    // The fields are compared before anything is stored, so a mistyped password leaves the old one
    // in place. Two empty fields match and store an empty text.
    if (text != GetDlgItemText(kIdConfirm)) {
        ui::MessageBox(this, "Confirm Password!", AppTitle(), ui::MB_OK);
        return;
    }
    StorePassword(text);
    ui::MessageBox(this, "Password Changed!", AppTitle(), ui::MB_OK);
}

bool CPage3::ValidatePassword() {
    // Read from the profile on each call, so a password already stored by the button equals the
    // field here and is not announced a second time.
    const std::string stored = StoredPassword();
    const std::string text = GetDlgItemText(kIdNewPassword);
    if (text != GetDlgItemText(kIdConfirm)) {
        ui::MessageBox(this, "Confirm Password!", AppTitle(), ui::MB_OK);
        return false;
    }
    // Only a changed text is stored and reported; either way the sheet may close.
    if (text != stored) {
        StorePassword(text);
        ui::MessageBox(this, "Password Changed!", AppTitle(), ui::MB_OK);
    }
    return true;
}

// Saves the switch alone. The password needs no handling here, because CPlayerSetting::OnOK runs
// ValidatePassword before the sheet's own OK whenever this page has a window.
void CPage3::OnOK() {
    if (ui::Application* app = ui::CurrentApp())
        app->WriteProfileInt("Pass", "en", IsDlgButtonChecked(kIdEnable) ? 1 : 0);
}
