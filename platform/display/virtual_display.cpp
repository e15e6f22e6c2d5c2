#include "platform/display/virtual_display.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "platform/os/os_time.h"

namespace {

constexpr uint32_t Code(const char (&t)[5]) {
    return static_cast<uint32_t>(static_cast<uint8_t>(t[0])) | static_cast<uint32_t>(static_cast<uint8_t>(t[1])) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(t[2])) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(t[3])) << 24;
}

constexpr uint32_t kDefaultFormats[] = {Code("I420"), Code("YV12"), Code("YUY2"),
                                        Code("UYVY"), Code("NV12"), Code("YVU9")};

struct VirtualWindow {
    DisplayWindow base;        // first: the DisplayWindow handle points here
    std::mutex mutex;
    DisplayRect rect{};
    uint32_t screen_w = 1920;
    uint32_t screen_h = 1080;
    uint32_t screen_depth = 32;
    std::vector<uint32_t> formats{std::begin(kDefaultFormats), std::end(kDefaultFormats)};
    VirtualDisplayFaults faults{};
    bool no_offscreen = false;
    bool prefers_scaled_rgb = false;
    std::vector<VirtualFrameRecord> frames;
    bool keep_records = true;
    size_t presented = 0;       // pictures presented since the last clear
    std::vector<uint8_t> last;  // I420
    std::vector<uint8_t> last_rgb;
    uint32_t last_rgb_format = 0;
    uint32_t last_w = 0;
    uint32_t last_h = 0;
    FILE* y4m = nullptr;
    uint32_t y4m_w = 0;
    uint32_t y4m_h = 0;
    uint32_t y4m_rate_num = 25;
    uint32_t y4m_rate_den = 1;
    uint64_t y4m_pictures = 0;  // pictures written whole to the Y4M file
    int y4m_error = 0;          // the system's error number of its first failed write
};

VirtualWindow* Cast(DisplayWindow* window) {
    return reinterpret_cast<VirtualWindow*>(window);
}

uint8_t ClampByte(int x) {
    return static_cast<uint8_t>(x < 0 ? 0 : x > 255 ? 255 : x);
}

// Converts a presented picture of any known layout to contiguous I420; an odd width or
// height keeps its last column or row, whose chroma is that of its pair.
bool ToI420(const DisplayPicture& p, std::vector<uint8_t>* out) {
    const uint32_t w = p.width, h = p.height, cw = (w + 1) / 2, ch = (h + 1) / 2;
    out->assign(static_cast<size_t>(w) * h + 2 * static_cast<size_t>(cw) * ch, 0);
    uint8_t* y = out->data();
    uint8_t* u = y + static_cast<size_t>(w) * h;
    uint8_t* v = u + static_cast<size_t>(cw) * ch;
    const uint8_t* s = p.pixels;
    const size_t pitch = p.pitch;
    auto luma_rows = [&] {
        for (uint32_t r = 0; r < h; r++)
            std::memcpy(y + static_cast<size_t>(r) * w, s + r * pitch, w);
    };
    if (p.format == Code("I420") || p.format == Code("YV12")) {
        luma_rows();
        const uint8_t* c0 = s + pitch * h;
        const uint8_t* c1 = c0 + (pitch / 2) * ((h + 1) / 2);
        uint8_t* d0 = p.format == Code("I420") ? u : v;
        uint8_t* d1 = p.format == Code("I420") ? v : u;
        for (uint32_t r = 0; r < ch; r++) {
            std::memcpy(d0 + static_cast<size_t>(r) * cw, c0 + r * (pitch / 2), cw);
            std::memcpy(d1 + static_cast<size_t>(r) * cw, c1 + r * (pitch / 2), cw);
        }
    } else if (p.format == Code("NV12")) {
        luma_rows();
        const uint8_t* c = s + pitch * h;
        for (uint32_t r = 0; r < ch; r++)
            for (uint32_t k = 0; k < cw; k++) {
                u[static_cast<size_t>(r) * cw + k] = c[r * pitch + 2 * k];
                v[static_cast<size_t>(r) * cw + k] = c[r * pitch + 2 * k + 1];
            }
    } else if (p.format == Code("YVU9")) {
        luma_rows();
        const uint8_t* cv = s + pitch * h;
        const uint8_t* cu = cv + (pitch / 4) * ((h + 3) / 4);
        for (uint32_t r = 0; r < ch; r++)
            for (uint32_t k = 0; k < cw; k++) {
                v[static_cast<size_t>(r) * cw + k] = cv[(r / 2) * (pitch / 4) + k / 2];
                u[static_cast<size_t>(r) * cw + k] = cu[(r / 2) * (pitch / 4) + k / 2];
            }
    } else if (p.format == Code("YUY2") || p.format == Code("UYVY") || p.format == Code("YVYU")) {
        const int oy = p.format == Code("UYVY") ? 1 : 0;
        const int ou = p.format == Code("YUY2") ? 1 : p.format == Code("UYVY") ? 0 : 3;
        const int ov = p.format == Code("YUY2") ? 3 : p.format == Code("UYVY") ? 2 : 1;
        for (uint32_t r = 0; r < h; r++)
            for (uint32_t x = 0; x < w; x++)
                y[static_cast<size_t>(r) * w + x] = s[r * pitch + 2 * x + oy];
        for (uint32_t r = 0; r < ch; r++)
            for (uint32_t k = 0; k < cw; k++) {
                u[static_cast<size_t>(r) * cw + k] = s[2 * r * pitch + 4 * k + ou];
                v[static_cast<size_t>(r) * cw + k] = s[2 * r * pitch + 4 * k + ov];
            }
    } else if (const uint32_t bytes = DisplayRgbBytes(p.format)) {
        // Limited-range BT.601 back from RGB, the inverse of the engine's RGB
        // conversion (approximate; for inspection only).
        for (uint32_t r = 0; r < h; r++)
            for (uint32_t x = 0; x < w; x++) {
                const uint8_t* px = s + r * pitch + bytes * x;
                int R, G, B;
                if (bytes == 2) {
                    const uint32_t word = px[0] | px[1] << 8;
                    R = static_cast<int>((word >> 11) << 3);
                    G = static_cast<int>(((word >> 5) & 63) << 2);
                    B = static_cast<int>((word & 31) << 3);
                } else {
                    B = px[0];
                    G = px[1];
                    R = px[2];
                }
                y[static_cast<size_t>(r) * w + x] = ClampByte(16 + ((66 * R + 129 * G + 25 * B + 128) >> 8));
                if ((r & 1) == 0 && (x & 1) == 0) {
                    u[static_cast<size_t>(r / 2) * cw + x / 2] =
                        ClampByte(128 + ((-38 * R - 74 * G + 112 * B + 128) >> 8));
                    v[static_cast<size_t>(r / 2) * cw + x / 2] =
                        ClampByte(128 + ((112 * R - 94 * G - 18 * B + 128) >> 8));
                }
            }
    } else {
        return false;
    }
    return true;
}

