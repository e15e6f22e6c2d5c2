/*
 * Fills the memory page in two steps. OnInitDialog sets the captions and, when the card folder
 * exists, calls UpdateMemoryInfo, which shows the volume's figures and posts WM_FOLDER_SIZES;
 * OnMessage then hands that message to OnFolderSizes for the two folder totals. The megabyte
 * members stay 0 until their step has run.
 */
#include "viewer/settings/memory_page.h"

#include <cstdio>

#include "platform/ui/ui_message.h"
#include "viewer/model/card_memory.h"
#include "viewer/model/recording_file_system.h"

namespace {

using ui::ControlKind;

// Controls 1035, 1103, 1104 and 1028 belong to the resource but are never shown.
const ui::DialogTemplate kPageTemplate{
    CPage2::kResourceId, "Memory Info", 300, 198,
    {
        {1063, ControlKind::GroupBox, 7, 7, 286, 103, "Memory Information", 0},
        {CPage2::kIdTotal, ControlKind::Static, 23, 24, 109, 8, "Total : 4GB", 0},
        {CPage2::kIdAvailable, ControlKind::Static, 146, 24, 104, 8, "Available : 2GB", 0},
        {1064, ControlKind::GroupBox, 23, 40, 255, 43, "Used ", 0},
        {CPage2::kIdInfinite, ControlKind::Static, 37, 63, 105, 8, "INFINITE :", 0},
        {CPage2::kIdEvent, ControlKind::Static, 160, 63, 105, 8, "EVENT :", 0},
        {1035, ControlKind::Static, 0, 0, 0, 0, "", 0},
        {1103, ControlKind::Static, 0, 0, 0, 0, "", 0},
        {1104, ControlKind::Static, 0, 0, 0, 0, "", 0},
        {1028, ControlKind::Static, 0, 0, 0, 0, "", 0},
    }};

// Divisions by this drop the remainder: 1572864 bytes count as 1 MB.
constexpr uint64_t kMegabyte = 1048576;

// Pads the number to at least four digits, so 512 MB reads "0512MB"; a larger number is not cut.
std::string MegabyteText(const char* label, uint64_t bytes) {
    char text[96];
    std::snprintf(text, sizeof text, "%s : %04uMB", label, static_cast<unsigned>(bytes / kMegabyte));
    return text;
}

}  // namespace

CPage2::CPage2(const std::u16string& card_root) : ui::PropertyPage(kPageTemplate, "Memory Info"), card_root_(card_root) {}

bool CPage2::OnInitDialog() {
    SetDlgItemText(1063, "Memory Info");
    SetDlgItemText(1064, "Used Memory");
    for (int id : {1103, 1104, 1028, 1035})
        ShowDlgItem(id, false);
    // The folder sizes' colours (the system's WM_CTLCOLOR answer for the two statics).
    SetDlgItemTextColor(kIdInfinite, kInfiniteColor);
    SetDlgItemTextColor(kIdEvent, kEventColor);
    // When this test fails no message is posted either, so the labels keep their template texts
    // and the members stay 0.
    if (!card_root_.empty() && RkPosixFileSystem()->Exists(card_root_))
        UpdateMemoryInfo();
    return true;
}

void CPage2::UpdateMemoryInfo() {
    uint64_t total = 0;
    uint64_t free_bytes = 0;
    if (CardVolumeSpace(card_root_, &total, &free_bytes)) {
        // Set only when the volume could be queried; after a failure the earlier value remains.
        total_mb_ = static_cast<uint32_t>(total / kMegabyte);
        SetDlgItemText(kIdTotal, MegabyteText("Total Memory", total));
        SetDlgItemText(kIdAvailable, MegabyteText("Available Memory", free_bytes));
    } else {
        SetDlgItemText(kIdTotal, "Total Memory : ");
        SetDlgItemText(kIdAvailable, "Available Memory : ");
    }
    // Posted in both cases: the folder sizes do not depend on the volume query.
    ui::PostMessage(this, WM_FOLDER_SIZES, 0, 0);
}

void CPage2::OnFolderSizes() {
    char text[64];
    // The folder name is appended directly, so card_root_ has to end with its path separator.
    infinite_mb_ = static_cast<uint32_t>(FolderSizeBytes(card_root_ + u"INFINITE") / kMegabyte);
    std::snprintf(text, sizeof text, "INFINITE : %d MB", static_cast<int>(infinite_mb_));
    SetDlgItemText(kIdInfinite, text);
    event_mb_ = static_cast<uint32_t>(FolderSizeBytes(card_root_ + u"EVENT") / kMegabyte);
    std::snprintf(text, sizeof text, "EVENT : %d MB", static_cast<int>(event_mb_));
    SetDlgItemText(kIdEvent, text);
}

ui::LResult CPage2::OnMessage(uint32_t msg, ui::WParam wp, ui::LParam lp) {
    if (msg == WM_FOLDER_SIZES) {
        OnFolderSizes();
        // A nonzero result reports the message as handled; the base class does not see it.
        return 1;
    }
    return ui::PropertyPage::OnMessage(msg, wp, lp);
}
