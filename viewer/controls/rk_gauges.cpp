/*
 * Draws a speed readout, a compass, a speed dial and a toggle by copying pieces of bitmaps.
 * Setters store a value and invalidate; the next WM_PAINT reaches the class's Paint through
 * CRkSkinStatic, and small static functions turn the value into cell or table indexes. The
 * readout, compass and dial load their bitmaps at the first paint, when a DC is there to model the
 * memory DCs on, while the switch loads its bitmap at each paint.
 */
#include "viewer/controls/rk_gauges.h"

#include "viewer/controls/memory_dc.h"

namespace {

// Loads a bitmap resource into a memory DC; false (and nothing selected) on failure.
bool LoadIntoDC(int id, ui::Bitmap* bitmap, ui::DC* dc, const ui::DC* model) {
    // The DC is made before the load is tried, so after a failure it exists with no picture
    // selected.
    dc->CreateCompatibleDC(model);
    if (id == 0 || !bitmap->LoadResource(id))
        return false;
    dc->SelectBitmap(bitmap);
    return true;
}

}  // namespace

// ---- CRkSkinStatic ----

ui::LResult CRkSkinStatic::WindowProc(uint32_t msg, ui::WParam wp, ui::LParam lp) {
    switch (msg) {
    case ui::WM_ERASEBKGND:
        return 1;
    case ui::WM_PAINT:
        Paint();
        return 0;
    // ui::Static would report the press to the owner as STN_CLICKED; going straight to the default
    // handling keeps these displays silent.
    case ui::WM_LBUTTONDOWN:
        return DefWindowProc(msg, wp, lp);
    default:
        return ui::Static::WindowProc(msg, wp, lp);
    }
}

// ---- CRkSpeed ----

CRkSpeed::~CRkSpeed() {
    Destroy();
    // Members are destroyed in reverse order, the bitmaps before the DCs. GDI does not delete a
    // bitmap that is still selected, so both are deselected here first.
    if (loaded_) {
        digit_dc_.SelectBitmap(nullptr);
        unit_dc_.SelectBitmap(nullptr);
    }
}

// Call this before the first paint: once loaded_ is set, Paint does not read the ids again.
int CRkSpeed::SetBitmaps(int digit_strip_id, int unit_strip_id) {
    digit_strip_id_ = digit_strip_id;
    unit_strip_id_ = unit_strip_id;
    return 1;
}

void CRkSpeed::SetSpeed(uint32_t value, uint32_t unit) {
    value_ = value;
    unit_ = unit;
    Invalidate(false);
}

std::array<int, 3> CRkSpeed::DigitCells(uint32_t value) {
    if (value > 999)
        value = 999;
    // Only leading zeros turn blank: 7 gives {10, 10, 7}, 45 gives {10, 4, 5} and 205 gives {2, 0,
    // 5}. The ones digit is never blank, so 0 still shows a 0.
    return {value < 100 ? kBlankCell : static_cast<int>(value / 100),
            value < 10 ? kBlankCell : static_cast<int>((value % 100) / 10), static_cast<int>(value % 10)};
}

void CRkSpeed::Paint() {
    ui::PaintDC paint(this);
    if (!loaded_ && digit_strip_id_ != 0) {
        LoadIntoDC(digit_strip_id_, &digit_strip_, &digit_dc_, &paint);
        LoadIntoDC(unit_strip_id_, &unit_strip_, &unit_dc_, &paint);
        // Marks the attempt, not its success, so a missing bitmap is not looked for again at every
        // paint.
        loaded_ = true;
    }
    const ui::Rect client = GetClientRect();
    CMemoryDC dc(&paint, &client);
    if (!loaded_)
        return;
    const int w = digit_strip_.Width() / 11;
    const int h = digit_strip_.Height();
    const int u = unit_strip_.Width() / 3;
    const std::array<int, 3> cells = DigitCells(value_);
    for (int i = 0; i < 3; ++i)
        dc.BitBlt(i * w, 0, w, h, &digit_dc_, cells[static_cast<size_t>(i)] * w, 0, ui::SRCCOPY);
    // The unit follows the three digits, and unit_ is itself the cell number: 1 copies from one
    // unit width into the strip.
    dc.BitBlt(3 * w, 0, u, h, &unit_dc_, static_cast<int>(unit_) * u, 0, ui::SRCCOPY);
}


// ---- CRkCompass ----

CRkCompass::~CRkCompass() {
    Destroy();
    if (loaded_)
        memory_dc_.SelectBitmap(nullptr);
}

int CRkCompass::SetBitmap(int bitmap_id) {
    bitmap_id_ = bitmap_id;
    return 1;
}

void CRkCompass::SetHeading(int32_t degrees) {
    heading_ = degrees;
    Invalidate(false);
}

int CRkCompass::CellForHeading(int32_t h) {
    // North spans the wrap at 360, so it is handled apart from the division. At the edges of the
    // other sectors, 67 gives 44 / 45 + 1 = 1, 68 gives 45 / 45 + 1 = 2, and 337 gives 314 / 45 +
    // 1 = 7.
    if (h < 0 || h <= 22 || h >= 338)
        return 0;
    // 45-degree sectors centred on the eight directions: 23-67 NE, 68-112 E, ...
    return (h - 23) / 45 + 1;
}

void CRkCompass::Paint() {
    ui::PaintDC paint(this);
    if (!loaded_ && bitmap_id_ != 0) {
        LoadIntoDC(bitmap_id_, &strip_, &memory_dc_, &paint);
        loaded_ = true;
    }
    const ui::Rect client = GetClientRect();
    CMemoryDC dc(&paint, &client);
    if (loaded_)
        dc.BitBlt(0, 0, kCellWidth, kCellHeight, &memory_dc_, CellForHeading(heading_) * kCellWidth, 0, ui::SRCCOPY);
}

