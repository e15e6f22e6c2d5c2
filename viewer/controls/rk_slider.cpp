/*
 * Maps a position in a range to the x of a thumb centre and back, and lets mouse and keys change
 * it. Input handlers go through SetPos, which clamps and repaints, and then post the stored
 * position to the parent. SetPos itself posts nothing, so a program that moves the thumb gets no
 * message back. Create the window before setting the channel bitmap, because that call records the
 * client size used by the mapping and the painting.
 */
#include "viewer/controls/rk_slider.h"

#include <cmath>
#include <cstdlib>

#include "platform/ui/ui_message.h"
#include "viewer/viewer_messages.h"

CRkSlider::~CRkSlider() {
    // The window goes before the bitmaps, since OnPaint uses both pointers.
    Destroy();
    delete channel_;
    delete thumb_;
}

bool CRkSlider::Create(const ui::Rect& rect, ui::Window* parent, int id) {
    return ui::Static::Create("", ui::WS_CHILD | ui::WS_VISIBLE | ui::SS_NOTIFY, rect, parent, id);
}

// Leaves position_ alone; the new limits apply from the next SetPos.
void CRkSlider::SetRange(int32_t minimum, int32_t maximum, bool redraw) {
    minimum_ = minimum;
    maximum_ = maximum;
    if (redraw)
        Invalidate(true);
}

void CRkSlider::SetPos(int32_t position) {
    if (position > maximum_)
        position = maximum_;
    if (position < minimum_)
        position = minimum_;
    // The same position again (the player reports it ten times a second, also while
    // paused) draws nothing new: no repaint.
    if (position == position_)
        return;
    position_ = position;
    Invalidate(true);
}

void CRkSlider::SetEnabled(bool enabled) {
    enabled_ = enabled ? 1 : 0;
    // OnLButtonUp returns early on a disabled slider, so a drag in progress must be ended and the
    // capture given back here. No release message is posted in this case.
    if (!enabled && dragging_) {
        dragging_ = 0;
        if (GetCapture() == this)
            ReleaseCapture();
    }
    Invalidate(true);
}

bool CRkSlider::SetChannelBitmap(int resource_id) {
    delete channel_;
    channel_ = new CMemBm;
    if (!channel_->Load(resource_id)) {
        delete channel_;
        channel_ = nullptr;
        return false;
    }
    // The size is taken only here, so after a resize this method has to be called again.
    client_rect_ = GetClientRect();
    client_width_ = client_rect_.Width();
    client_height_ = client_rect_.Height();
    return true;
}

bool CRkSlider::SetThumbBitmap(int resource_id) {
    delete thumb_;
    thumb_ = new CMemBm;
    if (!thumb_->Load(resource_id)) {
        delete thumb_;
        thumb_ = nullptr;
        return false;
    }
    thumb_width_ = thumb_->GetWidth();
    thumb_height_ = thumb_->GetHeight();
    return true;
}

// An empty range (maximum equal to minimum) maps every position to the track's start
// and every pixel to the minimum instead of dividing by zero.
int32_t CRkSlider::PosToPixel(int32_t position) const {
    const int32_t half = thumb_width_ / 2;
    if (maximum_ == minimum_)
        return half;
    // The thumb centre travels client width minus thumb width. With width 220, thumb 20 and range
    // 0-100, position 50 gives 10 + 0.5 * 200 = 110.
    const double f = static_cast<double>(position - minimum_) / (maximum_ - minimum_);
    return half + static_cast<int32_t>(std::trunc(f * (client_width_ - thumb_width_)));
}

int32_t CRkSlider::PixelToPos(int32_t x) const {
    const int32_t span = client_width_ - thumb_width_;
    if (span == 0 || maximum_ == minimum_)
        return minimum_;
    // The inverse of PosToPixel: x 110 gives (110 - 10) / 200 = 0.5, so 50. Truncation loses
    // detail when there are more positions than pixels: with range 0-1000, position 503 maps to
    // 110, which maps back to 500.
    const double f = static_cast<double>(x - thumb_width_ / 2) / span;
    return static_cast<int32_t>(std::trunc(f * (maximum_ - minimum_) + minimum_));
}

void CRkSlider::PostToParent(uint32_t msg) {
    if (ui::Window* parent = GetParent())
        ui::PostMessage(parent, msg, static_cast<ui::WParam>(GetId()), position_);
}

void CRkSlider::OnLButtonDown(ui::Point p) {
    if (!enabled_)
        return;
    SetCapture();
    SetFocus();
    // Has to be set before the OnMouseMove call below, which ignores moves outside a drag.
    dragging_ = 1;
    const int32_t d = p.x - PosToPixel(position_);
    // Remembers where the thumb was gripped so that it does not jump. With the centre at 110 and a
    // thumb of 20, a press at 115 keeps an offset of 5; a press at 150 is off the thumb, so the
    // offset is 0 and the centre moves there.
    grab_offset_ = std::abs(d) <= thumb_width_ / 2 ? d : 0;
    OnMouseMove(p);
    Invalidate(true);
}

