/*
 * Draws and runs custom scroll bars for windows registered with InitializeSkinSb. Each registered
 * window has a SkinSbWindow record with two bars, and each bar has a child BarWindow that takes
 * the mouse and paints. Painting goes to the scrolled window as WM_NOTIFY messages and mouse input
 * as WM_HSCROLL or WM_VSCROLL; the position moves only when the owner sets it in answer. Layout
 * decides which bars fit and reports the remaining size by WM_SIZE, so the window must pass its
 * messages through SkinSbWndProc. Press and hover state lives in the single g_track.
 */
#include "viewer/scrollbar/skin_sb.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <memory>

#include "platform/ui/ui_message.h"
#include "platform/ui/ui_window.h"

namespace {

// The system's scroll-bar width and arrow length for the negative size values.
constexpr int32_t kSystemBarSize = 17;
constexpr int32_t kDefaultMinThumb = 6;
// During a thumb drag the pointer may stray this many pixels past either end of the bar; farther
// out the thumb goes back to where the drag began.
constexpr int32_t kSnapAlong = 48;
constexpr int32_t kSnapAcross = 24;

class BarWindow;

// One scroll bar's settings and scroll values. shown says that the bar is wanted, visible that the
// last layout also found room for it; drawing and hit tests go by visible.
struct SkinSbBar {
    bool shown = false;
    bool visible = false;
    ScrollInfo info;
    int32_t arrow_length = -1;
    int32_t thickness = -1;
    int32_t type = 0;
    // Only style 2 draws the part under the mouse as hot.
    int32_t style = 0;
    int32_t min_thumb = kDefaultMinThumb;
    BarWindow* window = nullptr;
};

// State of one scrolled window, owned by States(). client is the area left beside the bars, as
// last reported to the window.
struct SkinSbWindow {
    ui::Window* window = nullptr;
    SkinSbBar bars[2];
    bool thumb_tracking = false;
    // in_layout marks a running Layout; a nested call only sets layout_again, and the running one
    // then makes another round.
    bool in_layout = false;
    bool layout_again = false;
    bool sending_size = false;
    ui::Rect client;
};

// One mouse: at most one bar is pressed or hot at a time.
struct SkinSbTracking {
    SkinSbWindow* window = nullptr;
    int32_t bar = -1;
    uint32_t scroll_message = 0;
    int32_t pressed_part = kSbPartNone;
    // pressed_part stays fixed from press to release, while drawn_pressed drops to none when the
    // pointer slides off the part, so the button looks released but can be pressed again by
    // sliding back.
    int32_t drawn_pressed = kSbPartNone;
    bool repeating = false;
    int32_t thumb_length = 0;
    int32_t thumb_start = 0;     // at the press, along the bar from the window's origin
    int32_t drag_start = 0;      // current thumb start while dragging
    ui::Rect bar_rect;
    // Distance from the thumb's start to the point where it was grabbed, so that the thumb does
    // not jump to the pointer when a drag begins.
    int32_t grab_offset = 0;
    int32_t last_pos = 0;
    int32_t hot_bar = -1;
    SkinSbWindow* hot_window = nullptr;
    ui::Rect hot_rect;
    int32_t hot_part = kSbPartNone;
    int32_t drawn_hot = kSbPartNone;
    ui::Point mouse;             // the last mouse position, in the scrolled window
};

// Plain scroll information of windows the library does not manage: what the system's
// own bars would hold.
std::map<const ui::Window*, ScrollInfo[2]>& PlainBars() {
    static std::map<const ui::Window*, ScrollInfo[2]> bars;
    return bars;
}

// Owns the state of the managed windows. The records are held by pointer, so BarWindow and g_track
// can keep raw pointers to them until UninitializeSkinSb erases the entry.
std::map<const ui::Window*, std::unique_ptr<SkinSbWindow>>& States() {
    static std::map<const ui::Window*, std::unique_ptr<SkinSbWindow>> states;
    return states;
}

SkinSbTracking g_track;

SkinSbWindow* Find(const ui::Window* w) {
    auto it = States().find(w);
    return it == States().end() ? nullptr : it->second.get();
}

// Negative sizes are multiples of the system size: -1 gives 17 pixels and -2 gives 34.
int32_t ArrowLength(const SkinSbBar& b) { return b.arrow_length < 0 ? -b.arrow_length * kSystemBarSize : b.arrow_length; }
int32_t Thickness(const SkinSbBar& b) { return b.thickness < 0 ? -b.thickness * kSystemBarSize : b.thickness; }

// A bar is active when there is something to scroll. With min 0 and max 9, a page of 10 shows
// everything and the bar is inactive; a page of 9 makes it active.
bool IsActive(const SkinSbBar& b) {
    return static_cast<int64_t>(b.info.page) <= b.info.max && b.info.max > b.info.min && b.info.max != 0;
}

// Along and across coordinates: a vertical bar is computed as a horizontal one with x
// and y swapped.
int32_t AlongStart(const ui::Rect& r, int32_t bar) { return bar == SB_VERT ? r.top : r.left; }
int32_t AlongEnd(const ui::Rect& r, int32_t bar) { return bar == SB_VERT ? r.bottom : r.right; }
int32_t AlongOf(ui::Point p, int32_t bar) { return bar == SB_VERT ? p.y : p.x; }
int32_t AcrossOf(ui::Point p, int32_t bar) { return bar == SB_VERT ? p.x : p.y; }
int32_t AcrossStart(const ui::Rect& r, int32_t bar) { return bar == SB_VERT ? r.left : r.top; }
int32_t AcrossEnd(const ui::Rect& r, int32_t bar) { return bar == SB_VERT ? r.right : r.bottom; }
// Builds the rectangle of a part from its along coordinates a0 to a1; across, it fills the whole
// bar.
ui::Rect PartRect(const ui::Rect& r, int32_t bar, int32_t a0, int32_t a1) {
    return bar == SB_VERT ? ui::Rect{r.left, a0, r.right, a1} : ui::Rect{a0, r.top, a1, r.bottom};
}

// The bar's place in the scrolled window, empty when it is not visible. Each bar stops where the
// other begins, leaving the corner to neither: in a 300 x 200 window with two 17-pixel bars the
// horizontal one covers x 0-283 and the vertical one y 0-183.
ui::Rect BarRect(const SkinSbWindow* s, int32_t bar) {
    const ui::Rect whole = s->window->GetClientRect();
    const SkinSbBar& h = s->bars[SB_HORZ];
    const SkinSbBar& v = s->bars[SB_VERT];
    if (bar == SB_HORZ) {
        if (!h.visible)
            return {};
        return ui::Rect{whole.left, whole.bottom - Thickness(h), whole.right - (v.visible ? Thickness(v) : 0),
                        whole.bottom};
    }
    if (!v.visible)
        return {};
    return ui::Rect{whole.right - Thickness(v), whole.top, whole.right,
                    whole.bottom - (h.visible ? Thickness(h) : 0)};
}

// Thumb length and its offset from the end of the first arrow. For len 200, arrows of 17, values
// 0-99, page 10 and pos 45: the track is 166, the thumb 10 * 166 / 100 = 17 rounded, and the
// offset 45 * 149 / 90 = 75 rounded. Without a page the thumb is as long as an arrow.
void ThumbGeometry(const SkinSbBar& b, int32_t len, int32_t* thumb_length, int32_t* offset) {
    const int32_t arrow = ArrowLength(b);
    const int32_t work = len - 2 * arrow;
    const int64_t range = static_cast<int64_t>(b.info.max) - b.info.min + 1;
    int32_t tl = 0;
    if (b.info.page == 0)
        tl = arrow;
    else if (range > 0)
        tl = std::max(SkinSbMulDiv(static_cast<int32_t>(b.info.page), work, static_cast<int32_t>(range)), b.min_thumb);
    int32_t off = 0;
    if (range > 0) {
        // When the page covers the whole range this is 0; SkinSbMulDiv then returns -1, which the
        // clamp turns into offset 0.
        const int32_t denominator = static_cast<int32_t>(range - std::max<int64_t>(b.info.page, 1));
        off = SkinSbMulDiv(b.info.pos - b.info.min, work - tl, denominator);
        off = std::clamp(off, 0, std::max(0, work - tl));
    }
    *thumb_length = tl;
    *offset = off;
}

// Finds the part at p, given in the scrolled window's coordinates. Start edges belong to a part
// and end edges do not, so neighbouring parts never both claim a pixel.
int32_t HitTestBar(const SkinSbBar& b, const ui::Rect& r, int32_t bar, ui::Point p) {
    const int32_t across = AcrossOf(p, bar);
    if (across < AcrossStart(r, bar) || across >= AcrossEnd(r, bar))
        return kSbPartNone;
    const int32_t start = AlongStart(r, bar);
    const int32_t end = AlongEnd(r, bar);
    const int32_t len = end - start;
    const int32_t along = AlongOf(p, bar);
    int32_t arrow = ArrowLength(b);
    // On a bar too short for both arrows they share its length, half each, and there is no thumb
    // or page area.
    if (len <= 2 * arrow)
        arrow = len / 2;
    if (along >= start && along < start + arrow)
        return kSbArrowUp;
    if (along >= end - arrow && along < end)
        return kSbArrowDown;
    int32_t tl = 0, off = 0;
    ThumbGeometry(b, len, &tl, &off);
    const int32_t work = len - 2 * ArrowLength(b);
    // A thumb as long as the track or longer leaves nothing to drag, so the track then answers as
    // no part.
    if (len > 2 * ArrowLength(b) && tl < work) {
        const int32_t thumb = start + ArrowLength(b) + off;
        if (along >= thumb && along < thumb + tl)
            return kSbThumb;
        if (along >= start + arrow && along < thumb)
            return kSbPageUp;
        if (along >= thumb + tl && along < end - arrow)
            return kSbPageDown;
    }
    return kSbPartNone;
}

// Sends one custom-draw message to the scrolled window. info is a local of the caller, so the
// receiver must not keep the pointer after it returns.
ui::LResult Notify(SkinSbWindow* s, SkinSbCustomDrawInfo* info) {
    info->window = s->window;
    info->id = static_cast<uint32_t>(s->window->GetId());
    info->code = kSbCustomDrawCode;
    const ui::WParam wp = info->draw_stage == CDDS_ITEMPREPAINT ? static_cast<ui::WParam>(s->window->GetId()) : 0;
    return ui::SendMessage(s->window, ui::WM_NOTIFY, wp, reinterpret_cast<ui::LParam>(info));
}

void SendPart(SkinSbWindow* s, ui::DC* dc, int32_t bar, const ui::Rect& r, int32_t part, uint32_t state) {
    SkinSbCustomDrawInfo info;
    info.draw_stage = CDDS_ITEMPREPAINT;
    info.dc = dc;
    info.rect = r;
    info.part = part;
    info.state = state;
    info.bar = bar;
    Notify(s, &info);
}

void SendStage(SkinSbWindow* s, ui::DC* dc, int32_t bar, uint32_t stage) {
    SkinSbCustomDrawInfo info;
    info.draw_stage = stage;
    info.dc = dc;
    info.bar = bar;
    Notify(s, &info);
}

// Draws one bar through the owner's notifications.
void DrawBar(SkinSbWindow* s, int32_t bar, ui::DC* dc) {
    const SkinSbBar& b = s->bars[bar];
    const ui::Rect r = BarRect(s, bar);
    if (r.IsEmpty())
        return;
    const bool tracked = g_track.window == s || g_track.hot_window == s;
    // g_track holds one press for all bars, so the pressed look applies only if that press is on
    // this very bar.
    const int32_t pressed = tracked && g_track.bar == bar ? g_track.drawn_pressed : kSbPartNone;
    const bool hot = tracked && g_track.hot_window == s && g_track.hot_bar == bar && b.style == 2;
    const int32_t under = hot ? g_track.hot_part : kSbPartNone;
    const bool active = IsActive(b);
    auto arrow_state = [&](int32_t part) -> uint32_t {
        if (pressed == part)
            return kSbStatePressed;
        if (hot && under == part && active)
            return kSbStateHot;
        if (!active)
            return kSbStateInactive;
        return kSbStateNormal;
    };
    auto page_state = [&](int32_t part) -> uint32_t { return pressed == part ? kSbStatePressed : kSbStateNormal; };

    SendStage(s, dc, bar, CDDS_PREPAINT);
    const int32_t start = AlongStart(r, bar);
    const int32_t end = AlongEnd(r, bar);
    const int32_t len = end - start;
    const int32_t arrow = ArrowLength(b);
    if (len > 2 * arrow) {
        SendPart(s, dc, bar, PartRect(r, bar, start, start + arrow), kSbArrowUp, arrow_state(kSbArrowUp));
        int32_t tl = 0, off = 0;
        ThumbGeometry(b, len, &tl, &off);
        const int32_t work = len - 2 * arrow;
        int32_t thumb = start + arrow + off;
        // During a drag the thumb follows the mouse through drag_start; info.pos may lag behind,
        // as it waits for the owner to set it.
        if (s->thumb_tracking && g_track.window == s && g_track.bar == bar)
            thumb = g_track.drag_start;
        if (tl > 0 && tl <= work && active) {
            SendPart(s, dc, bar, PartRect(r, bar, start + arrow, thumb), kSbPageUp, page_state(kSbPageUp));
            SendPart(s, dc, bar, PartRect(r, bar, thumb + tl, end - arrow), kSbPageDown, page_state(kSbPageDown));
            uint32_t thumb_state = kSbStateNormal;
            if (pressed == kSbThumb)
                thumb_state = kSbStatePressed;
            else if (hot && under == kSbThumb)
                thumb_state = kSbStateHot;
            SendPart(s, dc, bar, PartRect(r, bar, thumb, thumb + tl), kSbThumb, thumb_state);
        } else {
            // With no usable thumb the whole track goes out as one page-down part, so the owner
            // still has to paint it.
            SendPart(s, dc, bar, PartRect(r, bar, start + arrow, end - arrow), kSbPageDown, page_state(kSbPageDown));
        }
        SendPart(s, dc, bar, PartRect(r, bar, end - arrow, end), kSbArrowDown, arrow_state(kSbArrowDown));
    } else {
        // The arrows shrink to half the bar each. For len 21 they take 10 pixels each, and the odd
        // middle pixel is sent as a page-down part so that no gap stays unpainted.
        const int32_t half = len / 2;
        SendPart(s, dc, bar, PartRect(r, bar, start, start + half), kSbArrowUp, arrow_state(kSbArrowUp));
        if (len % 2)
            SendPart(s, dc, bar, PartRect(r, bar, start + half, start + half + 1), kSbPageDown, kSbStateNormal);
        SendPart(s, dc, bar, PartRect(r, bar, end - half, end), kSbArrowDown, arrow_state(kSbArrowDown));
    }
    SendStage(s, dc, bar, CDDS_POSTPAINT);
}

void Layout(SkinSbWindow* s);
void Redraw(SkinSbWindow* s, int32_t bar);
void SendScroll(SkinSbWindow* s, int32_t bar, uint32_t code, int32_t pos);
void MouseMoveHeld(SkinSbWindow* s, ui::Point p);
void Press(SkinSbWindow* s, int32_t bar, ui::Point p);
void Release(SkinSbWindow* s);
void HoverStart(SkinSbWindow* s, int32_t bar);
void HoverTick(SkinSbWindow* s);

// The child window that takes a bar's mouse input and paints it.
class BarWindow : public ui::Window {
public:
    BarWindow(SkinSbWindow* owner, int32_t bar) : owner_(owner), bar_(bar) {}
    ~BarWindow() override { Destroy(); }

