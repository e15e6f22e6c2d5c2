#include "engine/output/video/oem_port.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

#include "engine/base/mem.h"
#include "engine/base/sdk_os.h"
#include "engine/output/video/snapshot_image.h"
#include "engine/output/video/video_out.h"
#include "engine/pixel/yuv_convert.h"
#include "platform/display/display.h"

namespace {

constexpr uint32_t kMaxSide = 16384;
constexpr uint32_t kMaxFourccs = 30;
constexpr uint32_t kRgbMode = FourccFromText("RGBA");

// The surface layouts tried, in order.
constexpr uint32_t kSurfaceFormats[] = {FourccFromText("I420"), FourccFromText("YV12"), FourccFromText("YUY2"),
                                        FourccFromText("UYVY"), FourccFromText("NV12"), FourccFromText("YVU9")};

// Codes the port can name in its debug lines.
constexpr const char* kFourccNames[kMaxFourccs] = {
    "YVU9", "YV12", "I410", "I411", "I420", "I422", "I440", "I444", "J420", "J422",
    "J440", "J444", "YUVP", "YUVA", "RGBP", "RGB8", "RV15", "RV16", "RV24", "RV32",
    "RGBA", "GREY", "UYVY", "VYUY", "YUY2", "YVYU", "Y211", "cyuv", "v210", "NV12",
};

// Shared by an instance and the snapshots waiting on it; freed by the last of them.
struct SnapshotChannel {
    std::mutex mutex;
    std::condition_variable changed;
    bool requested = false;
    bool filled = false;
    bool closed = false;
    int refs = 1;
    uint32_t width = 0;
    uint32_t height = 0;
    uint8_t* rgb = nullptr;      // width * height * 3, rows top to bottom, B G R
};

void ChannelRelease(SnapshotChannel* channel) {
    bool last;
    {
        std::lock_guard<std::mutex> lock(channel->mutex);
        last = --channel->refs == 0;
    }
    if (last) {
        MemFree(channel->rgb);
        delete channel;
    }
}

std::atomic<void (*)(const char*)> g_trace_hook{nullptr};

}  // namespace

struct OemDevOut {
    VideoOut* owner;
    DisplayWindow* window;
    uint32_t width;
    uint32_t height;
    DisplayRect source;          // the picture rounded down to multiples of 8
    uint32_t pixel_format;       // surface FourCC, or "RGBA" in the RGB mode
    uint32_t fourcc_count;
    uint32_t fourccs[kMaxFourccs];
    DisplaySurface* surface;
    // RGB mode.
    uint8_t* pixels;             // display_w * display_h 5-6-5 pixels
    uint32_t pixels_w;
    uint32_t pixels_h;
    uint32_t last_attempt_w;
    uint8_t* staging;
    size_t staging_size;
    uint32_t screen_w;
    uint32_t screen_h;
    uint32_t depth;
    SnapshotChannel* channel;
    // Surface mode on a display that prefers scaled RGB: the picture converted at the
    // display rectangle's size, and the scaler's column table.
    uint8_t* scaled;
    size_t scaled_size;
    uint32_t* cols;
    uint32_t cols_size;
};

