// CPage1: the first page of the settings sheet (resource 440, "Settings"): the camera's
// clock with its own Apply button, the time zone and daylight saving, video quality,
// recording mode, G-sensor sensitivity and car number from the working copy of the
// camera's settings record, and the speed unit from the profile ("SpeedUnit"/"disp").
//
// OnOK (the sheet's OK) writes the controls back into the working copy and the speed
// unit into the profile. Apply writes the clock file "__time_ini.cfg" at once, whatever
// the sheet does later, and confirms a written file with the notice box; while the card
// is not there (card_present says so) nothing is written and a message says why.
#pragma once

#include <functional>
#include <string>

#include "platform/ui/ui_dialog.h"
#include "viewer/model/camera_settings.h"

class CPage1 : public ui::PropertyPage {
public:
    static constexpr int kResourceId = 440;
    static constexpr int kIdClock = 1030, kIdApply = 1005, kIdTimeZone = 1051, kIdDaylight = 1052;
    static constexpr int kIdQualityLow = 1006, kIdQualityMid = 1007, kIdQualityHigh = 1008;
    static constexpr int kIdModeInfinite = 1016, kIdModeEvent = 1017;
    static constexpr int kIdUnitKmh = 1013, kIdUnitKnot = 1014, kIdUnitMph = 1015;
    static constexpr int kIdSensitivity = 1022, kIdLevel = 1036, kIdCarNumber = 1053;

    // card_present (may be null: always) tells whether the card is still in its drive.
    CPage1(const std::u16string& card_root, SystemCfg* working, std::function<bool()> card_present = nullptr);

    void OnOK() override;
    // Sets the date-time picker from the clock file, or to the PC's local time when the
    // file is missing or damaged.
    void LoadTimeIni();

protected:
    bool OnInitDialog() override;
    void OnCommand(int id, uint32_t code) override;
    void OnHScroll(int control_id, uint32_t code, int pos) override;

private:
    void OnApplyTime();
    void ShowLevel();

    std::u16string card_root_;
    SystemCfg* working_;
    std::function<bool()> card_present_;
};
