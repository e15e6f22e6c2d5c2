/*
 * Turns script URLs into function calls on the map page and paints a plain notice when the browser
 * engine is not running. DrawCurrent and ClearCurrent both go through CallJScript, which has
 * ParseScriptUrl split the text into a name and arguments before handing them to the browser view.
 */
#include "viewer/map/map_view.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace {

constexpr const char* kSeparators = " ,'\"\t();";

std::string Trim(const std::string& s) {
    const char* space = " \t\r\n\v\f";
    const size_t first = s.find_first_not_of(space);
    if (first == std::string::npos)
        return std::string();
    const size_t last = s.find_last_not_of(space);
    return s.substr(first, last - first + 1);
}

}  // namespace

bool ParseScriptUrl(const std::string& text, std::string* name, std::vector<std::string>* args) {
    name->clear();
    args->clear();
    if (text.empty())
        return false;
    std::string call = text;
    const size_t scheme = call.find("javascript:");
    // The scheme is optional and is looked for anywhere in the text; whatever stands before it is
    // dropped.
    if (scheme != std::string::npos)
        call = call.substr(scheme + std::strlen("javascript:"));
    const size_t open = call.find('(');
    if (open == std::string::npos)
        return true;  // no name: the call fails in the page lookup
    *name = Trim(call.substr(0, open));
    const std::string rest = call.substr(open + 1);
    size_t pos = 0;
    while (pos < rest.size()) {
        // For "'1.5', '2.5')" the first argument spans indexes 1 to 3 and the second 8 to 10. Runs
        // of separators are skipped together, so an empty argument vanishes instead of holding its
        // place.
        const size_t start = rest.find_first_not_of(kSeparators, pos);
        if (start == std::string::npos)
            break;
        const size_t end = rest.find_first_of(kSeparators, start);
        args->push_back(rest.substr(start, end == std::string::npos ? std::string::npos : end - start));
        pos = end == std::string::npos ? rest.size() : end;
    }
    return true;
}

std::string CallJScript(ui::BrowserView* window, const std::string& text) {
    std::string name;
    std::vector<std::string> args;
    // Text without "(" parses successfully but has no name, so it is dropped here.
    if (!window || !ParseScriptUrl(text, &name, &args) || name.empty())
        return std::string();
    window->CallFunction(name, args);
    return std::string();
}

std::string DrawCurrentScriptUrl(double latitude, double longitude) {
    char text[160];
    std::snprintf(text, sizeof text, "javascript:DrawCurrent('%lf', '%lf')", longitude, latitude);
    return text;
}

void CMapView::DrawCurrent(double latitude, double longitude) {
    CallJScript(this, DrawCurrentScriptUrl(latitude, longitude));
}

void CMapView::ClearCurrent() { CallJScript(this, "javascript:ClearCurrent()"); }

ui::LResult CMapView::WindowProc(uint32_t msg, ui::WParam wp, ui::LParam lp) {
    // Only painting without an engine is handled here; every other message goes to the browser
    // view.
    if (msg != ui::WM_PAINT || !MapNotAvailable())
        return ui::BrowserView::WindowProc(msg, wp, lp);
    ui::PaintDC dc(this);
    // Created on the first such paint and kept for later ones.
    if (!font_.IsValid())
        font_.Create("Tahoma", -12, 600);
    const ui::Rect client = GetClientRect();
    dc.FillSolidRect(client, ui::Rgb(29, 39, 51));  // the page's own background
    dc.SelectFont(&font_);
    dc.SetBkMode(ui::TRANSPARENT);
    dc.SetTextColor(ui::Rgb(162, 172, 185));
    dc.DrawText(kMapNotAvailableText, client, ui::DT_SINGLELINE | ui::DT_CENTER | ui::DT_VCENTER);
    return 0;
}

std::string MapPagePath() {
    std::error_code ec;
    // The link names the running executable, so the page is found whatever the working directory.
    // If it cannot be read, the bare name is relative to that directory.
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec)
        return "MapView.htm";
    return (program.parent_path() / "MapView.htm").string();
}