namespace {

std::mutex g_slots_mutex;
OemDevOut* g_main = nullptr;
OemDevOut* g_second = nullptr;

void EnterSlot(OemDevOut* port) {
    std::lock_guard<std::mutex> lock(g_slots_mutex);
    if (!g_main || g_main->width < port->width) {
        g_second = g_main;
        g_main = port;
    } else {
        g_second = port;
    }
}

void LeaveSlot(OemDevOut* port) {
    std::lock_guard<std::mutex> lock(g_slots_mutex);
    if (g_main == port) {
        g_main = g_second;
        g_second = nullptr;
    } else if (g_second == port) {
        g_second = nullptr;
    }
}

void CopyYvu9(uint8_t* dst, uint32_t w, uint32_t h, uint32_t pitch, const uint8_t* y, const uint8_t* u,
              const uint8_t* v, uint32_t stride) {
    for (uint32_t r = 0; r < h; r++)
        std::memcpy(dst + static_cast<size_t>(r) * pitch, y + static_cast<size_t>(r) * stride, w);
    // 4:1:0 chroma: every other sample of every other row of the 4:2:0 planes, V first.
    const uint32_t cw = w / 4, ch = (h + 3) / 4, cpitch = pitch / 4, cstride = stride / 2;
    uint8_t* dv = dst + static_cast<size_t>(pitch) * h;
    uint8_t* du = dv + static_cast<size_t>(cpitch) * ch;
    for (uint32_t r = 0; r < ch && 2 * r < (h + 1) / 2; r++) {
        for (uint32_t k = 0; k < cw; k++) {
            dv[static_cast<size_t>(r) * cpitch + k] = v[static_cast<size_t>(2 * r) * cstride + 2 * k];
            du[static_cast<size_t>(r) * cpitch + k] = u[static_cast<size_t>(2 * r) * cstride + 2 * k];
        }
    }
}

void CopyToSurface(uint32_t format, uint8_t* dst, uint32_t w, uint32_t h, uint32_t pitch, const uint8_t* y,
                   const uint8_t* u, const uint8_t* v, uint32_t stride) {
    switch (format) {
    case FourccFromText("I420"): CopyPlanesI420(dst, w, h, pitch, y, u, v, stride); break;
    case FourccFromText("YV12"): CopyPlanesYV12(dst, w, h, pitch, y, u, v, stride); break;
    case FourccFromText("NV12"): I420ToNv12(dst, w, h, pitch, y, u, v, stride); break;
    case FourccFromText("YUY2"): I420ToYuy2(dst, w, h, pitch, y, u, v, stride); break;
    case FourccFromText("UYVY"): I420ToUyvy(dst, w, h, pitch, y, u, v, stride); break;
    case FourccFromText("YVU9"): CopyYvu9(dst, w, h, pitch, y, u, v, stride); break;
    default: break;
    }
}

// Hands the picture to a waiting snapshot.
void ServeSnapshot(OemDevOut* port, const uint8_t* y, const uint8_t* u, const uint8_t* v, uint32_t stride) {
    SnapshotChannel* channel = port->channel;
    std::lock_guard<std::mutex> lock(channel->mutex);
    if (!channel->requested)
        return;
    YuvToRgb24Rows(channel->rgb, port->width, port->height, port->width * 3, y, u, v, stride);
    channel->filled = true;
    channel->requested = false;
    channel->changed.notify_all();
}

bool SetUpRgbMode(OemDevOut* port) {
    port->screen_w = 1920;
    port->screen_h = 1080;
    DisplayScreenSize(port->window, &port->screen_w, &port->screen_h);
    port->depth = 16;
    port->staging_size = static_cast<size_t>(port->screen_w) * port->screen_h * 3 / 2;
    port->staging = static_cast<uint8_t*>(std::malloc(port->staging_size ? port->staging_size : 1));
    port->pixel_format = kRgbMode;
    return port->staging != nullptr;
}

int RenderRgb(OemDevOut* port, const uint8_t* y, const uint8_t* u, const uint8_t* v, uint32_t stride) {
    uint32_t x = 0, top = 0, w = 0, h = 0;
    VideoOutGetDisplayRect(port->owner, &x, &top, &w, &h);
    if (w != port->pixels_w || h != port->pixels_h || !port->pixels) {
        if (port->pixels || w != port->last_attempt_w) {
            std::free(port->pixels);
            port->pixels = nullptr;
            port->pixels_w = port->pixels_h = 0;
            port->last_attempt_w = w;
            if (w && h) {
                port->pixels = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(w) * h * 2));
                if (port->pixels) {
                    port->pixels_w = w;
                    port->pixels_h = h;
                }
            }
        }
    }
    const size_t staging_need = static_cast<size_t>(w) * h * 3 / 2 + 16;
    if (staging_need > port->staging_size) {
        auto* grown = static_cast<uint8_t*>(std::realloc(port->staging, staging_need));
        if (grown) {
            port->staging = grown;
            port->staging_size = staging_need;
        }
    }
    if (y && u && v && port->pixels && port->staging_size >= staging_need) {
        YuvToRgbScaled(port->pixels, w, h, 2 * w, 16, y, u, v, port->width, port->height, stride, port->staging);
        DisplayBlitRgb565(port->window, port->pixels, w, h, 2 * w, static_cast<int32_t>(x),
                          static_cast<int32_t>(top));
    }
    ServeSnapshot(port, y, u, v, stride);
    return 1;
}

// Grows a buffer to at least bytes (never shrinks it); false when memory runs out.
template <typename T>
bool Reserve(T** buffer, size_t* have, size_t count) {
    if (*have >= count)
        return true;
    auto* grown = static_cast<T*>(std::realloc(*buffer, count * sizeof(T)));
    if (!grown)
        return false;
    *buffer = grown;
    *have = count;
    return true;
}

