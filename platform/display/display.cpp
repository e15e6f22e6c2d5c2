#include "platform/display/display.h"

#include <cstdlib>
#include <new>

struct DisplaySurface {
    DisplayWindow* window;
    uint32_t fourcc;
    uint32_t width;
    uint32_t height;
    uint32_t pitch;
    uint8_t* pixels;
    bool locked;
};

namespace {

constexpr uint32_t Code(const char (&t)[5]) {
    return static_cast<uint32_t>(static_cast<uint8_t>(t[0])) | static_cast<uint32_t>(static_cast<uint8_t>(t[1])) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(t[2])) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(t[3])) << 24;
}

}  // namespace

bool DisplayWindowGetRect(DisplayWindow* window, DisplayRect* rect) {
    return window && window->ops->get_rect && window->ops->get_rect(window, rect);
}

bool DisplayScreenSize(DisplayWindow* window, uint32_t* width, uint32_t* height) {
    return window && window->ops->screen_size && window->ops->screen_size(window, width, height);
}

bool DisplaySurfacesAvailable(DisplayWindow* window) {
    return window && window->ops->surfaces_available && window->ops->surfaces_available(window);
}

uint32_t DisplayFourccs(DisplayWindow* window, uint32_t* codes, uint32_t max) {
    return window && window->ops->fourccs ? window->ops->fourccs(window, codes, max) : 0;
}

uint32_t DisplayRgbFormat(uint32_t depth) {
    return depth == 32 ? kDisplayRgb32 : depth == 24 ? kDisplayRgb24 : kDisplayRgb565;
}

uint32_t DisplayRgbBytes(uint32_t format) {
    return format == kDisplayRgb32 ? 4 : format == kDisplayRgb24 ? 3 : format == kDisplayRgb565 ? 2 : 0;
}

uint32_t DisplayScreenDepth(DisplayWindow* window) {
    return window && window->ops->screen_depth ? window->ops->screen_depth(window) : 0;
}

bool DisplayPrefersScaledRgb32(DisplayWindow* window) {
    return window && window->ops->prefers_scaled_rgb32 && window->ops->prefers_scaled_rgb32(window);
}

uint32_t DisplayDefaultPitch(uint32_t format, uint32_t width) {
    // An odd width still needs room for the chroma of its last pixel: half the pitch
    // holds (width + 1) / 2 chroma samples, and packed rows end with a whole group.
    const uint32_t even = width + (width & 1);
    if (format == kDisplayRgb565)
        return 2 * width;
    if (format == kDisplayRgb24)
        return (3 * width + 3) & ~3u;
    if (format == kDisplayRgb32)
        return 4 * width;
    if (format == Code("YUY2") || format == Code("UYVY") || format == Code("YVYU"))
        return 2 * even;
    if (format == Code("YVU9"))
        return (width + 3) & ~3u;
    return even;
}

uint64_t DisplayPictureBytes(uint32_t format, uint32_t width, uint32_t height, uint32_t pitch) {
    const uint64_t rows = static_cast<uint64_t>(pitch) * height;
    if (format == Code("I420") || format == Code("YV12"))
        return rows + 2 * static_cast<uint64_t>(pitch / 2) * ((height + 1) / 2);
    if (format == Code("NV12"))
        return rows + static_cast<uint64_t>(pitch) * ((height + 1) / 2);
    if (format == Code("YVU9"))
        return rows + 2 * static_cast<uint64_t>(pitch / 4) * ((height + 3) / 4);
    if (format == Code("YUY2") || format == Code("UYVY") || format == Code("YVYU") || DisplayRgbBytes(format))
        return rows;
    (void)width;
    return 0;
}

namespace {

DisplaySurface* MakeSurface(DisplayWindow* window, uint32_t fourcc, uint32_t width, uint32_t height) {
    const uint32_t pitch = DisplayDefaultPitch(fourcc, width);
    const uint64_t bytes = DisplayPictureBytes(fourcc, width, height, pitch);
    if (bytes == 0)
        return nullptr;
    auto* surface = new (std::nothrow) DisplaySurface{window, fourcc, width, height, pitch, nullptr, false};
    if (!surface)
        return nullptr;
    surface->pixels = static_cast<uint8_t*>(std::calloc(1, bytes));
    if (!surface->pixels) {
        delete surface;
        return nullptr;
    }
    return surface;
}

}  // namespace

DisplaySurface* DisplaySurfaceCreate(DisplayWindow* window, uint32_t fourcc, uint32_t width, uint32_t height) {
    if (!window || !window->ops->accepts_surface || !window->ops->accepts_surface(window, fourcc, width, height))
        return nullptr;
    if (window->ops->offscreen_available && !window->ops->offscreen_available(window))
        return nullptr;
    return MakeSurface(window, fourcc, width, height);
}

