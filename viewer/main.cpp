// The viewer program.
#include <cstdlib>

#include "platform/ui/ui_app.h"
#include "viewer/app.h"
#include "viewer/main_frame.h"
#include "viewer/text_utf.h"

int main(int argc, char** argv) {
    ui::PlatformStart(&argc, argv);
    // The demo card made with the build stands in when no camera card is mounted;
    // RR_DEMO_CARD names another folder ("" turns it off).
    const char* demo = std::getenv("RR_DEMO_CARD");
#ifdef RR_DEMO_CARD_DIR
    if (!demo)
        demo = RR_DEMO_CARD_DIR;
#endif
    if (demo && *demo)
        CRkMainFrame::SetFallbackCardRoot(os::PathToUtf16(demo));
    static CRiRuvuziApp app;
    return app.Run();
}
