#include "platform/ui/ui_video_window.h"

#include <QBackingStore>
#include <QCoreApplication>
#include <QEvent>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QPointer>
#include <QTextLayout>
#include <QWindow>
#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "platform/ui/ui_app.h"
#include "platform/ui/ui_internal.h"
#include "platform/ui/ui_message.h"

namespace ui {

namespace {

constexpr uint32_t kI420 = 0x30323449;  // "I420"
// Private repaint request made by the presenting thread (RequestMessage).
constexpr uint32_t kMsgPictureReady = WM_USER + 0x0F01;
constexpr uint32_t kOpaque = 0xFF000000u;
// Room left free on each side of the notice's lines.
constexpr int kNoticeMargin = 8;

// The notice's lines for a picture of this width: wrapped between words, and a word
// longer than a whole line (a long file name) broken where it reaches the edge.
QStringList WrapNotice(const QString& text, const QFont& font, int width) {
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    QStringList lines;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(std::max(1, width));
        lines << text.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    return lines;
}

// The native window that shows the control's surface (see the header). It takes no
// input; should the system deliver some anyway, it goes on to the control's widget.
class VideoPane : public QWindow {
public:
    VideoPane(QWindow* parent, VideoWindow* owner, QWidget* host)
        : QWindow(parent), owner_(owner), host_(host), store_(this) {
        setSurfaceType(QSurface::RasterSurface);
        setFlag(Qt::WindowTransparentForInput);
    }

