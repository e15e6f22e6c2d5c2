// The main window's map view (control 400) and the map-server probe made while the
// window is created. The map is moved only when the probe answered.
#include "platform/os/os_debug.h"
#include "platform/ui/ui_app.h"
#include "viewer/main_frame.h"
#include "viewer/map/map_server_probe.h"

void CRkMainFrame::CreateMapView() {
    map_rect_copy_ = map_rect_;
    if (map_view_.Create("Map", ui::WS_CHILD | ui::WS_VISIBLE, map_rect_copy_, this, kIdMapView))
        map_view_.Navigate(MapPagePath());
    ui::Application* app = ui::CurrentApp();
    const std::string server =
        app ? app->GetProfileString(kMapServerSection, kMapServerEntry, kDefaultMapServer) : kDefaultMapServer;
    map_offline_ = CheckMapServer(server) ? 0 : 1;
    os::DebugLog("map server %s: %s\n", server.c_str(), map_offline_ ? "offline" : "answered");
}
