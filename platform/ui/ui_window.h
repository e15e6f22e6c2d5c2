// Windows of the platform UI layer.
//
// A Window is a rectangle on screen with a control id, a style word, a text, children
// and a message handler (the virtual WindowProc). Every window belongs to the one UI
// thread; other threads reach it only through SendMessage and PostMessage
// (ui_message.h). Each window draws into its own backing image: a paint handler takes a
// PaintDC, draws, and the layer shows the image. Children lie over their parents.
//
// Messages reach WindowProc in the order the queue gives them (ui_message.h): input and
// timers are queued, WM_PAINT comes when nothing else waits, and the calls below send
// their notifications at once, as the system they stand in for does: Create sends
// WM_CREATE, MoveWindow/SetWindowPos send WM_SIZE and WM_MOVE, ShowWindow marks the
// window for painting, Destroy sends WM_DESTROY to children first.
//
// Window: top-level when it has no parent (no caption bar when WS_CAPTION is clear).
// Button: the standard push button for owner drawing: press, drag and release give
//   BN_CLICKED to the parent; a double click gives BN_DOUBLECLICKED; each paint calls
//   DrawItem with the pushed, focus and disabled states.
// Static: a plain static control; it paints its text on the brush its parent answers
//   to WM_CTLCOLORSTATIC, and with SS_NOTIFY a press sends STN_CLICKED.
// ToolTip: a tip text shown by the toolkit when the mouse rests on its owner.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/ui/ui_gdi.h"
#include "platform/ui/ui_types.h"

namespace ui {

struct Message;

class Window {
public:
    Window();
    virtual ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    // Makes the window (rect in the parent's client coordinates, or on the screen for a
    // top-level window) and sends WM_CREATE; false when that answers -1 (the window is
    // then destroyed again).
    bool Create(Window* parent, int id, const Rect& rect, uint32_t style, const std::string& text);
    void Destroy();
    bool IsCreated() const { return impl_ != nullptr; }

    virtual LResult WindowProc(uint32_t msg, WParam wp, LParam lp);
    // Called by the message loop for each queued message bound for this window or a
    // descendant before it is dispatched; may rewrite the message. True = handled.
    virtual bool PreTranslateMessage(Message* msg);
    LResult DefWindowProc(uint32_t msg, WParam wp, LParam lp);

    int GetId() const;
    Window* GetParent() const;
    Window* GetDlgItem(int id) const;
    const std::vector<Window*>& Children() const;

    uint32_t GetStyle() const;
    uint32_t GetExStyle() const;
    void ModifyStyle(uint32_t remove, uint32_t add);
    void ModifyStyleEx(uint32_t remove, uint32_t add);

    void ShowWindow(int cmd);
    bool IsVisible() const;          // own visible flag
    bool IsMinimized() const;
    void EnableWindow(bool enable);
    bool IsWindowEnabled() const;
    void MoveWindow(const Rect& rect, bool repaint);
    void SetWindowPos(int x, int y, int cx, int cy, uint32_t flags);
    Rect GetClientRect() const;      // (0, 0, width, height)
    Rect GetWindowRect() const;      // on the screen
    Point ClientToScreen(Point p) const;

    void SetWindowText(const std::string& text);
    std::string GetWindowText() const;
    // The picture the desktop shows for a top-level window (title bar, task bar).
    void SetIcon(const Bitmap& icon);

    // Marks the area for painting; erase also sends WM_ERASEBKGND before WM_PAINT.
    void Invalidate(bool erase = true);
    void InvalidateRect(const Rect* rect, bool erase);
    // Paints now when part of the window is marked.
    void UpdateWindow();
    void ValidateAll();
    bool HasUpdateRegion() const;

    // Timers by id: a second SetTimer with the same id restarts it.
    void SetTimer(uintptr_t id, uint32_t ms);
    void KillTimer(uintptr_t id);

    void SetCapture();
    static void ReleaseCapture();
    static Window* GetCapture();
    void SetFocus();
    static Window* GetFocus();
    // Asks for one WM_MOUSEHOVER once the mouse rests for hover_ms and/or one
    // WM_MOUSELEAVE when it leaves the window.
    void TrackMouseEvent(uint32_t flags, uint32_t hover_ms);

    // The backing image (device pixels of the client area); for the layer and tests.
    const Bitmap& Surface() const;

    struct Impl;
    Impl* impl() const { return impl_; }

private:
    Impl* impl_ = nullptr;
};

struct DrawItemInfo {
    int control_id;
    uint32_t item_state;   // ODS_*
    DC* dc;
    Rect item_rect;
};

class Button : public Window {
public:
    // caption, style (WS_CHILD | WS_VISIBLE ...), rectangle, parent, id.
    bool Create(const std::string& caption, uint32_t style, const Rect& rect, Window* parent, int id);
    LResult WindowProc(uint32_t msg, WParam wp, LParam lp) override;
    uint32_t GetState() const { return state_; }

protected:
    // Runs between the window's creation and WM_CREATE; may change the style.
    virtual void PreSubclassWindow() {}
    virtual void DrawItem(const DrawItemInfo& info);

private:
    void SetPushed(bool pushed);
    uint32_t state_ = 0;
};

class Static : public Window {
public:
    bool Create(const std::string& text, uint32_t style, const Rect& rect, Window* parent, int id);
    LResult WindowProc(uint32_t msg, WParam wp, LParam lp) override;
};

class ToolTip {
public:
    ToolTip() = default;
    ~ToolTip();
    bool Create(Window* owner);
    bool IsCreated() const { return owner_ != nullptr; }
    void Activate(bool active);
    void SetMaxTipWidth(int pixels) { max_width_ = pixels; }
    int GetToolCount() const { return has_tool_ ? 1 : 0; }
    void AddTool(const std::string& text, const Rect& rect, int tool_id);
    void UpdateTipText(const std::string& text);
    // The toolkit tracks the mouse itself; relaying is kept for callers' sake.
    void RelayEvent(const Message*) {}
    std::string ShownText() const;  // the text a user would see now ("" when inactive)

private:
    void Apply();
    Window* owner_ = nullptr;
    bool active_ = true;
    bool has_tool_ = false;
    int max_width_ = 0;
    std::string text_;
};

// Paints a window: marks it valid, erases it first when that was asked, and clips to
// the area marked for painting. Destroy it at the end of the paint handler.
class PaintDC : public DC {
public:
    explicit PaintDC(Window* window);
    ~PaintDC() override;
    Rect PaintRect() const { return paint_rect_; }

private:
    Window* window_;
    Rect paint_rect_;
};

// Draws into a window's whole backing image outside of painting; the drawing shows at
// the next refresh of the window.
class WindowDC : public DC {
public:
    explicit WindowDC(Window* window);
    ~WindowDC() override;

private:
    Window* window_;
};

}  // namespace ui
