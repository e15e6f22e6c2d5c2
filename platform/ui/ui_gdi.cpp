// Bitmaps, fonts and device contexts drawn in software with QPainter on QImage.
#include "platform/ui/ui_gdi.h"

#include <QFontMetrics>
#include <QPainter>

#include <algorithm>
#include <mutex>
#include <utility>

#include "platform/ui/ui_app.h"
#include "platform/ui/ui_internal.h"

namespace ui {

Rect IntersectRects(const Rect& a, const Rect& b) {
    Rect r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
           std::min(a.bottom, b.bottom)};
    if (r.IsEmpty())
        return Rect{};
    return r;
}

Rect UnionRects(const Rect& a, const Rect& b) {
    if (a.IsEmpty())
        return b;
    if (b.IsEmpty())
        return a;
    return Rect{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
                std::max(a.bottom, b.bottom)};
}

namespace {

QColor ToQColor(Color c) { return QColor(ColorRed(c), ColorGreen(c), ColorBlue(c)); }

Color FromQRgb(QRgb v) { return Rgb(qRed(v), qGreen(v), qBlue(v)); }

QImage* TargetImage(const DC::Impl* d) {
    if (!d)
        return nullptr;
    if (d->window)
        return d->window->impl() ? &d->window->Surface().impl()->image : nullptr;
    if (d->selected)
        return &d->selected->impl()->image;
    if (d->memory)
        return &d->own.impl()->image;
    return nullptr;
}

// Device clip of a DC: its clip rectangle within the surface.
Rect DeviceClip(const DC::Impl* d, const QImage& img) {
    Rect all{0, 0, img.width(), img.height()};
    return d->has_clip ? IntersectRects(all, d->clip) : all;
}

// Holds the DC's surface lock (window DCs usable from other threads) for one call.
class SurfaceGuard {
public:
    explicit SurfaceGuard(const DC::Impl* d) : lock_(d ? d->lock : nullptr) {
        if (lock_)
            lock_->lock();
    }
    ~SurfaceGuard() {
        if (lock_)
            lock_->unlock();
    }
    SurfaceGuard(const SurfaceGuard&) = delete;
    SurfaceGuard& operator=(const SurfaceGuard&) = delete;

private:
    std::mutex* lock_;
};

int QtAlignment(uint32_t format) {
    int flags = 0;
    if (format & DT_CENTER)
        flags |= Qt::AlignHCenter;
    else if (format & DT_RIGHT)
        flags |= Qt::AlignRight;
    else
        flags |= Qt::AlignLeft;
    if (format & DT_SINGLELINE) {
        if (format & DT_VCENTER)
            flags |= Qt::AlignVCenter;
        else if (format & DT_BOTTOM)
            flags |= Qt::AlignBottom;
        else
            flags |= Qt::AlignTop;
        flags |= Qt::TextSingleLine;
    } else {
        flags |= Qt::AlignTop | Qt::TextWordWrap;
    }
    return flags;
}

QFont DefaultFont() {
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setPixelSize(12);
    return f;
}

}  // namespace

// ---- Bitmap ----

Bitmap::Bitmap() : impl_(new Impl) {}
Bitmap::~Bitmap() { delete impl_; }

bool Bitmap::Create(int width, int height) {
    if (width <= 0 || height <= 0)
        return false;
    impl_->image = QImage(width, height, QImage::Format_RGB32);
    if (impl_->image.isNull())
        return false;
    impl_->image.fill(Qt::black);
    return true;
}

bool Bitmap::LoadResource(int id) {
    const Bitmap* found = ResourceFindBitmap(id);
    if (!found)
        return false;
    CopyFrom(*found);
    return IsValid();
}

void Bitmap::Destroy() { impl_->image = QImage(); }
bool Bitmap::IsValid() const { return !impl_->image.isNull(); }
int Bitmap::Width() const { return impl_->image.width(); }
int Bitmap::Height() const { return impl_->image.height(); }

Color Bitmap::GetPixel(int x, int y) const {
    if (!impl_->image.valid(x, y))
        return 0;
    return FromQRgb(impl_->image.pixel(x, y));
}

