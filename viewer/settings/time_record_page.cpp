/*
 * Moves the camera settings between the working record and the controls of the first page.
 * OnInitDialog fills the controls from the record, the clock file and the profile; OnOK takes the
 * opposite way for the record and the speed unit. The sensitivity is the exception, as OnHScroll
 * writes it into the record while the slider moves. The clock follows a separate path through
 * LoadTimeIni and OnApplyTime and never touches the record.
 */
#include "viewer/settings/time_record_page.h"

#include <cstdio>
#include <utility>

#include "platform/ui/ui_app.h"
#include "platform/ui/ui_dialogs.h"
#include "viewer/copy_notice.h"
#include "viewer/resource_ids.h"
#include "viewer/rk_msg_dlg.h"
#include "viewer/text_utf.h"

namespace {

using ui::ControlKind;

// WS_GROUP on the first radio button of each set starts a new group, so a choice in one set does
// not clear another. Inserting or reordering radio buttons must keep that flag on the first of its
// set.
const ui::DialogTemplate kPageTemplate{
    CPage1::kResourceId, "Setting", 300, 260,
    {
        {1054, ControlKind::GroupBox, 7, 7, 286, 34, "Time Setting", 0},
        {CPage1::kIdClock, ControlKind::DateTimePicker, 18, 19, 161, 15, "", ui::DTS_UPDOWN | ui::DTS_RIGHTALIGN},
        {CPage1::kIdApply, ControlKind::PushButton, 183, 19, 101, 16, "Time Save", 0},
        {1055, ControlKind::GroupBox, 7, 43, 286, 30, "Time Zone", 0},
        {CPage1::kIdTimeZone, ControlKind::ComboBox, 18, 55, 171, 85, "", 0},
        {CPage1::kIdDaylight, ControlKind::CheckBox, 193, 57, 89, 10, "Daylight Saving Time", 0},
        {1056, ControlKind::GroupBox, 7, 77, 286, 27, "Record Quality", 0},
        {CPage1::kIdQualityLow, ControlKind::RadioButton, 47, 89, 40, 10, "low", ui::WS_GROUP},
        {CPage1::kIdQualityMid, ControlKind::RadioButton, 121, 89, 40, 10, "mid", 0},
        {CPage1::kIdQualityHigh, ControlKind::RadioButton, 198, 89, 40, 10, "high", 0},
        {1057, ControlKind::GroupBox, 7, 107, 286, 27, "Record Mode", 0},
        {CPage1::kIdModeInfinite, ControlKind::RadioButton, 47, 120, 60, 10, "INFINITE", ui::WS_GROUP},
        {CPage1::kIdModeEvent, ControlKind::RadioButton, 145, 120, 90, 10, "INFINITE + EVENT", 0},
        {1058, ControlKind::GroupBox, 7, 139, 286, 27, "Velocity Display", 0},
        {CPage1::kIdUnitKmh, ControlKind::RadioButton, 48, 151, 40, 10, "km/h", ui::WS_GROUP},
        {CPage1::kIdUnitKnot, ControlKind::RadioButton, 121, 151, 40, 10, "knot", 0},
        {CPage1::kIdUnitMph, ControlKind::RadioButton, 198, 151, 40, 10, "mph", 0},
        {1059, ControlKind::GroupBox, 7, 169, 286, 44, "G-Sensor Sensitivity", 0},
        {CPage1::kIdSensitivity, ControlKind::TrackBar, 81, 181, 98, 26, "", ui::TBS_AUTOTICKS},
        {1061, ControlKind::Static, 21, 189, 56, 8, "insensitive", ui::SS_RIGHT},
        {1062, ControlKind::Static, 184, 189, 59, 8, "sensitive", 0},
        {CPage1::kIdLevel, ControlKind::Static, 250, 189, 35, 8, "Level", 0},
        {1060, ControlKind::GroupBox, 7, 216, 286, 37, "Car Number", 0},
        {CPage1::kIdCarNumber, ControlKind::Edit, 17, 231, 266, 14, "", ui::ES_CENTER | ui::ES_AUTOHSCROLL},
    }};

// The texts the page shows instead of the resource's.
const struct {
    int id;
    const char* text;
} kRunTimeTexts[] = {
    {1054, "Time Setting"}, {CPage1::kIdApply, "Apply"}, {1055, "TimeZone"}, {CPage1::kIdDaylight, "DaySavingLight"},
    {1056, "Video Quality"}, {CPage1::kIdQualityLow, "Low"}, {CPage1::kIdQualityMid, "Normal"},
    {CPage1::kIdQualityHigh, "High"}, {1057, "Recording Mode"}, {CPage1::kIdModeInfinite, "Infinite"},
    {CPage1::kIdModeEvent, "Infinite+Event"}, {1058, "Speed Unit"}, {CPage1::kIdUnitKmh, "km/h"},
    {CPage1::kIdUnitKnot, "knot"}, {CPage1::kIdUnitMph, "mph"}, {1059, "3G Sensor"}, {1061, "Insensitive"},
    {1062, "Sensitive"}, {1060, "Input Car Number"},
};

// The record holds these values, not the slider's position; the middle position 1 stands for 5.
constexpr uint16_t kSensitivityOfPosition[3] = {1, 5, 10};

// Inverse of kSensitivityOfPosition. A value outside the table falls to the last position: 7 gives
// 2, and OnOK then stores 10.
int PositionOfSensitivity(uint16_t value) {
    if (value == 1)
        return 0;
    return value == 5 ? 1 : 2;
}

// The initialisers are positional, with the weekday between month and day, so their order has to
// follow the fields of the target type; the same goes for ToSystemTime.
ui::DialogTime ToDialogTime(const RkSystemTime& t) {
    return ui::DialogTime{t.year, t.month, t.day_of_week, t.day, t.hour, t.minute, t.second, t.milliseconds};
}

RkSystemTime ToSystemTime(const ui::DialogTime& t) {
    return RkSystemTime{t.year, t.month, t.day_of_week, t.day, t.hour, t.minute, t.second, t.milliseconds};
}

}  // namespace

