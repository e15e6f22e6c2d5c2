// The main window's card and lists: finding the camera's card among the drives,
// following media being inserted and removed, reading the card into the four
// recording lists, the Open dialog, the list tabs, the check marks, and playing a
// double-clicked row.
#include <string>
#include <vector>

#include "platform/os/os_debug.h"
#include "platform/ui/ui_app.h"
#include "platform/ui/ui_dialogs.h"
#include "platform/ui/ui_message.h"
#include "viewer/kv_player.h"
#include "viewer/main_frame.h"
#include "viewer/model/card_presence.h"
#include "viewer/model/card_scanner.h"
#include "viewer/model/drive_list.h"
#include "viewer/model/recording_file_system.h"
#include "viewer/text_utf.h"
#include "viewer/viewer_messages.h"

namespace {

constexpr int kRecordListId = 415;
constexpr uintptr_t kTimerCardRetry = 5;
// How long after a card's first arrival notice the card is read: its volume and the
// shell's notices both come then, and its file system has settled.
constexpr uint32_t kCardReadDelayMs = 2000;
// How long the window waits for a look at the card root: the system answers a card
// that is there at once, so the bound only matters for a card reader that stopped
// answering.
constexpr uint32_t kCardLookBoundMs = 500;

std::u16string& FallbackCardRoot() {
    static std::u16string root;
    return root;
}

int32_t KindOfTab(int id) { return id - cmd::kTabAll; }

}  // namespace

void CRkMainFrame::SetFallbackCardRoot(const std::u16string& root) {
    FallbackCardRoot() = root;
    if (!root.empty() && root.back() != u'/')
        FallbackCardRoot() += u'/';
}

void CRkMainFrame::CreateListControls() {
    record_list_.Create(this, 511, 473, 1020, 704, kRecordListId, ui::WS_CHILD | ui::WS_VISIBLE | ui::WS_VSCROLL);
    record_list_.SetImageList(3);
}

const BBOX_ITEM* CRkMainFrame::GetListItem(int32_t kind, int32_t n) const {
    if (n < 0)
        return nullptr;
    return recording_lists_.GetListItem(kind, static_cast<size_t>(n));
}

void CRkMainFrame::TakeCardRoot(const std::u16string& root) {
    Viewer().card_root = root;
    card_identity_root_ = root;
    card_identity_ = ReadCardIdentity(root);
}

CRkMainFrame::CardLook CRkMainFrame::LookAtCardRoot() {
    const std::u16string& root = Viewer().card_root;
    if (root.empty())
        return CardLook::kGone;
    RkCardIdentity now;
    if (!card_looker_.Look(root, kCardLookBoundMs, &now))
        return CardLook::kNoAnswer;
    // A root that was set without a look is taken as it is now.
    if (card_identity_root_ != root) {
        card_identity_root_ = root;
        card_identity_ = now;
    }
    return SameCard(card_identity_, now) ? CardLook::kThere : CardLook::kGone;
}

bool CRkMainFrame::CardRootGone() { return LookAtCardRoot() != CardLook::kThere; }

bool CRkMainFrame::DropCardIfGone() {
    ViewerShared& v = Viewer();
    if (v.card_root.empty())
        return false;
    const CardLook look = LookAtCardRoot();
    if (look == CardLook::kThere)
        return false;
    if (look == CardLook::kNoAnswer) {
        os::DebugLog("card at %s does not answer\n", Utf16ToUtf8(v.card_root).c_str());
        return true;
    }
    os::DebugLog("card at %s is gone\n", Utf16ToUtf8(v.card_root).c_str());
    v.card_root.clear();
    card_identity_root_.clear();
    card_identity_ = RkCardIdentity{};
    if (v.player && v.player->GetState() != CKvPlayer::kStopped)
        OnStop();
    ResetLists();
    // Nothing of the card stays: its settings, and so its car number in the title bar.
    SystemCfg_SetDefaults(&card_settings_);
    card_settings_working_ = card_settings_;
    Invalidate(true);
    return true;
}

void CRkMainFrame::FindCardDrive() {
    IRkFileSystem* fs = RkPosixFileSystem();
    std::vector<std::u16string> drives = ListDriveRoots();
    std::u16string root;
    bool is_card = false;
    const bool found = ChooseCardRoot(fs, drives, &root, &is_card);
    if (found && is_card) {
        TakeCardRoot(root);
        ScanCard(root);
        return;
    }
    // The demo card stands in when no drive holds a camera card.
    const std::u16string& fallback = FallbackCardRoot();
    if (!fallback.empty() && IsCardRoot(fs, fallback)) {
        TakeCardRoot(fallback);
        ScanCard(fallback);
        return;
    }
    // A drive without a card is kept for the settings pages only when it is a volume: a
    // mount point left empty by its card is the computer's own disk.
    if (found && IsVolumeRoot(root))
        TakeCardRoot(root);
}