void Bitmap::SetPixel(int x, int y, Color c) {
    if (impl_->image.valid(x, y))
        impl_->image.setPixel(x, y, qRgb(ColorRed(c), ColorGreen(c), ColorBlue(c)));
}

void Bitmap::Fill(Color c) {
    if (IsValid())
        impl_->image.fill(ToQColor(c));
}

bool Bitmap::SavePng(const std::string& path) const {
    return IsValid() && impl_->image.save(QString::fromStdString(path), "PNG");
}

void Bitmap::CopyFrom(const Bitmap& other) {
    impl_->image = other.impl_->image.copy();
    if (!impl_->image.isNull() && impl_->image.format() != QImage::Format_RGB32)
        impl_->image = impl_->image.convertToFormat(QImage::Format_RGB32);
}

// ---- Font ----

Font::Font() = default;
Font::~Font() { delete impl_; }

bool Font::Create(const char* face, int height, int weight) {
    if (!face)
        return false;
    delete impl_;
    impl_ = new Impl;
    impl_->font = QFont(QString::fromUtf8(face));
    impl_->font.setPixelSize(std::max(1, height < 0 ? -height : height));
    impl_->font.setWeight(static_cast<QFont::Weight>(std::clamp(weight <= 0 ? 400 : weight, 100, 900)));
    impl_->font.setStyleStrategy(QFont::PreferAntialias);
    return true;
}

// ---- DC ----

DC::DC() : impl_(new Impl) {}
DC::~DC() { delete impl_; }

bool DC::CreateCompatibleDC(const DC*) {
    impl_->memory = true;
    impl_->window = nullptr;
    impl_->selected = nullptr;
    impl_->own.Create(1, 1);
    impl_->has_clip = false;
    return true;
}

bool DC::IsValid() const { return TargetImage(impl_) != nullptr; }

Bitmap* DC::SelectBitmap(Bitmap* bitmap) {
    Bitmap* previous = impl_->selected;
    if (impl_->memory)
        impl_->selected = bitmap;
    return previous;
}

Bitmap* DC::GetSelectedBitmap() const { return impl_->selected; }

const Font* DC::SelectFont(const Font* font) {
    const Font* previous = impl_->font;
    impl_->font = font;
    return previous;
}

Color DC::SetTextColor(Color c) { return std::exchange(impl_->text_color, c); }
Color DC::GetTextColor() const { return impl_->text_color; }
Color DC::SetBkColor(Color c) { return std::exchange(impl_->bk_color, c); }
Color DC::GetBkColor() const { return impl_->bk_color; }
int DC::SetBkMode(int mode) { return std::exchange(impl_->bk_mode, mode); }
int DC::GetBkMode() const { return impl_->bk_mode; }

Point DC::SetWindowOrg(int x, int y) { return std::exchange(impl_->origin, Point{x, y}); }
Point DC::GetWindowOrg() const { return impl_->origin; }

Rect DC::LogicalToDevice(const Rect& r) const {
    const Point o = impl_->origin;
    return Rect{r.left - o.x, r.top - o.y, r.right - o.x, r.bottom - o.y};
}

Rect DC::DeviceToLogical(const Rect& r) const {
    const Point o = impl_->origin;
    return Rect{r.left + o.x, r.top + o.y, r.right + o.x, r.bottom + o.y};
}

Rect DC::GetClipBox() const {
    const QImage* img = TargetImage(impl_);
    if (!img)
        return Rect{};
    return DeviceToLogical(DeviceClip(impl_, *img));
}

int DC::SurfaceWidth() const {
    const QImage* img = TargetImage(impl_);
    return img ? img->width() : 0;
}

int DC::SurfaceHeight() const {
    const QImage* img = TargetImage(impl_);
    return img ? img->height() : 0;
}

