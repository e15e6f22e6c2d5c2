#include "engine/output/video/video_out.h"

#include <cstdlib>
#include <cstring>

#include "engine/base/mem.h"
#include "engine/output/video/ddraw_port.h"
#include "engine/output/video/gdi_port.h"
#include "engine/output/video/oem_port.h"
#include "platform/display/display.h"

namespace {

// Ports by device type.
const VideoDeviceTable kOemPort = {OemVideoOutOpen, OemVideoOutClose, nullptr, OemVideoOutDraw,
                                   OemVideoOutWantsPicture};
const VideoDeviceTable kDirectDrawPort = {DDrawVideoOutOpen, DDrawVideoOutClose, nullptr, DDrawVideoOutDraw, nullptr};
const VideoDeviceTable kGdiPort = {GdiVideoOutOpen, GdiVideoOutClose, nullptr, GdiVideoOutDraw, nullptr};

const VideoDeviceTable* PortOf(uint32_t device) {
    switch (device) {
    case kVideoDeviceOem: return &kOemPort;
    case kVideoDeviceDirectDraw: return &kDirectDrawPort;
    case kVideoDeviceGdi: return &kGdiPort;
    default: return nullptr;
    }
}

void ClosePort(VideoOut* out) {
    if (out->port.close)
        out->port.close(out);
    out->port_state = nullptr;
    out->drawn_valid = 0;
}

// The window's rectangle and the display rectangle, as the last layout left them.
void CurrentPlace(const VideoOut* out, uint32_t place[8]) {
    const uint32_t words[8] = {out->window_left,   out->window_top,   out->window_width,   out->window_height,
                               out->display_x,     out->display_y,    out->display_width,  out->display_height};
    for (int i = 0; i < 8; i++)
        place[i] = words[i];
}

// The picture to hand the port: a grey one (no chroma planes) gets the neutral plane as
// both chroma planes, sized for the picture's chroma rows at half its luma stride (with
// room for an odd last column). False when that plane cannot be made.
bool WithChroma(VideoOut* out, const VideoPicture* picture, VideoPicture* full) {
    *full = *picture;
    if (picture->u && picture->v)
        return true;
    const size_t need = static_cast<size_t>(picture->stride / 2 + 1) * ((out->picture_height + 1) / 2) + 16;
    if (need > out->neutral_chroma_size) {
        std::free(out->neutral_chroma);
        out->neutral_chroma = static_cast<uint8_t*>(std::malloc(need));
        out->neutral_chroma_size = out->neutral_chroma ? need : 0;
        if (!out->neutral_chroma)
            return false;
        std::memset(out->neutral_chroma, 128, need);
    }
    full->u = full->v = out->neutral_chroma;
    return true;
}

}  // namespace

SdkStatus VideoOutCreate(VideoOut** out, const VideoTrackInfo* track, const SampleRequest* first_packet,
                         int take_codec) {
    *out = nullptr;
    VideoOut* o = MemNew<VideoOut>("VideoOut", __LINE__);
    if (!o)
        return kSdkErrNoMemory;
    o->lock = LockCreate();
    if (o->lock == kSdkNoLock) {
        MemDelete(o);
        return kSdkErrNoMemory;
    }
    o->first_packet = first_packet;
    o->picture_format = take_codec ? track->fourcc : track->picture_fourcc;
    o->picture_width = track->width;
    o->picture_height = track->height;
    o->overlay_visible = 1;
    *out = o;
    return kSdkOk;
}

void VideoOutDestroy(VideoOut* out) {
    if (!out)
        return;
    LockEnter(out->lock);
    ClosePort(out);
    LockLeave(out->lock);
    LockDelete(out->lock);
    std::free(out->staging);
    std::free(out->neutral_chroma);
    MemDelete(out);
}

int VideoOutConfig(VideoOut* out, const PlayerVideoConfig* config) {
    if (!out || !config)
        return 0;
    const uint32_t flags = config->flags;
    LockEnter(out->lock);
    if (flags & kVideoCfgOverlay)
        out->overlay_visible = config->overlay_visible;
    if (flags & kVideoCfgWindow) {
        const VideoWindowBlock block{static_cast<DisplayWindow*>(config->window), config->left, config->top,
                                     config->width, config->height, config->rotation};
        VideoOutSetWindow(out, &block);
        out->word11 = config->word11;
    }
    if (flags & kVideoCfgAspect) {
        out->aspect_mode = config->aspect_mode;
        out->aspect_x = config->aspect_x;
        out->aspect_y = config->aspect_y;
    }
    if (flags & kVideoCfgPictureReset)
        out->picture_reset = config->picture_reset;
    for (int i = 0; i < 3; i++) {
        if (flags & (kVideoCfgExtra1 << i))
            out->extra[i] = config->extra[i];
    }
    int result = 1;
    if (flags & kVideoCfgDevice)
        result = SdkFailed(VideoOutSelectDevice(out, config->device)) ? 0 : 1;
    LockLeave(out->lock);
    return result;
}

