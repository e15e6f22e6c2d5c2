// CRiRuvuziApp: the viewer's application object. InitInstance loads the skin, sets up
// the profile, asks for the viewer password when the profile enables it, and creates
// and shows the main window; the message loop then runs until the main window is gone.
#pragma once

#include <memory>

#include "platform/ui/ui_app.h"
#include "viewer/main_frame.h"
#include "viewer/pass_input.h"

class CRiRuvuziApp : public ui::Application {
public:
    CRiRuvuziApp();
    ~CRiRuvuziApp() override;

    bool InitInstance() override;
    int ExitInstance() override;

    CRkMainFrame* MainFrame() const { return frame_.get(); }
    bool LoginWasAsked() const { return login_asked_; }
    const LoginState& Login() const { return login_; }

private:
    std::unique_ptr<CRkFrame> frame_;
    LoginState login_;
    bool login_asked_ = false;
};
