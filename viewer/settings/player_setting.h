// CPlayerSetting: the modal settings sheet (caption "Settings") with the time and
// recording page, the memory page and the version and password page. The pages edit
// the working copy of the camera's settings record and the profile; DoModal returns
// IDOK only when the sheet ended through OK, and the caller then writes the record.
//
// OK and the close box are refused while the version page has a window and its two
// password fields differ.
#pragma once

#include <functional>
#include <string>

#include "platform/ui/ui_dialog.h"
#include "viewer/model/camera_settings.h"
#include "viewer/settings/memory_page.h"
#include "viewer/settings/time_record_page.h"
#include "viewer/settings/version_page.h"

class CPlayerSetting : public ui::PropertySheet {
public:
    // card_present (may be null: always) tells the pages that write files whether the
    // card is still in its drive.
    CPlayerSetting(ui::Window* parent, const std::u16string& card_root, SystemCfg* working,
                   std::function<bool()> card_present = nullptr);
    int DoModal() { return ui::PropertySheet::DoModal(parent_); }

    CPage1& TimePage() { return page1_; }
    CPage2& MemoryPage() { return page2_; }
    CPage3& VersionPage() { return page3_; }

protected:
    bool OnInitDialog() override;
    void OnOK() override;
    void OnSysCommand(uint32_t command) override;

private:
    ui::Window* parent_;
    CPage1 page1_;
    CPage2 page2_;
    CPage3 page3_;
};