// ---- CRkVelocity ----

// Rows 0-24: the lit segments, one per 10 km/h step; rows 25-31: the zones' backgrounds.
const RkDialPart CRkVelocity::kDialParts[kPartCount] = {
    {198, 0, 105, 117, 120},   {199, 0, 105, 117, 120},   {201, 0, 105, 117, 120},   {202, 0, 105, 117, 120},
    {203, 0, 105, 117, 120},   {207, 0, 0, 117, 112},     {208, 0, 0, 117, 112},     {209, 0, 0, 117, 112},
    {210, 0, 0, 117, 112},     {211, 0, 0, 117, 112},     {212, 0, 0, 117, 112},     {213, 0, 0, 117, 112},
    {214, 0, 0, 239, 112},     {217, 0, 0, 239, 112},     {218, 0, 0, 239, 112},     {219, 0, 0, 239, 112},
    {220, 0, 0, 239, 112},     {221, 0, 0, 239, 112},     {222, 0, 0, 239, 112},     {223, 0, 0, 239, 112},
    {226, 117, 105, 122, 120}, {227, 117, 105, 122, 120}, {228, 117, 105, 122, 120}, {229, 117, 105, 122, 120},
    {230, 117, 105, 122, 120}, {206, 0, 0, 239, 105},     {205, 117, 105, 122, 120}, {215, 0, 112, 117, 113},
    {216, 117, 0, 122, 225},   {224, 0, 112, 239, 113},   {231, 0, 0, 239, 105},     {233, 0, 105, 117, 120},
};

CRkVelocity::~CRkVelocity() {
    Destroy();
    if (dcs_) {
        for (ui::DC& dc : *dcs_)
            dc.SelectBitmap(nullptr);
    }
}

void CRkVelocity::SetSpeed(int32_t kmh) {
    speed_ = kmh;
    Invalidate(false);
}

int CRkVelocity::PartsForSpeed(int32_t kmh, int rows[3]) {
    // A negative speed has no zone of its own: it shows as standing still.
    if (kmh < 0)
        kmh = 0;
    int n = 0;
    // The zone limits match the segment rows: 0-44 uses segments 0-4, 45-114 uses 5-11, 115-194
    // uses 12-19, and the rest 20-24. In each zone the backgrounds and the segment together tile
    // the whole 239 x 225 dial without overlap, so limits and table must change together.
    if (kmh <= 44) {
        rows[n++] = 25;
        rows[n++] = 26;
    } else if (kmh <= 114) {
        rows[n++] = 27;
        rows[n++] = 28;
    } else if (kmh <= 194) {
        rows[n++] = 29;
    } else {
        rows[n++] = 30;
        rows[n++] = 31;
    }
    // The first step is only 5 km/h wide, which puts the later steps around the tens: 5-14 gives
    // 1, 44 gives 1 + 39 / 10 = 4, and 45 gives 5. From 235 on the last segment stays lit.
    int segment = kmh < 5 ? 0 : 1 + (kmh - 5) / 10;
    if (segment > 24)
        segment = 24;
    rows[n++] = segment;
    return n;
}

void CRkVelocity::Paint() {
    ui::PaintDC paint(this);
    // The arrays double as the loaded flag. All 32 pieces are loaded at once, so a later change of
    // zone needs no loading.
    if (!dcs_) {
        dcs_ = std::make_unique<std::array<ui::DC, kPartCount>>();
        bitmaps_ = std::make_unique<std::array<ui::Bitmap, kPartCount>>();
        for (size_t i = 0; i < kPartCount; ++i)
            LoadIntoDC(kDialParts[i].bitmap_id, &(*bitmaps_)[i], &(*dcs_)[i], &paint);
    }
    const ui::Rect client = GetClientRect();
    CMemoryDC dc(&paint, &client);
    int rows[3];
    const int n = PartsForSpeed(speed_, rows);
    for (int i = 0; i < n; ++i) {
        const RkDialPart& p = kDialParts[rows[i]];
        dc.BitBlt(p.x, p.y, p.width, p.height, &(*dcs_)[static_cast<size_t>(rows[i])], 0, 0, ui::SRCCOPY);
    }
}

// ---- CRkSwitch ----

int CRkSwitch::SetBitmap(int bitmap_id) {
    // Does not repaint; the new id is used at the next paint.
    bitmap_id_ = bitmap_id;
    return 1;
}

void CRkSwitch::Paint() {
    ui::PaintDC paint(this);
    ui::DC memory;
    ui::Bitmap bitmap;
    if (!LoadIntoDC(bitmap_id_, &bitmap, &memory, &paint))
        return;
    const int half = bitmap.Width() / 2;
    paint.BitBlt(0, 0, half, bitmap.Height(), &memory, state_ != 0 ? 0 : half, 0, ui::SRCCOPY);
    // The bitmap is destroyed before the DC, as it was declared later, so it has to be deselected
    // first.
    memory.SelectBitmap(nullptr);
}

ui::LResult CRkSwitch::WindowProc(uint32_t msg, ui::WParam wp, ui::LParam lp) {
    // A press skips CRkSkinStatic, which would keep it from the owner. The state flips before the
    // base call, so a handler of the click reads the new value.
    if (msg != ui::WM_LBUTTONDOWN)
        return CRkSkinStatic::WindowProc(msg, wp, lp);
    state_ = state_ == 0 ? 1 : 0;
    Invalidate(true);
    return ui::Static::WindowProc(msg, wp, lp);  // sends STN_CLICKED
}