    ui::LResult WindowProc(uint32_t msg, ui::WParam wp, ui::LParam lp) override {
        switch (msg) {
        case ui::WM_ERASEBKGND:
            // The owner paints the whole bar, so erasing first would only add flicker.
            return 1;
        case ui::WM_PAINT: {
            ui::PaintDC dc(this);
            const ui::Rect r = BarRect(owner_, bar_);
            // Logical coordinates are the scrolled window's.
            dc.SetWindowOrg(r.left, r.top);
            DrawBar(owner_, bar_, &dc);
            return 0;
        }
        case ui::WM_LBUTTONDOWN:
        // The second of two quick clicks arrives as a double click; treating it as a press keeps
        // fast clicking on an arrow from losing steps.
        case ui::WM_LBUTTONDBLCLK:
            g_track.mouse = ToOwner(lp);
            Press(owner_, bar_, g_track.mouse);
            return 0;
        case ui::WM_RBUTTONDOWN:
        case ui::WM_RBUTTONUP:
            return 0;
        case ui::WM_MOUSEMOVE:
            g_track.mouse = ToOwner(lp);
            // While a part is held, moves belong to the press and start no hover.
            if (g_track.window == owner_ && g_track.pressed_part != kSbPartNone) {
                MouseMoveHeld(owner_, g_track.mouse);
                return 0;
            }
            if (!(g_track.hot_window == owner_ && g_track.hot_bar == bar_))
                HoverStart(owner_, bar_);
            return DefWindowProc(msg, wp, lp);
        case ui::WM_MOUSELEAVE:
            // A point far outside every bar: the next hover tick finds the mouse gone and ends the
            // hot state.
            g_track.mouse = ui::Point{-100000, -100000};
            return 0;
        case ui::WM_LBUTTONUP:
            g_track.mouse = ToOwner(lp);
            if (g_track.window == owner_ && g_track.bar == bar_ && g_track.bar >= 0) {
                Release(owner_);
                return 0;
            }
            return DefWindowProc(msg, wp, lp);
        case ui::WM_TIMER:
            // The first repeat timer runs once, 300 ms after the press, and hands over to the
            // steady one of 55 ms.
            if (wp == kSbTimerFirstRepeat) {
                KillTimer(kSbTimerFirstRepeat);
                SetTimer(kSbTimerRepeat, 55);
                return 0;
            }
            if (wp == kSbTimerRepeat) {
                if (g_track.window == owner_ && g_track.pressed_part != kSbPartNone) {
                    MouseMoveHeld(owner_, g_track.mouse);
                    const ui::Rect r = BarRect(owner_, bar_);
                    // Repeats go out only while the pointer is still on the pressed part. When
                    // paging brings the thumb under the pointer, the hit test no longer gives the
                    // page area and the scrolling stops there.
                    if (HitTestBar(owner_->bars[bar_], r, bar_, g_track.mouse) == g_track.pressed_part)
                        SendScroll(owner_, bar_, static_cast<uint32_t>(g_track.pressed_part), 0);
                }
                return 0;
            }
            if (wp == kSbTimerHover) {
                HoverTick(owner_);
                return 0;
            }
            return DefWindowProc(msg, wp, lp);
        default:
            return DefWindowProc(msg, wp, lp);
        }
    }

