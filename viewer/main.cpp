// The viewer program.
#include "platform/ui/ui_app.h"
#include "viewer/app.h"

int main(int argc, char** argv) {
    ui::PlatformStart(&argc, argv);
    static CRiRuvuziApp app;
    return app.Run();
}
