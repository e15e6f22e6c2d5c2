// The static tables the main window builds its command buttons and list tabs from.
#pragma once

#include <cstdint>

struct MainButtonRow {
    uint32_t bitmap_id;
    uint32_t command_id;
    int32_t x;  // normal layout, client coordinates
    int32_t y;
    const char* tooltip;
};

constexpr int kMainButtonCount = 19;
constexpr int kListTabCount = 4;

// Rows 0-4 playback (normal), 5-9 their full-screen twins, 10-14 file commands, 15-18
// window buttons. Play and Pause share a place, and so do Full Screen and Restore.
extern const MainButtonRow g_main_buttons[kMainButtonCount];
extern const MainButtonRow g_list_tabs[kListTabCount];

// Command ids.
namespace cmd {
constexpr int kPrevious = 300, kPlay = 301, kPause = 302, kNext = 303, kStop = 309;
constexpr int kFullPrevious = 290, kFullPlay = 291, kFullStop = 292, kFullPause = 293, kFullNext = 294;
constexpr int kOpen = 307, kSave = 311, kDelete = 312, kCapture = 324, kConfig = 325;
constexpr int kMinimize = 328, kFullScreen = 323, kRestore = 330, kExit = 329;
constexpr int kTabAll = 454, kTabNormal = 455, kTabEvent = 456, kTabParking = 457;
constexpr int kVideoArea = 401;
}  // namespace cmd
