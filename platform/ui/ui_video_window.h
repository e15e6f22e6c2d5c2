// A child window that shows pictures presented by another thread.
//
// VideoWindow is a static control whose display handle (Display()) the engine's video
// output presents into: the engine's video thread puts each picture, as 32-bit RGB at
// the destination size, into a frame buffer under a lock and makes the window one
// standing request (ui::RequestMessage, which a caller that drops queued messages
// unhandled cannot lose); the UI thread then copies the newest picture into the
// window's surface once and shows it. The video thread never touches toolkit objects.
//
// The display offers one surface layout, "I420", scaled by nearest sampling to the
// destination rectangle, and says it prefers 32-bit RGB blits already at the
// destination size (prefers_scaled_rgb32), so that the engine converts and scales each
// picture once. The rectangle the engine sees is the window's rectangle on the screen,
// refreshed on the UI thread whenever the window moves or changes size.
//
// Showing a picture: the surface is shown through a native child window of the
// top-level window that lies over the control and ignores input (clicks reach the
// control beneath). A new picture is flushed to that window alone, so it does not make
// the toolkit redraw or recompose the whole top-level window (which, with a browser
// view in it, is composed through OpenGL on every update). Before the top-level window
// has a native window, pictures are shown by an ordinary repaint.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/display/display.h"
#include "platform/ui/ui_window.h"

class QImage;

namespace ui {

class VideoWindow : public Static {
public:
    VideoWindow();
    ~VideoWindow() override;

    bool Create(const std::string& text, uint32_t style, const Rect& rect, Window* parent, int id);
    LResult WindowProc(uint32_t msg, WParam wp, LParam lp) override;

    // The handle the engine's video output presents into; valid for the object's life.
    DisplayWindow* Display();
    // Pictures presented by the engine, and pictures the UI thread has painted.
    uint64_t FramesPresented() const;
    uint64_t FramesPainted() const;
    // The number of the last picture painted, counted as FramesPresented counts them
    // (0 before any): a picture presented after FramesPresented() returned n has been
    // painted once this is above n.
    uint64_t LastPaintedPicture() const;
    // Width and height of the last picture presented (its surface), 0 x 0 before any.
    void LastPictureSize(uint32_t* width, uint32_t* height) const;
    // Forgets the last picture (the window then paints black).
    void ClearPicture();
    // A text shown over the picture (or over black), centred on a dark band, wrapped
    // onto as many lines as the window's width needs; "" removes it (UI thread).
    void SetNotice(const std::string& text);
    const std::string& Notice() const;
    // The notice's lines as they are drawn at the window's present size.
    std::vector<std::string> NoticeLines() const;

    struct Backend;

    // Moves, shows or hides the native picture window to match the control (UI thread).
    void SyncPane();
    // Shows the surface through the native picture window (UI thread).
    void FlushPane();

private:
    void RefreshRect();
    // Copies the newest picture into the surface, black around it (UI thread).
    void DrawPicture();
    void PaintPicture();
    void ShowNewPicture();
    void DrawNotice(QImage* image) const;
    Backend* backend_;
    std::string notice_;
};

}  // namespace ui
