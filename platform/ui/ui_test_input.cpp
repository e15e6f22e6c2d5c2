// Simulated input and toolkit views for tests.
#include "platform/ui/ui_test_input.h"

#include <QApplication>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <utility>

#include "platform/ui/ui_internal.h"
#include "platform/ui/ui_video_window.h"

namespace ui::test {

namespace {

// Drives windows as a user would and reads back what the toolkit shows. Mouse and key helpers
// build a toolkit event and deliver it straight to the window's widget, so the widget's handlers
// have run when the helper returns, though messages they queue still wait for the message loop.
// Grabbing composes the windows' own backing images instead of reading the screen. Most helpers
// reach the widget through one lookup, and without a widget they do nothing or return an empty
// value.
QWidget* WidgetOf(const Window* window) {
    return window && window->impl() ? window->impl()->widget : nullptr;
}

// p is in the widget's own coordinates. button is the one that changed, buttons are those held
// once the event has happened.
void SendMouse(Window* window, QEvent::Type type, Point p, Qt::MouseButton button, Qt::MouseButtons buttons) {
    QWidget* w = WidgetOf(window);
    if (!w)
        return;
    const QPointF local(p.x, p.y);
    QMouseEvent event(type, local, w->mapToGlobal(local), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &event);
}

int QtKey(uint32_t vk) {
    switch (vk) {
    case VK_RETURN: return Qt::Key_Return;
    case VK_ESCAPE: return Qt::Key_Escape;
    case VK_SPACE: return Qt::Key_Space;
    case VK_LEFT: return Qt::Key_Left;
    case VK_RIGHT: return Qt::Key_Right;
    case VK_UP: return Qt::Key_Up;
    case VK_DOWN: return Qt::Key_Down;
    // Other codes pass unchanged, which works for letters and digits, whose numbers agree: 0x41 is
    // the A key in both.
    default: return static_cast<int>(vk);
    }
}

}  // namespace

void MouseEnter(Window* window, Point p) {
    QWidget* w = WidgetOf(window);
    if (!w)
        return;
    const QPointF local(p.x, p.y);
    QEnterEvent event(local, local, w->mapToGlobal(local));
    QApplication::sendEvent(w, &event);
}

void MouseMove(Window* window, Point p, bool left_down) {
    // A move changes no button, hence NoButton; a drag shows only in the held buttons.
    SendMouse(window, QEvent::MouseMove, p, Qt::NoButton, left_down ? Qt::LeftButton : Qt::NoButton);
}

void MousePress(Window* window, Point p) {
    SendMouse(window, QEvent::MouseButtonPress, p, Qt::LeftButton, Qt::LeftButton);
}

void MouseRelease(Window* window, Point p) {
    // The held set is empty because the left button is already up when a release is reported.
    SendMouse(window, QEvent::MouseButtonRelease, p, Qt::LeftButton, Qt::NoButton);
}

// Sends the double-click event alone; a test that needs the press and releases around it sends
// them itself.
void MouseDoubleClick(Window* window, Point p) {
    SendMouse(window, QEvent::MouseButtonDblClick, p, Qt::LeftButton, Qt::LeftButton);
}

void MouseLeave(Window* window) {
    QWidget* w = WidgetOf(window);
    if (!w)
        return;
    QEvent event(QEvent::Leave);
    QApplication::sendEvent(w, &event);
}

void KeyPress(Window* window, uint32_t vk) {
    QWidget* w = WidgetOf(window);
    if (!w)
        return;
    // The event carries no text, so it acts as a key code and types no character.
    QKeyEvent event(QEvent::KeyPress, QtKey(vk), Qt::NoModifier);
    QApplication::sendEvent(w, &event);
}

void KeyRelease(Window* window, uint32_t vk) {
    QWidget* w = WidgetOf(window);
    if (!w)
        return;
    QKeyEvent event(QEvent::KeyRelease, QtKey(vk), Qt::NoModifier);
    QApplication::sendEvent(w, &event);
}

// Composes the window's backing image with those of its shown children, children over
// parents in creation order: what the toolkit puts on screen, whatever the screen size.
static void Compose(const Window* window, QPainter* p, QPoint at) {
    // A hidden window ends the descent, so its children are left out too.
    if (!window->impl() || !window->IsVisible())
        return;
    p->drawImage(at, window->Surface().impl()->image);
    for (const Window* child : window->Children()) {
        // A child's rect is relative to its parent, so offsets add up: a child at 10,20 with its
        // own child at 5,5 draws the latter at 15,25.
        const Rect r = child->impl()->rect;
        Compose(child, p, at + QPoint(r.left, r.top));
    }
}

bool GrabWindow(Window* window, Bitmap* out) {
    if (!WidgetOf(window) || !out)
        return false;
    const Rect client = window->GetClientRect();
    // The bitmap takes the size of the client area, and parts of children beyond it are cut off.
    if (!out->Create(client.Width(), client.Height()))
        return false;
    QPainter p(&out->impl()->image);
    Compose(window, &p, QPoint(0, 0));
    return true;
}

bool SaveScreenshot(Window* window, const std::string& path) {
    Bitmap shot;
    // Nothing is saved when the grab fails.
    return GrabWindow(window, &shot) && shot.SavePng(path);
}

void ClickCloseBox(Window* window) {
    if (QWidget* w = WidgetOf(window))
        w->close();
}

void AtToolkitTime(uint32_t ms, std::function<void()> fn) {
    // fn runs from the toolkit's event loop on the application's thread, so events must be pumped
    // for it to happen.
    QTimer::singleShot(static_cast<int>(ms), QCoreApplication::instance(), std::move(fn));
}

void TypeIntoModalDialog(const std::string& child_name, const std::string& text, uint32_t limit_ms) {
    QWidget* dialog = QApplication::activeModalWidget();
    auto* edit = dialog ? dialog->findChild<QLineEdit*>(QString::fromStdString(child_name)) : nullptr;
    if (!edit) {
        constexpr uint32_t kLookAgainMs = 20;
        // Each new look spends 20 ms of the limit: starting from 50 it looks with 50, 30 and 10
        // left, then gives up silently. The strings are captured by copy, since the caller's may
        // be gone by then.
        if (limit_ms >= kLookAgainMs)
            AtToolkitTime(kLookAgainMs, [=] { TypeIntoModalDialog(child_name, text, limit_ms - kLookAgainMs); });
        return;
    }
    edit->setFocus();
    edit->setText(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
    // The line edit leaves Enter to its dialog, which presses its default button.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(edit, &press);
}

Point NoticeTextExtent(const VideoWindow* window, const std::string& line) {
    // Measures with the font NoticeFont picks for the current client height, so the result changes
    // when the window is resized.
    const QFontMetrics metrics(NoticeFont(window->GetClientRect().Height()));
    const QString text = QString::fromUtf8(line.data(), static_cast<qsizetype>(line.size()));
    return Point{metrics.horizontalAdvance(text), metrics.height()};
}

std::string NativeTitle(const Window* window) {
    QWidget* w = WidgetOf(window);
    return w ? w->windowTitle().toStdString() : std::string();
}

bool NativeVisible(const Window* window) {
    QWidget* w = WidgetOf(window);
    return w && w->isVisible();
}

std::string NativeToolTip(const Window* window) {
    QWidget* w = WidgetOf(window);
    return w ? w->toolTip().toStdString() : std::string();
}

bool NativeFrameless(const Window* window) {
    QWidget* w = WidgetOf(window);
    return w && (w->windowFlags() & Qt::FramelessWindowHint);
}

uintptr_t NativeWindowId(const Window* window) {
    QWidget* w = WidgetOf(window);
    // Only a top-level widget is asked, since winId would make the toolkit create a native window
    // for a child that has none.
    return w && w->isWindow() ? static_cast<uintptr_t>(w->winId()) : 0;
}

}  // namespace ui::test