CPage1::CPage1(const std::u16string& card_root, SystemCfg* working, std::function<bool()> card_present)
    : ui::PropertyPage(kPageTemplate, "Settings"),
      card_root_(card_root),
      working_(working),
      card_present_(std::move(card_present)) {}

bool CPage1::OnInitDialog() {
    const SystemCfg& cfg = *working_;
    // Exactly one quality button is checked whatever the record holds: 1 is low, 2 is mid and any
    // other value, such as 0, shows as high.
    const int quality = cfg.quality == 1 ? kIdQualityLow : cfg.quality == 2 ? kIdQualityMid : kIdQualityHigh;
    CheckDlgButton(quality, true);
    // Any nonzero mode shows as the event mode, and OnOK writes it back as 2.
    CheckDlgButton(cfg.mode == 0 ? kIdModeInfinite : kIdModeEvent, true);
    // Three stops, 0 to 2, one for each entry of kSensitivityOfPosition.
    TrackSetRange(kIdSensitivity, 0, 2);
    TrackSetPos(kIdSensitivity, PositionOfSensitivity(cfg.sensitivity[0]));
    CheckDlgButton(kIdDaylight, cfg.daylight_saving != 0);
    ShowLevel();

    DateTimeSetFormat(kIdClock, "yyyy-MM-dd HH:mm:ss");
    LoadTimeIni();

    // The zones are added in table order because the list index itself is the value kept in
    // cfg.time_zone, both here and in OnOK.
    for (size_t i = 0; i < kTimeZoneCount; ++i)
        ComboAddString(kIdTimeZone, Utf16ToUtf8(TimeZoneName(i)));
    ComboSetCurSel(kIdTimeZone, cfg.time_zone);

    ui::Application* app = ui::CurrentApp();
    // Without an application object or a stored value the unit is 2, mph. Here 1 is knot, and any
    // value other than 1 and 2 is km/h; OnOK writes the same numbering.
    const int unit = app ? app->GetProfileInt("SpeedUnit", "disp", 2) : 2;
    CheckDlgButton(unit == 1 ? kIdUnitKnot : unit == 2 ? kIdUnitMph : kIdUnitKmh, true);

    SetDlgItemText(kIdCarNumber, Utf16ToUtf8(SystemCfg_GetCarNumber(cfg)));
    // kIdLevel is not in the table, so this loop leaves the number ShowLevel has already written.
    for (const auto& t : kRunTimeTexts)
        SetDlgItemText(t.id, t.text);
    return true;
}

void CPage1::LoadTimeIni() {
    // Taken before the file is read, since it supplies the weekday for the file's time and is also
    // the fallback.
    const ui::DialogTime now = ui::LocalTimeNow();
    RkSystemTime t{};
    if (!card_root_.empty() && TimeIniCfg_Read(CardFilePath(card_root_, kTimeIniCfgFileName), &t) == kSdkOk) {
        t.day_of_week = now.day_of_week;
        t.milliseconds = 0;
        // When the picker does not accept the file's time, control falls through to the PC's time
        // below.
        if (DateTimeSetTime(kIdClock, ToDialogTime(t)))
            return;
    }
    DateTimeSetTime(kIdClock, now);
}