    // Copies the image into the window's backing store and flushes it.
    void Show(const QImage& image) {
        if (!isExposed() || image.isNull())
            return;
        const QRect area(QPoint(0, 0), size());
        if (store_.size() != area.size())
            store_.resize(area.size());
        store_.beginPaint(area);
        QPaintDevice* device = store_.paintDevice();
        auto* target = device && device->devType() == QInternal::Image ? static_cast<QImage*>(device) : nullptr;
        const bool plain = target && image.format() == QImage::Format_RGB32 &&
                           (target->format() == QImage::Format_RGB32 ||
                            target->format() == QImage::Format_ARGB32_Premultiplied) &&
                           target->devicePixelRatio() == 1.0;
        if (plain) {
            const int rows = std::min(target->height(), image.height());
            const size_t bytes = static_cast<size_t>(std::min(target->width(), image.width())) * 4;
            for (int row = 0; row < rows; ++row)
                std::memcpy(target->scanLine(row), image.constScanLine(row), bytes);
        } else if (device) {
            QPainter painter(device);
            painter.setCompositionMode(QPainter::CompositionMode_Source);
            painter.drawImage(0, 0, image);
        }
        store_.endPaint();
        store_.flush(area);
    }

protected:
    void exposeEvent(QExposeEvent*) override {
        if (isExposed())
            owner_->FlushPane();
    }
    bool event(QEvent* e) override {
        switch (e->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
        case QEvent::Wheel:
            if (host_)
                QCoreApplication::sendEvent(host_, e);
            return true;
        default:
            return QWindow::event(e);
        }
    }

private:
    VideoWindow* owner_;
    QPointer<QWidget> host_;
    QBackingStore store_;
};

// Keeps the picture window over the control as it moves, resizes, shows and hides.
class PaneFollower : public QObject {
public:
    explicit PaneFollower(VideoWindow* owner) : owner_(owner) {}

protected:
    bool eventFilter(QObject* watched, QEvent* e) override {
        switch (e->type()) {
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::Hide:
            owner_->SyncPane();
            break;
        default:
            break;
        }
        return QObject::eventFilter(watched, e);
    }

private:
    VideoWindow* owner_;
};

}  // namespace

struct VideoWindow::Backend {
    DisplayWindow base;  // first: the handle points here
    std::mutex mutex;
    VideoWindow* owner = nullptr;
    bool window_live = false;
    DisplayRect rect{};
    uint32_t screen_w = 1920;
    uint32_t screen_h = 1080;
    // The newest picture, 0xFFRRGGBB, placed at (x, y) of the window's client area.
    std::vector<uint32_t> rgb;
    int width = 0;
    int height = 0;
    int x = 0;
    int y = 0;
    uint32_t picture_w = 0;  // the last presented picture's own size
    uint32_t picture_h = 0;
    std::atomic<uint64_t> presented{0};
    std::atomic<uint64_t> painted{0};
    uint64_t rgb_number = 0;  // the presented count of the picture in rgb
    std::atomic<uint64_t> painted_number{0};
    // The presenter's side, under present_mutex: the buffer the next picture is
    // written into (swapped with rgb once complete, so that both keep their room) and
    // the scaler's column table.
    std::mutex present_mutex;
    std::vector<uint32_t> next;
    std::vector<int> cols;
    // UI thread only.
    QPointer<VideoPane> pane;
    PaneFollower* follower = nullptr;
};

namespace {

VideoWindow::Backend* Cast(DisplayWindow* w) { return reinterpret_cast<VideoWindow::Backend*>(w); }

bool GetRect(DisplayWindow* w, DisplayRect* rect) {
    auto* b = Cast(w);
    std::lock_guard<std::mutex> hold(b->mutex);
    *rect = b->rect;
    return true;
}

bool ScreenSize(DisplayWindow* w, uint32_t* width, uint32_t* height) {
    auto* b = Cast(w);
    std::lock_guard<std::mutex> hold(b->mutex);
    *width = b->screen_w;
    *height = b->screen_h;
    return true;
}

bool SurfacesAvailable(DisplayWindow*) { return true; }

uint32_t Fourccs(DisplayWindow*, uint32_t* codes, uint32_t max) {
    if (max == 0)
        return 0;
    codes[0] = kI420;
    return 1;
}

bool AcceptsSurface(DisplayWindow*, uint32_t fourcc, uint32_t width, uint32_t height) {
    return fourcc == kI420 && width > 0 && height > 0 && width <= 16384 && height <= 16384;
}

bool LockAllowed(DisplayWindow*) { return true; }

bool PrefersScaledRgb32(DisplayWindow*) { return true; }

inline uint32_t Clamp8(int v) { return static_cast<uint32_t>(v < 0 ? 0 : v > 255 ? 255 : v); }

// ITU-R BT.601 limited-range YCbCr to RGB, 16.16 fixed point.
uint32_t YuvToRgb(int y, int u, int v) {
    const int c = (y - 16) * 76309;
    const int d = u - 128;
    const int e = v - 128;
    const uint32_t r = Clamp8((c + 104597 * e + 32768) >> 16);
    const uint32_t g = Clamp8((c - 25675 * d - 53279 * e + 32768) >> 16);
    const uint32_t b = Clamp8((c + 132201 * d + 32768) >> 16);
    return r << 16 | g << 8 | b;
}

// An I420 surface scaled by nearest sampling from src to out (dw x dh).
void ScaleI420(const DisplayPicture& picture, const DisplayRect& src, int dw, int dh, std::vector<int>* cols,
               uint32_t* out) {
    const int sw = src.right - src.left;
    const int sh = src.bottom - src.top;
    const uint8_t* yp = picture.pixels;
    const uint32_t pitch = picture.pitch;
    const uint8_t* up = yp + static_cast<size_t>(pitch) * picture.height;
    const uint8_t* vp = up + static_cast<size_t>(pitch / 2) * ((picture.height + 1) / 2);
    cols->resize(static_cast<size_t>(dw));
    for (int x = 0; x < dw; ++x)
        (*cols)[static_cast<size_t>(x)] = src.left + static_cast<int>(static_cast<int64_t>(x) * sw / dw);
    for (int row = 0; row < dh; ++row) {
        const int sy = src.top + static_cast<int>(static_cast<int64_t>(row) * sh / dh);
        const uint8_t* yr = yp + static_cast<size_t>(sy) * pitch;
        const uint8_t* ur = up + static_cast<size_t>(sy / 2) * (pitch / 2);
        const uint8_t* vr = vp + static_cast<size_t>(sy / 2) * (pitch / 2);
        uint32_t* o = out + static_cast<size_t>(row) * dw;
        for (int x = 0; x < dw; ++x) {
            const int sx = (*cols)[static_cast<size_t>(x)];
            o[x] = kOpaque | YuvToRgb(yr[sx], ur[sx / 2], vr[sx / 2]);
        }
    }
}

// 32-bit RGB rows (bytes B G R 0) already at the destination size.
void CopyRgb32(const DisplayPicture& picture, int dw, int dh, uint32_t* out) {
    for (int row = 0; row < dh; ++row) {
        const auto* in = reinterpret_cast<const uint32_t*>(picture.pixels + static_cast<size_t>(row) * picture.pitch);
        uint32_t* o = out + static_cast<size_t>(row) * dw;
        for (int x = 0; x < dw; ++x)
            o[x] = in[x] | kOpaque;
    }
}

bool Present(DisplayWindow* w, const DisplayPicture& picture, const DisplayRect& src, const DisplayRect& dest) {
    auto* b = Cast(w);
    if (!picture.pixels)
        return false;
    const int sw = src.right - src.left;
    const int sh = src.bottom - src.top;
    const int dw = dest.right - dest.left;
    const int dh = dest.bottom - dest.top;
    if (sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0 || dw > 8192 || dh > 8192 || src.left < 0 || src.top < 0 ||
        static_cast<uint32_t>(src.right) > picture.width || static_cast<uint32_t>(src.bottom) > picture.height)
        return false;
    // An RGB picture is shown as it is: it must already have the destination's size.
    const bool rgb = picture.format == kDisplayRgb32;
    if (!rgb && picture.format != kI420)
        return false;
    if (rgb && (sw != dw || sh != dh || src.left != 0 || src.top != 0 || picture.pitch < 4 * picture.width))
        return false;
    std::lock_guard<std::mutex> presenting(b->present_mutex);
    // Convert outside the picture lock into the spare buffer, then swap it in.
    b->next.resize(static_cast<size_t>(dw) * dh);
    if (rgb)
        CopyRgb32(picture, dw, dh, b->next.data());
    else
        ScaleI420(picture, src, dw, dh, &b->cols, b->next.data());
    {
        std::lock_guard<std::mutex> hold(b->mutex);
        b->rgb.swap(b->next);
        b->width = dw;
        b->height = dh;
        b->picture_w = picture.source_width ? picture.source_width : picture.width;
        b->picture_h = picture.source_width ? picture.source_height : picture.height;
        b->x = dest.left - b->rect.left;
        b->y = dest.top - b->rect.top;
        b->rgb_number = b->presented.fetch_add(1) + 1;
        // One standing request covers every picture until the UI thread shows the
        // newest: unlike a posted message, it survives a caller that drops queued
        // messages unhandled. Made under the lock: the window's destruction clears
        // window_live under the same lock, so the window is alive while it is made.
        if (b->window_live)
            RequestMessage(b->owner, kMsgPictureReady);
    }
    return true;
}

constexpr DisplayWindowOps kOps = {&GetRect,        &ScreenSize,  &SurfacesAvailable, &Fourccs,
                                   &AcceptsSurface, &LockAllowed, &Present,           nullptr,
                                   nullptr,         &PrefersScaledRgb32};

}  // namespace

VideoWindow::VideoWindow() : backend_(new Backend) {
    backend_->base.ops = &kOps;
    backend_->owner = this;
}

VideoWindow::~VideoWindow() {
    {
        std::lock_guard<std::mutex> hold(backend_->mutex);
        backend_->window_live = false;
    }
    delete backend_->pane.data();
    Destroy();
    delete backend_;
}

bool VideoWindow::Create(const std::string& text, uint32_t style, const Rect& rect, Window* parent, int id) {
    if (!Static::Create(text, style, rect, parent, id))
        return false;
    const Rect screen = ScreenRect();
    {
        std::lock_guard<std::mutex> hold(backend_->mutex);
        backend_->window_live = true;
        backend_->screen_w = static_cast<uint32_t>(std::max(1, screen.Width()));
        backend_->screen_h = static_cast<uint32_t>(std::max(1, screen.Height()));
    }
    // The follower belongs to the widget and goes with it.
    QWidget* host = impl()->widget;
    auto* follower = new PaneFollower(this);
    follower->setParent(host);
    host->installEventFilter(follower);
    RefreshRect();
    SyncPane();
    return true;
}

DisplayWindow* VideoWindow::Display() { return &backend_->base; }

uint64_t VideoWindow::FramesPresented() const { return backend_->presented.load(); }
uint64_t VideoWindow::FramesPainted() const { return backend_->painted.load(); }
uint64_t VideoWindow::LastPaintedPicture() const { return backend_->painted_number.load(); }

void VideoWindow::LastPictureSize(uint32_t* width, uint32_t* height) const {
    std::lock_guard<std::mutex> hold(backend_->mutex);
    *width = backend_->picture_w;
    *height = backend_->picture_h;
}

void VideoWindow::ClearPicture() {
    {
        std::lock_guard<std::mutex> hold(backend_->mutex);
        backend_->rgb.clear();
        backend_->width = backend_->height = 0;
    }
    Invalidate(false);
}

void VideoWindow::SetNotice(const std::string& text) {
    if (text == notice_)
        return;
    notice_ = text;
    Invalidate(false);
}

const std::string& VideoWindow::Notice() const { return notice_; }

QFont NoticeFont(int picture_height) {
    QFont font;
    font.setPixelSize(std::clamp(picture_height / 16, 10, 20));
    font.setBold(true);
    return font;
}

std::vector<std::string> VideoWindow::NoticeLines() const {
    std::vector<std::string> lines;
    if (notice_.empty())
        return lines;
    const Rect client = GetClientRect();
    const QFont font = NoticeFont(client.Height());
    for (const QString& line : WrapNotice(QString::fromStdString(notice_), font, client.Width() - 2 * kNoticeMargin))
        lines.push_back(line.toStdString());
    return lines;
}

void VideoWindow::DrawNotice(QImage* image) const {
    if (notice_.empty() || image->width() < 8 || image->height() < 8)
        return;
    QPainter painter(image);
    const QFont font = NoticeFont(image->height());
    painter.setFont(font);
    const QStringList lines = WrapNotice(QString::fromStdString(notice_), font, image->width() - 2 * kNoticeMargin);
    // The whole notice, on as many lines as it takes, on a band half a line taller
    // than the lines above and below them.
    const QFontMetrics metrics(font);
    const int line_height = metrics.height();
    const int band = std::min(image->height(), line_height * (static_cast<int>(lines.size()) + 1));
    const QRect area(0, (image->height() - band) / 2, image->width(), band);
    painter.fillRect(area, QColor(0, 0, 0, 160));
    painter.setPen(Qt::white);
    int top = area.top() + (band - line_height * static_cast<int>(lines.size())) / 2;
    for (const QString& line : lines) {
        painter.drawText(QRect(kNoticeMargin, top, image->width() - 2 * kNoticeMargin, line_height), Qt::AlignCenter,
                         line);
        top += line_height;
    }
}

void VideoWindow::RefreshRect() {
    const Rect r = GetWindowRect();
    std::lock_guard<std::mutex> hold(backend_->mutex);
    backend_->rect = DisplayRect{r.left, r.top, r.right, r.bottom};
}

void VideoWindow::SyncPane() {
    Window::Impl* d = impl();
    if (!d || !d->widget)
        return;
    QWidget* host = d->widget;
    QWidget* top = host->window();
    QWindow* parent = top && top != host ? top->windowHandle() : nullptr;
    QPointer<VideoPane>& pane = backend_->pane;
    if (!parent) {
        if (pane)
            pane->hide();
        return;
    }
    if (!pane || pane->parent() != parent) {
        delete pane.data();
        pane = new VideoPane(parent, this, host);
    }
    const QRect place(host->mapTo(top, QPoint(0, 0)), host->size());
    if (pane->geometry() != place)
        pane->setGeometry(place);
    const bool shown = host->isVisible();
    if (pane->isVisible() != shown)
        pane->setVisible(shown);
}

void VideoWindow::FlushPane() {
    Window::Impl* d = impl();
    VideoPane* pane = backend_->pane.data();
    if (!d || !pane || !pane->isExposed())
        return;
    std::lock_guard<std::mutex> hold(d->surface_lock);
    pane->Show(d->surface.impl()->image);
}

void VideoWindow::DrawPicture() {
    Window::Impl* d = impl();
    if (!d)
        return;
    std::lock_guard<std::mutex> surface(d->surface_lock);
    QImage& image = d->surface.impl()->image;
    if (image.isNull())
        return;
    std::lock_guard<std::mutex> hold(backend_->mutex);
    const Backend& b = *backend_;
    const int w = image.width(), h = image.height();
    // The part of the picture inside the surface; black around it.
    const int left = std::max(0, b.x), top = std::max(0, b.y);
    const int right = std::min(w, b.x + b.width), bottom = std::min(h, b.y + b.height);
    const bool any = b.width > 0 && !b.rgb.empty() && left < right && top < bottom;
    const uint32_t black = qRgb(0, 0, 0);
    for (int row = 0; row < h; ++row) {
        auto* line = reinterpret_cast<uint32_t*>(image.scanLine(row));
        if (!any || row < top || row >= bottom) {
            std::fill(line, line + w, black);
            continue;
        }
        std::fill(line, line + left, black);
        const uint32_t* in = b.rgb.data() + static_cast<size_t>(row - b.y) * b.width + (left - b.x);
        std::memcpy(line + left, in, static_cast<size_t>(right - left) * 4);
        std::fill(line + right, line + w, black);
    }
    DrawNotice(&image);
    if (any) {
        backend_->painted.fetch_add(1);
        backend_->painted_number.store(b.rgb_number);
    }
}

void VideoWindow::PaintPicture() {
    {
        PaintDC dc(this);
        DrawPicture();
    }
    FlushPane();
}

void VideoWindow::ShowNewPicture() {
    RefreshRect();
    SyncPane();
    VideoPane* pane = backend_->pane.data();
    // Without a shown picture window the picture waits for an ordinary repaint.
    if (!IsShownOnScreen(this) || !pane || !pane->isExposed()) {
        Invalidate(false);
        return;
    }
    DrawPicture();
    FlushPane();
}

LResult VideoWindow::WindowProc(uint32_t msg, WParam wp, LParam lp) {
    switch (msg) {
    case kMsgPictureReady:
        ShowNewPicture();
        return 0;
    case WM_SIZE:
    case WM_MOVE:
        RefreshRect();
        return Static::WindowProc(msg, wp, lp);
    case WM_ERASEBKGND:
        return 1;
    case WM_PAINT:
        RefreshRect();
        PaintPicture();
        return 0;
    case WM_DESTROY: {
        {
            std::lock_guard<std::mutex> hold(backend_->mutex);
            backend_->window_live = false;
        }
        delete backend_->pane.data();
    }
        return Static::WindowProc(msg, wp, lp);
    default:
        return Static::WindowProc(msg, wp, lp);
    }
}

}  // namespace ui