// The surface path for a display that takes scaled RGB: the picture is scaled and
// converted once, at the display rectangle's size, by the nearest sampling the display
// would apply to the surface (the same source rectangle and colours), and blitted.
int RenderScaledRgb(OemDevOut* port, const uint8_t* y, const uint8_t* u, const uint8_t* v, uint32_t stride) {
    uint32_t x = 0, top = 0, w = 0, h = 0;
    VideoOutGetDisplayRect(port->owner, &x, &top, &w, &h);
    const uint32_t src_w = static_cast<uint32_t>(port->source.right), src_h = static_cast<uint32_t>(port->source.bottom);
    if (w == 0 || h == 0 || w > kMaxSide || h > kMaxSide || src_w == 0 || src_h == 0)
        return 0;
    size_t cols_have = port->cols_size;
    if (!Reserve(&port->scaled, &port->scaled_size, static_cast<size_t>(w) * h * 4) ||
        !Reserve(&port->cols, &cols_have, w))
        return 0;
    port->cols_size = static_cast<uint32_t>(cols_have);
    YuvToRgb32Nearest(port->scaled, w, h, w * 4, y, u, v, stride, src_w, src_h, port->cols);
    return DisplayBlitScaledRgb32(port->window, port->scaled, w, h, w * 4, static_cast<int32_t>(x),
                                  static_cast<int32_t>(top), port->width, port->height)
               ? 1
               : 0;
}

int RenderSurface(OemDevOut* port, const uint8_t* y, const uint8_t* u, const uint8_t* v, uint32_t stride) {
    ServeSnapshot(port, y, u, v, stride);
    if (DisplayPrefersScaledRgb32(port->window))
        return RenderScaledRgb(port, y, u, v, stride);
    DisplayRect window{};
    DisplayWindowGetRect(port->window, &window);
    uint32_t x = 0, top = 0, w = 0, h = 0;
    VideoOutGetDisplayRect(port->owner, &x, &top, &w, &h);
    const DisplayRect dest{window.left + static_cast<int32_t>(x), window.top + static_cast<int32_t>(top),
                           window.left + static_cast<int32_t>(x + w), window.top + static_cast<int32_t>(top + h)};
    uint8_t* pixels = nullptr;
    uint32_t pitch = 0;
    if (!DisplaySurfaceLock(port->surface, &pixels, &pitch))
        return 0;
    CopyToSurface(port->pixel_format, pixels, port->width, port->height, pitch, y, u, v, stride);
    DisplaySurfaceUnlock(port->surface);
    return DisplaySurfaceBlit(port->surface, port->source, dest) ? 1 : 0;
}

}  // namespace

void OemDevOutSetTraceHook(void (*hook)(const char* line)) {
    g_trace_hook.store(hook);
}