    int32_t bar() const { return bar_; }

private:
    // Mouse positions arrive relative to the bar's own window; adding the bar's origin gives the
    // scrolled window's coordinates, in which BarRect and HitTestBar work.
    ui::Point ToOwner(ui::LParam lp) const {
        const ui::Point p = ui::PointFromParam(lp);
        const ui::Rect r = BarRect(owner_, bar_);
        return ui::Point{p.x + r.left, p.y + r.top};
    }

    SkinSbWindow* owner_;
    int32_t bar_;
};

// Paints at once through UpdateWindow instead of waiting for the next paint message. Press relies
// on this when it changes drawn_pressed right after the call.
void Redraw(SkinSbWindow* s, int32_t bar) {
    BarWindow* w = s->bars[bar].window;
    if (w && w->IsCreated() && s->bars[bar].visible) {
        w->Invalidate(false);
        w->UpdateWindow();
    }
}

// Only the low 16 bits of pos fit into the message: 70000 arrives as 4464. For larger ranges the
// owner can read the full drag position with SIF_TRACKPOS.
void SendScroll(SkinSbWindow* s, int32_t bar, uint32_t code, int32_t pos) {
    const uint32_t msg = bar == SB_VERT ? WM_VSCROLL : WM_HSCROLL;
    ui::SendMessage(s->window, msg, ui::MakeWParam(code, static_cast<uint32_t>(pos) & 0xFFFF), 0);
}

// The stand-in for the frame recalculation: decides which bars have room, places their
// windows and tells the window the client size left to it.
void Layout(SkinSbWindow* s) {
    // The window's WM_SIZE handler may set scroll values and so show or hide a bar, which calls
    // Layout again from inside itself.
    if (s->in_layout) {
        s->layout_again = true;
        return;
    }
    s->in_layout = true;
    // Showing a bar can change the client size so that the other bar, or the same one, is wanted
    // differently. Four rounds bound the work if the answers never settle.
    for (int round = 0; round < 4; ++round) {
        s->layout_again = false;
        const ui::Rect whole = s->window->GetClientRect();
        ui::Rect client = whole;
        SkinSbBar& h = s->bars[SB_HORZ];
        SkinSbBar& v = s->bars[SB_VERT];
        // Both visible flags must be set before the windows are placed, because BarRect of one bar
        // depends on the other. The horizontal bar needs more height than its thickness, while the
        // vertical one is content with a width equal to its own.
        h.visible = h.shown && client.Height() > Thickness(h);
        if (h.visible)
            client.bottom -= Thickness(h);
        v.visible = v.shown && client.Width() >= Thickness(v);
        if (v.visible)
            client.right -= Thickness(v);
        for (int32_t bar : {SB_HORZ, SB_VERT}) {
            SkinSbBar& b = s->bars[bar];
            // A bar's window is made at the first layout and afterwards only shown or hidden, so
            // it exists for hidden bars too.
            if (!b.window) {
                b.window = new BarWindow(s, bar);
                b.window->Create(s->window, 0, ui::Rect{0, 0, 1, 1}, ui::WS_CHILD, "");
            }
            if (b.visible) {
                b.window->MoveWindow(BarRect(s, bar), false);
                b.window->ShowWindow(ui::SW_SHOW);
                b.window->Invalidate(false);
            } else {
                b.window->ShowWindow(ui::SW_HIDE);
            }
        }
        // The size is sent only when it differs from the last one. client is stored first, so a
        // handler that asks SkinSb_GetClientRect already gets the new area.
        if (!(client == s->client)) {
            s->client = client;
            s->sending_size = true;
            ui::SendMessage(s->window, ui::WM_SIZE, ui::SIZE_RESTORED,
                            ui::MakePointParam(client.Width(), client.Height()));
            s->sending_size = false;
        }
        if (!s->layout_again)
            break;
    }
    s->in_layout = false;
}

// Starts a press: records the part under p in g_track, then either scrolls once and arms the
// repeat, or prepares a thumb drag. Release undoes it.
void Press(SkinSbWindow* s, int32_t bar, ui::Point p) {
    SkinSbBar& b = s->bars[bar];
    const ui::Rect r = BarRect(s, bar);
    g_track.window = s;
    g_track.bar = bar;
    g_track.scroll_message = bar == SB_VERT ? WM_VSCROLL : WM_HSCROLL;
    g_track.pressed_part = HitTestBar(b, r, bar, p);
    BarWindow* w = b.window;
    switch (g_track.pressed_part) {
    case kSbArrowUp:
    case kSbArrowDown:
    case kSbPageUp:
    case kSbPageDown:
        // An inactive bar takes the mouse but sends no scroll step and starts no repeat.
        if (!IsActive(b)) {
            w->SetCapture();
            return;
        }
        SendScroll(s, bar, static_cast<uint32_t>(g_track.pressed_part), 0);
        // The scroll just sent may have moved the thumb, so the part under the pointer is tested
        // anew for this one paint. Afterwards drawn_pressed is set to the held part, the value
        // MouseMoveHeld compares with.
        g_track.drawn_pressed = HitTestBar(b, BarRect(s, bar), bar, p);
        Redraw(s, bar);
        g_track.drawn_pressed = g_track.pressed_part;
        w->SetTimer(kSbTimerFirstRepeat, 300);
        w->SetCapture();
        return;
    case kSbThumb: {
        int32_t tl = 0, off = 0;
        ThumbGeometry(b, AlongEnd(r, bar) - AlongStart(r, bar), &tl, &off);
        g_track.thumb_length = tl;
        g_track.thumb_start = AlongStart(r, bar) + ArrowLength(b) + off;
        g_track.drag_start = g_track.thumb_start;
        // The drag is measured against the bar's rectangle at the press, whatever a later layout
        // does to it.
        g_track.bar_rect = r;
        g_track.grab_offset = AlongOf(p, bar) - g_track.thumb_start;
        s->thumb_tracking = true;
        b.info.track_pos = b.info.pos;
        g_track.last_pos = -b.info.pos;
        g_track.drawn_pressed = kSbThumb;
        Redraw(s, bar);
        w->SetCapture();
        return;
    }
    default:
        g_track.drawn_pressed = kSbPartNone;
        return;
    }
}

// Follows the mouse while a part is held; the repeat timer also calls it with the last known
// position. A thumb moves and reports its position, other parts only change their pressed look.
void MouseMoveHeld(SkinSbWindow* s, ui::Point p) {
    const int32_t bar = g_track.bar;
    SkinSbBar& b = s->bars[bar];
    if (g_track.pressed_part == kSbThumb && s->thumb_tracking) {
        const ui::Rect r = g_track.bar_rect;
        const int32_t arrow = ArrowLength(b);
        const int32_t track_start = AlongStart(r, bar) + arrow;
        const int32_t track_end = AlongEnd(r, bar) - arrow;
        const int32_t along = AlongOf(p, bar);
        const int32_t across = AcrossOf(p, bar);
        // The zone in which the drag holds: the bar widened by 48 pixels at its ends and 24 at its
        // sides. Outside it start remains thumb_start, so the thumb returns to its first place.
        const bool inside = along >= AlongStart(r, bar) - kSnapAlong && along < AlongEnd(r, bar) + kSnapAlong &&
                            across >= AcrossStart(r, bar) - kSnapAcross && across < AcrossEnd(r, bar) + kSnapAcross;
        int32_t start = g_track.thumb_start;
        if (inside)
            start = std::clamp(along - g_track.grab_offset, track_start, std::max(track_start, track_end - g_track.thumb_length));
        g_track.drag_start = start;
        Redraw(s, bar);
        const int32_t span = track_end - track_start - g_track.thumb_length;
        int32_t pos = start - track_start;
        // The reverse of ThumbGeometry. With values 0-99, page 10 and a span of 149, a thumb 75
        // pixels down the track gives 75 * 90 / 149 = 45.
        if (b.info.max - b.info.min > 0)
            pos = SkinSbMulDiv(start - track_start, b.info.max - b.info.min - static_cast<int32_t>(b.info.page) + 1, span);
        if (pos != g_track.last_pos) {
            // track_pos must be set before the message goes out, as the handler may read it with
            // SkinSb_GetScrollInfo.
            b.info.track_pos = pos;
            SendScroll(s, bar, SB_THUMBTRACK, pos);
        }
        g_track.last_pos = pos;
        return;
    }
    const int32_t under = HitTestBar(b, BarRect(s, bar), bar, p);
    const int32_t drawn = under == g_track.pressed_part ? g_track.pressed_part : kSbPartNone;
    if (drawn != g_track.drawn_pressed) {
        g_track.drawn_pressed = drawn;
        Redraw(s, bar);
    }
}

// Ends a press. A thumb drag sends SB_THUMBPOSITION and then SB_ENDSCROLL; other parts send only
// SB_ENDSCROLL.
void Release(SkinSbWindow* s) {
    const int32_t bar = g_track.bar;
    BarWindow* w = s->bars[bar].window;
    ui::Window::ReleaseCapture();
    if (g_track.pressed_part != kSbThumb) {
        w->KillTimer(kSbTimerFirstRepeat);
        w->KillTimer(kSbTimerRepeat);
    }
    if (s->thumb_tracking) {
        SendScroll(s, bar, SB_THUMBPOSITION, g_track.last_pos);
        // Cleared before the last Redraw, so the thumb is drawn from info.pos again. If the owner
        // did not take over the dragged position, the thumb goes back.
        s->thumb_tracking = false;
    }
    SendScroll(s, bar, SB_ENDSCROLL, 0);
    g_track.pressed_part = kSbPartNone;
    g_track.drawn_pressed = kSbPartNone;
    Redraw(s, bar);
    g_track.bar = -1;
    g_track.window = nullptr;
}

// Makes this bar the hot one and polls the mouse every 20 ms until it has left.
void HoverStart(SkinSbWindow* s, int32_t bar) {
    g_track.hot_window = s;
    g_track.hot_bar = bar;
    g_track.hot_rect = BarRect(s, bar);
    g_track.hot_part = HitTestBar(s->bars[bar], g_track.hot_rect, bar, g_track.mouse);
    BarWindow* w = s->bars[bar].window;
    w->SetTimer(kSbTimerHover, 20);
    w->TrackMouseEvent(ui::TME_LEAVE, 0);
    Redraw(s, bar);
}

// Keeps the hot part up to date and redraws only when it changes. Nothing happens during a thumb
// drag.
void HoverTick(SkinSbWindow* s) {
    if (s->thumb_tracking || g_track.hot_window != s)
        return;
    const int32_t bar = g_track.hot_bar;
    if (!g_track.hot_rect.Contains(g_track.mouse)) {
        s->bars[bar].window->KillTimer(kSbTimerHover);
        // The hot fields are cleared before the Redraw, which would otherwise paint the part as
        // hot once more; bar keeps the index for it.
        g_track.hot_window = nullptr;
        g_track.hot_bar = -1;
        g_track.hot_part = kSbPartNone;
        Redraw(s, bar);
        return;
    }
    const int32_t part = HitTestBar(s->bars[bar], g_track.hot_rect, bar, g_track.mouse);
    if (part != g_track.hot_part) {
        g_track.hot_part = part;
        Redraw(s, bar);
    }
}

// Keeps the last page full: with max 99 and page 10 the highest position is 90.
int32_t LimitPos(const SkinSbBar& b, int32_t pos) {
    pos = std::max(pos, b.info.min);
    const int32_t top = b.info.page <= 1 ? b.info.max : b.info.max - static_cast<int32_t>(b.info.page - 1);
    return std::min(pos, top);
}

bool ValidBar(int32_t bar) { return bar == SB_HORZ || bar == SB_VERT; }

}  // namespace

