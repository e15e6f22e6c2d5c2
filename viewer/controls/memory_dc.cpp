/*
 * Draws off screen and copies bitmaps through memory DCs. Each class remembers the bitmap its DC
 * held before and selects it again on the way out, so that its own bitmap is no longer selected
 * when it is freed. CMemoryDC does its work in its constructor and destructor; the other two need
 * a successful Load before they have a picture to draw.
 */
#include "viewer/controls/memory_dc.h"

CMemoryDC::CMemoryDC(ui::DC* target, const ui::Rect* area) : target_(target) {
    area_ = area ? *area : target->GetClipBox();
    CreateCompatibleDC(target);
    // The bitmap is as large as the area in device units; the window origin at the
    // area's corner lets the caller draw at the target's own coordinates.
    const ui::Rect device = target->LogicalToDevice(area_);
    if (bitmap_.Create(device.Width(), device.Height()))
        previous_ = SelectBitmap(&bitmap_);
    SetWindowOrg(area_.left, area_.top);
    FillSolidRect(area_, target->GetBkColor());
}

CMemoryDC::~CMemoryDC() {
    // The shifted window origin applies to the source as well, so both sides use the same corner:
    // for an area at (10, 20), source point (10, 20) is the bitmap's pixel (0, 0).
    if (off_screen_ && bitmap_.IsValid())
        target_->BitBlt(area_.left, area_.top, area_.Width(), area_.Height(), this, area_.left, area_.top,
                        ui::SRCCOPY);
    SelectBitmap(previous_);
}

CMemBm::~CMemBm() { Release(); }

bool CMemBm::Load(int resource_id) {
    if (loaded_)
        return true;
    auto* bitmap = new ui::Bitmap;
    if (!bitmap->LoadResource(resource_id)) {
        delete bitmap;
        return false;
    }
    bitmap_ = bitmap;
    memory_dc_ = new ui::DC;
    if (!memory_dc_->CreateCompatibleDC(nullptr))
        return false;  // the bitmap stays until Release
    width_ = bitmap_->Width();
    height_ = bitmap_->Height();
    planes_ = bitmap_->Planes();
    bits_per_pixel_ = bitmap_->BitsPerPixel();
    previous_ = memory_dc_->SelectBitmap(bitmap_);
    loaded_ = true;
    return true;
}

// The bitmap must leave the DC before either is deleted. Clearing every field lets Release run
// twice and Load start afresh.
void CMemBm::Release() {
    if (memory_dc_) {
        memory_dc_->SelectBitmap(previous_);
        delete memory_dc_;
    }
    delete bitmap_;
    previous_ = nullptr;
    bitmap_ = nullptr;
    memory_dc_ = nullptr;
    width_ = height_ = planes_ = bits_per_pixel_ = 0;
    loaded_ = false;
}

// Draws nothing and returns false before the first Load or after Release.
bool CMemBm::Draw(ui::DC* dst, int32_t dx, int32_t dy, int32_t dw, int32_t dh, int32_t sx, int32_t sy,
                  int32_t sw, int32_t sh, uint32_t rop) const {
    if (!dst || !memory_dc_)
        return false;
    return dst->StretchBlt(dx, dy, dw, dh, memory_dc_, sx, sy, sw, sh, rop);
}

CRkBitmap::~CRkBitmap() {
    if (memory_dc_.IsValid())
        memory_dc_.SelectBitmap(previous_);
}

bool CRkBitmap::Load(ui::Window* window, int resource_id) {
    // The window's DC serves only as the model for the memory DC and is given up on return.
    ui::WindowDC window_dc(window);
    memory_dc_.CreateCompatibleDC(&window_dc);
    if (!bitmap_.LoadResource(resource_id))
        return false;
    previous_ = memory_dc_.SelectBitmap(&bitmap_);
    return true;
}

void CRkBitmap::Draw(ui::DC* dst, int x, int y) const {
    if (bitmap_.IsValid())
        dst->BitBlt(x, y, bitmap_.Width(), bitmap_.Height(), &memory_dc_, 0, 0, ui::SRCCOPY);
}

void CRkBitmap::DrawStretched(int x, int y, int width, int height, ui::DC* dst, uint32_t rop) const {
    if (bitmap_.IsValid())
        dst->StretchBlt(x, y, width, height, &memory_dc_, 0, 0, bitmap_.Width(), bitmap_.Height(), rop);
}
