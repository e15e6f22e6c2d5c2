#include "viewer/app.h"

#include "platform/os/os_debug.h"
#include "viewer/resource_ids.h"
#include "viewer/skin/skin.h"

CRiRuvuziApp::CRiRuvuziApp() : ui::Application("RiRuvuzi") {}

CRiRuvuziApp::~CRiRuvuziApp() = default;

bool CRiRuvuziApp::InitInstance() {
    // The application's resources: the skin is drawn once at start-up.
    skin::RegisterSkin();
    // The map's browser host sets up its own page settings and external object
    // (platform/ui/ui_browser.h) when the map view is created.
    SetRegistryKey("RiRuvuzi");

    // Cancel, or the third wrong password (the dialog ends with IDOK without accepting),
    // ends the program before any window is made.
    if (GetProfileInt("Pass", "en", 0) != 0) {
        login_asked_ = true;
        CPassInput login(nullptr, &login_);
        if (login.DoModal() != ui::IDOK || login_.accepted == 0)
            return false;
    }

    frame_ = std::make_unique<CRkFrame>();
    main_window = frame_.get();
    if (!frame_->LoadFrame(ui::WS_SYSMENU | ui::WS_MINIMIZEBOX)) {
        main_window = nullptr;
        frame_.reset();
        return false;
    }
    frame_->SetWindowPos(0, 0, CRkMainFrame::kWidth, CRkMainFrame::kHeight, ui::SWP_NOMOVE | ui::SWP_NOZORDER);
    frame_->ShowWindow(ui::SW_SHOW);
    frame_->UpdateWindow();
    const ui::Rect r = frame_->GetWindowRect();
    os::DebugLog("main window \"%s\" shown at %d,%d size %dx%d\n", frame_->GetWindowText().c_str(), r.left, r.top,
                 r.Width(), r.Height());
    return true;
}

int CRiRuvuziApp::ExitInstance() {
    frame_.reset();
    return ui::Application::ExitInstance();
}