void OemDevOutTrace(const char* format, ...) {
    char line[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    if (auto hook = g_trace_hook.load())
        hook(line);
    DebugPrint("%s", line);
}

uint32_t DirectXGetFourcc(uint32_t code) {
    for (const char* name : kFourccNames) {
        const uint32_t row = MakeFourcc(name[0], name[1], name[2], name[3]);
        if (row == code) {
            OemDevOutTrace("[OemDevOut] DirectXGetFourcc %s\n", name);
            return row;
        }
    }
    return 0;
}

OemDevOut* OemDevOutCreate(VideoOut* owner, DisplayWindow* window, uint32_t width, uint32_t height,
                           SdkStatus* status) {
    *status = kSdkErrVideoOutputInit;
    if (!window || width == 0 || height == 0 || width > kMaxSide || height > kMaxSide)
        return nullptr;
    *status = kSdkErrNoMemory;
    auto* port = static_cast<OemDevOut*>(MemAlloc(sizeof(OemDevOut), "OemDevOut", __LINE__));
    if (!port)
        return nullptr;
    port->owner = owner;
    port->window = window;
    port->width = width;
    port->height = height;
    port->source = DisplayRect{0, 0, static_cast<int32_t>(width & ~7u), static_cast<int32_t>(height & ~7u)};
    port->channel = new (std::nothrow) SnapshotChannel;
    if (!port->channel) {
        MemFree(port);
        return nullptr;
    }
    if (!DisplaySurfacesAvailable(window)) {
        *status = kSdkErrVideoOutputInit;
        OemDevOutDestroy(port);
        return nullptr;
    }
    port->fourcc_count = DisplayFourccs(window, port->fourccs, kMaxFourccs);
    for (uint32_t i = 0; i < port->fourcc_count; i++)
        DirectXGetFourcc(port->fourccs[i]);
    for (uint32_t format : kSurfaceFormats) {
        port->surface = DisplaySurfaceCreate(window, format, width, height);
        if (port->surface) {
            port->pixel_format = format;
            break;
        }
        const char name[5] = {static_cast<char>(format), static_cast<char>(format >> 8),
                              static_cast<char>(format >> 16), static_cast<char>(format >> 24), 0};
        OemDevOutTrace("[OemDevOut]Fail %s\n", name);
    }
    if (!port->surface && !SetUpRgbMode(port)) {
        OemDevOutDestroy(port);
        return nullptr;
    }
    port->channel->width = width;
    port->channel->height = height;
    port->channel->rgb = static_cast<uint8_t*>(MemAlloc(static_cast<size_t>(width) * height * 3, "OemDevOut",
                                                        __LINE__));
    if (!port->channel->rgb) {
        OemDevOutDestroy(port);
        return nullptr;
    }
    // Reachable by snapshots only once it is complete.
    EnterSlot(port);
    *status = kSdkOk;
    return port;
}

int OemDevOutRender(OemDevOut* port, const uint8_t* y, const uint8_t* u, const uint8_t* v, uint32_t stride) {
    // The video output lends grey pictures neutral chroma before they reach a port.
    if (!port || !y || !u || !v)
        return 0;
    return port->surface ? RenderSurface(port, y, u, v, stride) : RenderRgb(port, y, u, v, stride);
}

uint32_t OemDevOutPixelFormat(const OemDevOut* port) {
    return port ? port->pixel_format : 0;
}

void OemDevOutDestroy(OemDevOut* port) {
    if (!port)
        return;
    LeaveSlot(port);
    DisplaySurfaceDestroy(port->surface);
    std::free(port->pixels);
    std::free(port->staging);
    std::free(port->scaled);
    std::free(port->cols);
    if (SnapshotChannel* channel = port->channel) {
        {
            std::lock_guard<std::mutex> lock(channel->mutex);
            channel->closed = true;
            channel->changed.notify_all();
        }
        ChannelRelease(channel);
    }
    MemFree(port);
}

int OemDevOutSnapshot(const char16_t* path, uint32_t which, uint32_t timeout_ms, int* system_error) {
    if (system_error)
        *system_error = 0;
    if (!path)
        return 0;
    SnapshotChannel* channel = nullptr;
    {
        std::lock_guard<std::mutex> lock(g_slots_mutex);
        OemDevOut* port = which == 0 ? g_main : g_second;
        if (!port || !port->channel || !port->channel->rgb)
            return 0;
        channel = port->channel;
        std::lock_guard<std::mutex> channel_lock(channel->mutex);
        channel->refs++;
    }
    uint8_t* copy = nullptr;
    uint32_t width = 0, height = 0;
    {
        std::unique_lock<std::mutex> lock(channel->mutex);
        channel->filled = false;
        channel->requested = true;
        channel->changed.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                                  [channel] { return channel->filled || channel->closed; });
        channel->requested = false;
        if (channel->filled) {
            width = channel->width;
            height = channel->height;
            copy = static_cast<uint8_t*>(MemAlloc(static_cast<size_t>(width) * height * 3, "OemDevOut", __LINE__));
            if (copy)
                std::memcpy(copy, channel->rgb, static_cast<size_t>(width) * height * 3);
        }
    }
    ChannelRelease(channel);
    if (!copy)
        return 0;
    const SdkStatus status = SaveFrameAsImage(path, copy, width, height, 24, width * 3, 1, system_error);
    MemFree(copy);
    return SdkFailed(status) ? 0 : 1;
}

SdkStatus OemVideoOutOpen(VideoOut* out) {
    auto** holder = static_cast<OemDevOut**>(MemAlloc(sizeof(OemDevOut*), "OemVideoOut", __LINE__));
    if (!holder)
        return kSdkErrNoMemory;
    out->port_state = holder;
    SdkStatus status;
    *holder = OemDevOutCreate(out, out->window, out->picture_width, out->picture_height, &status);
    if (!*holder)
        return status;
    out->output_format = OemDevOutPixelFormat(*holder);
    out->output_depth = 16;
    return kSdkOk;
}

void OemVideoOutClose(VideoOut* out) {
    auto** holder = static_cast<OemDevOut**>(out->port_state);
    if (holder) {
        OemDevOutDestroy(*holder);
        MemFree(holder);
    }
    out->port_state = nullptr;
}

SdkStatus OemVideoOutDraw(VideoOut* out, const VideoPicture* picture) {
    auto** holder = static_cast<OemDevOut**>(out->port_state);
    if (holder && *holder)
        OemDevOutRender(*holder, picture->y, picture->u, picture->v, picture->stride);
    return kSdkOk;
}

bool OemVideoOutWantsPicture(VideoOut* out) {
    auto** holder = static_cast<OemDevOut**>(out->port_state);
    if (!holder || !*holder || !(*holder)->channel)
        return false;
    SnapshotChannel* channel = (*holder)->channel;
    std::lock_guard<std::mutex> lock(channel->mutex);
    return channel->requested;
}
