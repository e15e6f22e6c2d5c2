/*
 * Reads the title from the string resources and falls back on the running application's name.
 */
#include "viewer/app_title.h"

#include "platform/ui/ui_app.h"
#include "viewer/resource_ids.h"

std::string AppTitle() {
    std::string title = ui::ResourceLoadString(res::kStringAppTitle);
    if (title.empty() && ui::CurrentApp())
        title = ui::CurrentApp()->AppName();
    return title;
}