bool GetRect(DisplayWindow* window, DisplayRect* rect) {
    VirtualWindow* vw = Cast(window);
    std::lock_guard<std::mutex> lock(vw->mutex);
    *rect = vw->rect;
    return true;
}

bool ScreenSize(DisplayWindow* window, uint32_t* width, uint32_t* height) {
    VirtualWindow* vw = Cast(window);
    std::lock_guard<std::mutex> lock(vw->mutex);
    *width = vw->screen_w;
    *height = vw->screen_h;
    return true;
}

uint32_t ScreenDepth(DisplayWindow* window) {
    VirtualWindow* vw = Cast(window);
    std::lock_guard<std::mutex> lock(vw->mutex);
    return vw->screen_depth;
}

bool OffscreenAvailable(DisplayWindow* window) {
    VirtualWindow* vw = Cast(window);
    std::lock_guard<std::mutex> lock(vw->mutex);
    return !vw->no_offscreen;
}

bool SurfacesAvailable(DisplayWindow* window) {
    VirtualWindow* vw = Cast(window);
    std::lock_guard<std::mutex> lock(vw->mutex);
    return !vw->faults.no_surfaces;
}

uint32_t Fourccs(DisplayWindow* window, uint32_t* codes, uint32_t max) {
    VirtualWindow* vw = Cast(window);
    std::lock_guard<std::mutex> lock(vw->mutex);
    const uint32_t n = std::min<uint32_t>(max, static_cast<uint32_t>(vw->formats.size()));
    std::copy_n(vw->formats.begin(), n, codes);
    return n;
}

bool AcceptsSurface(DisplayWindow* window, uint32_t fourcc, uint32_t width, uint32_t height) {
    VirtualWindow* vw = Cast(window);
    std::lock_guard<std::mutex> lock(vw->mutex);
    if (vw->faults.no_surfaces || vw->no_offscreen || width == 0 || height == 0)
        return false;
    // RGB surfaces come in the screen's own format.
    if (DisplayRgbBytes(fourcc))
        return fourcc == DisplayRgbFormat(vw->screen_depth);
    return std::find(vw->formats.begin(), vw->formats.end(), fourcc) != vw->formats.end();
}

