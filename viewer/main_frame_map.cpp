// The main window's map view (control 400) and the map-server probe made while the
// window is created. The map is moved only when the probe answered.
#include <cstdlib>

#include "platform/os/os_debug.h"
#include "platform/ui/ui_app.h"
#include "viewer/main_frame.h"
#include "viewer/map/map_server_probe.h"

void CRkMainFrame::CreateMapView() {
    map_rect_copy_ = map_rect_;
    // Without a profile entry the server is RR_MAP_SERVER, else the default (the tests
    // point RR_MAP_SERVER at a closed local port so that none reaches a real server).
    ui::Application* app = ui::CurrentApp();
    const char* env = std::getenv("RR_MAP_SERVER");
    const std::string fallback = env && env[0] ? env : kDefaultMapServer;
    const std::string server =
        app ? app->GetProfileString(kMapServerSection, kMapServerEntry, fallback.c_str()) : fallback;
    // The page asks the same server for its tiles, and only after the first position.
    if (map_view_.Create("Map", ui::WS_CHILD | ui::WS_VISIBLE, map_rect_copy_, this, kIdMapView))
        map_view_.Navigate(MapPagePath() + "?server=" + server);
    // Without a browser engine there is no map to move: the window starts without it,
    // as with a map server that does not answer, and the map's place says so.
    if (map_view_.MapNotAvailable()) {
        map_offline_ = 1;
        os::DebugLog("map view: %s: the map is not available\n", map_view_.EngineFailure().c_str());
        return;
    }
    map_offline_ = CheckMapServer(server) ? 0 : 1;
    os::DebugLog("map server %s: %s\n", server.c_str(), map_offline_ ? "offline" : "answered");
}
