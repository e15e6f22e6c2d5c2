// CPage3: the version and password page of the settings sheet (resource 442, "Version
// Info"): the camera's firmware version from "version.txt", the viewer's version, the
// start-up password switch ("Pass"/"en") and a new password typed twice ("Pass"/"pw").
//
// A password is stored the moment it is confirmed: by the Change Password button, or
// by ValidatePassword, which the sheet runs for its OK and its close box while this
// page has a window. The switch is stored only by the sheet's OK (OnOK).
#pragma once

#include <string>

#include "platform/ui/ui_dialog.h"

class CPage3 : public ui::PropertyPage {
public:
    static constexpr int kResourceId = 442;
    static constexpr int kIdFirmware = 1023, kIdViewer = 1024, kIdEnable = 1071;
    static constexpr int kIdNewPassword = 1072, kIdConfirm = 1073, kIdChange = 1076;

    explicit CPage3(const std::u16string& card_root);

    // true when the sheet may close: the two fields match (a new password is then
    // stored and confirmed); false after "Confirm Password!".
    bool ValidatePassword();
    void OnChangePassword();
    void OnOK() override;

protected:
    bool OnInitDialog() override;
    void OnCommand(int id, uint32_t code) override;

private:
    std::u16string card_root_;
};
