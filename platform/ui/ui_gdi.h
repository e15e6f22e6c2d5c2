// Software drawing of the platform UI layer: bitmaps, fonts, brushes and device contexts.
//
// Bitmap: a 32-bit RGB picture of a fixed size (alpha unused). Bitmaps made from the
//   resource table are copies; a bitmap is owned by whoever made it.
// DC: a drawing target with GDI-style state: a window origin (logical point (x, y)
//   lands on device pixel (x - org.x, y - org.y)), a clip rectangle in device pixels,
//   background and text colours, a background mode, a selected font and, for memory
//   DCs, a selected bitmap. Paint and window DCs draw into a window's backing image
//   (see ui_window.h); a memory DC draws into the bitmap selected into it. Only the
//   text mapping mode exists: logical units are pixels.
// Blits copy SRCCOPY only; other raster operations fail. StretchBlt samples the
//   nearest source pixel (the system's default stretch mode for colour pictures).
//   TransparentBlt copies every source pixel except those equal to the key colour.
//
// All calls are for the UI thread unless a window DC says otherwise.
#pragma once

#include <cstdint>
#include <string>

#include "platform/ui/ui_types.h"

namespace ui {

class Bitmap {
public:
    Bitmap();
    ~Bitmap();
    Bitmap(const Bitmap&) = delete;
    Bitmap& operator=(const Bitmap&) = delete;

    // A new picture of the size, filled with black; false when the size is not
    // positive or the memory is missing.
    bool Create(int width, int height);
    // A copy of the resource table's bitmap; false when there is none with the id.
    bool LoadResource(int id);
    void Destroy();
    bool IsValid() const;

    int Width() const;
    int Height() const;
    // Always 1 plane of 32 bits here.
    int Planes() const { return 1; }
    int BitsPerPixel() const { return 32; }

    Color GetPixel(int x, int y) const;  // black outside
    void SetPixel(int x, int y, Color c);
    void Fill(Color c);
    // Writes a PNG file; false on failure.
    bool SavePng(const std::string& path) const;
    void CopyFrom(const Bitmap& other);

    struct Impl;
    Impl* impl() const { return impl_; }

private:
    Impl* impl_;
};

// A font by face name, height in pixels (negative: character height, as LOGFONT) and
// weight (400 normal, 600 semi-bold, 700 bold). Faces the system lacks are mapped to
// installed ones (Tahoma and "MS Shell Dlg" to a sans face, Korean text to a CJK face).
class Font {
public:
    Font();
    ~Font();
    Font(const Font&) = delete;
    Font& operator=(const Font&) = delete;

    bool Create(const char* face, int height, int weight);
    bool IsValid() const { return impl_ != nullptr; }

    struct Impl;
    Impl* impl() const { return impl_; }

private:
    Impl* impl_ = nullptr;
};

// A solid pen of one colour; lines are one pixel wide whatever width is asked.
class Pen {
public:
    explicit Pen(Color c = 0) : color_(c) {}
    void CreateSolid(int width, Color c) {
        width_ = width;
        color_ = c;
    }
    Color GetColor() const { return color_; }
    int Width() const { return width_; }

private:
    Color color_;
    int width_ = 1;
};

// A solid colour brush, handed out by WM_CTLCOLOR* handlers.
class Brush {
public:
    explicit Brush(Color c = 0) : color_(c) {}
    void CreateSolid(Color c) { color_ = c; }
    Color GetColor() const { return color_; }

private:
    Color color_;
};

class DC {
public:
    DC();
    virtual ~DC();
    DC(const DC&) = delete;
    DC& operator=(const DC&) = delete;

    // Makes this a memory DC holding a 1 x 1 black bitmap until one is selected. The
    // model DC may be null (compatible with the screen); every DC here is 32-bit.
    bool CreateCompatibleDC(const DC* model);
    bool IsValid() const;

    // Selects the bitmap into a memory DC and returns the previous one (null for the
    // DC's own 1 x 1 bitmap). The bitmap must outlive its selection.
    Bitmap* SelectBitmap(Bitmap* bitmap);
    Bitmap* GetSelectedBitmap() const;
    const Font* SelectFont(const Font* font);

    Color SetTextColor(Color c);
    Color GetTextColor() const;
    Color SetBkColor(Color c);
    Color GetBkColor() const;
    int SetBkMode(int mode);
    int GetBkMode() const;

    // Window origin: the logical point drawn at device pixel (0, 0).
    Point SetWindowOrg(int x, int y);
    Point GetWindowOrg() const;
    // The clip rectangle in logical units.
    Rect GetClipBox() const;
    // Logical to device and back (pixels offset by the window origin).
    Rect LogicalToDevice(const Rect& r) const;
    Rect DeviceToLogical(const Rect& r) const;
    // Device size of the drawing surface.
    int SurfaceWidth() const;
    int SurfaceHeight() const;

    void FillSolidRect(const Rect& r, Color c);
    void FillRect(const Rect& r, const Brush& brush) { FillSolidRect(r, brush.GetColor()); }
    bool BitBlt(int x, int y, int w, int h, const DC* src, int sx, int sy, uint32_t rop);
    bool StretchBlt(int x, int y, int w, int h, const DC* src, int sx, int sy, int sw, int sh,
                    uint32_t rop);
    bool TransparentBlt(int x, int y, int w, int h, const DC* src, int sx, int sy, int sw, int sh,
                        Color key);
    // Text in the selected font and text colour; an opaque background mode first fills
    // the text's box with the background colour. Returns the text height, 0 on failure.
    int DrawText(const std::string& text, const Rect& r, uint32_t format);
    bool TextOut(int x, int y, const std::string& text);
    // Width in pixels of a single line of text in the selected font.
    int GetTextWidth(const std::string& text) const;
    // The text cut at its end and followed by "..." so that it fits max_width pixels
    // (unchanged when it fits); false when not even the ellipsis fits.
    bool CompactText(const std::string& text, int max_width, std::string* out) const;

    Color GetPixel(int x, int y) const;

    // Lines (ui_gdi_lines.cpp). A DC starts with a black pen at (0, 0). Lines leave out
    // their end point, as the system's do, and are cut by the clip rectangle.
    const Pen* SelectPen(const Pen* pen);  // null selects the default black pen
    Point MoveTo(int x, int y);            // the previous current position
    bool LineTo(int x, int y);
    bool Polyline(const Point* points, int count);
    // Saves origin, clip, colours, modes, font, pen and position on a stack; RestoreDC
    // with -1 takes the last saved state, with n > 0 the n-th (and drops later ones).
    int SaveDC();
    bool RestoreDC(int saved);
    // The clip becomes its intersection with the logical rectangle.
    void IntersectClipRect(const Rect& r);

    struct Impl;
    Impl* impl() const { return impl_; }

protected:
    Impl* impl_;
};

}  // namespace ui