void DC::FillSolidRect(const Rect& r, Color c) {
    SurfaceGuard guard(impl_);
    QImage* img = TargetImage(impl_);
    if (!img)
        return;
    const Rect d = IntersectRects(LogicalToDevice(r), DeviceClip(impl_, *img));
    if (d.IsEmpty())
        return;
    const QRgb v = qRgb(ColorRed(c), ColorGreen(c), ColorBlue(c));
    for (int y = d.top; y < d.bottom; ++y) {
        QRgb* line = reinterpret_cast<QRgb*>(img->scanLine(y));
        std::fill(line + d.left, line + d.right, v);
    }
    impl_->bk_color = c;  // as the system's FillSolidRect, which draws with the background colour
}

bool DC::BitBlt(int x, int y, int w, int h, const DC* src, int sx, int sy, uint32_t rop) {
    return StretchBlt(x, y, w, h, src, sx, sy, w, h, rop);
}

bool DC::StretchBlt(int x, int y, int w, int h, const DC* src, int sx, int sy, int sw, int sh,
                    uint32_t rop) {
    if (rop != SRCCOPY || !src || w == 0 || h == 0 || sw == 0 || sh == 0)
        return false;
    SurfaceGuard guard(impl_);
    QImage* dst = TargetImage(impl_);
    const QImage* from = TargetImage(src->impl_);
    if (!dst || !from)
        return false;
    const Point so = src->impl_->origin;
    const int src_x = sx - so.x;
    const int src_y = sy - so.y;
    const Rect dev = LogicalToDevice(Rect{x, y, x + w, y + h});
    const Rect clip = IntersectRects(dev, DeviceClip(impl_, *dst));
    if (clip.IsEmpty())
        return true;
    // Nearest source pixel for each destination pixel; pixels that fall outside the
    // source keep their value.
    const bool same = (dst == from);
    const QImage copy = same ? from->copy() : QImage();
    const QImage& s = same ? copy : *from;
    if (sw == w && sh == h) {
        // One to one (BitBlt): whole rows, the columns that fall inside the source.
        const int first = std::max(clip.left, dev.left - src_x);
        const int end = std::min(clip.right, dev.left - src_x + s.width());
        for (int dy = clip.top; dy < clip.bottom && first < end; ++dy) {
            const int ry = src_y + dy - dev.top;
            if (ry < 0 || ry >= s.height())
                continue;
            const QRgb* in = reinterpret_cast<const QRgb*>(s.constScanLine(ry));
            QRgb* out = reinterpret_cast<QRgb*>(dst->scanLine(dy));
            const int offset = src_x - dev.left;
            for (int dx = first; dx < end; ++dx)
                out[dx] = in[dx + offset] | 0xFF000000u;
        }
        return true;
    }
    for (int dy = clip.top; dy < clip.bottom; ++dy) {
        const int ry = src_y + static_cast<int>((static_cast<int64_t>(dy - dev.top) * sh) / h);
        if (ry < 0 || ry >= s.height())
            continue;
        const QRgb* in = reinterpret_cast<const QRgb*>(s.constScanLine(ry));
        QRgb* out = reinterpret_cast<QRgb*>(dst->scanLine(dy));
        for (int dx = clip.left; dx < clip.right; ++dx) {
            const int rx = src_x + static_cast<int>((static_cast<int64_t>(dx - dev.left) * sw) / w);
            if (rx >= 0 && rx < s.width())
                out[dx] = in[rx] | 0xFF000000u;
        }
    }
    return true;
}

bool DC::TransparentBlt(int x, int y, int w, int h, const DC* src, int sx, int sy, int sw, int sh,
                        Color key) {
    if (!src || w <= 0 || h <= 0 || sw <= 0 || sh <= 0)
        return false;
    SurfaceGuard guard(impl_);
    QImage* dst = TargetImage(impl_);
    const QImage* from = TargetImage(src->impl_);
    if (!dst || !from)
        return false;
    const Point so = src->impl_->origin;
    const int src_x = sx - so.x;
    const int src_y = sy - so.y;
    if (src_x < 0 || src_y < 0 || src_x + sw > from->width() || src_y + sh > from->height())
        return false;
    const QRgb key_rgb = qRgb(ColorRed(key), ColorGreen(key), ColorBlue(key)) & 0x00FFFFFFu;
    const Rect dev = LogicalToDevice(Rect{x, y, x + w, y + h});
    const Rect clip = IntersectRects(dev, DeviceClip(impl_, *dst));
    for (int dy = clip.top; dy < clip.bottom; ++dy) {
        const int ry = src_y + (dy - dev.top) * sh / h;
        const QRgb* in = reinterpret_cast<const QRgb*>(from->constScanLine(ry));
        QRgb* out = reinterpret_cast<QRgb*>(dst->scanLine(dy));
        for (int dx = clip.left; dx < clip.right; ++dx) {
            const QRgb v = in[src_x + (dx - dev.left) * sw / w] & 0x00FFFFFFu;
            if (v != key_rgb)
                out[dx] = v | 0xFF000000u;
        }
    }
    return true;
}

