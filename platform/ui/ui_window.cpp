// Windows on Qt widgets: creation, geometry, painting, styles and the default handling
// of messages.
#include "platform/ui/ui_window.h"

#include <QGuiApplication>
#include <QIcon>
#include <QPixmap>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QMetaObject>
#include <QPainter>
#include <QWindow>

#include <algorithm>

#include "platform/os/os_time.h"
#include "platform/ui/ui_internal.h"

namespace ui {

namespace {

// Both pointers are non-owning and may be null. Destroy clears whichever one names the dying
// window. Hiding or disabling a window also drops its capture, while hiding hands the focus on
// through HandOnFocus.
Window* g_capture = nullptr;
Window* g_focus = nullptr;

Qt::WindowFlags TopLevelFlags(uint32_t style) {
    Qt::WindowFlags flags = Qt::Window;
    if (!(style & WS_CAPTION))
        flags |= Qt::FramelessWindowHint;
    return flags;
}

// Swaps in a new image with the old picture kept at the top left and any added area black. Sizes
// are clamped to 1 because a QImage with a zero side is null and cannot be painted on. It takes
// surface_lock itself, and std::mutex is not recursive, so the caller must not hold that lock.
void ResizeSurface(Window::Impl* d, int width, int height) {
    width = std::max(1, width);
    height = std::max(1, height);
    std::lock_guard<std::mutex> hold(d->surface_lock);
    QImage& img = d->surface.impl()->image;
    if (!img.isNull() && img.width() == width && img.height() == height)
        return;
    QImage next(width, height, QImage::Format_RGB32);
    next.fill(Qt::black);
    if (!img.isNull()) {
        QPainter p(&next);
        p.drawImage(0, 0, img);
    }
    img = next;
}

// Sends the size and move notifications for a change of the window's rectangle.
void ApplyGeometry(Window* w, const Rect& rect, bool repaint) {
    Window::Impl* d = w->impl();
    const Rect old = d->rect;
    // The new rectangle is stored before setGeometry because Qt answers with move and resize
    // events. HostWidget compares those with d->rect, finds them equal and queues no second
    // WM_MOVE or WM_SIZE.
    d->rect = rect;
    ResizeSurface(d, rect.Width(), rect.Height());
    d->widget->setGeometry(rect.left, rect.top, std::max(1, rect.Width()), std::max(1, rect.Height()));
    if (old.Width() != rect.Width() || old.Height() != rect.Height())
        w->WindowProc(WM_SIZE, SIZE_RESTORED, static_cast<LParam>(MakeWParam(rect.Width(), rect.Height())));
    // The WM_SIZE handler runs inside this call and may destroy the window, so the window is
    // tested again before each later use.
    if (!w->IsCreated())
        return;
    if (old.left != rect.left || old.top != rect.top)
        w->WindowProc(WM_MOVE, 0, MakePointParam(rect.left, rect.top));
    if (repaint && w->IsCreated())
        w->Invalidate(true);
}

// A window being hidden does not keep the keyboard focus, for itself or a child: it
// goes to the window's parent (none for a top-level window), so that keys still reach
// a window the user sees.
void HandOnFocus(Window* hidden) {
    // Climbs from the focused window towards the top. Meeting the hidden window on the way means
    // the focus is on it or inside it; otherwise the loop runs out and the focus stays where it
    // is.
    for (Window* w = g_focus; w; w = w->GetParent()) {
        if (w != hidden)
            continue;
        if (Window* parent = hidden->GetParent()) {
            parent->SetFocus();
        } else {
            // The focus is cleared before WM_KILLFOCUS goes out, so a handler that asks GetFocus
            // gets null and not the window that is losing it.
            Window* old = g_focus;
            g_focus = nullptr;
            old->WindowProc(WM_KILLFOCUS, 0, 0);
        }
        return;
    }
}

}  // namespace

// The visible flag is each window's own, so a child can have it set under a hidden or minimised
// ancestor. One such ancestor is enough for false; a null window gives true.
bool IsShownOnScreen(const Window* window) {
    for (const Window* w = window; w; w = w->GetParent()) {
        if (!w->impl() || !w->impl()->visible || w->impl()->minimized)
            return false;
    }
    return true;
}

// ---- HostWidget: toolkit events become queued messages ----

HostWidget::HostWidget(Window* o, QWidget* parent) : QWidget(parent), owner(o) {
    // paintEvent covers the widget with the backing image, so Qt need not clear the background
    // first, which would only cause flicker.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
    // Without tracking, Qt reports mouse moves only while a button is held, and WM_MOUSEMOVE would
    // stop during plain hovering.
    setMouseTracking(true);
    // Child widgets refuse Qt's own focus, so key events arrive at the top-level host, and the key
    // handlers pass them to g_focus.
    setFocusPolicy(parent ? Qt::NoFocus : Qt::StrongFocus);
}

void HostWidget::paintEvent(QPaintEvent*) {
    if (!owner || !owner->impl())
        return;
    Window::Impl* d = owner->impl();
    QPainter p(this);
    // Another thread may be drawing into the same image through a DC, which is given this same
    // lock, and ResizeSurface may replace the image.
    std::lock_guard<std::mutex> hold(d->surface_lock);
    p.drawImage(0, 0, d->surface.impl()->image);
}

namespace {

uint32_t MouseKeys(Qt::MouseButtons buttons) {
    uint32_t keys = 0;
    if (buttons & Qt::LeftButton)
        keys |= MK_LBUTTON;
    if (buttons & Qt::RightButton)
        keys |= MK_RBUTTON;
    return keys;
}

// The window a mouse event goes to (the capture window when there is one) and the
// point in its client coordinates.
Window* MouseTarget(Window* owner, QWidget* widget, const QPointF& local, Point* pt) {
    Window* target = owner;
    QPoint p = local.toPoint();
    if (g_capture && g_capture != owner && g_capture->impl()) {
        // The point is carried over through screen coordinates. It may be negative or beyond the
        // capture window's size, which is how a control notices that a drag has left it.
        p = g_capture->impl()->widget->mapFromGlobal(widget->mapToGlobal(p));
        target = g_capture;
    }
    *pt = Point{p.x(), p.y()};
    return target;
}

// Maps a Qt key to a virtual key code. Digits and letters pass unchanged because both sides use
// the ASCII values, for example 0x41 for A. Other keys give 0, and the callers then queue nothing.
uint32_t VirtualKey(int key) {
    switch (key) {
    case Qt::Key_Escape: return VK_ESCAPE;
    case Qt::Key_Space: return VK_SPACE;
    case Qt::Key_PageUp: return VK_PRIOR;
    case Qt::Key_PageDown: return VK_NEXT;
    case Qt::Key_End: return VK_END;
    case Qt::Key_Home: return VK_HOME;
    case Qt::Key_Left: return VK_LEFT;
    case Qt::Key_Up: return VK_UP;
    case Qt::Key_Right: return VK_RIGHT;
    case Qt::Key_Down: return VK_DOWN;
    case Qt::Key_Tab: return VK_TAB;
    default:
        if ((key >= Qt::Key_0 && key <= Qt::Key_9) || (key >= Qt::Key_A && key <= Qt::Key_Z))
            return static_cast<uint32_t>(key);
        return 0;
    }
}

void QueueMouse(Window* owner, QWidget* widget, QMouseEvent* event, uint32_t left_msg, uint32_t right_msg) {
    if (!owner || !owner->impl())
        return;
    Point pt;
    Window* target = MouseTarget(owner, widget, event->position(), &pt);
    uint32_t msg = 0;
    if (event->button() == Qt::LeftButton)
        msg = left_msg;
    else if (event->button() == Qt::RightButton)
        msg = right_msg;
    // Buttons other than left and right leave msg at 0 and are dropped, as is input for a disabled
    // target. For a release, Qt's buttons() no longer includes the released button: letting go of
    // left while right is held sends WM_LBUTTONUP with only MK_RBUTTON.
    if (msg != 0 && target->IsWindowEnabled())
        QueueInput(target, msg, MouseKeys(event->buttons()), MakePointParam(pt.x, pt.y));
}

}  // namespace

void HostWidget::mousePressEvent(QMouseEvent* e) { QueueMouse(owner, this, e, WM_LBUTTONDOWN, WM_RBUTTONDOWN); }
void HostWidget::mouseReleaseEvent(QMouseEvent* e) { QueueMouse(owner, this, e, WM_LBUTTONUP, WM_RBUTTONUP); }
// Only the left button has a double-click message here; the second press of a right double click
// is queued as another ordinary WM_RBUTTONDOWN.
void HostWidget::mouseDoubleClickEvent(QMouseEvent* e) { QueueMouse(owner, this, e, WM_LBUTTONDBLCLK, WM_RBUTTONDOWN); }

void HostWidget::mouseMoveEvent(QMouseEvent* e) {
    if (!owner || !owner->impl())
        return;
    Point pt;
    Window* target = MouseTarget(owner, this, e->position(), &pt);
    if (!target->IsWindowEnabled())
        return;
    Window::Impl* d = owner->impl();
    d->mouse_pos = pt;
    d->mouse_inside = owner->GetClientRect().Contains(pt) || target != owner;
    QueueInput(target, WM_MOUSEMOVE, MouseKeys(e->buttons()), MakePointParam(pt.x, pt.y));
}

void HostWidget::wheelEvent(QWheelEvent* e) {
    if (!owner || !owner->impl())
        return;
    // Qt counts 120 per ordinary wheel notch. The cast to 16 bits keeps the sign in two's
    // complement, so -120 travels as 0xFF88 and the receiver must read that word as signed. Unlike
    // the other mouse messages, the position is in screen coordinates, and capture is not
    // consulted.
    const int delta = e->angleDelta().y();
    const QPoint g = e->globalPosition().toPoint();
    QueueInput(owner, WM_MOUSEWHEEL, MakeWParam(MouseKeys(e->buttons()), static_cast<uint16_t>(delta)),
               MakePointParam(g.x(), g.y()));
}

void HostWidget::enterEvent(QEnterEvent* e) {
    if (!owner || !owner->impl())
        return;
    owner->impl()->mouse_inside = true;
    const QPoint p = e->position().toPoint();
    owner->impl()->mouse_pos = Point{p.x(), p.y()};
}

void HostWidget::leaveEvent(QEvent*) {
    if (!owner || !owner->impl())
        return;
    Window::Impl* d = owner->impl();
    d->mouse_inside = false;
    // A leave request is good for one message. Clearing the whole word also drops a hover request,
    // so the window must call TrackMouseEvent again for either.
    if (d->track_flags & TME_LEAVE) {
        d->track_flags = 0;
        QueueInput(owner, WM_MOUSELEAVE, 0, 0);
    }
}

void HostWidget::keyPressEvent(QKeyEvent* e) {
    if (!owner || !owner->impl())
        return;
    const uint32_t vk = VirtualKey(e->key());
    Window* target = g_focus && g_focus->impl() ? g_focus : owner;
    if (vk)
        QueueInput(target, WM_KEYDOWN, vk, 1);
}

void HostWidget::keyReleaseEvent(QKeyEvent* e) {
    if (!owner || !owner->impl())
        return;
    // For a held key Qt sends pairs of release and press. Dropping the automatic releases leaves a
    // run of WM_KEYDOWN ended by one WM_KEYUP.
    if (e->isAutoRepeat())
        return;
    const uint32_t vk = VirtualKey(e->key());
    Window* target = g_focus && g_focus->impl() ? g_focus : owner;
    // This follows the Windows layout for key-up: a repeat count of 1 in the low word, and the two
    // top bits set for a key that was down and is now released.
    if (vk)
        QueueInput(target, WM_KEYUP, vk, static_cast<LParam>(0xC0000001u));
}

void HostWidget::closeEvent(QCloseEvent* e) {
    if (!owner || !owner->impl())
        return;
    // Ignoring the event stops Qt from hiding the widget itself. The request travels as SC_CLOSE,
    // then WM_CLOSE, so a handler can refuse before the default handling destroys the window.
    e->ignore();
    QueueInput(owner, WM_SYSCOMMAND, SC_CLOSE, 0);
}

// A top-level window moved or resized by the desktop (not by the layer's own calls,
// which have already recorded the new rectangle).
void HostWidget::moveEvent(QMoveEvent* e) {
    if (!owner || !owner->impl())
        return;
    Window::Impl* d = owner->impl();
    // A child is placed by the layer's own calls, which record its rectangle and send the messages
    // themselves; only a top-level window can be moved from outside.
    if (!d || d->parent)
        return;
    const QPoint p = e->pos();
    if (p.x() != d->rect.left || p.y() != d->rect.top) {
        const int w = d->rect.Width();
        const int h = d->rect.Height();
        d->rect = Rect{p.x(), p.y(), p.x() + w, p.y() + h};
        QueueInput(owner, WM_MOVE, 0, MakePointParam(p.x(), p.y()));
    }
}

void HostWidget::resizeEvent(QResizeEvent* e) {
    if (!owner || !owner->impl())
        return;
    Window::Impl* d = owner->impl();
    if (!d || d->parent)
        return;
    const QSize s = e->size();
    if (s.width() != d->rect.Width() || s.height() != d->rect.Height()) {
        d->rect.right = d->rect.left + s.width();
        d->rect.bottom = d->rect.top + s.height();
        // The surface is resized at once although WM_SIZE is only queued, so the next paint
        // already finds an image of the new size.
        ResizeSurface(d, s.width(), s.height());
        QueueInput(owner, WM_SIZE, SIZE_RESTORED, static_cast<LParam>(MakeWParam(s.width(), s.height())));
        owner->Invalidate(true);
    }
}

// The desktop minimised or restored a top-level window (for example from its task bar).
void HostWidget::changeEvent(QEvent* e) {
    QWidget::changeEvent(e);
    if (!owner || !owner->impl() || e->type() != QEvent::WindowStateChange)
        return;
    Window::Impl* d = owner->impl();
    const bool minimized = isMinimized();
    // ShowWindow sets the minimized flag before calling showMinimized, so a change started by the
    // layer matches here and sends no message. Only a change made by the desktop goes further.
    if (minimized == d->minimized)
        return;
    d->minimized = minimized;
    const uint32_t kind = minimized ? SIZE_MINIMIZED : SIZE_RESTORED;
    QueueInput(owner, WM_SIZE, kind, minimized ? 0 : static_cast<LParam>(MakeWParam(d->rect.Width(), d->rect.Height())));
    if (!minimized)
        owner->Invalidate(true);
}

// ---- Window ----

Window::Window() = default;

// By now the derived part of the object is gone, so WM_DESTROY reaches Window::WindowProc and no
// override. A class that handles WM_DESTROY must have Destroy called earlier; this second call
// then finds impl_ null and returns.
Window::~Window() { Destroy(); }

bool Window::Create(Window* parent, int id, const Rect& rect, uint32_t style, const std::string& text) {
    if (impl_ || (parent && !parent->impl_))
        return false;
    impl_ = new Impl;
    impl_->owner = this;
    impl_->parent = parent;
    impl_->id = id;
    impl_->style = style;
    impl_->text = text;
    impl_->enabled = !(style & WS_DISABLED);
    // A child's widget is owned by its parent's widget in Qt. Destroy therefore takes the children
    // down first, before deleting the parent's widget would delete theirs.
    impl_->widget = new HostWidget(this, parent ? parent->impl_->widget : nullptr);
    if (!parent) {
        impl_->widget->setWindowFlags(TopLevelFlags(style));
        impl_->widget->setWindowTitle(QString::fromStdString(text));
    }
    impl_->rect = rect;
    ResizeSurface(impl_, rect.Width(), rect.Height());
    impl_->widget->setGeometry(rect.left, rect.top, std::max(1, rect.Width()), std::max(1, rect.Height()));
    // Registration and the link to the parent come before WM_CREATE, so that handler can already
    // work with a complete window, for example to create children.
    RegisterWindow(this);
    if (parent)
        parent->impl_->children.push_back(this);
    impl_->dirty = GetClientRect();
    impl_->erase = true;

    if (WindowProc(WM_CREATE, 0, 0) == -1) {
        Destroy();
        return false;
    }
    // The WM_CREATE handler may have destroyed the window without answering -1. The same can
    // happen in WM_SIZE or while showing, hence the further tests of impl_ below.
    if (!impl_)
        return false;
    WindowProc(WM_SIZE, SIZE_RESTORED, static_cast<LParam>(MakeWParam(rect.Width(), rect.Height())));
    if (impl_ && (impl_->style & WS_VISIBLE))
        ShowWindow(SW_SHOW);
    return impl_ != nullptr;
}

void Window::Destroy() {
    if (!impl_)
        return;
    Impl* d = impl_;
    // WM_DESTROY is sent while the window is still whole, so the handler can read its text,
    // children and geometry. This window receives it before its children receive theirs.
    WindowProc(WM_DESTROY, 0, 0);
    if (impl_ != d)
        return;  // destroyed from within its own handler
    // Works on a copy because each child's Destroy removes that child from d->children, which
    // would invalidate an iterator over the original.
    const std::vector<Window*> children = d->children;
    for (Window* child : children)
        child->Destroy();
    if (d->parent && d->parent->impl_) {
        auto& siblings = d->parent->impl_->children;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
    }
    if (g_capture == this)
        g_capture = nullptr;
    if (g_focus == this)
        g_focus = nullptr;
    RemoveTimersOf(this);
    UnregisterWindow(this);
    // The owner is detached before hide and delete, since Qt may deliver events during either, and
    // the HostWidget handlers return at once when owner is null.
    d->widget->owner = nullptr;
    d->widget->hide();
    delete d->widget;
    impl_ = nullptr;
    delete d;
    NoteWindowDestroyed(this);
}

LResult Window::WindowProc(uint32_t msg, WParam wp, LParam lp) { return DefWindowProc(msg, wp, lp); }

bool Window::PreTranslateMessage(Message*) { return false; }

LResult Window::DefWindowProc(uint32_t msg, WParam wp, LParam) {
    switch (msg) {
    case WM_PAINT: {
        // Constructing the PaintDC is the whole default paint: it clears the update region and
        // sends WM_ERASEBKGND if asked, and its destructor schedules the refresh.
        PaintDC dc(this);
        return 0;
    }
    case WM_CLOSE:
        Destroy();
        return 0;
    case WM_SYSCOMMAND:
        // On Windows the low four bits of a system command carry extra information, so they are
        // masked off: 0xF012 becomes 0xF010, which is SC_MOVE there.
        switch (static_cast<uint32_t>(wp) & 0xFFF0u) {
        case SC_MOVE:
            // Qt creates the native window handle only when it is needed, so a window that was
            // never shown may have none.
            if (impl_ && !impl_->parent && impl_->widget->windowHandle())
                impl_->widget->windowHandle()->startSystemMove();
            return 0;
        case SC_MINIMIZE:
            ShowWindow(SW_MINIMIZE);
            return 0;
        case SC_CLOSE:
            // Goes through SendMessage so that an override of WindowProc sees WM_CLOSE and can
            // keep the window open. If none does, the window is destroyed when this returns.
            return SendMessage(this, WM_CLOSE, 0, 0);
        default:
            return 0;
        }
    default:
        return 0;
    }
}

int Window::GetId() const { return impl_ ? impl_->id : 0; }
Window* Window::GetParent() const { return impl_ ? impl_->parent : nullptr; }

Window* Window::GetDlgItem(int id) const {
    if (!impl_)
        return nullptr;
    // Searches direct children only, in order of creation; with duplicate ids the earliest one
    // wins.
    for (Window* child : impl_->children) {
        if (child->GetId() == id)
            return child;
    }
    return nullptr;
}

const std::vector<Window*>& Window::Children() const {
    // Gives callers a valid reference when there is no window. A reference to a real list dies
    // with the window and changes as children come and go.
    static const std::vector<Window*> none;
    return impl_ ? impl_->children : none;
}

uint32_t Window::GetStyle() const {
    if (!impl_)
        return 0;
    // The visible and disabled bits are reported from the live flags, not from the stored word.
    // Setting WS_VISIBLE through ModifyStyle therefore neither shows the window nor appears here.
    return (impl_->style & ~(WS_VISIBLE | WS_DISABLED)) | (impl_->visible ? WS_VISIBLE : 0) |
           (impl_->enabled ? 0 : WS_DISABLED);
}

uint32_t Window::GetExStyle() const { return impl_ ? impl_->ex_style : 0; }

void Window::ModifyStyle(uint32_t remove, uint32_t add) {
    if (!impl_)
        return;
    const uint32_t old = impl_->style;
    impl_->style = (old & ~remove) | add;
    // The exclusive or keeps the bits that changed, so the costly flag change runs only when the
    // caption was added or removed. Qt hides a widget when its window flags are set, which is why
    // the geometry is applied again and a shown window is shown again.
    if (!impl_->parent && ((old ^ impl_->style) & WS_CAPTION)) {
        const bool shown = impl_->widget->isVisible();
        impl_->widget->setWindowFlags(TopLevelFlags(impl_->style));
        impl_->widget->setGeometry(impl_->rect.left, impl_->rect.top, std::max(1, impl_->rect.Width()),
                                   std::max(1, impl_->rect.Height()));
        if (shown)
            impl_->widget->show();
    }
}

void Window::ModifyStyleEx(uint32_t remove, uint32_t add) {
    if (impl_)
        impl_->ex_style = (impl_->ex_style & ~remove) | add;
}

void Window::ShowWindow(int cmd) {
    if (!impl_)
        return;
    switch (cmd) {
    case SW_HIDE:
        if (!impl_->visible)
            return;
        impl_->visible = false;
        impl_->widget->hide();
        if (g_capture == this)
            g_capture = nullptr;
        HandOnFocus(this);
        break;
    case SW_MINIMIZE:
        impl_->visible = true;
        impl_->minimized = true;
        impl_->widget->showMinimized();
        break;
    default:
        impl_->minimized = false;
        // Both tests are needed: under a hidden ancestor a child has its own flag set while Qt
        // reports it as not visible.
        if (impl_->visible && impl_->widget->isVisible())
            return;
        impl_->visible = true;
        impl_->widget->show();
        if (!impl_->parent) {
            impl_->widget->activateWindow();
        }
        Invalidate(true);
        break;
    }
}

bool Window::IsVisible() const { return impl_ && impl_->visible; }
bool Window::IsMinimized() const { return impl_ && impl_->minimized; }

void Window::EnableWindow(bool enable) {
    if (!impl_ || impl_->enabled == enable)
        return;
    impl_->enabled = enable;
    // A disabled window gives up the capture, otherwise it would go on drawing mouse events away
    // from other windows. The keyboard focus is left alone.
    if (!enable && g_capture == this)
        g_capture = nullptr;
    Invalidate(false);
}

bool Window::IsWindowEnabled() const { return impl_ && impl_->enabled; }

void Window::MoveWindow(const Rect& rect, bool repaint) {
    if (impl_)
        ApplyGeometry(this, rect, repaint);
}

void Window::SetWindowPos(int x, int y, int cx, int cy, uint32_t flags) {
    if (!impl_)
        return;
    Rect r = impl_->rect;
    if (!(flags & SWP_NOMOVE)) {
        // The right and bottom edges must shift before left and top are overwritten, as the
        // distance comes from the old values. With {10, 20, 110, 70} moved to (30, 25), right
        // becomes 130 and bottom 75, so the size stays 100 by 50.
        r.right += x - r.left;
        r.bottom += y - r.top;
        r.left = x;
        r.top = y;
    }
    if (!(flags & SWP_NOSIZE)) {
        r.right = r.left + cx;
        r.bottom = r.top + cy;
    }
    // An unchanged rectangle sends no messages and causes no repaint. MoveWindow has no such test
    // and can be used to force a repaint in place.
    if (!(r == impl_->rect))
        ApplyGeometry(this, r, true);
}

Rect Window::GetClientRect() const {
    return impl_ ? Rect{0, 0, impl_->rect.Width(), impl_->rect.Height()} : Rect{};
}

Rect Window::GetWindowRect() const {
    if (!impl_)
        return Rect{};
    const Point p = ClientToScreen(Point{0, 0});
    return Rect{p.x, p.y, p.x + impl_->rect.Width(), p.y + impl_->rect.Height()};
}

Point Window::ClientToScreen(Point p) const {
    // Each rectangle is relative to the parent and the top-level one to the screen, so adding the
    // origins is enough. For a child at (10, 20) in a window at (100, 200), the point (5, 5)
    // becomes (115, 225).
    for (const Window* w = this; w && w->impl_; w = w->impl_->parent) {
        p.x += w->impl_->rect.left;
        p.y += w->impl_->rect.top;
    }
    return p;
}

void Window::SetWindowText(const std::string& text) {
    if (!impl_)
        return;
    impl_->text = text;
    // A top-level window's text is its title, which the desktop draws; a child draws its own text
    // and so must repaint.
    if (!impl_->parent)
        impl_->widget->setWindowTitle(QString::fromStdString(text));
    else
        Invalidate(true);
}

std::string Window::GetWindowText() const { return impl_ ? impl_->text : std::string(); }

void Window::SetIcon(const Bitmap& icon) {
    if (impl_ && icon.IsValid())
        impl_->widget->setWindowIcon(QIcon(QPixmap::fromImage(icon.impl()->image)));
}

void Window::Invalidate(bool erase) { InvalidateRect(nullptr, erase); }

void Window::InvalidateRect(const Rect* rect, bool erase) {
    if (!impl_)
        return;
    const Rect client = GetClientRect();
    const Rect area = rect ? IntersectRects(*rect, client) : client;
    if (area.IsEmpty())
        return;
    // The dirty area is a single Rect, so separate marks merge into one rectangle that spans them.
    // A request to erase sticks until the next validation, even if later marks do not ask for it.
    impl_->dirty = UnionRects(impl_->dirty, area);
    impl_->erase = impl_->erase || erase;
}

void Window::UpdateWindow() {
    if (impl_ && HasUpdateRegion() && IsShownOnScreen(this))
        WindowProc(WM_PAINT, 0, 0);
    // Clears the marks even when the handler never made a PaintDC, and also those set during the
    // paint. The window is tested again because the handler may have destroyed it.
    if (impl_)
        ValidateAll();
}

void Window::ValidateAll() {
    if (!impl_)
        return;
    impl_->dirty = Rect{};
    impl_->erase = false;
}

bool Window::HasUpdateRegion() const { return impl_ && !impl_->dirty.IsEmpty(); }

void Window::SetCapture() {
    if (impl_)
        g_capture = this;
}

void Window::ReleaseCapture() { g_capture = nullptr; }
Window* Window::GetCapture() { return g_capture; }

void Window::SetFocus() {
    if (!impl_ || g_focus == this)
        return;
    Window* old = g_focus;
    // The focus changes before either message goes out, so both handlers see the new owner in
    // GetFocus. The old window hears first.
    g_focus = this;
    if (old && old->impl_)
        old->WindowProc(WM_KILLFOCUS, 0, 0);
    WindowProc(WM_SETFOCUS, 0, 0);
}

Window* Window::GetFocus() { return g_focus; }

void Window::TrackMouseEvent(uint32_t flags, uint32_t hover_ms) {
    if (!impl_)
        return;
    // Requests add up: asking for hover keeps an earlier leave request in force.
    impl_->track_flags |= flags & (TME_HOVER | TME_LEAVE);
    if (flags & TME_HOVER) {
        impl_->hover_due = os::TickMs() + std::max<uint32_t>(1, hover_ms);
        ArmHover(this);
    }
}

const Bitmap& Window::Surface() const {
    static const Bitmap none;
    return impl_ ? impl_->surface : none;
}

// ---- Paint and window DCs ----

PaintDC::PaintDC(Window* window) : window_(window) {
    if (!window || !window->impl())
        return;
    Window::Impl* w = window->impl();
    impl_->window = window;
    // A paint with nothing marked covers the whole client area, so a direct WM_PAINT still draws
    // everything.
    paint_rect_ = w->dirty.IsEmpty() ? window->GetClientRect() : w->dirty;
    impl_->clip = paint_rect_;
    impl_->has_clip = true;
    impl_->lock = &w->surface_lock;
    // Must be read before ValidateAll, which resets it.
    const bool erase = w->erase;
    window->ValidateAll();
    // The pointer is converted to DC* before it becomes an integer, because the handler can only
    // cast it back to the type that was stored. The clip is already set, so erasing stays within
    // the painted area.
    if (erase)
        window->WindowProc(WM_ERASEBKGND, reinterpret_cast<WParam>(static_cast<DC*>(this)), 0);
}

PaintDC::~PaintDC() {
    // The paint handler may have destroyed the window while this DC was alive. Otherwise update
    // schedules a paintEvent that copies the drawn area from the backing image to the screen.
    if (window_ && window_->impl()) {
        const Rect r = paint_rect_;
        window_->impl()->widget->update(r.left, r.top, r.Width(), r.Height());
    }
}

WindowDC::WindowDC(Window* window) : window_(window) {
    if (!window || !window->impl())
        return;
    impl_->window = window;
    impl_->lock = &window->impl()->surface_lock;
}

WindowDC::~WindowDC() {
    if (!window_ || !window_->impl())
        return;
    QWidget* widget = window_->impl()->widget;
    // Qt widgets may be touched only on the UI thread, so another thread posts the refresh. The
    // widget is also the context object of the call, and Qt drops the call if the widget is
    // deleted first.
    if (IsUiThread())
        widget->update();
    else
        QMetaObject::invokeMethod(widget, [widget] { widget->update(); }, Qt::QueuedConnection);
}

// ---- Button ----

bool Button::Create(const std::string& caption, uint32_t style, const Rect& rect, Window* parent, int id) {
    // The window exists before PreSubclassWindow runs, as with the framework's
    // subclassing; WM_CREATE therefore sees the final style only through GetStyle.
    if (!Window::Create(parent, id, rect, style & ~WS_VISIBLE, caption))
        return false;
    // WM_CREATE and the first WM_SIZE have been sent by now. WS_VISIBLE was held back so that the
    // button is first shown with whatever style this hook leaves.
    PreSubclassWindow();
    if (style & WS_VISIBLE)
        ShowWindow(SW_SHOW);
    return IsCreated();
}

void Button::SetPushed(bool pushed) {
    const uint32_t old = state_;
    state_ = pushed ? (state_ | BST_PUSHED) : (state_ & ~BST_PUSHED);
    if (old != state_)
        Invalidate(false);
}

void Button::DrawItem(const DrawItemInfo&) {}

LResult Button::WindowProc(uint32_t msg, WParam wp, LParam lp) {
    switch (msg) {
    case WM_LBUTTONDOWN:
        state_ |= kButtonStateCaptured | kButtonStateMouseDown | BST_FOCUS;
        // Capture keeps moves and the release coming here when the mouse leaves the button, which
        // the drag handling below depends on.
        SetCapture();
        SetPushed(true);
        return 0;
    case WM_LBUTTONDBLCLK:
        // No mouse-down bit is set here, so the release that follows is ignored. Press, release,
        // double click, release thus gives one BN_CLICKED and one BN_DOUBLECLICKED.
        if (GetParent())
            SendMessage(GetParent(), WM_COMMAND, MakeWParam(GetId(), BN_DOUBLECLICKED),
                        reinterpret_cast<LParam>(this));
        return 0;
    case WM_MOUSEMOVE:
        // Dragging out of the button lifts it and dragging back in presses it again, as long as
        // the press began here.
        if (state_ & kButtonStateMouseDown)
            SetPushed(GetClientRect().Contains(PointFromParam(lp)));
        return 0;
    case WM_LBUTTONUP: {
        if (!(state_ & kButtonStateMouseDown))
            return 0;
        // Decided before SetPushed(false) clears the bit it reads. A release outside the button is
        // no click.
        const bool click = (state_ & BST_PUSHED) != 0 && GetClientRect().Contains(PointFromParam(lp));
        state_ &= ~(kButtonStateCaptured | kButtonStateMouseDown);
        SetPushed(false);
        // The capture is released before the parent is told, since its handler may open another
        // window or destroy this button. No member is used after that message.
        if (GetCapture() == this)
            ReleaseCapture();
        if (click && GetParent())
            SendMessage(GetParent(), WM_COMMAND, MakeWParam(GetId(), BN_CLICKED), reinterpret_cast<LParam>(this));
        return 0;
    }
    case WM_KILLFOCUS:
        state_ &= ~BST_FOCUS;
        return 0;
    case BM_GETSTATE:
        return static_cast<LResult>(state_);
    case WM_PAINT: {
        PaintDC dc(this);
        // The button types are values within a field and not separate flags, so the whole field is
        // compared.
        if ((GetStyle() & BS_TYPEMASK) == BS_OWNERDRAW) {
            uint32_t item_state = 0;
            if (state_ & BST_PUSHED)
                item_state |= ODS_SELECTED;
            if (state_ & BST_FOCUS)
                item_state |= ODS_FOCUS;
            if (!IsWindowEnabled())
                item_state |= ODS_DISABLED;
            DrawItem(DrawItemInfo{GetId(), item_state, &dc, GetClientRect()});
        }
        return 0;
    }
    default:
        return Window::WindowProc(msg, wp, lp);
    }
}

// ---- Static ----

bool Static::Create(const std::string& text, uint32_t style, const Rect& rect, Window* parent, int id) {
    return Window::Create(parent, id, rect, style, text);
}

LResult Static::WindowProc(uint32_t msg, WParam wp, LParam lp) {
    switch (msg) {
    case WM_LBUTTONDOWN:
        if ((GetStyle() & SS_NOTIFY) && GetParent())
            SendMessage(GetParent(), WM_COMMAND, MakeWParam(GetId(), STN_CLICKED), reinterpret_cast<LParam>(this));
        return 0;
    case WM_PAINT: {
        PaintDC dc(this);
        Color background = Rgb(240, 240, 240);
        if (GetParent()) {
            // The parent gets the DC before anything is drawn, so text settings it makes there can
            // still take effect. Its answer is a pointer to a Brush that it keeps owning, or 0 for
            // the default grey.
            const LResult r = SendMessage(GetParent(), WM_CTLCOLORSTATIC, reinterpret_cast<WParam>(static_cast<DC*>(&dc)),
                                          reinterpret_cast<LParam>(this));
            if (r != 0)
                background = reinterpret_cast<const Brush*>(r)->GetColor();
        }
        dc.FillSolidRect(GetClientRect(), background);
        const std::string text = GetWindowText();
        if (!text.empty()) {
            dc.SetBkMode(TRANSPARENT);
            dc.DrawText(text, GetClientRect(), DT_LEFT);
        }
        return 0;
    }
    default:
        return Window::WindowProc(msg, wp, lp);
    }
}

// ---- ToolTip ----

ToolTip::~ToolTip() {
    // The owner's Window object must outlive the tip, because its impl is read here. An owner that
    // was merely destroyed as a window has a null impl and is skipped.
    if (owner_ && owner_->impl())
        owner_->impl()->widget->setToolTip(QString());
}

bool ToolTip::Create(Window* owner) {
    if (!owner || !owner->impl())
        return false;
    owner_ = owner;
    return true;
}

void ToolTip::Activate(bool active) {
    active_ = active;
    Apply();
}

void ToolTip::AddTool(const std::string& text, const Rect&, int) {
    // There is one tip for the whole owner: the rectangle and id are not used, and a second call
    // replaces the text.
    has_tool_ = true;
    text_ = text;
    Apply();
}

void ToolTip::UpdateTipText(const std::string& text) {
    if (!has_tool_)
        return;
    text_ = text;
    Apply();
}

// Inactive or without a tool gives an empty string, and Qt shows no tip for that, so Apply also
// serves to switch the tip off.
std::string ToolTip::ShownText() const { return active_ && has_tool_ ? text_ : std::string(); }

void ToolTip::Apply() {
    if (owner_ && owner_->impl())
        owner_->impl()->widget->setToolTip(QString::fromStdString(ShownText()));
}

}  // namespace ui
