// Display windows for the engine's video output: a window the engine queries for its
// rectangle and presents pictures to, in one of two ways.
//
// - Surfaces (the DirectDraw-like path): an off-screen picture surface in a FourCC
//   layout that the display offers ("I420", "YV12", "YUY2", "UYVY", "NV12", "YVU9"),
//   locked for writing, then blitted from a source rectangle to a destination rectangle
//   in screen coordinates, where the display scales it.
// - RGB blits (the GDI-like path): 16-bit 5-6-5, 24-bit or 32-bit pixels already at the
//   display size, drawn at a position inside the window. A display can say it prefers
//   these (prefers_scaled_rgb32) to scaling surfaces itself, so that a surface user
//   converts and scales each picture once.
// - The primary surface (the DirectDraw-like path without off-screen surfaces): the
//   whole screen in RGB at the screen's depth, locked for writing; a rectangle of it is
//   then shown.
//
// Each backend is one operations table behind `DisplayWindow`. The virtual display
// (virtual_display.h) records what was presented; the viewer's window is another
// backend. All calls are thread-safe for one window; a window outlives its surfaces.
#pragma once

#include <cstdint>

struct DisplayRect {
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
};

struct DisplaySurface;
struct DisplayWindow;

// A picture as handed to a backend: rows of the given layout (FourCC, or
// kDisplayRgb565) with the pitch; for planar layouts the chroma planes follow the luma
// rows with half the pitch (NV12: the interleaved rows with the full pitch).
struct DisplayPicture {
    uint32_t format;
    uint32_t width;
    uint32_t height;
    uint32_t pitch;
    const uint8_t* pixels;
    // For a picture scaled before the blit (DisplayBlitScaledRgb32): the size of the
    // picture it was made from; 0 x 0 otherwise.
    uint32_t source_width;
    uint32_t source_height;
};

inline constexpr uint32_t kDisplayRgb565 = 0x35424752;  // "RGB5"
inline constexpr uint32_t kDisplayRgb24 = 0x33424752;   // "RGB3": bytes blue, green, red
inline constexpr uint32_t kDisplayRgb32 = 0x34424752;   // "RGB4": bytes blue, green, red, 0

// The RGB layout of a depth: 32 and 24 bits their own, any other depth 5-6-5.
uint32_t DisplayRgbFormat(uint32_t depth);
// Bytes per pixel of an RGB layout; 0 for other layouts.
uint32_t DisplayRgbBytes(uint32_t format);

struct DisplayWindowOps {
    bool (*get_rect)(DisplayWindow* window, DisplayRect* rect);
    bool (*screen_size)(DisplayWindow* window, uint32_t* width, uint32_t* height);
    // False when the picture path (surfaces) cannot be set up at all.
    bool (*surfaces_available)(DisplayWindow* window);
    // The FourCC codes the display reports; returns how many were written (at most max).
    uint32_t (*fourccs)(DisplayWindow* window, uint32_t* codes, uint32_t max);
    // Whether a surface of this layout and size can be made.
    bool (*accepts_surface)(DisplayWindow* window, uint32_t fourcc, uint32_t width, uint32_t height);
    bool (*lock_allowed)(DisplayWindow* window);
    // Shows src of the picture scaled to dest (screen coordinates).
    bool (*present)(DisplayWindow* window, const DisplayPicture& picture, const DisplayRect& src,
                    const DisplayRect& dest);
    // Bits per pixel of the screen (16, 24, 32 ...); null or 0: unknown.
    uint32_t (*screen_depth)(DisplayWindow* window);
    // Whether off-screen surfaces can be made at all (null: as accepts_surface says).
    bool (*offscreen_available)(DisplayWindow* window);
    // True when the display would rather take 32-bit RGB pictures already at the
    // destination size (RGB blits) than surfaces it scales itself; a surface user may
    // then convert and scale each picture once and blit it (null: false).
    bool (*prefers_scaled_rgb32)(DisplayWindow* window);
};

struct DisplayWindow {
    const DisplayWindowOps* ops;
};

bool DisplayWindowGetRect(DisplayWindow* window, DisplayRect* rect);
bool DisplayScreenSize(DisplayWindow* window, uint32_t* width, uint32_t* height);
bool DisplaySurfacesAvailable(DisplayWindow* window);
uint32_t DisplayFourccs(DisplayWindow* window, uint32_t* codes, uint32_t max);
// 0 when the display does not say.
uint32_t DisplayScreenDepth(DisplayWindow* window);
// See DisplayWindowOps::prefers_scaled_rgb32; false for a null window.
bool DisplayPrefersScaledRgb32(DisplayWindow* window);

// Bytes of a picture of the layout at the size with the pitch (0 for unknown layouts).
uint64_t DisplayPictureBytes(uint32_t format, uint32_t width, uint32_t height, uint32_t pitch);
// The natural pitch of a layout: the width (rounded up to even for planar 4:2:0, to a
// multiple of 4 for "YVU9"), twice the even width for packed 4:2:2, 2 * width for RGB
// 5-6-5, 3 * width rounded up to a multiple of 4 for 24-bit and 4 * width for 32-bit RGB.
uint32_t DisplayDefaultPitch(uint32_t format, uint32_t width);

// Null when the display does not offer the layout. An RGB layout (kDisplayRgb*) is an
// off-screen surface in the screen's own format.
DisplaySurface* DisplaySurfaceCreate(DisplayWindow* window, uint32_t fourcc, uint32_t width, uint32_t height);
void DisplaySurfaceDestroy(DisplaySurface* surface);
bool DisplaySurfaceLock(DisplaySurface* surface, uint8_t** pixels, uint32_t* pitch);
void DisplaySurfaceUnlock(DisplaySurface* surface);
bool DisplaySurfaceBlit(DisplaySurface* surface, const DisplayRect& src, const DisplayRect& dest);

// Draws width x height RGB 5-6-5 pixels at (x, y) of the window.
bool DisplayBlitRgb565(DisplayWindow* window, const uint8_t* pixels, uint32_t width, uint32_t height,
                       uint32_t pitch, int32_t x, int32_t y);
// The same for any RGB layout (kDisplayRgb565, kDisplayRgb24, kDisplayRgb32).
bool DisplayBlitRgb(DisplayWindow* window, uint32_t format, const uint8_t* pixels, uint32_t width, uint32_t height,
                    uint32_t pitch, int32_t x, int32_t y);

// DisplayBlitRgb of 32-bit RGB pixels made by scaling a source_width x source_height
// picture, which the backend may report as the picture's own size.
bool DisplayBlitScaledRgb32(DisplayWindow* window, const uint8_t* pixels, uint32_t width, uint32_t height,
                            uint32_t pitch, int32_t x, int32_t y, uint32_t source_width, uint32_t source_height);

// The primary surface: the screen (its size, RGB at its depth). Null when the surface
// path is unavailable or memory runs out. Lock and unlock it as any surface; destroy
// it with DisplaySurfaceDestroy.
DisplaySurface* DisplayPrimaryCreate(DisplayWindow* window);
// Shows the rectangle (screen coordinates, cut to the screen) of the unlocked primary
// surface; false when nothing of it lies on the screen or the display refuses.
bool DisplayPrimaryShow(DisplaySurface* primary, const DisplayRect& rect);
// The size and layout of a surface.
void DisplaySurfaceInfo(const DisplaySurface* surface, uint32_t* format, uint32_t* width, uint32_t* height);