int DC::DrawText(const std::string& text, const Rect& r, uint32_t format) {
    SurfaceGuard guard(impl_);
    QImage* img = TargetImage(impl_);
    if (!img)
        return 0;
    QPainter p(img);
    const Rect clip = DeviceClip(impl_, *img);
    p.setClipRect(QRect(clip.left, clip.top, clip.Width(), clip.Height()));
    p.translate(-impl_->origin.x, -impl_->origin.y);
    p.setFont(impl_->font && impl_->font->IsValid() ? impl_->font->impl()->font : DefaultFont());
    const QRect box(r.left, r.top, r.Width(), r.Height());
    const QString s = QString::fromStdString(text);
    const int flags = QtAlignment(format);
    const QRect bound = p.boundingRect(box, flags, s);
    if (impl_->bk_mode == OPAQUE)
        p.fillRect(bound.intersected(box), ToQColor(impl_->bk_color));
    p.setPen(ToQColor(impl_->text_color));
    p.drawText(box, flags, s);
    return std::max(1, bound.height());
}

bool DC::TextOut(int x, int y, const std::string& text) {
    SurfaceGuard guard(impl_);
    QImage* img = TargetImage(impl_);
    if (!img)
        return false;
    QPainter p(img);
    const Rect clip = DeviceClip(impl_, *img);
    p.setClipRect(QRect(clip.left, clip.top, clip.Width(), clip.Height()));
    p.translate(-impl_->origin.x, -impl_->origin.y);
    const QFont font = impl_->font && impl_->font->IsValid() ? impl_->font->impl()->font : DefaultFont();
    p.setFont(font);
    const QFontMetrics metrics(font);
    const QString s = QString::fromStdString(text);
    if (impl_->bk_mode == OPAQUE)
        p.fillRect(QRect(x, y, metrics.horizontalAdvance(s), metrics.height()), ToQColor(impl_->bk_color));
    p.setPen(ToQColor(impl_->text_color));
    p.drawText(QPoint(x, y + metrics.ascent()), s);
    return true;
}

Color DC::GetPixel(int x, int y) const {
    const QImage* img = TargetImage(impl_);
    if (!img)
        return 0;
    const int dx = x - impl_->origin.x;
    const int dy = y - impl_->origin.y;
    return img->valid(dx, dy) ? FromQRgb(img->pixel(dx, dy)) : 0;
}

int DC::GetTextWidth(const std::string& text) const {
    const QFont font = impl_->font && impl_->font->IsValid() ? impl_->font->impl()->font : DefaultFont();
    return QFontMetrics(font).horizontalAdvance(QString::fromUtf8(text));
}

bool DC::CompactText(const std::string& text, int max_width, std::string* out) const {
    const QFont font = impl_->font && impl_->font->IsValid() ? impl_->font->impl()->font : DefaultFont();
    const QFontMetrics metrics(font);
    const QString full = QString::fromUtf8(text);
    if (metrics.horizontalAdvance(full) <= max_width) {
        *out = text;
        return true;
    }
    const QString dots = QStringLiteral("...");
    if (metrics.horizontalAdvance(dots) > max_width)
        return false;
    QString cut = full;
    while (!cut.isEmpty() && metrics.horizontalAdvance(cut + dots) > max_width)
        cut.chop(1);
    *out = (cut + dots).toStdString();
    return true;
}

}  // namespace ui
