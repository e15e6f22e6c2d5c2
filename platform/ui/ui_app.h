// Application start-up, the profile store, the resource table and screen metrics.
//
// PlatformStart makes the toolkit's application object on the calling thread, which
// becomes the UI thread; it maps the Windows font faces the viewer names onto installed
// fonts and installs the UI thread's wait hook. Call it once before any window.
//
// Application stands in for the framework's application object: Run calls InitInstance,
// runs the message loop when it returned true, then ExitInstance. The profile (sections
// and entries of integers and strings) is an INI file in the user's configuration
// folder, <config>/<registry key>/<application name>.ini; RR_PROFILE_DIR overrides
// <config> (tests).
//
// The resource table maps ids to bitmaps and strings; the viewer fills it at start-up.
#pragma once

#include <string>

#include "platform/ui/ui_types.h"

namespace ui {

class Bitmap;
class Window;

void PlatformStart(int* argc, char** argv);
bool PlatformStarted();

class Application {
public:
    explicit Application(const std::string& app_name);
    virtual ~Application();
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    virtual bool InitInstance() { return true; }
    virtual int ExitInstance() { return exit_code_; }
    int Run();

    void SetRegistryKey(const std::string& key) { registry_key_ = key; }
    int GetProfileInt(const std::string& section, const std::string& entry, int def) const;
    bool WriteProfileInt(const std::string& section, const std::string& entry, int value);
    std::string GetProfileString(const std::string& section, const std::string& entry,
                                 const std::string& def) const;
    bool WriteProfileString(const std::string& section, const std::string& entry,
                            const std::string& value);
    std::string ProfilePath() const;

    const std::string& AppName() const { return app_name_; }
    Window* main_window = nullptr;

private:
    std::string app_name_;
    std::string registry_key_;
    int exit_code_ = 0;
};

// The application object made last (the framework's "current application"); null when
// none exists.
Application* CurrentApp();

// Resource table.
void ResourceAddBitmap(int id, const Bitmap& bitmap);  // copies
const Bitmap* ResourceFindBitmap(int id);
void ResourceAddString(int id, const std::string& text);
std::string ResourceLoadString(int id);

// Size of the primary screen, and the part of it not taken by panels and task bars.
Rect ScreenRect();
Rect WorkAreaRect();

// Renders SVG text into a bitmap of the given size (the SVG's view box is scaled to it);
// false when the text is not valid SVG. Keyed: pixels the SVG leaves less than half
// covered become exactly the key colour and the others are blended over matte, so a
// transparent blit with the key shows no fringe.
bool RenderSvg(const std::string& svg, Bitmap* out);
bool RenderSvgKeyed(const std::string& svg, Color key, Color matte, Bitmap* out);

}  // namespace ui
