// Modal dialogs of the platform UI layer: message boxes and the open-file dialog.
//
// Each call goes through a replaceable answer hook: with a hook installed (tests) the
// call records what it would have shown and returns the hook's answer at once, so no
// test ever blocks on a modal dialog; without one the toolkit's dialog is shown.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace ui {

class Window;

constexpr uint32_t MB_OK = 0x0;
constexpr uint32_t MB_OKCANCEL = 0x1;
constexpr uint32_t MB_YESNO = 0x4;
constexpr uint32_t MB_ICONSTOP = 0x10;
constexpr uint32_t MB_ICONINFORMATION = 0x40;
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDYES = 6;
constexpr int IDNO = 7;

constexpr uint32_t OFN_ALLOWMULTISELECT = 0x200;
constexpr uint32_t OFN_PATHMUSTEXIST = 0x800;
constexpr uint32_t OFN_FILEMUSTEXIST = 0x1000;

struct MessageBoxCall {
    std::string text;
    std::string caption;
    uint32_t type = 0;
};

// Shows a message box owned by owner (may be null); the button pressed (IDOK ...).
int MessageBox(Window* owner, const std::string& text, const std::string& caption, uint32_t type);

struct OpenFileCall {
    std::string default_ext;  // without the dot
    // Pairs of "description|pattern|" as the system's filter strings give them.
    std::string filter;
    uint32_t flags = 0;       // OFN_*
};

// The open-file dialog; true with the chosen paths (UTF-8) when confirmed.
bool GetOpenFileNames(Window* owner, const OpenFileCall& call, std::vector<std::string>* paths);

// Turns "Movie Files (*.mp4) |*.mp4|..." into the toolkit's "Movie Files (*.mp4);;...".
std::string FilterToToolkit(const std::string& filter);

// Answer hooks (null removes them). The open-file hook fills the paths and returns
// whether the dialog was confirmed.
using MessageBoxHook = std::function<int(const MessageBoxCall&)>;
using OpenFileHook = std::function<bool(const OpenFileCall&, std::vector<std::string>*)>;
void SetMessageBoxHook(MessageBoxHook hook);
void SetOpenFileHook(OpenFileHook hook);

}  // namespace ui
