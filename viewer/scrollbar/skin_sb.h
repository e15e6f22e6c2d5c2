// SkinSb: the scroll-bar library whose bars are painted by their owner.
//
// It takes over a window's scroll bars: InitializeSkinSb attaches its state to the
// window and from then on the window passes every message to SkinSbWndProc first (the
// layer has no window subclassing, so the window's own procedure calls it). The bars
// occupy strips at the window's edges (a vertical bar on the right, a horizontal one at
// the bottom); the window is told the client size left to it with WM_SIZE. Each bar is
// a small child window that takes the bar's mouse input; its parts are drawn by the
// scrolled window itself through custom-draw notifications (WM_NOTIFY with code -4095
// and a SkinSbCustomDrawInfo), the "before" stage answered with CDRF_SKIPDEFAULT.
//
// Towards its owner a bar behaves as a scroll bar: presses and repeats send WM_VSCROLL
// or WM_HSCROLL with codes 0-3, thumb dragging SB_THUMBTRACK, the end of a drag
// SB_THUMBPOSITION, every release SB_ENDSCROLL (wParam: code in the low word, a 16-bit
// position in the high word). The library never moves the position itself.
//
// Timers: 0xFFFD (300 ms, once) then 0xFFFE (55 ms) repeat a held arrow or page area;
// 0xFFFFFFF2 (20 ms) follows the mouse over a hot-tracked bar. UI thread only; one bar
// is pressed or hovered at a time (there is one mouse).
#pragma once

#include <cstdint>

#include "platform/ui/ui_gdi.h"
#include "platform/ui/ui_types.h"

namespace ui {
class Window;
}

constexpr uint32_t WM_HSCROLL = 0x0114;
constexpr uint32_t WM_VSCROLL = 0x0115;

constexpr int32_t SB_HORZ = 0;
constexpr int32_t SB_VERT = 1;
constexpr int32_t SB_BOTH = 3;

constexpr uint32_t SB_LINEUP = 0;
constexpr uint32_t SB_LINEDOWN = 1;
constexpr uint32_t SB_PAGEUP = 2;
constexpr uint32_t SB_PAGEDOWN = 3;
constexpr uint32_t SB_THUMBPOSITION = 4;
constexpr uint32_t SB_THUMBTRACK = 5;
constexpr uint32_t SB_ENDSCROLL = 8;

constexpr uint32_t SIF_RANGE = 0x1;
constexpr uint32_t SIF_PAGE = 0x2;
constexpr uint32_t SIF_POS = 0x4;
constexpr uint32_t SIF_DISABLENOSCROLL = 0x8;
constexpr uint32_t SIF_TRACKPOS = 0x10;
constexpr uint32_t SIF_ALL = SIF_RANGE | SIF_PAGE | SIF_POS | SIF_TRACKPOS;

// Part codes.
constexpr int32_t kSbPartNone = -1;
constexpr int32_t kSbArrowUp = 0;
constexpr int32_t kSbArrowDown = 1;
constexpr int32_t kSbPageUp = 2;
constexpr int32_t kSbPageDown = 3;
constexpr int32_t kSbThumb = 5;
constexpr int32_t kSbCorner = 32;

// Draw stages and part states of the custom-draw record.
constexpr int32_t kSbCustomDrawCode = -4095;
constexpr uint32_t CDDS_PREPAINT = 0x1;
constexpr uint32_t CDDS_POSTPAINT = 0x2;
constexpr uint32_t CDDS_ITEMPREPAINT = 0x10001;
constexpr uint32_t CDRF_DODEFAULT = 0x0;
constexpr uint32_t CDRF_SKIPDEFAULT = 0x4;
constexpr uint32_t kSbStatePressed = 0x1;
constexpr uint32_t kSbStateInactive = 0x4;
constexpr uint32_t kSbStateNormal = 0x20;
constexpr uint32_t kSbStateHot = 0x40;

constexpr uintptr_t kSbTimerFirstRepeat = 0xFFFD;
constexpr uintptr_t kSbTimerRepeat = 0xFFFE;
constexpr uintptr_t kSbTimerHover = 0xFFFFFFF2;

struct ScrollInfo {
    uint32_t mask = 0;
    int32_t min = 0;
    int32_t max = 0;
    uint32_t page = 0;
    int32_t pos = 0;
    int32_t track_pos = 0;
};

struct SkinSbCustomDrawInfo {
    ui::Window* window = nullptr;  // the scrolled window
    uint32_t id = 0;               // its control id
    int32_t code = kSbCustomDrawCode;
    uint32_t draw_stage = 0;
    ui::DC* dc = nullptr;          // coordinates relative to the window's top-left corner
    ui::Rect rect;
    int32_t part = 0;
    uint32_t state = 0;
    int32_t bar = 0;               // 0 horizontal, 1 vertical, 3 the corner
};

bool InitializeSkinSb(ui::Window* window);
// 0, or 0x80004005 when the window was not initialised.
int32_t UninitializeSkinSb(ui::Window* window);
bool SkinSb_SetSize(ui::Window* window, int32_t bar, int32_t arrow_length, int32_t thickness);
bool SkinSb_SetStyle(ui::Window* window, int32_t bar, int32_t style);
bool SkinSb_SetMinThumbSize(ui::Window* window, int32_t bar, int32_t size);
// The new position; 0 for a null record.
int32_t SkinSb_SetScrollInfo(ui::Window* window, int32_t bar, const ScrollInfo* info, bool redraw);
bool SkinSb_GetScrollInfo(ui::Window* window, int32_t bar, ScrollInfo* info);
int32_t SkinSb_GetScrollPos(ui::Window* window, int32_t bar);
// The previous position.
int32_t SkinSb_SetScrollPos(ui::Window* window, int32_t bar, int32_t pos, bool redraw);
bool SkinSb_ShowScrollBar(ui::Window* window, int32_t bar, int32_t show);

// The window's procedure calls this first for every message; true when the library
// handled it (*result is then the answer).
bool SkinSbWndProc(ui::Window* window, uint32_t msg, ui::WParam wp, ui::LParam lp, ui::LResult* result);

// Views for tests and painting.
bool SkinSb_IsBarVisible(ui::Window* window, int32_t bar);
// The bar's rectangle in the window's coordinates (empty when not visible).
ui::Rect SkinSb_GetBarRect(ui::Window* window, int32_t bar);
// The client area left to the window beside its visible bars.
ui::Rect SkinSb_GetClientRect(ui::Window* window);
// The bar's child window (takes the bar's mouse input), or null.
ui::Window* SkinSb_GetBarWindow(ui::Window* window, int32_t bar);
// Thumb of a bar of length len: its length and its start offset from the bar's start.
void SkinSb_ThumbGeometry(ui::Window* window, int32_t bar, int32_t len, int32_t* thumb_length, int32_t* thumb_start);
// Part code at a point of the window inside the bar (-1 for none).
int32_t SkinSb_HitTest(ui::Window* window, int32_t bar, ui::Point p);

// Windows' MulDiv: a * b / c rounded to nearest, -1 when c is 0.
int32_t SkinSbMulDiv(int32_t a, int32_t b, int32_t c);
