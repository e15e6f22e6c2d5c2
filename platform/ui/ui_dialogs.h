// Modal dialogs of the platform UI layer: message boxes, the open-file and save-file
// dialogs and the folder browser.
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
constexpr uint32_t MB_ICONWARNING = 0x30;
constexpr uint32_t MB_ICONINFORMATION = 0x40;
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDYES = 6;
constexpr int IDNO = 7;

constexpr uint32_t OFN_OVERWRITEPROMPT = 0x2;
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

struct SaveFileCall {
    std::string default_ext;   // without the dot; added to a name typed without one
    std::string initial_name;  // the name proposed in the dialog ("" for none)
    std::string filter;        // "description|pattern|" pairs, as for the open dialog
    uint32_t flags = 0;        // OFN_*; OFN_OVERWRITEPROMPT asks before an existing file is chosen
};

// The save-file dialog; true with the chosen path (UTF-8) when confirmed. The toolkit's
// dialog does not apply OFN_FILEMUSTEXIST: a save dialog must accept a new name.
bool GetSaveFileName(Window* owner, const SaveFileCall& call, std::string* path);

constexpr uint32_t BIF_RETURNONLYFSDIRS = 0x1;

struct BrowseFolderCall {
    std::string title;  // shown above the folder tree
    uint32_t flags = 0; // BIF_*
};

// The folder browser (no owner window, starting at the home folder); true with
// the chosen folder's path (UTF-8, no trailing '/') when confirmed.
bool BrowseForFolder(const BrowseFolderCall& call, std::string* path);

// Turns "Movie Files (*.mp4) |*.mp4|..." into the toolkit's "Movie Files (*.mp4);;...".
std::string FilterToToolkit(const std::string& filter);

// Answer hooks (null removes them). The file and folder hooks fill the path(s) and
// return whether the dialog was confirmed.
using MessageBoxHook = std::function<int(const MessageBoxCall&)>;
using OpenFileHook = std::function<bool(const OpenFileCall&, std::vector<std::string>*)>;
using SaveFileHook = std::function<bool(const SaveFileCall&, std::string*)>;
using BrowseFolderHook = std::function<bool(const BrowseFolderCall&, std::string*)>;
void SetMessageBoxHook(MessageBoxHook hook);
void SetOpenFileHook(OpenFileHook hook);
void SetSaveFileHook(SaveFileHook hook);
void SetBrowseFolderHook(BrowseFolderHook hook);

}  // namespace ui