bool LockAllowed(DisplayWindow* window) {
    VirtualWindow* vw = Cast(window);
    std::lock_guard<std::mutex> lock(vw->mutex);
    return !vw->faults.lock_fails;
}

void WriteY4mLocked(VirtualWindow* vw) {
    if (!vw->y4m || vw->y4m_error || vw->last_w == 0)
        return;
    errno = 0;
    if (vw->y4m_w == 0) {
        vw->y4m_w = vw->last_w;
        vw->y4m_h = vw->last_h;
        std::fprintf(vw->y4m, "YUV4MPEG2 W%u H%u F%u:%u Ip A1:1 C420jpeg\n", vw->y4m_w, vw->y4m_h, vw->y4m_rate_num,
                     vw->y4m_rate_den);
    }
    if (vw->last_w != vw->y4m_w || vw->last_h != vw->y4m_h)
        return;
    std::fputs("FRAME\n", vw->y4m);
    std::fwrite(vw->last.data(), 1, vw->last.size(), vw->y4m);
    // A full disk: nothing more is written (the caller learns it when it finishes).
    if (std::fflush(vw->y4m) != 0 || std::ferror(vw->y4m))
        vw->y4m_error = errno ? errno : EIO;
    else
        vw->y4m_pictures++;
}

bool Present(DisplayWindow* window, const DisplayPicture& picture, const DisplayRect& src, const DisplayRect& dest) {
    VirtualWindow* vw = Cast(window);
    std::lock_guard<std::mutex> lock(vw->mutex);
    if (vw->faults.blit_fails)
        return false;
    VirtualFrameRecord record{};
    record.tick = os::TickMs();
    record.src = src;
    record.dest = dest;
    record.format = picture.format;
    record.width = picture.width;
    record.height = picture.height;
    vw->last_rgb_format = 0;
    if (const uint32_t bytes = DisplayRgbBytes(picture.format)) {
        const size_t row = static_cast<size_t>(picture.width) * bytes;
        vw->last_rgb.resize(row * picture.height);
        for (uint32_t r = 0; r < picture.height; r++)
            std::memcpy(vw->last_rgb.data() + r * row, picture.pixels + static_cast<size_t>(r) * picture.pitch, row);
        vw->last_rgb_format = picture.format;
    }
    if (ToI420(picture, &vw->last)) {
        vw->last_w = picture.width;
        vw->last_h = picture.height;
        std::memcpy(record.tag, vw->last.data(), std::min<size_t>(sizeof record.tag, vw->last_w));
        WriteY4mLocked(vw);
    }
    if (vw->keep_records)
        vw->frames.push_back(record);
    vw->presented++;
    return true;
}

bool PrefersScaledRgb32(DisplayWindow* window) {
    VirtualWindow* vw = Cast(window);
    std::lock_guard<std::mutex> lock(vw->mutex);
    return vw->prefers_scaled_rgb;
}

const DisplayWindowOps kVirtualOps = {
    GetRect, ScreenSize, SurfacesAvailable, Fourccs, AcceptsSurface, LockAllowed, Present, ScreenDepth,
    OffscreenAvailable, PrefersScaledRgb32,
};

}  // namespace

DisplayWindow* VirtualWindowCreate(int32_t left, int32_t top, int32_t width, int32_t height) {
    auto* vw = new VirtualWindow;
    vw->base.ops = &kVirtualOps;
    vw->rect = DisplayRect{left, top, left + width, top + height};
    return &vw->base;
}

void VirtualWindowDestroy(DisplayWindow* window) {
    if (!window)
        return;
    VirtualWindow* vw = Cast(window);
    if (vw->y4m)
        std::fclose(vw->y4m);
    delete vw;
}

void VirtualWindowSetRect(DisplayWindow* window, int32_t left, int32_t top, int32_t width, int32_t height) {
    VirtualWindow* vw = Cast(window);
    std::lock_guard<std::mutex> lock(vw->mutex);
    vw->rect = DisplayRect{left, top, left + width, top + height};
}

void VirtualWindowSetScreenSize(DisplayWindow* window, uint32_t width, uint32_t height) {
    VirtualWindow* vw = Cast(window);
    std::lock_guard<std::mutex> lock(vw->mutex);
    vw->screen_w = width;
    vw->screen_h = height;
}

void VirtualWindowSetOffscreen(DisplayWindow* window, bool available) {
    VirtualWindow* vw = Cast(window);
    std::lock_guard<std::mutex> lock(vw->mutex);
    vw->no_offscreen = !available;
}

