// OemDevOut: the video output port the viewer uses (device type 1 of VideoOut).
//
// It shows decoded 4:2:0 pictures in a display window through an off-screen surface in
// a YUV layout, blitted (and scaled by the display) to the window at the owner's
// display rectangle; when the display offers none of "I420", "YV12", "YUY2", "UYVY",
// "NV12", "YVU9" it falls back to RGB 5-6-5 pixels scaled in software to the display
// rectangle (the GDI-like mode). The mode is fixed at creation. A display that says it
// prefers scaled RGB (DisplayPrefersScaledRgb32) gets, in the surface mode, each picture
// already scaled to the display rectangle by the nearest sampling the surface blit would
// apply and converted to 32-bit RGB, once per picture (the surface stays unused).
//
// It also serves snapshots: OemDevOutSnapshot asks an instance for a copy of the next
// picture it renders (as 24-bit RGB at the picture's own size), waits for it and writes
// it as a JPEG file. Two process-wide slots name the instances a snapshot can reach:
// the main slot holds the widest instance (the earlier one among equal widths), the
// second slot the other.
//
// Threads: render runs on the video task under the owning VideoOut's lock; a snapshot
// runs on the host's thread. They meet through a shared snapshot channel (its own
// mutex), which outlives an instance destroyed during a wait. The slots are guarded by
// a process-wide mutex.
#pragma once

#include <cstdarg>
#include <cstdint>

#include "engine/base/media_types.h"
#include "engine/base/sdk_status.h"

struct DisplayWindow;
struct OemDevOut;
struct VideoOut;

// The VideoOut port slots.
SdkStatus OemVideoOutOpen(VideoOut* out);
void OemVideoOutClose(VideoOut* out);
SdkStatus OemVideoOutDraw(VideoOut* out, const VideoPicture* picture);
bool OemVideoOutWantsPicture(VideoOut* out);

// Null when the display's surface path is unavailable, the window is missing, the size
// is 0 or beyond 16,384 (*status kSdkErrVideoOutputInit), or memory runs out (*status
// kSdkErrNoMemory).
OemDevOut* OemDevOutCreate(VideoOut* owner, DisplayWindow* window, uint32_t width, uint32_t height,
                           SdkStatus* status);
// 1 when the picture was presented (always in the RGB mode), 0 when locking or blitting
// failed or a plane is missing (VideoOutDraw lends grey pictures neutral chroma).
int OemDevOutRender(OemDevOut* port, const uint8_t* y, const uint8_t* u, const uint8_t* v, uint32_t stride);
void OemDevOutDestroy(OemDevOut* port);
// The FourCC of the instance's surface, or "RGBA" in the RGB mode.
uint32_t OemDevOutPixelFormat(const OemDevOut* port);

// Writes the next picture that the main (which = 0) or second instance renders to path
// as a JPEG. 1 when the file was written; 0 when the slot is empty, no picture was
// rendered within timeout_ms, or the writer failed (no file is left then).
// *system_error (when given) is the system's error number when the file could not be
// created or written, else 0 (also when there was no picture).
int OemDevOutSnapshot(const char16_t* path, uint32_t which, uint32_t timeout_ms = 3000, int* system_error = nullptr);

// The code of a FourCC of the port's table (0 when it has none), tracing its name.
uint32_t DirectXGetFourcc(uint32_t code);
// One "[OemDevOut]" debug line.
[[gnu::format(printf, 1, 2)]] void OemDevOutTrace(const char* format, ...);
// Lets tests see the port's debug lines (null removes the hook).
void OemDevOutSetTraceHook(void (*hook)(const char* line));
