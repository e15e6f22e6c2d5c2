// Private to the platform UI layer: the toolkit objects behind the public classes.
#pragma once

#include <QImage>
#include <QFont>
#include <QWidget>

#include <mutex>
#include <string>
#include <vector>

#include "platform/ui/ui_gdi.h"
#include "platform/ui/ui_message.h"
#include "platform/ui/ui_window.h"

namespace ui {

struct Bitmap::Impl {
    QImage image;  // Format_RGB32
};

struct Font::Impl {
    QFont font;
};

// What SaveDC keeps of a DC.
struct DCState {
    Point origin;
    Rect clip;
    bool has_clip = false;
    Color text_color = 0;
    Color bk_color = 0;
    int bk_mode = 0;
    const Font* font = nullptr;
    const Pen* pen = nullptr;
    Point current;
};

struct DC::Impl {
    Bitmap own;                    // a memory DC's bitmap while none is selected
    Bitmap* selected = nullptr;    // selected bitmap of a memory DC
    bool memory = false;
    Window* window = nullptr;      // paint or window DC: the window whose surface is drawn
    std::mutex* lock = nullptr;    // held around each drawing call when set
    Point origin;                  // window origin
    Rect clip;                     // device pixels
    bool has_clip = false;
    Color text_color = Rgb(0, 0, 0);
    Color bk_color = Rgb(255, 255, 255);
    int bk_mode = OPAQUE;
    const Font* font = nullptr;
    const Pen* pen = nullptr;      // null: black
    Point current;                 // current position of MoveTo/LineTo (logical)
    std::vector<DCState> saved;    // SaveDC stack
};

class HostWidget;

struct Window::Impl {
    Window* owner = nullptr;
    HostWidget* widget = nullptr;
    Window* parent = nullptr;
    std::vector<Window*> children;
    int id = 0;
    uint32_t style = 0;
    uint32_t ex_style = 0;
    std::string text;
    Rect rect;                     // parent client coordinates (screen for top level)
    Bitmap surface;
    std::mutex surface_lock;
    Rect dirty;                    // client pixels waiting for WM_PAINT
    bool erase = false;
    bool visible = false;
    bool enabled = true;
    bool minimized = false;
    uint32_t track_flags = 0;      // armed TME_* requests
    uint32_t hover_due = 0;
    bool mouse_inside = false;
    Point mouse_pos;
    std::string tooltip;
};

class HostWidget : public QWidget {
public:
    HostWidget(Window* owner, QWidget* parent);
    Window* owner;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
};

// Queue side (ui_message.cpp).
void QueueInput(Window* window, uint32_t msg, WParam wp, LParam lp);
void RegisterWindow(Window* window);
void UnregisterWindow(Window* window);
bool IsLiveWindow(const Window* window);
void RemoveTimersOf(Window* window);
void ArmHover(Window* window);
void QueueStart();

// Application side (ui_app.cpp).
void NoteWindowDestroyed(Window* window);

// True when the window and all its ancestors are shown.
bool IsShownOnScreen(const Window* window);

// The font of a video window's notice over a picture of this height (ui_video_window.cpp).
QFont NoticeFont(int picture_height);

}  // namespace ui
