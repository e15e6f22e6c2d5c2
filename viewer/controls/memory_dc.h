// Flicker-free painting and skin bitmaps.
//
// CMemoryDC: an off-screen DC for one paint pass. It covers the given area (or the
//   target's clip box), starts filled with the target's background colour, takes
//   drawing at the target's logical coordinates and copies itself to the target when
//   it is destroyed. Destroy it before the paint DC it draws for.
// CMemBm: a bitmap resource held in its own memory DC, for copying cells out of a strip.
//   A second Load on a loaded object keeps the first picture; Release empties it.
// CRkBitmap: a bitmap resource in a memory DC with a plain and a stretched copy.
// UI thread only.
#pragma once

#include <cstdint>

#include "platform/ui/ui_gdi.h"
#include "platform/ui/ui_window.h"

class CMemoryDC : public ui::DC {
public:
    explicit CMemoryDC(ui::DC* target, const ui::Rect* area = nullptr);
    ~CMemoryDC() override;

    ui::Rect Area() const { return area_; }

private:
    ui::Bitmap bitmap_;
    ui::Bitmap* previous_ = nullptr;
    ui::DC* target_;
    ui::Rect area_;
    bool off_screen_ = true;
};

class CMemBm {
public:
    CMemBm() = default;
    virtual ~CMemBm();
    CMemBm(const CMemBm&) = delete;
    CMemBm& operator=(const CMemBm&) = delete;

    bool Load(int resource_id);
    void Release();
    int32_t GetWidth() const { return width_; }
    int32_t GetHeight() const { return height_; }
    bool IsLoaded() const { return loaded_; }
    // Stretches (sx, sy, sw, sh) of the bitmap to (dx, dy, dw, dh) of the destination.
    bool Draw(ui::DC* dst, int32_t dx, int32_t dy, int32_t dw, int32_t dh, int32_t sx, int32_t sy,
              int32_t sw, int32_t sh, uint32_t rop) const;

private:
    ui::Bitmap* previous_ = nullptr;
    ui::Bitmap* bitmap_ = nullptr;
    ui::DC* memory_dc_ = nullptr;
    int32_t width_ = 0;
    int32_t height_ = 0;
    int32_t planes_ = 0;
    int32_t bits_per_pixel_ = 0;
    bool loaded_ = false;
};

class CRkBitmap {
public:
    CRkBitmap() = default;
    virtual ~CRkBitmap();
    CRkBitmap(const CRkBitmap&) = delete;
    CRkBitmap& operator=(const CRkBitmap&) = delete;

    bool Load(ui::Window* window, int resource_id);
    void Draw(ui::DC* dst, int x, int y) const;
    void DrawStretched(int x, int y, int width, int height, ui::DC* dst, uint32_t rop) const;
    int Width() const { return bitmap_.Width(); }
    int Height() const { return bitmap_.Height(); }

private:
    ui::Bitmap bitmap_;
    ui::Bitmap* previous_ = nullptr;
    ui::DC memory_dc_;
};
