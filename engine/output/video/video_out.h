// VideoOut: the display object of one video track.
//
// It owns one output port, chosen by a device type (1 the OEM port, oem_port.h; 2 and 4
// the DirectDraw and GDI ports), and holds what all ports share: the picture's size and
// layout, the target window and its rectangle, the aspect mode, the layout that places
// the picture in the window, the choice of colour conversion for a port's surface, and
// a lock that keeps a port from being closed while it draws.
//
// Threads: drawing runs on the video task; creation and the first configuration on the
// status thread; later configuration on the host's thread. Select-device, control, draw
// and redraw hold `lock` for their whole run. The window, aspect, rotation and overlay
// words are written by the setters under the lock as well and read by the draw path
// under it. A picture drawn once stays in the window: redraw draws it again only when
// the window or its layout moved or a snapshot waits for a picture.
//
// A grey picture (luma only, null chroma planes, as the JPEG decoder hands out for a
// one-component image) is drawn with neutral chroma: the draw path lends every port a
// plane of value 128, so no port, converter or snapshot ever sees a missing plane.
#pragma once

#include <cstdint>

#include "engine/base/media_types.h"
#include "engine/base/sdk_os.h"
#include "engine/base/sdk_status.h"
#include "engine/output/output_config.h"
#include "engine/output/text/text_frame.h"

struct DisplayWindow;
struct VideoOut;

// A port's operations, in slot order; each may be null.
struct VideoDeviceTable {
    SdkStatus (*open)(VideoOut* out);
    void (*close)(VideoOut* out);
    uint32_t (*control)(VideoOut* out, uint32_t value);   // no port supplies one
    SdkStatus (*draw)(VideoOut* out, const VideoPicture* picture);
    // True while something (a snapshot) waits for the port's next picture.
    bool (*wants_picture)(VideoOut* out);
};

struct VideoOut {
    VideoDeviceTable port;
    void* port_state;              // the port's own record
    uint32_t device;               // 1, 2 or 4 once a port opened
    uint32_t picture_format;       // FourCC of decoded pictures; 0: nothing is converted
    uint32_t picture_width;
    uint32_t picture_height;
    uint32_t output_format;        // FourCC of the port's surface; 0: RGB at the bit depth
    uint32_t output_depth;         // bits per pixel of RGB output
    uint32_t screen_width;
    uint32_t screen_height;
    DisplayWindow* window;         // null: none
    uint32_t window_left;          // screen coordinates
    uint32_t window_top;
    uint32_t window_width;
    uint32_t window_height;
    uint32_t aspect_mode;
    uint32_t aspect_x;
    uint32_t aspect_y;
    uint32_t rotation;             // modes other than 0, 2, 4 and 5 are quarter turns
    uint32_t word11;
    uint32_t display_x;            // layout result, relative to the window's top-left
    uint32_t display_y;
    uint32_t display_width;        // multiples of 16
    uint32_t display_height;
    uint32_t overlay_visible;
    uint32_t picture_reset;        // stored only
    uint32_t extra[3];             // stored only
    SdkLock lock;
    uint8_t* staging;              // scaled 4:2:0 picture before RGB conversion (ports)
    size_t staging_size;
    uint8_t* neutral_chroma;       // value 128, lent as both chroma planes of grey pictures
    size_t neutral_chroma_size;
    const SampleRequest* first_packet;  // recorded, never read
    // Where the last picture went: the window's rectangle and the display rectangle
    // of the last draw (valid once drawn_valid is set).
    uint32_t drawn_place[8];
    uint32_t drawn_valid;
    TextFrame text_frame;          // the current caption; stored only, no port draws it
};

// The window words of a configuration.
struct VideoWindowBlock {
    DisplayWindow* window;
    int32_t left;
    int32_t top;
    int32_t width;
    int32_t height;
    uint32_t rotation;
};

// Picture format: the track's decoded-picture FourCC (its codec FourCC with take_codec).
SdkStatus VideoOutCreate(VideoOut** out, const VideoTrackInfo* track, const SampleRequest* first_packet,
                         int take_codec);
void VideoOutDestroy(VideoOut* out);
// Applies flags 0x8 (overlay), 0x2 (window and rotation), 0x4 (aspect), 0x1 (device), in
// this order; stores the words of 0x10 and 0x10000..0x40000. 1 on success; 0 for a null
// out or when the port cannot be opened.
int VideoOutConfig(VideoOut* out, const PlayerVideoConfig* config);
// With a block, takes its words; then, with a window, takes the window's current
// rectangle. Null block: only follow the window.
int VideoOutSetWindow(VideoOut* out, const VideoWindowBlock* block);
// Closes the current port and opens the one of the type; 0 or the port's failure
// (0x8000003C when there is no port to open).
SdkStatus VideoOutSelectDevice(VideoOut* out, uint32_t device);
// 0x80000016 without a port; draws nothing without a picture (no luma plane). A picture
// without chroma planes is drawn grey; 0x80000001 when the neutral plane cannot be had.
SdkStatus VideoOutDraw(VideoOut* out, const VideoPicture* picture);
// Draws a picture this output has already drawn once more, only when it would look
// different or is needed: the window or the display rectangle changed since the last
// draw, or the port wants a picture (a snapshot waits). Otherwise nothing is drawn (the
// window keeps what it shows) and the result is 0. Errors as VideoOutDraw.
SdkStatus VideoOutRedraw(VideoOut* out, const VideoPicture* picture);
// Copies the caption into the output under the lock; null leaves it unchanged. 1.
int VideoOutSetTextFrame(VideoOut* out, const TextFrame* frame);
// 0x80000000 for a null out; else the port's control result (0 without one).
uint32_t VideoOutControl(VideoOut* out, uint32_t value);

// For the ports (called with the lock held):
void VideoOutLayout(VideoOut* out);
// Follows the window, lays the picture out and returns the display rectangle.
void VideoOutGetDisplayRect(VideoOut* out, uint32_t* x, uint32_t* y, uint32_t* width, uint32_t* height);
// Converts a picture into a port's surface by the output format (see the .cpp).
void VideoOutConvert(VideoOut* out, const VideoPicture* picture, uint8_t* dst, uint32_t width, uint32_t height,
                     uint32_t bytes_per_pixel, uint32_t pitch);
// The DirectDraw and GDI ports' screen figures: the screen's size and its depth as the
// output bit depth (a depth other than 16, 24 and 32 draws 16-bit 5-6-5 pixels), and a
// staging buffer for a picture of the screen's size (it grows for larger pictures).
void VideoOutReadScreen(VideoOut* out);
// Makes sure the staging buffer holds at least bytes; false when memory runs out.
bool VideoOutEnsureStaging(VideoOut* out, size_t bytes);