// a * b / c rounded to the nearest whole number, halves away from zero: 5 * 1 / 2 gives 3 and -5 *
// 1 / 2 gives -3. The product is formed in 64 bits so that it cannot overflow. A zero divisor
// gives -1.
int32_t SkinSbMulDiv(int32_t a, int32_t b, int32_t c) {
    if (c == 0)
        return -1;
    const int64_t n = static_cast<int64_t>(a) * b;
    const int64_t q = (std::llabs(n) + std::llabs(static_cast<int64_t>(c)) / 2) / std::llabs(static_cast<int64_t>(c));
    return static_cast<int32_t>((n < 0) != (c < 0) ? -q : q);
}

// Puts a window under management; false for null or a window already managed. Values set earlier
// through the plain store are taken over, and the window's style bits decide which bars are
// wanted.
bool InitializeSkinSb(ui::Window* window) {
    if (!window || Find(window))
        return false;
    auto state = std::make_unique<SkinSbWindow>();
    SkinSbWindow* s = state.get();
    s->window = window;
    auto plain = PlainBars().find(window);
    for (int32_t bar : {SB_HORZ, SB_VERT}) {
        if (plain != PlainBars().end())
            s->bars[bar].info = plain->second[bar];
        s->bars[bar].type = bar;
    }
    s->bars[SB_HORZ].shown = (window->GetStyle() & ui::WS_HSCROLL) != 0;
    s->bars[SB_VERT].shown = (window->GetStyle() & ui::WS_VSCROLL) != 0;
    // Must be stored before Layout: that sends WM_SIZE, and the functions a handler may call find
    // the window through States().
    States()[window] = std::move(state);
    Layout(s);
    return true;
}

