// Starts the UI layer for a test program: Qt's offscreen platform unless the
// environment names another (the Xvfb start-up test uses xcb), and a private profile
// folder.
#pragma once

#include <cstdlib>
#include <string>

#include "platform/ui/ui_app.h"
#include "tests/support/test_data.h"

namespace rrtest {

inline void StartUiForTest() {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static char arg0[] = "ui_test";
    static char* argv[] = {arg0, nullptr};
    static int argc = 1;
    ui::PlatformStart(&argc, argv);
}

}  // namespace rrtest
