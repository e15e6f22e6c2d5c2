// The virtual display: a headless display backend for tests and command-line tools.
//
// A virtual window has a rectangle in screen coordinates on a virtual screen, offers a
// configurable list of surface FourCCs (by default "I420", "YV12", "YUY2", "UYVY",
// "NV12", "YVU9"), and records every presented picture: when (tick), where (source and
// destination rectangles), its layout and size, and the first luma bytes as a tag. It
// keeps the last presented picture as I420 and can append every picture to a Y4M file.
// Fault switches make surfaces unavailable or make locks and blits fail. The screen has
// a depth (32 bits unless set) for RGB surfaces and the primary surface; the virtual
// display offers no overlays.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/display/display.h"

struct VirtualFrameRecord {
    uint32_t tick;             // os::TickMs() when presented
    DisplayRect src;
    DisplayRect dest;          // screen coordinates
    uint32_t format;           // FourCC of the surface, or kDisplayRgb565
    uint32_t width;            // of the presented picture
    uint32_t height;
    uint8_t tag[8];            // the first luma bytes of the picture's top row
};

struct VirtualDisplayFaults {
    bool no_surfaces;          // the surface path cannot be set up at all
    bool lock_fails;
    bool blit_fails;
};

DisplayWindow* VirtualWindowCreate(int32_t left, int32_t top, int32_t width, int32_t height);
void VirtualWindowDestroy(DisplayWindow* window);
void VirtualWindowSetRect(DisplayWindow* window, int32_t left, int32_t top, int32_t width, int32_t height);
void VirtualWindowSetScreenSize(DisplayWindow* window, uint32_t width, uint32_t height);
void VirtualWindowSetScreenDepth(DisplayWindow* window, uint32_t depth);
// The surface layouts the display offers and reports, in this order.
void VirtualWindowSetSurfaceFormats(DisplayWindow* window, const uint32_t* fourccs, uint32_t count);
void VirtualWindowSetFaults(DisplayWindow* window, const VirtualDisplayFaults& faults);
// Off: no off-screen surface of any layout can be made, only the primary surface.
void VirtualWindowSetOffscreen(DisplayWindow* window, bool available);
// On: the display says it prefers 32-bit RGB blits at the destination size (off by
// default), as the viewer's video window does.
void VirtualWindowSetPrefersScaledRgb32(DisplayWindow* window, bool prefers);

std::vector<VirtualFrameRecord> VirtualWindowFrames(DisplayWindow* window);
// Pictures presented (since the last clear), also while no records are kept.
size_t VirtualWindowFrameCount(DisplayWindow* window);
void VirtualWindowClearFrames(DisplayWindow* window);
// Off: presented pictures are counted but not recorded, so that a long run (a tool that
// plays a live stream for hours) does not grow; on by default.
void VirtualWindowKeepFrameRecords(DisplayWindow* window, bool keep);
// The last presented picture as contiguous I420 at its own size; false when none yet.
bool VirtualWindowLastPicture(DisplayWindow* window, std::vector<uint8_t>* i420, uint32_t* width,
                              uint32_t* height);
// The last presented RGB picture as it was given: rows of width * bytes per pixel,
// without padding, and its layout (kDisplayRgb*). False when the last picture was not
// RGB or none was presented.
bool VirtualWindowLastRgb(DisplayWindow* window, std::vector<uint8_t>* rgb, uint32_t* format, uint32_t* width,
                          uint32_t* height);
// Appends every later picture to a Y4M file (I420 at the picture's own size, odd sizes
// included; frame rate rate_num / rate_den, 25 / 1 when either is 0); pictures of a
// size other than the first are left out. False when it cannot open. A null path
// closes the file.
bool VirtualWindowWriteY4m(DisplayWindow* window, const char* path, uint32_t rate_num = 25, uint32_t rate_den = 1);
// Closes the Y4M file. *pictures: the pictures written to it whole; false when a write
// or the close failed (a full disk: no picture is written after the first failure),
// with the system's error number in *error (0 otherwise).
bool VirtualWindowFinishY4m(DisplayWindow* window, uint64_t* pictures, int* error);
// Sets the Y4M file's frame rate as above, while no picture has been written to it; false
// once its header is out.
bool VirtualWindowSetY4mRate(DisplayWindow* window, uint32_t rate_num, uint32_t rate_den);