// Removes the bars and the state; an unmanaged window gives the E_FAIL code.
int32_t UninitializeSkinSb(ui::Window* window) {
    SkinSbWindow* s = Find(window);
    if (!s)
        return static_cast<int32_t>(0x80004005u);
    // g_track must let go of the record before it is freed, or the next mouse event on another bar
    // could compare or use a dangling pointer.
    if (g_track.window == s)
        g_track = SkinSbTracking{};
    if (g_track.hot_window == s) {
        g_track.hot_window = nullptr;
        g_track.hot_bar = -1;
    }
    for (SkinSbBar& b : s->bars) {
        // The bar windows point back to s, so they go before the record is erased.
        delete b.window;
        b.window = nullptr;
    }
    States().erase(window);
    return 0;
}

// Sizes run from -8 to 256 without 0. One bad value rejects the call and leaves both bars
// unchanged.
bool SkinSb_SetSize(ui::Window* window, int32_t bar, int32_t arrow_length, int32_t thickness) {
    SkinSbWindow* s = Find(window);
    if (!s || arrow_length == 0 || thickness == 0 || arrow_length < -8 || arrow_length > 256 || thickness < -8 ||
        thickness > 256)
        return false;
    for (int32_t b : {SB_HORZ, SB_VERT}) {
        if (bar == b || bar == SB_BOTH) {
            s->bars[b].arrow_length = arrow_length;
            s->bars[b].thickness = thickness;
        }
    }
    Layout(s);
    return true;
}

