/*
 * Builds the settings sheet from its three pages and guards the ways out of it. OnOK and
 * OnSysCommand both ask the version page first and reach the base class only when the password
 * fields agree.
 */
#include "viewer/settings/player_setting.h"

#include "platform/ui/ui_app.h"
#include "platform/ui/ui_gdi.h"
#include "viewer/resource_ids.h"

// Only the first page gets the working record; the sheet keeps no pointer to it, and the caller
// must keep it alive.
CPlayerSetting::CPlayerSetting(ui::Window* parent, const std::u16string& card_root, SystemCfg* working,
                               std::function<bool()> card_present)
    : ui::PropertySheet(ui::ResourceLoadString(res::kStringSettings)),
      parent_(parent),
      page1_(card_root, working, std::move(card_present)),
      page2_(card_root),
      page3_(card_root) {
    AddPage(&page1_);
    AddPage(&page2_);
    AddPage(&page3_);
}

bool CPlayerSetting::OnInitDialog() {
    ui::PropertySheet::OnInitDialog();
    if (const ui::Bitmap* icon = ui::ResourceFindBitmap(res::kFrame))
        SetIcon(*icon);
    SetCaption("Settings");
    return true;
}

void CPlayerSetting::OnOK() {
    if (page3_.HasWindow() && !page3_.ValidatePassword())
        return;
    ui::PropertySheet::OnOK();
}

void CPlayerSetting::OnSysCommand(uint32_t command) {
    // Win32 uses the low four bits of a system command internally, so 0xF063 has to compare as
    // 0xF060.
    if ((command & 0xFFF0u) == ui::SC_CLOSE && page3_.HasWindow() && !page3_.ValidatePassword())
        return;
    ui::PropertySheet::OnSysCommand(command);
}
