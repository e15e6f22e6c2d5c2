// CRkSlider: the skinned horizontal track bar (seek, speed and volume bars).
//
// It draws an empty track from the upper half of a three-column channel bitmap, the
// filled track up to the thumb from its lower half, and the thumb keyed with
// RGB(255, 0, 255). A press grabs the thumb (or makes its centre jump to the mouse),
// moves post WM_SLIDER_DRAG (wParam the id, lParam the new position) each time the
// thumb reaches another pixel, and every release while enabled posts WM_SLIDER_RELEASE;
// Page Up/Down, Home, End and the arrow keys move it and also post WM_SLIDER_RELEASE. A
// disabled slider shows the empty track only and ignores mouse and keys. The geometry
// is the client rectangle at the time the channel bitmap was set.
#pragma once

#include <cstdint>

#include "platform/ui/ui_window.h"
#include "viewer/controls/memory_dc.h"

class CRkSlider : public ui::Static {
public:
    static constexpr ui::Color kThumbKey = ui::Rgb(255, 0, 255);

    CRkSlider() = default;
    ~CRkSlider() override;

    bool Create(const ui::Rect& rect, ui::Window* parent, int id);
    void SetRange(int32_t minimum, int32_t maximum, bool redraw);
    void SetPos(int32_t position);
    void SetEnabled(bool enabled);
    bool SetChannelBitmap(int resource_id);
    bool SetThumbBitmap(int resource_id);

    int32_t GetPos() const { return position_; }
    int32_t GetMin() const { return minimum_; }
    int32_t GetMax() const { return maximum_; }
    bool IsDragging() const { return dragging_ != 0; }
    bool IsEnabledSlider() const { return enabled_ != 0; }
    void SetPageStep(int32_t step) { page_step_ = step; }

    // x of the thumb centre for a position, and the position at an x (client pixels).
    int32_t PosToPixel(int32_t position) const;
    int32_t PixelToPos(int32_t x) const;

    ui::LResult WindowProc(uint32_t msg, ui::WParam wp, ui::LParam lp) override;

private:
    void OnLButtonDown(ui::Point p);
    void OnMouseMove(ui::Point p);
    void OnLButtonUp();
    void OnKeyDown(uint32_t key);
    void OnPaint();
    void PostToParent(uint32_t msg);

    int32_t maximum_ = 100;
    int32_t minimum_ = 0;
    int32_t position_ = 0;
    int32_t page_step_ = 20;
    ui::Rect client_rect_;
    int32_t client_width_ = 0;
    int32_t client_height_ = 0;
    int32_t thumb_width_ = 0;
    int32_t thumb_height_ = 0;
    int32_t grab_offset_ = 0;
    int32_t dragging_ = 0;
    int32_t focused_ = 0;
    int32_t enabled_ = 1;
    CMemBm* channel_ = nullptr;
    CMemBm* thumb_ = nullptr;
};