bool SkinSb_SetStyle(ui::Window* window, int32_t bar, int32_t style) {
    SkinSbWindow* s = Find(window);
    if (!s)
        return false;
    for (int32_t b : {SB_HORZ, SB_VERT}) {
        if (bar == b || bar == SB_BOTH) {
            s->bars[b].style = style;
            Redraw(s, b);
        }
    }
    return true;
}

// -1 restores the default of 6 pixels. Nothing is redrawn here; the new minimum shows at the next
// paint.
bool SkinSb_SetMinThumbSize(ui::Window* window, int32_t bar, int32_t size) {
    SkinSbWindow* s = Find(window);
    if (!s)
        return false;
    for (int32_t b : {SB_HORZ, SB_VERT}) {
        if (bar == b || bar == SB_BOTH)
            s->bars[b].min_thumb = size == -1 ? kDefaultMinThumb : size;
    }
    return true;
}

// Applies the fields named in the mask and returns the resulting position. Range, page and
// position are taken in this order because each is limited by the ones before it.
int32_t SkinSb_SetScrollInfo(ui::Window* window, int32_t bar, const ScrollInfo* r, bool redraw) {
    if (!r || !ValidBar(bar))
        return 0;
    SkinSbWindow* s = Find(window);
    if (!s) {
        // An unmanaged window gets its record on first use, and InitializeSkinSb picks it up
        // later.
        ScrollInfo& plain = PlainBars()[window][bar];
        if (r->mask & SIF_RANGE) {
            plain.min = r->min;
            plain.max = r->max;
        }
        if (r->mask & SIF_PAGE)
            plain.page = std::min<uint32_t>(r->page, static_cast<uint32_t>(plain.max - plain.min + 1));
        if (r->mask & SIF_POS)
            plain.pos = r->pos;
        plain.pos = std::max(plain.min, std::min(plain.pos, plain.page <= 1 ? plain.max
                                                                            : plain.max - static_cast<int32_t>(plain.page - 1)));
        return plain.pos;
    }
    SkinSbBar& b = s->bars[bar];
    if (r->mask & SIF_RANGE) {
        b.info.min = r->min;
        b.info.max = r->max;
    }
    // A page cannot exceed the number of values: for 0-99 a page of 150 becomes 100.
    if (r->mask & SIF_PAGE)
        b.info.page = std::min<uint32_t>(r->page, static_cast<uint32_t>(b.info.max - b.info.min + 1));
    if (r->mask & SIF_POS)
        b.info.pos = LimitPos(b, r->pos);
    bool changed = false;
    // Normally a bar comes and goes with the need for it. With SIF_DISABLENOSCROLL it stays and is
    // drawn inactive instead.
    if (!(r->mask & SIF_DISABLENOSCROLL)) {
        if (IsActive(b) && !b.shown) {
            SkinSb_ShowScrollBar(window, bar, 1);
            changed = true;
        } else if (!IsActive(b) && b.shown) {
            SkinSb_ShowScrollBar(window, bar, 0);
            changed = true;
        }
    } else if (!b.shown) {
        SkinSb_ShowScrollBar(window, bar, 1);
        changed = true;
    }
    // Showing or hiding has already laid out and repainted the bars, and during a drag
    // MouseMoveHeld does the drawing.
    if (redraw && !s->thumb_tracking && !changed)
        Redraw(s, bar);
    return b.info.pos;
}

