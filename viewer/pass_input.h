// CPassInput: the login dialog (resource 462) that asks for the viewer password at
// start-up when the profile enables it ("Pass"/"en"). The password is the profile
// string "Pass"/"pw", compared exactly. The first and second wrong passwords leave the
// dialog open after a "Wrong Password" message; the third ends it with IDOK without
// accepting, and the caller then ends the program because the flag stayed 0.
#pragma once

#include <cstdint>

#include "platform/ui/ui_dialog.h"

// Lives as long as the application object, which exists once per process.
struct LoginState {
    int32_t accepted = 0;     // 1 once the right password was entered
    int32_t wrong_tries = 0;  // wrong passwords before the last one
};

class CPassInput : public ui::Dialog {
public:
    static constexpr int kResourceId = 462;
    static constexpr int kIdPassword = 1070;
    static constexpr int kIdPrompt = 1077;
    static constexpr int kIdNote = 417;

    CPassInput(ui::Window* parent, LoginState* state);
    int DoModal() { return ui::Dialog::DoModal(parent_); }

protected:
    bool OnInitDialog() override;
    void OnOK() override;  // the password check
    void OnTimer(uintptr_t id) override;

private:
    ui::Window* parent_;
    LoginState* state_;
};