void CRkSlider::OnMouseMove(ui::Point p) {
    if (!dragging_ || !enabled_)
        return;
    int32_t x = p.x - grab_offset_;
    // These limits keep the whole thumb on the track: for width 220 and thumb 20 the centre stays
    // within 10-210.
    const int32_t low = thumb_width_ / 2;
    const int32_t high = client_width_ - thumb_width_ / 2;
    if (x < low)
        x = low;
    if (x > high)
        x = high;
    // Pixels are compared, not positions, so a press that does not move the thumb leaves a
    // position such as 503 intact instead of rounding it to 500.
    if (x != PosToPixel(position_)) {
        SetPos(PixelToPos(x));
        PostToParent(WM_SLIDER_DRAG);
    }
}

void CRkSlider::OnLButtonUp() {
    if (!enabled_)
        return;
    ReleaseCapture();
    dragging_ = 0;
    Invalidate(true);
    PostToParent(WM_SLIDER_RELEASE);
}

void CRkSlider::OnKeyDown(uint32_t key) {
    if (!enabled_)
        return;
    switch (key) {
    // The sums may leave the range; SetPos clamps them.
    case ui::VK_PRIOR: SetPos(position_ - page_step_); break;
    case ui::VK_NEXT: SetPos(position_ + page_step_); break;
    case ui::VK_END: SetPos(maximum_); break;
    case ui::VK_HOME: SetPos(minimum_); break;
    case ui::VK_LEFT:
    case ui::VK_UP: SetPos(position_ - 1); break;
    case ui::VK_RIGHT:
    case ui::VK_DOWN: SetPos(position_ + 1); break;
    // Other keys return here and so post no release.
    default: return;
    }
    PostToParent(WM_SLIDER_RELEASE);
}

void CRkSlider::OnPaint() {
    ui::PaintDC paint(this);
    CMemoryDC dc(&paint, &client_rect_);
    if (!channel_)
        return;
    const int32_t w = client_width_;
    const int32_t h = client_height_;
    const int32_t c = channel_->GetWidth() / 3;
    const int32_t half = channel_->GetHeight() / 2;
    const int32_t x = PosToPixel(position_);
    // The outer thirds keep their width and only the middle one is stretched: with a 30-pixel
    // channel and width 220, 10 source pixels cover 200.
    channel_->Draw(&dc, 0, 0, c, h, 0, 0, c, h, ui::SRCCOPY);
    channel_->Draw(&dc, c, 0, w - 2 * c, h, c, 0, c, h, ui::SRCCOPY);
    channel_->Draw(&dc, w - c, 0, c, h, 2 * c, 0, c, h, ui::SRCCOPY);
    if (!enabled_)
        return;
    channel_->Draw(&dc, 0, 0, c, h, 0, half, c, h, ui::SRCCOPY);
    // The filled part ends at c + x - half the thumb. With c 10, thumb 20 and x 110 that is 110,
    // beneath the thumb, which hides the edge. At the minimum the width is 0 and only the left cap
    // is filled.
    channel_->Draw(&dc, c, 0, x - thumb_width_ / 2, h, c, half, c, h, ui::SRCCOPY);
    if (thumb_) {
        // The thumb is keyed with magenta: copy it out of its strip, then blit it
        // transparently over the track.
        ui::Bitmap picture;
        picture.Create(thumb_width_, thumb_height_);
        ui::DC scratch;
        scratch.CreateCompatibleDC(&dc);
        scratch.SelectBitmap(&picture);
        thumb_->Draw(&scratch, 0, 0, thumb_width_, thumb_height_, 0, 0, thumb_width_, thumb_height_, ui::SRCCOPY);
        dc.TransparentBlt(x - thumb_width_ / 2, 0, thumb_width_, thumb_height_, &scratch, 0, 0, thumb_width_,
                          thumb_height_, kThumbKey);
        // Frees the picture from the DC before both are destroyed.
        scratch.SelectBitmap(nullptr);
    }
}

ui::LResult CRkSlider::WindowProc(uint32_t msg, ui::WParam wp, ui::LParam lp) {
    switch (msg) {
    case ui::WM_ERASEBKGND:
        // OnPaint covers the area itself, so skipping the erase avoids flicker.
        return 1;
    case ui::WM_PAINT:
        OnPaint();
        return 0;
    case ui::WM_LBUTTONDOWN:
        OnLButtonDown(ui::PointFromParam(lp));
        return DefWindowProc(msg, wp, lp);
    case ui::WM_MOUSEMOVE:
        OnMouseMove(ui::PointFromParam(lp));
        return DefWindowProc(msg, wp, lp);
    case ui::WM_LBUTTONUP:
        OnLButtonUp();
        return DefWindowProc(msg, wp, lp);
    case ui::WM_KEYDOWN:
        OnKeyDown(static_cast<uint32_t>(wp));
        return DefWindowProc(msg, wp, lp);
    case ui::WM_SETFOCUS:
        focused_ = 1;
        Invalidate(true);
        return DefWindowProc(msg, wp, lp);
    case ui::WM_KILLFOCUS:
        focused_ = 0;
        Invalidate(true);
        return DefWindowProc(msg, wp, lp);
    default:
        return DefWindowProc(msg, wp, lp);
    }
}