// Shows the record's value (1, 5 or 10 once the slider has been moved), so the record has to be
// updated before this is called.
void CPage1::ShowLevel() {
    char text[16];
    std::snprintf(text, sizeof text, "%d", static_cast<int>(working_->sensitivity[0]));
    SetDlgItemText(kIdLevel, text);
}

void CPage1::OnHScroll(int control_id, uint32_t code, int) {
    // Handles dragging, release and the end of a scroll; other scroll codes and other controls
    // leave the record alone.
    if (control_id != kIdSensitivity ||
        (code != ui::SB_THUMBTRACK && code != ui::SB_THUMBPOSITION && code != ui::SB_ENDSCROLL))
        return;
    const int pos = TrackGetPos(kIdSensitivity);
    // The position is clamped to 0..2 before it indexes the three-entry table.
    const uint16_t value = kSensitivityOfPosition[pos < 0 ? 0 : pos > 2 ? 2 : pos];
    // All sensitivity words carry the same value, and the page reads back only the first.
    for (uint16_t& word : working_->sensitivity)
        word = value;
    ShowLevel();
}

void CPage1::OnCommand(int id, uint32_t code) {
    if (id == kIdApply)
        OnApplyTime();
    else
        ui::PropertyPage::OnCommand(id, code);
}

// Writes what the picker shows at this moment. The checks run in order: no card folder returns
// silently, a missing card and a failed write each show a message and return, so the notice at the
// end appears only after a successful write.
void CPage1::OnApplyTime() {
    if (card_root_.empty())
        return;
    const RkSystemTime t = ToSystemTime(DateTimeGetTime(kIdClock));
    const std::u16string path = CardFilePath(card_root_, kTimeIniCfgFileName);
    // A card taken out leaves its folder (an empty mount point on the computer's disk):
    // the camera would never see a file written there.
    if (card_present_ && !card_present_()) {
        ui::MessageBox(this, "The time settings were not saved: " + std::string(kNoCardReason) + ".",
                       ui::ResourceLoadString(res::kStringAppTitle), ui::MB_OK | ui::MB_ICONWARNING);
        return;
    }
    // Filled by the write and passed on, so that the message can give the reason for the failure.
    int error = 0;
    if (TimeIniCfg_Write(path, t, &error) != kSdkOk) {
        // The camera's clock would silently stay wrong: say why.
        ui::MessageBox(this, "The time settings were not saved: " + SettingsNotWrittenReason(path, error) + ".",
                       ui::ResourceLoadString(res::kStringAppTitle), ui::MB_OK | ui::MB_ICONWARNING);
        return;
    }
    CRkMsgDlg notice(nullptr);
    notice.SetMessage("Time settings have been saved.");
    notice.DoModal();
}

void CPage1::OnOK() {
    // working_ is the caller's record, changed in place; nothing here writes it to the card.
    SystemCfg& cfg = *working_;
    // If no quality button is checked, the stored quality is kept.
    if (IsDlgButtonChecked(kIdQualityLow))
        cfg.quality = 1;
    else if (IsDlgButtonChecked(kIdQualityMid))
        cfg.quality = 2;
    else if (IsDlgButtonChecked(kIdQualityHigh))
        cfg.quality = 3;
    cfg.mode = IsDlgButtonChecked(kIdModeInfinite) ? 0 : 2;
    // The slider is read again instead of relying on OnHScroll, so the record ends up with a table
    // value even if the slider was never moved.
    const int pos = TrackGetPos(kIdSensitivity);
    for (uint16_t& word : cfg.sensitivity)
        word = kSensitivityOfPosition[pos < 0 ? 0 : pos > 2 ? 2 : pos];
    // A time zone the table does not have (a damaged file) stays as it was while the
    // user picks none, instead of becoming 255.
    const int zone = ComboGetCurSel(kIdTimeZone);
    if (zone != ui::CB_ERR)
        cfg.time_zone = static_cast<uint8_t>(zone);
    cfg.daylight_saving = IsDlgButtonChecked(kIdDaylight) ? 1 : 0;
    SystemCfg_SetCarNumber(&cfg, Utf8ToUtf16(GetDlgItemText(kIdCarNumber)));

    // 0 is km/h, which therefore needs no test of its own.
    int unit = 0;
    if (IsDlgButtonChecked(kIdUnitKnot))
        unit = 1;
    else if (IsDlgButtonChecked(kIdUnitMph))
        unit = 2;
    if (ui::Application* app = ui::CurrentApp())
        app->WriteProfileInt("SpeedUnit", "disp", unit);
}
