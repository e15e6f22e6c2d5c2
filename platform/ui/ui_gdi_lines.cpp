// Pens, lines and the DC state stack, drawn in software: lines are stepped with
// Bresenham's integer algorithm, one pixel wide, leaving out the end point as the system's
// lines do, and each pixel is kept only inside the DC's clip.
#include <cstdlib>

#include "platform/ui/ui_gdi.h"
#include "platform/ui/ui_internal.h"

namespace ui {

namespace {

QImage* LineTarget(DC::Impl* d) {
    if (d->window)
        return d->window->impl() ? &d->window->Surface().impl()->image : nullptr;
    if (d->selected)
        return &d->selected->impl()->image;
    if (d->memory)
        return &d->own.impl()->image;
    return nullptr;
}

// Device pixels from (x0, y0) up to but not including (x1, y1).
void DrawLinePixels(QImage* img, const Rect& clip, int x0, int y0, int x1, int y1, QRgb value) {
    const int dx = std::abs(x1 - x0);
    const int dy = -std::abs(y1 - y0);
    const int sx = x0 < x1 ? 1 : -1;
    const int sy = y0 < y1 ? 1 : -1;
    int err = dx + dy;
    int x = x0;
    int y = y0;
    while (x != x1 || y != y1) {
        if (x >= clip.left && x < clip.right && y >= clip.top && y < clip.bottom)
            reinterpret_cast<QRgb*>(img->scanLine(y))[x] = value;
        const int e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            x += sx;
        }
        if (e2 <= dx) {
            err += dx;
            y += sy;
        }
    }
}

}  // namespace

const Pen* DC::SelectPen(const Pen* pen) {
    const Pen* previous = impl_->pen;
    impl_->pen = pen;
    return previous;
}

Point DC::MoveTo(int x, int y) {
    const Point previous = impl_->current;
    impl_->current = Point{x, y};
    return previous;
}

bool DC::LineTo(int x, int y) {
    std::mutex* lock = impl_->lock;
    if (lock)
        lock->lock();
    QImage* img = LineTarget(impl_);
    if (img) {
        Rect clip{0, 0, img->width(), img->height()};
        if (impl_->has_clip)
            clip = IntersectRects(clip, impl_->clip);
        const Color c = impl_->pen ? impl_->pen->GetColor() : Rgb(0, 0, 0);
        const Point o = impl_->origin;
        DrawLinePixels(img, clip, impl_->current.x - o.x, impl_->current.y - o.y, x - o.x, y - o.y,
                       qRgb(ColorRed(c), ColorGreen(c), ColorBlue(c)));
    }
    if (lock)
        lock->unlock();
    impl_->current = Point{x, y};
    return img != nullptr;
}

bool DC::Polyline(const Point* points, int count) {
    if (!points || count < 2)
        return false;
    const Point saved = impl_->current;
    MoveTo(points[0].x, points[0].y);
    bool ok = true;
    for (int i = 1; i < count; ++i)
        ok = LineTo(points[i].x, points[i].y) && ok;
    impl_->current = saved;  // a polyline leaves the current position alone
    return ok;
}

int DC::SaveDC() {
    DCState s;
    s.origin = impl_->origin;
    s.clip = impl_->clip;
    s.has_clip = impl_->has_clip;
    s.text_color = impl_->text_color;
    s.bk_color = impl_->bk_color;
    s.bk_mode = impl_->bk_mode;
    s.font = impl_->font;
    s.pen = impl_->pen;
    s.current = impl_->current;
    impl_->saved.push_back(s);
    return static_cast<int>(impl_->saved.size());
}

bool DC::RestoreDC(int saved) {
    const int count = static_cast<int>(impl_->saved.size());
    const int level = saved < 0 ? count + 1 + saved : saved;
    if (level < 1 || level > count)
        return false;
    const DCState s = impl_->saved[static_cast<size_t>(level - 1)];
    impl_->saved.resize(static_cast<size_t>(level - 1));
    impl_->origin = s.origin;
    impl_->clip = s.clip;
    impl_->has_clip = s.has_clip;
    impl_->text_color = s.text_color;
    impl_->bk_color = s.bk_color;
    impl_->bk_mode = s.bk_mode;
    impl_->font = s.font;
    impl_->pen = s.pen;
    impl_->current = s.current;
    return true;
}

void DC::IntersectClipRect(const Rect& r) {
    const Rect device = LogicalToDevice(r);
    if (impl_->has_clip) {
        impl_->clip = IntersectRects(impl_->clip, device);
    } else {
        impl_->clip = device;
        impl_->has_clip = true;
    }
    if (impl_->clip.IsEmpty())
        impl_->clip = Rect{0, 0, 0, 0};
}

}  // namespace ui
