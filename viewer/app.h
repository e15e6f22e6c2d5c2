// CRiRuvuziApp: the viewer's application object. InitInstance loads the skin, sets up
// the profile, asks for the viewer password when the profile enables it, and creates
// and shows the main window; the message loop then runs until the main window is gone.
#pragma once

#include <memory>

#include "platform/ui/ui_app.h"
#include "viewer/main_frame.h"

class CRiRuvuziApp : public ui::Application {
public:
    // The login step: true when the password was accepted. Until the login dialog
    // exists the default refuses, so an enabled password is never bypassed.
    using LoginRunner = bool (*)(CRiRuvuziApp* app);

    CRiRuvuziApp();
    ~CRiRuvuziApp() override;

    bool InitInstance() override;
    int ExitInstance() override;

    CRkMainFrame* MainFrame() const { return frame_.get(); }
    void SetLoginRunner(LoginRunner runner) { login_runner_ = runner; }
    bool LoginWasAsked() const { return login_asked_; }

private:
    std::unique_ptr<CRkFrame> frame_;
    LoginRunner login_runner_;
    bool login_asked_ = false;
};