// Fills only the fields that info->mask asks for and leaves the others as they were; false when
// the mask names none of them.
bool SkinSb_GetScrollInfo(ui::Window* window, int32_t bar, ScrollInfo* info) {
    if (!info || !ValidBar(bar))
        return false;
    SkinSbWindow* s = Find(window);
    const ScrollInfo& src = s ? s->bars[bar].info : PlainBars()[window][bar];
    bool copied = false;
    if (info->mask & SIF_RANGE) {
        info->min = src.min;
        info->max = src.max;
        copied = true;
    }
    if (info->mask & SIF_PAGE) {
        info->page = src.page;
        copied = true;
    }
    if (info->mask & SIF_POS) {
        info->pos = src.pos;
        copied = true;
    }
    if (info->mask & SIF_TRACKPOS) {
        info->track_pos = src.track_pos;
        copied = true;
    }
    return copied;
}

int32_t SkinSb_GetScrollPos(ui::Window* window, int32_t bar) {
    if (!ValidBar(bar))
        return 0;
    SkinSbWindow* s = Find(window);
    return s ? s->bars[bar].info.pos : PlainBars()[window][bar].pos;
}

// Returns the position before the change, not the new one, which may have been limited.
int32_t SkinSb_SetScrollPos(ui::Window* window, int32_t bar, int32_t pos, bool redraw) {
    if (!ValidBar(bar))
        return 0;
    SkinSbWindow* s = Find(window);
    if (!s) {
        ScrollInfo r;
        r.mask = SIF_POS;
        r.pos = pos;
        const int32_t previous = PlainBars()[window][bar].pos;
        SkinSb_SetScrollInfo(window, bar, &r, redraw);
        return previous;
    }
    SkinSbBar& b = s->bars[bar];
    const int32_t previous = b.info.pos;
    b.info.pos = LimitPos(b, pos);
    if (redraw && !s->thumb_tracking)
        Redraw(s, bar);
    return previous;
}