void VirtualWindowSetScreenDepth(DisplayWindow* window, uint32_t depth) {
    VirtualWindow* vw = Cast(window);
    std::lock_guard<std::mutex> lock(vw->mutex);
    vw->screen_depth = depth;
}

bool VirtualWindowLastRgb(DisplayWindow* window, std::vector<uint8_t>* rgb, uint32_t* format, uint32_t* width,
                          uint32_t* height) {
    VirtualWindow* vw = Cast(window);
    std::lock_guard<std::mutex> lock(vw->mutex);
    if (vw->last_rgb_format == 0)
        return false;
    *rgb = vw->last_rgb;
    *format = vw->last_rgb_format;
    *width = vw->last_w;
    *height = vw->last_h;
    return true;
}

void VirtualWindowSetSurfaceFormats(DisplayWindow* window, const uint32_t* fourccs, uint32_t count) {
    VirtualWindow* vw = Cast(window);
    std::lock_guard<std::mutex> lock(vw->mutex);
    vw->formats.assign(fourccs, fourccs + count);
}

void VirtualWindowSetFaults(DisplayWindow* window, const VirtualDisplayFaults& faults) {
    VirtualWindow* vw = Cast(window);
    std::lock_guard<std::mutex> lock(vw->mutex);
    vw->faults = faults;
}

void VirtualWindowSetPrefersScaledRgb32(DisplayWindow* window, bool prefers) {
    VirtualWindow* vw = Cast(window);
    std::lock_guard<std::mutex> lock(vw->mutex);
    vw->prefers_scaled_rgb = prefers;
}

std::vector<VirtualFrameRecord> VirtualWindowFrames(DisplayWindow* window) {
    VirtualWindow* vw = Cast(window);
    std::lock_guard<std::mutex> lock(vw->mutex);
    return vw->frames;
}

size_t VirtualWindowFrameCount(DisplayWindow* window) {
    VirtualWindow* vw = Cast(window);
    std::lock_guard<std::mutex> lock(vw->mutex);
    return vw->presented;
}

void VirtualWindowClearFrames(DisplayWindow* window) {
    VirtualWindow* vw = Cast(window);
    std::lock_guard<std::mutex> lock(vw->mutex);
    vw->frames.clear();
    vw->presented = 0;
}

void VirtualWindowKeepFrameRecords(DisplayWindow* window, bool keep) {
    VirtualWindow* vw = Cast(window);
    std::lock_guard<std::mutex> lock(vw->mutex);
    vw->keep_records = keep;
}

bool VirtualWindowLastPicture(DisplayWindow* window, std::vector<uint8_t>* i420, uint32_t* width,
                              uint32_t* height) {
    VirtualWindow* vw = Cast(window);
    std::lock_guard<std::mutex> lock(vw->mutex);
    if (vw->last_w == 0)
        return false;
    *i420 = vw->last;
    *width = vw->last_w;
    *height = vw->last_h;
    return true;
}

bool VirtualWindowWriteY4m(DisplayWindow* window, const char* path, uint32_t rate_num, uint32_t rate_den) {
    VirtualWindow* vw = Cast(window);
    std::lock_guard<std::mutex> lock(vw->mutex);
    if (vw->y4m)
        std::fclose(vw->y4m);
    vw->y4m = path ? std::fopen(path, "wb") : nullptr;
    vw->y4m_w = vw->y4m_h = 0;
    vw->y4m_pictures = 0;
    vw->y4m_error = 0;
    vw->y4m_rate_num = rate_num && rate_den ? rate_num : 25;
    vw->y4m_rate_den = rate_num && rate_den ? rate_den : 1;
    return !path || vw->y4m != nullptr;
}

bool VirtualWindowFinishY4m(DisplayWindow* window, uint64_t* pictures, int* error) {
    VirtualWindow* vw = Cast(window);
    std::lock_guard<std::mutex> lock(vw->mutex);
    if (vw->y4m) {
        errno = 0;
        if (std::fclose(vw->y4m) != 0 && !vw->y4m_error)
            vw->y4m_error = errno ? errno : EIO;
        vw->y4m = nullptr;
    }
    *pictures = vw->y4m_pictures;
    *error = vw->y4m_error;
    return vw->y4m_error == 0;
}

bool VirtualWindowSetY4mRate(DisplayWindow* window, uint32_t rate_num, uint32_t rate_den) {
    VirtualWindow* vw = Cast(window);
    std::lock_guard<std::mutex> lock(vw->mutex);
    if (vw->y4m_w != 0)
        return false;
    vw->y4m_rate_num = rate_num && rate_den ? rate_num : 25;
    vw->y4m_rate_den = rate_num && rate_den ? rate_den : 1;
    return true;
}