DisplaySurface* DisplayPrimaryCreate(DisplayWindow* window) {
    uint32_t width = 0, height = 0;
    if (!DisplaySurfacesAvailable(window) || !DisplayScreenSize(window, &width, &height) || width == 0 ||
        height == 0 || width > 16384 || height > 16384)
        return nullptr;
    return MakeSurface(window, DisplayRgbFormat(DisplayScreenDepth(window)), width, height);
}

bool DisplayPrimaryShow(DisplaySurface* primary, const DisplayRect& rect) {
    if (!primary || primary->locked || !primary->window->ops->present)
        return false;
    const int32_t left = rect.left > 0 ? rect.left : 0, top = rect.top > 0 ? rect.top : 0;
    const int32_t right = rect.right < static_cast<int32_t>(primary->width) ? rect.right
                                                                             : static_cast<int32_t>(primary->width);
    const int32_t bottom = rect.bottom < static_cast<int32_t>(primary->height) ? rect.bottom
                                                                                : static_cast<int32_t>(primary->height);
    if (right <= left || bottom <= top)
        return false;
    const uint32_t bytes = DisplayRgbBytes(primary->fourcc);
    const DisplayPicture picture{primary->fourcc, static_cast<uint32_t>(right - left),
                                 static_cast<uint32_t>(bottom - top), primary->pitch,
                                 primary->pixels + static_cast<size_t>(top) * primary->pitch +
                                     static_cast<size_t>(left) * bytes,
                                 0,
                                 0};
    const DisplayRect src{0, 0, right - left, bottom - top};
    const DisplayRect dest{left, top, right, bottom};
    return primary->window->ops->present(primary->window, picture, src, dest);
}

void DisplaySurfaceInfo(const DisplaySurface* surface, uint32_t* format, uint32_t* width, uint32_t* height) {
    *format = surface ? surface->fourcc : 0;
    *width = surface ? surface->width : 0;
    *height = surface ? surface->height : 0;
}

void DisplaySurfaceDestroy(DisplaySurface* surface) {
    if (!surface)
        return;
    std::free(surface->pixels);
    delete surface;
}

bool DisplaySurfaceLock(DisplaySurface* surface, uint8_t** pixels, uint32_t* pitch) {
    if (!surface || surface->locked)
        return false;
    DisplayWindow* w = surface->window;
    if (w->ops->lock_allowed && !w->ops->lock_allowed(w))
        return false;
    surface->locked = true;
    *pixels = surface->pixels;
    *pitch = surface->pitch;
    return true;
}

void DisplaySurfaceUnlock(DisplaySurface* surface) {
    if (surface)
        surface->locked = false;
}

bool DisplaySurfaceBlit(DisplaySurface* surface, const DisplayRect& src, const DisplayRect& dest) {
    if (!surface || surface->locked || !surface->window->ops->present)
        return false;
    const DisplayPicture picture{surface->fourcc, surface->width, surface->height, surface->pitch, surface->pixels, 0, 0};
    return surface->window->ops->present(surface->window, picture, src, dest);
}

bool DisplayBlitRgb565(DisplayWindow* window, const uint8_t* pixels, uint32_t width, uint32_t height,
                       uint32_t pitch, int32_t x, int32_t y) {
    return DisplayBlitRgb(window, kDisplayRgb565, pixels, width, height, pitch, x, y);
}

namespace {

bool BlitRgb(DisplayWindow* window, const DisplayPicture& picture, int32_t x, int32_t y) {
    if (!window || !window->ops->present || !picture.pixels || !DisplayRgbBytes(picture.format))
        return false;
    DisplayRect rect{};
    if (!DisplayWindowGetRect(window, &rect))
        return false;
    const int32_t width = static_cast<int32_t>(picture.width), height = static_cast<int32_t>(picture.height);
    const DisplayRect src{0, 0, width, height};
    const DisplayRect dest{rect.left + x, rect.top + y, rect.left + x + width, rect.top + y + height};
    return window->ops->present(window, picture, src, dest);
}

}  // namespace

bool DisplayBlitScaledRgb32(DisplayWindow* window, const uint8_t* pixels, uint32_t width, uint32_t height,
                            uint32_t pitch, int32_t x, int32_t y, uint32_t source_width, uint32_t source_height) {
    return BlitRgb(window, DisplayPicture{kDisplayRgb32, width, height, pitch, pixels, source_width, source_height},
                   x, y);
}

bool DisplayBlitRgb(DisplayWindow* window, uint32_t format, const uint8_t* pixels, uint32_t width, uint32_t height,
                    uint32_t pitch, int32_t x, int32_t y) {
    return BlitRgb(window, DisplayPicture{format, width, height, pitch, pixels, 0, 0}, x, y);
}