// Keeps the window's style bits and the shown flags in step. For an unmanaged window only the
// style changes, and InitializeSkinSb reads it later. Layout runs once, after both bars are set.
bool SkinSb_ShowScrollBar(ui::Window* window, int32_t bar, int32_t show) {
    SkinSbWindow* s = Find(window);
    for (int32_t b : {SB_HORZ, SB_VERT}) {
        if (bar != b && bar != SB_BOTH)
            continue;
        const uint32_t bit = b == SB_VERT ? ui::WS_VSCROLL : ui::WS_HSCROLL;
        if (show)
            window->ModifyStyle(0, bit);
        else
            window->ModifyStyle(bit, 0);
        if (s)
            s->bars[b].shown = show == 1;
    }
    if (s)
        Layout(s);
    return true;
}

// To be called before the window's own message handling; true means that the message is finished
// and *result is its answer.
bool SkinSbWndProc(ui::Window* window, uint32_t msg, ui::WParam, ui::LParam, ui::LResult* result) {
    SkinSbWindow* s = Find(window);
    if (!s)
        return false;
    switch (msg) {
    case ui::WM_SIZE:
        // This is the size message from Layout itself. It has to reach the window's own handler,
        // and another layout here would start the cycle again.
        if (s->sending_size)
            return false;
        // The window's whole size changed: lay the bars out again; the window hears of
        // its client size from the layout.
        s->client = ui::Rect{-1, -1, -1, -1};
        Layout(s);
        *result = 0;
        return true;
    case ui::WM_DESTROY:
        UninitializeSkinSb(window);
        // The state is gone, but the window still has to handle its own destruction.
        return false;
    default:
        return false;
    }
}

// Tells whether the bar is really on screen; a wanted bar without room gives false.
bool SkinSb_IsBarVisible(ui::Window* window, int32_t bar) {
    SkinSbWindow* s = Find(window);
    return s && ValidBar(bar) && s->bars[bar].visible;
}

ui::Rect SkinSb_GetBarRect(ui::Window* window, int32_t bar) {
    SkinSbWindow* s = Find(window);
    return s && ValidBar(bar) ? BarRect(s, bar) : ui::Rect{};
}

ui::Rect SkinSb_GetClientRect(ui::Window* window) {
    SkinSbWindow* s = Find(window);
    return s ? s->client : window->GetClientRect();
}

// The library keeps ownership: the pointer is good until UninitializeSkinSb, which also runs on
// WM_DESTROY.
ui::Window* SkinSb_GetBarWindow(ui::Window* window, int32_t bar) {
    SkinSbWindow* s = Find(window);
    return s && ValidBar(bar) ? s->bars[bar].window : nullptr;
}

// *thumb_start counts from the end of the first arrow, not from the start of the bar. Both results
// are 0 for an unmanaged window or a bad bar.
void SkinSb_ThumbGeometry(ui::Window* window, int32_t bar, int32_t len, int32_t* thumb_length, int32_t* thumb_start) {
    SkinSbWindow* s = Find(window);
    *thumb_length = *thumb_start = 0;
    if (s && ValidBar(bar))
        ThumbGeometry(s->bars[bar], len, thumb_length, thumb_start);
}

int32_t SkinSb_HitTest(ui::Window* window, int32_t bar, ui::Point p) {
    SkinSbWindow* s = Find(window);
    if (!s || !ValidBar(bar) || !s->bars[bar].visible)
        return kSbPartNone;
    return HitTestBar(s->bars[bar], BarRect(s, bar), bar, p);
}
