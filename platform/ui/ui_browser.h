// BrowserView: a child window that shows a web page (the stand-in for the hosted
// WebBrowser control), on Qt WebEngine.
//
// The page shows no context menu, no border and no scroll bars. Every page gets the
// host's external object as window.hostExternal once the page's script has loaded (a
// read-only property xxyyzz answering "Wibble"; it offers nothing else).
//
// Script calls are asynchronous: CallFunction queues the call of a page function by
// name with string arguments and returns at once; a function the page lacks is not
// called and nothing is shown. Results are not returned (the viewer ignores them).
//
// Backends: WebEngine on a real display (X11, Wayland, or Xvfb), or a headless one on
// Qt's offscreen platform (or with RR_BROWSER=none) that loads nothing and only records
// what it was asked. Both tell a script observer (tests) every script they run. Where
// WebEngine cannot start (its helper program is missing) the view is headless too and
// EngineFailure says why.
//
// Under root, WebEngine's sandbox cannot start; PlatformStart turns it off then.
// UI thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/ui/ui_window.h"

namespace ui {

class BrowserView : public Window {
public:
    BrowserView();
    ~BrowserView() override;

    bool Create(const std::string& name, uint32_t style, const Rect& rect, Window* parent, int id);
    // A local file path (absolute) or a URL. False when the view has no page engine.
    bool Navigate(const std::string& path_or_url);
    std::string CurrentUrl() const;
    // Calls window[name](args...) in the page when it is a function.
    void CallFunction(const std::string& name, const std::vector<std::string>& args);
    // Runs a script in the page; its result is ignored.
    void RunScript(const std::string& script);
    bool HasPageEngine() const;
    // Why the page engine could not be started for this view ("the browser engine's
    // helper program /x/QtWebEngineProcess is missing"); empty when it started or the
    // headless backend was chosen.
    std::string EngineFailure() const;

    // Tests: waits (running the UI's messages) until the page has loaded; false on time-out
    // or without a page engine.
    bool WaitUntilLoaded(uint32_t timeout_ms);
    // Tests: runs a script and waits for its result converted to text.
    bool EvaluateAndWait(const std::string& script, uint32_t timeout_ms, std::string* result);

    // Tests: sees the text of every script any browser view runs (null to stop).
    using ScriptObserver = std::function<void(const std::string& script)>;
    static void SetScriptObserver(ScriptObserver observer);

    LResult WindowProc(uint32_t msg, WParam wp, LParam lp) override;

    struct Engine;

private:
    Engine* engine_ = nullptr;
    std::string engine_failure_;
    std::string url_;
};

// The script text CallFunction runs: a guarded call with JSON-quoted name and arguments.
std::string BrowserCallScript(const std::string& name, const std::vector<std::string>& args);

}  // namespace ui