void CRkMainFrame::OnFindCard() {
    FindCardDrive();
    KillTimer(kTimerCardRetry);
    const CardLook look = LookAtCardRoot();
    if (look == CardLook::kGone) {
        Viewer().card_root.clear();
        return;
    }
    // The card's settings: the defaults, then its "__system.cfg" when that reads (not
    // from a card that stopped answering since it was read).
    SystemCfg_SetDefaults(&card_settings_);
    if (look == CardLook::kThere)
        SystemCfg_Read(Viewer().card_root + kSystemCfgFileName, &card_settings_);
    int32_t unit = ui::CurrentApp() ? ui::CurrentApp()->GetProfileInt("SpeedUnit", "disp", 2) : 2;
    if (unit > 2)
        unit = 0;
    speed_display_.SetSpeed(0, static_cast<uint32_t>(unit));
    ForgetShownPosition();
    if (full_speed_display_)
        full_speed_display_->SetSpeed(0, static_cast<uint32_t>(unit));
    card_settings_working_ = card_settings_;
    os::DebugLog("card at %s: %d recordings\n", Utf16ToUtf8(Viewer().card_root).c_str(),
                 recording_lists_.Count(kRecordingAll));
    Invalidate(true);
    UpdateWindow();
}

void CRkMainFrame::ScanCard(const std::u16string& root) {
    record_list_.DeleteAllItems();
    CRkCardScanner scanner(RkPosixFileSystem(), &recording_lists_);
    scanner.ScanCard(root);
    ViewerShared& v = Viewer();
    v.current_list = kRecordingAll;
    if (CRkButton* tab = ListTab(0))
        tab->SetState(1);
    FillListControl(kRecordingAll);
    if (recording_lists_.Count(kRecordingAll) > 0 && record_list_.GetItemCount() > 0)
        record_list_.SetCurSel(0);
}

void CRkMainFrame::FillListControl(int32_t kind) {
    record_list_.DeleteAllItems();
    for (int32_t n = 0;; ++n) {
        const BBOX_ITEM* item = GetListItem(kind, n);
        if (!item)
            break;
        record_list_.InsertItem(item->name, item->path, item->creation_time, item->kind_text, 0, 3, 23);
    }
}

void CRkMainFrame::ClassifyOpenedFile(const std::u16string& path, const std::u16string& name) {
    CRkCardScanner scanner(RkPosixFileSystem(), &recording_lists_);
    scanner.ClassifyOpenedFile(path, name);
}

void CRkMainFrame::ResetLists() {
    ViewerShared& v = Viewer();
    record_list_.DeleteAllItems();
    record_list_.SetScrollPosV(0);
    record_list_.SetCurSel(-1);
    record_list_.Invalidate(true);
    recording_lists_.FreeRecordingLists();
    recording_lists_.ResetStates();
    chosen_ = ChosenRow{};
    v.current_list = -1;
    v.playing_list = -1;
    for (int row = 0; row < kListTabCount; ++row) {
        if (CRkButton* tab = ListTab(row))
            tab->SetState(0);
    }
    position_slider_.SetEnabled(false);
    speed_slider_.SetEnabled(false);
    if (full_screen_controls_created_) {
        full_position_slider_.SetEnabled(false);
        full_speed_slider_.SetEnabled(false);
    }
    video_area_.ShowWindow(ui::SW_HIDE);
}

void CRkMainFrame::OnListTab(int id) {
    ViewerShared& v = Viewer();
    const int32_t kind = KindOfTab(id);
    if (kind < 0 || kind >= kRecordingKindCount)
        return;
    // PARKING alone is not rebuilt when it is shown already.
    if (kind == kRecordingParking && v.current_list == kRecordingParking)
        return;
    if (v.current_list >= 0) {
        RkListState& old = recording_lists_.State(v.current_list);
        old.saved_row = record_list_.GetCurSel();
        old.saved_scroll = record_list_.GetScrollPosV();
    }
    v.current_list = kind;
    for (int row = 0; row < kListTabCount; ++row) {
        if (CRkButton* tab = ListTab(row))
            tab->SetState(row == kind ? 1 : 0);
    }
    record_list_.DeleteAllItems();
    record_list_.Invalidate(false);
    if (recording_lists_.Count(kind) == 0)
        return;
    FillListControl(kind);
    // The list control's own selection stays as it is; the stored row is only scrolled
    // into view.
    const RkListState& state = recording_lists_.State(kind);
    record_list_.EnsureVisible(state.saved_row);
    record_list_.SetScrollPosV(state.saved_scroll);
}

