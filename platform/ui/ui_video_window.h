// A child window that shows pictures presented by another thread.
//
// VideoWindow is a static control whose display handle (Display()) the engine's video
// output presents into: the engine's video thread converts each picture into a frame
// buffer under a lock and posts the window a repaint request; the UI thread paints the
// newest picture from that buffer. The video thread never touches toolkit objects.
//
// The display offers one surface layout, "I420", scaled by nearest sampling to the
// destination rectangle. The rectangle the engine sees is the window's rectangle on
// the screen, refreshed on the UI thread whenever the window moves or changes size.
#pragma once

#include <cstdint>

#include "platform/display/display.h"
#include "platform/ui/ui_window.h"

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
    // Width and height of the last picture presented (its surface), 0 x 0 before any.
    void LastPictureSize(uint32_t* width, uint32_t* height) const;
    // Forgets the last picture (the window then paints black).
    void ClearPicture();

    struct Backend;

private:
    void RefreshRect();
    void PaintPicture();
    Backend* backend_;
};

}  // namespace ui