int VideoOutSetWindow(VideoOut* out, const VideoWindowBlock* block) {
    if (!out)
        return 0;
    LockEnter(out->lock);
    if (block) {
        out->window = block->window;
        out->window_left = static_cast<uint32_t>(block->left);
        out->window_top = static_cast<uint32_t>(block->top);
        out->window_width = static_cast<uint32_t>(block->width);
        out->window_height = static_cast<uint32_t>(block->height);
        out->rotation = block->rotation;
    }
    DisplayRect rect{};
    if (out->window && DisplayWindowGetRect(out->window, &rect)) {
        out->window_left = static_cast<uint32_t>(rect.left);
        out->window_top = static_cast<uint32_t>(rect.top);
        out->window_width = static_cast<uint32_t>(rect.right - rect.left);
        out->window_height = static_cast<uint32_t>(rect.bottom - rect.top);
    }
    LockLeave(out->lock);
    return 1;
}

SdkStatus VideoOutSelectDevice(VideoOut* out, uint32_t device) {
    if (!out)
        return kSdkErrBadArgument;
    LockEnter(out->lock);
    ClosePort(out);
    if (const VideoDeviceTable* table = PortOf(device))
        out->port = *table;
    SdkStatus status = kSdkErrVideoOutputInit;
    if (out->port.open) {
        status = out->port.open(out);
        if (!SdkFailed(status))
            out->device = device;
    }
    LockLeave(out->lock);
    return status;
}

SdkStatus VideoOutDraw(VideoOut* out, const VideoPicture* picture) {
    if (!out)
        return kSdkErrBadArgument;
    LockEnter(out->lock);
    SdkStatus status = kSdkOk;
    if (!out->port.draw)
        status = kSdkErrUnsupportedFunction;
    else if (picture && picture->y) {
        VideoPicture full{};
        status = WithChroma(out, picture, &full) ? out->port.draw(out, &full) : kSdkErrNoMemory;
        // The port laid the picture out for this draw: remember where it went.
        CurrentPlace(out, out->drawn_place);
        out->drawn_valid = 1;
    }
    LockLeave(out->lock);
    return status;
}

SdkStatus VideoOutRedraw(VideoOut* out, const VideoPicture* picture) {
    if (!out)
        return kSdkErrBadArgument;
    LockEnter(out->lock);
    bool draw = !out->port.draw || !out->drawn_valid || (out->port.wants_picture && out->port.wants_picture(out));
    if (!draw) {
        uint32_t x = 0, y = 0, w = 0, h = 0;
        VideoOutGetDisplayRect(out, &x, &y, &w, &h);
        uint32_t place[8];
        CurrentPlace(out, place);
        for (int i = 0; i < 8 && !draw; i++)
            draw = place[i] != out->drawn_place[i];
    }
    const SdkStatus status = draw ? VideoOutDraw(out, picture) : kSdkOk;
    LockLeave(out->lock);
    return status;
}

int VideoOutSetTextFrame(VideoOut* out, const TextFrame* frame) {
    if (!out || !frame)
        return 1;
    LockEnter(out->lock);
    out->text_frame = *frame;
    LockLeave(out->lock);
    return 1;
}

uint32_t VideoOutControl(VideoOut* out, uint32_t value) {
    if (!out)
        return static_cast<uint32_t>(kSdkErrBadArgument);
    LockEnter(out->lock);
    const uint32_t result = out->port.control ? out->port.control(out, value) : 0;
    LockLeave(out->lock);
    return result;
}

void VideoOutReadScreen(VideoOut* out) {
    uint32_t width = 0, height = 0;
    if (DisplayScreenSize(out->window, &width, &height)) {
        out->screen_width = width;
        out->screen_height = height;
    }
    const uint32_t depth = DisplayScreenDepth(out->window);
    out->output_depth = depth == 16 || depth == 24 || depth == 32 ? depth : 16;
    VideoOutEnsureStaging(out, static_cast<size_t>(out->screen_width) * out->screen_height * 3 / 2);
}

bool VideoOutEnsureStaging(VideoOut* out, size_t bytes) {
    if (out->staging_size >= bytes)
        return true;
    auto* grown = static_cast<uint8_t*>(std::realloc(out->staging, bytes));
    if (!grown)
        return false;
    out->staging = grown;
    out->staging_size = bytes;
    return true;
}
