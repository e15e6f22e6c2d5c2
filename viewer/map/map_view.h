// The embedded map (control 400): a browser view showing the local page "MapView.htm",
// moved by calling the page's DrawCurrent(longitude, latitude) with two texts of six
// decimals each, and cleared by its ClearCurrent().
//
// CallJScript takes a script URL such as "javascript:DrawCurrent('1.5', '2.5')": the text
// after "javascript:" names the function before the first "(" and lists its arguments
// after it, separated by any of space , ' " tab ( ) ; (so quotes disappear and an
// argument holds none of them). The call runs asynchronously in the page; its result is
// not waited for, so the result text is always empty. A page without the function shows
// nothing. UI thread only.
#pragma once

#include <string>
#include <vector>

#include "platform/ui/ui_browser.h"

// The function name and arguments of a script URL; false when the text is empty.
bool ParseScriptUrl(const std::string& text, std::string* name, std::vector<std::string>* args);

// Runs the script URL's function in the window's page; returns the result text (empty).
std::string CallJScript(ui::BrowserView* window, const std::string& text);

// "javascript:DrawCurrent('%lf', '%lf')" with the longitude first.
std::string DrawCurrentScriptUrl(double latitude, double longitude);

class CMapView : public ui::BrowserView {
public:
    // Moves the page's marker to the position (signed decimal degrees).
    void DrawCurrent(double latitude, double longitude);
    // Takes the marker and the trace off the page (another recording replaced the one
    // they belonged to).
    void ClearCurrent();
    // Whether the map cannot be shown at all (the browser engine could not start); the
    // view then shows kMapNotAvailableText.
    bool MapNotAvailable() const { return !EngineFailure().empty(); }

    ui::LResult WindowProc(uint32_t msg, ui::WParam wp, ui::LParam lp) override;

private:
    ui::Font font_;
};

// What the map view shows where the browser engine could not start.
inline constexpr char kMapNotAvailableText[] = "The map is not available.";

// "MapView.htm" in the running program's folder.
std::string MapPagePath();
