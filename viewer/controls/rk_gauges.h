// The main window's skinned state displays, each a static control that paints itself
// completely from bitmap resources (WM_ERASEBKGND answers TRUE without erasing):
//
// CRkSpeed: a three-digit speed and its unit, cut from a digit strip of 11 cells (0-9,
//   then a blank cell) and a unit strip of 3 cells (km/h, knot, mph). Leading zeros
//   show as blank cells.
// CRkCompass: one of 8 compass cells (N, NE, E, SE, S, SW, W, NW; 80 x 81 each) for a
//   heading in whole degrees.
// CRkVelocity: the segmented speed dial, 239 x 225, built from the zone's background
//   pieces and one lit segment piece (kDialParts).
// CRkSwitch: a two-state toggle; a click flips the state before the owner hears of it
//   (STN_CLICKED, the control is made with SS_NOTIFY). Its bitmap holds the "on" picture
//   in the left half and the "off" picture in the right half.
//
// The bitmaps and memory DCs of the speed display, compass and dial are made at the first
// paint and kept until destruction. A missing bitmap leaves the background colour.
// UI thread only.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "platform/ui/ui_gdi.h"
#include "platform/ui/ui_window.h"

// What the four displays share: no erasing, the whole picture from Paint, and a press
// that tells the owner nothing (the switch alone answers presses).
class CRkSkinStatic : public ui::Static {
public:
    ui::LResult WindowProc(uint32_t msg, ui::WParam wp, ui::LParam lp) override;

protected:
    virtual void Paint() = 0;
};

class CRkSpeed : public CRkSkinStatic {
public:
    static constexpr uint32_t kUnitKmh = 0, kUnitKnot = 1, kUnitMph = 2;

    ~CRkSpeed() override;
    // Stores both strip ids; 1. Does not redraw.
    int SetBitmaps(int digit_strip_id, int unit_strip_id);
    // Stores the value and the unit index and invalidates without erasing.
    void SetSpeed(uint32_t value, uint32_t unit);
    uint32_t Value() const { return value_; }
    uint32_t Unit() const { return unit_; }

    // The digit cells for a value: hundreds, tens, ones; kBlankCell for a leading blank.
    // Values of 1,000 and more show 999 (the display has three digits).
    static constexpr int kBlankCell = 10;
    static std::array<int, 3> DigitCells(uint32_t value);

private:
    void Paint() override;

    int digit_strip_id_ = 0;
    int unit_strip_id_ = 0;
    uint32_t value_ = 0;
    uint32_t unit_ = 0;
    ui::DC digit_dc_;
    ui::DC unit_dc_;
    ui::Bitmap digit_strip_;
    ui::Bitmap unit_strip_;
    bool loaded_ = false;
};

class CRkCompass : public CRkSkinStatic {
public:
    static constexpr int kCellWidth = 80;
    static constexpr int kCellHeight = 81;

    ~CRkCompass() override;
    int SetBitmap(int bitmap_id);
    void SetHeading(int32_t degrees);
    int32_t Heading() const { return heading_; }
    // 0 N, 1 NE, 2 E, ... 7 NW; headings below 0 and from 338 on show N.
    static int CellForHeading(int32_t degrees);

private:
    void Paint() override;

    int bitmap_id_ = 0;
    int32_t heading_ = 0;
    ui::DC memory_dc_;
    ui::Bitmap strip_;
    bool loaded_ = false;
};

// One piece of the speed dial: its bitmap and place inside the 239 x 225 gauge.
struct RkDialPart {
    int32_t bitmap_id;
    int32_t x;
    int32_t y;
    int32_t width;
    int32_t height;
};

class CRkVelocity : public CRkSkinStatic {
public:
    static constexpr int kPartCount = 32;
    static const RkDialPart kDialParts[kPartCount];

    ~CRkVelocity() override;
    void SetSpeed(int32_t kmh);
    int32_t Speed() const { return speed_; }

    // The rows of kDialParts drawn for a speed, in drawing order (backgrounds first, the
    // segment last); returns their count (2 or 3). Negative speeds draw as 0.
    static int PartsForSpeed(int32_t kmh, int rows[3]);

private:
    void Paint() override;

    int32_t speed_ = 0;
    std::unique_ptr<std::array<ui::DC, kPartCount>> dcs_;
    std::unique_ptr<std::array<ui::Bitmap, kPartCount>> bitmaps_;
};

class CRkSwitch : public CRkSkinStatic {
public:
    int SetBitmap(int bitmap_id);
    int GetState() const { return state_; }
    // The owner writes the state directly, then invalidates the control.
    int state_ = 0;

    ui::LResult WindowProc(uint32_t msg, ui::WParam wp, ui::LParam lp) override;

private:
    void Paint() override;

    int bitmap_id_ = 0;
};