void CRkMainFrame::OnOpen() {
    ViewerShared& v = Viewer();
    if (v.player) {
        v.player->Pause();
        ShowPlayButton(true);
    }
    ui::OpenFileCall call;
    call.default_ext = "mp4";
    call.filter = "Movie Files (*.mp4) |*.mp4|Movie Files (*.avi)|*.avi|";
    call.flags = ui::OFN_ALLOWMULTISELECT | ui::OFN_PATHMUSTEXIST | ui::OFN_FILEMUSTEXIST;
    std::vector<std::string> paths;
    if (!ui::GetOpenFileNames(this, call, &paths))
        return;
    for (const std::string& p : paths) {
        const std::u16string path = Utf8ToUtf16(p);
        const size_t slash = path.find_last_of(u'/');
        ClassifyOpenedFile(path, slash == std::u16string::npos ? path : path.substr(slash + 1));
    }
    if (v.current_list == kRecordingAll)
        FillListControl(kRecordingAll);
    else if (v.current_list < 0)
        OnListTab(cmd::kTabAll);
}

void CRkMainFrame::OnListPlayRow(int32_t row) {
    ViewerShared& v = Viewer();
    const RECLIST_ITEM* item = record_list_.GetItemData(row);
    if (row < 0 || !item)
        return;
    v.playing_list = v.current_list;
    if (v.current_list >= 0)
        recording_lists_.State(v.current_list).saved_row = row;
    // The press before the double click selects the row, unless it came while a
    // recording was being set up (the list ignores it then): the row that plays is the
    // one shown selected.
    if (record_list_.GetCurSel() != row)
        record_list_.SetCurSel(row);
    OpenAndPlay(item->path);
}

void CRkMainFrame::OnListItemClick() {
    check_all_switch_.state_ = 1;
    check_all_switch_.Invalidate(false);
}

void CRkMainFrame::OnCheckAll() {
    // The switch has flipped already: any state but 1 checks every row.
    const int32_t value = check_all_switch_.GetState() != 1 ? 1 : 0;
    for (int32_t row = 0; row < record_list_.GetItemCount(); ++row)
        record_list_.SetItemCheck(row, value);
}

void CRkMainFrame::ScheduleCardRead() {
    if (!Viewer().card_root.empty() || card_read_scheduled_)
        return;
    // The notices of one insertion (the volume's and the shell's, each mount and card
    // folder that changed) lead to one read.
    card_read_scheduled_ = true;
    SetTimer(kTimerCardRead, kCardReadDelayMs);
}

void CRkMainFrame::OnCardReadDue() {
    KillTimer(kTimerCardRead);
    if (!card_read_scheduled_)
        return;
    card_read_scheduled_ = false;
    if (Viewer().card_root.empty())
        ui::PostMessage(this, WM_FIND_CARD, 0, 0);
}

void CRkMainFrame::OnDeviceChange(uint32_t event, uint32_t device_type) {
    SetTimer(kTimerCardRetry, 5000);
    if (device_type != ui::DBT_DEVTYP_VOLUME)
        return;
    if (event == ui::DBT_DEVICEREMOVECOMPLETE)
        DropCardIfGone();
    else if (event == ui::DBT_DEVICEARRIVAL)
        ScheduleCardRead();
}

void CRkMainFrame::OnShellMediaChange(ui::WParam notice, uint32_t event) {
    SetTimer(kTimerCardRetry, 5000);
    if (event != ui::SHCNE_MEDIAINSERTED && event != ui::SHCNE_MEDIAREMOVED)
        return;
    const std::string path = ui::MediaNoticePath(notice);
    if (path.empty())
        return;
    // A card taken out, or another one in its place, is noticed before a new read.
    DropCardIfGone();
    if (event == ui::SHCNE_MEDIAINSERTED)
        ScheduleCardRead();
}

bool CRkMainFrame::OnListCommand(int id) {
    switch (id) {
    case cmd::kOpen:
        OnOpen();
        return true;
    case kIdCheckAllSwitch:
        OnCheckAll();
        return true;
    case cmd::kTabAll:
    case cmd::kTabNormal:
    case cmd::kTabEvent:
    case cmd::kTabParking:
        OnListTab(id);
        return true;
    default:
        return false;
    }
}

bool CRkMainFrame::OnListMessage(uint32_t msg, ui::WParam wp, ui::LParam lp, ui::LResult* result) {
    *result = 0;
    switch (msg) {
    case WM_FIND_CARD:
        OnFindCard();
        return true;
    case ui::WM_DEVICECHANGE:
        OnDeviceChange(static_cast<uint32_t>(wp), static_cast<uint32_t>(lp));
        *result = 1;
        return true;
    case WM_SHELL_MEDIA:
        OnShellMediaChange(wp, static_cast<uint32_t>(lp));
        return true;
    case ui::WM_NOTIFY: {
        if (static_cast<int>(wp) != kRecordListId)
            return false;
        const auto* nm = reinterpret_cast<const NMRECLIST*>(lp);
        if (nm->code == kRecListDoubleClick)
            OnListPlayRow(nm->item);
        else if (nm->code == kRecListCheckChanged)
            OnListItemClick();
        return true;
    }
    default:
        return false;
    }
}
