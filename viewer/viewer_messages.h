// Window messages the viewer's parts send each other (numbers fixed), and the values
// the viewer keeps once per process.
#pragma once

#include <cstdint>
#include <string>

// From the playback bridge (engine status thread) to the main window.
constexpr uint32_t WM_PLAYER_OPENED = 0x2401;    // sent; wParam duration in ms
constexpr uint32_t WM_PLAYER_POSITION = 0x2402;  // posted; wParam position ms, lParam 1 playing / 2 otherwise
constexpr uint32_t WM_PLAYER_STOPPED = 0x2403;   // sent
constexpr uint32_t WM_PLAYER_SAMPLES = 0x2404;   // posted from the bridge's collector; wParam the open's serial
// From a skin slider to its parent (posted; wParam the slider's id, lParam the position).
constexpr uint32_t WM_SLIDER_DRAG = 0x3405;
constexpr uint32_t WM_SLIDER_RELEASE = 0x3406;
// The main window's own messages.
constexpr uint32_t WM_FIND_CARD = 0x3411;
constexpr uint32_t WM_SHELL_MEDIA = 0x3412;      // wParam notice id, lParam SHCNE_* event
constexpr uint32_t WM_AUTO_ADVANCE = 0x3413;
constexpr uint32_t WM_METADATA_READY = 0x3422;

class CKvPlayer;

// Values shared by the main window's playback, list and file parts (UI thread only).
struct ViewerShared {
    CKvPlayer* player = nullptr;      // the bridge, from the main window's creation
    std::u16string card_root;         // "" when no card is known
    int32_t current_list = -1;        // the list the list control shows
    int32_t playing_list = -1;        // the list whose row plays
    int32_t speed_percent = 100;      // 50 to 150
    int32_t volume_percent = 100;     // 0 to 100
    int32_t busy = 0;                 // 1 while a recording is being set up
};

ViewerShared& Viewer();
