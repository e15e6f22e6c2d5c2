// The main window's playback road: Play, Pause, Stop, Previous and Next, starting a
// recording, the bridge's three messages, the advance to the next recording when one
// ends, the position, speed and volume sliders, the timers and the Exit command.
#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/player/video_refusal.h"
#include "platform/os/os_time.h"
#include "platform/ui/ui_app.h"
#include "platform/ui/ui_dialogs.h"
#include "platform/ui/ui_message.h"
#include "viewer/audio_devices.h"
#include "viewer/kv_player.h"
#include "viewer/main_frame.h"
#include "viewer/resource_ids.h"
#include "viewer/text_utf.h"
#include "viewer/viewer_messages.h"

namespace {

constexpr int kPositionSliderId = 410;
constexpr int kSpeedSliderId = 411;
constexpr int kVolumeSliderId = 412;
constexpr int kFullPositionSliderId = 403;
constexpr int kFullSpeedSliderId = 404;
constexpr int kFullVolumeSliderId = 405;

constexpr uintptr_t kTimerTimeStrip = 1;
constexpr uintptr_t kTimerAdvance = 2;
constexpr uintptr_t kTimerFollower = 3;
constexpr uintptr_t kTimerVideoRedraw = 4;
constexpr uintptr_t kTimerCardRetry = 5;
constexpr uintptr_t kTimerChange = 7;

// How long a change of recording lets the closed recording settle before the next one
// opens, and how often it looks again while a command the user started still runs.
constexpr uint32_t kChangeSettleMs = 1000;
constexpr uint32_t kChangeRetryMs = 100;

// "No sound device was found, so playback is not possible."
constexpr char kNoSoundDeviceText[] = "사운드 장치를 찾을 수 없어서 재생할 수 없습니다.";

// How long the line naming a recording that could not be played stays over the next
// recording's picture.
constexpr uint32_t kFailureNoticeMs = 4000;

void MakeSlider(CRkSlider* slider, ui::Window* parent, int id, const ui::Rect& rect, int channel, int thumb) {
    slider->Create(rect, parent, id);
    slider->SetChannelBitmap(channel);
    slider->SetThumbBitmap(thumb);
}

}  // namespace

CRkSlider* CRkMainFrame::Slider(int id) {
    CRkSlider* sliders[] = {&position_slider_,      &speed_slider_,      &volume_slider_,
                            &full_position_slider_, &full_speed_slider_, &full_volume_slider_};
    for (CRkSlider* s : sliders) {
        if (s->IsCreated() && s->GetId() == id)
            return s;
    }
    return nullptr;
}

void CRkMainFrame::CreatePlaybackControls() {
    ViewerShared& v = Viewer();
    MakeSlider(&position_slider_, this, kPositionSliderId, position_slider_rect_, res::kChannelPosition, res::kThumb);
    position_slider_.SetEnabled(false);
    MakeSlider(&speed_slider_, this, kSpeedSliderId, speed_slider_rect_, res::kChannelSpeed, res::kThumb);
    speed_slider_.SetRange(50, 150, false);
    speed_slider_.SetPos(v.speed_percent);
    speed_slider_.SetEnabled(false);
    MakeSlider(&volume_slider_, this, kVolumeSliderId, ui::Rect{292, 638, 491, 647}, res::kChannelVolume, res::kThumb);
    volume_slider_.SetRange(0, 100, false);
    volume_slider_.SetPos(v.volume_percent);
    volume_slider_.SetEnabled(true);
}

void CRkMainFrame::CreateFullScreenPlaybackControls(const ui::Rect& target) {
    ViewerShared& v = Viewer();
    const int b = target.bottom;
    const int r = target.right;
    const int l = target.left;
    MakeSlider(&full_position_slider_, this, kFullPositionSliderId, ui::Rect{18, b - 43, r - l - 586, b - 34},
               res::kChannelFull, res::kThumbFull);
    full_position_slider_.SetRange(0, duration_seconds_, false);
    MakeSlider(&full_speed_slider_, this, kFullSpeedSliderId, ui::Rect{r - 339, b - 72, r - 178, b - 63},
               res::kChannelFull, res::kThumbFull);
    full_speed_slider_.SetRange(50, 150, false);
    full_speed_slider_.SetPos(v.speed_percent);
    full_speed_slider_.SetEnabled(true);
    MakeSlider(&full_volume_slider_, this, kFullVolumeSliderId, ui::Rect{r - 114, b - 74, r - 17, b - 65},
               res::kChannelFull, res::kThumbFull);
    full_volume_slider_.SetRange(0, 100, false);
    full_volume_slider_.SetPos(v.volume_percent);
}

void CRkMainFrame::StartBridgeAndNotifications() {
    ViewerShared& v = Viewer();
    v.player = CKvPlayer::GetInstance(this, &video_area_, nullptr);
    v.player->SetVolume(v.volume_percent);
    SetTimer(kTimerTimeStrip, 300);
    ui::PostMessage(this, WM_FIND_CARD, 0, 0);
    SetTimer(kTimerFollower, 350);
    std::vector<std::string> extra;
    if (const char* roots = std::getenv("RR_CARD_ROOTS")) {
        std::string item;
        for (const char* c = roots;; ++c) {
            if (*c == ':' || *c == 0) {
                if (!item.empty())
                    extra.push_back(item);
                item.clear();
                if (*c == 0)
                    break;
            } else {
                item += *c;
            }
        }
    }
    media_watcher_.Start(this, WM_SHELL_MEDIA, extra, 500, &DescribeCardFolder);
}

void CRkMainFrame::LayoutPlaybackControls(bool full_screen) {
    const int normal = full_screen ? ui::SW_HIDE : ui::SW_SHOW;
    const int full = full_screen ? ui::SW_SHOW : ui::SW_HIDE;
    for (CRkSlider* s : {&position_slider_, &speed_slider_, &volume_slider_}) {
        if (s->IsCreated())
            s->ShowWindow(normal);
    }
    for (CRkSlider* s : {&full_position_slider_, &full_speed_slider_, &full_volume_slider_}) {
        if (s->IsCreated())
            s->ShowWindow(full);
    }
    if (record_list_.IsCreated())
        record_list_.ShowWindow(normal);
    if (full_screen && full_position_slider_.IsCreated()) {
        // The time strip sits just above the full-screen position slider.
        ui::Rect r = full_position_slider_.GetWindowRect();
        r.top -= 23;
        r.bottom -= 10;
        full_time_rect_ = r;
    }
}

void CRkMainFrame::ShowPlayButton(bool play) {
    const bool full = IsFullScreen();
    ShowRow(full ? 6 : 1, play);
    ShowRow(full ? 8 : 3, !play);
}

void CRkMainFrame::SelectRowIfShown(int32_t row) {
    ViewerShared& v = Viewer();
    if (v.current_list == v.playing_list)
        record_list_.SetCurSel(row);
}

bool CRkMainFrame::OpenAndPlay(const std::u16string& requested) {
    ViewerShared& v = Viewer();
    if (ViewerAudioDeviceCount() == 0) {
        ui::MessageBox(this, kNoSoundDeviceText, "Player", ui::MB_OK);
        return false;
    }
    v.busy = 1;
    // This open replaces an advance that a recording's end has set going: its timer
    // would fire later and replace this recording with the next one. It replaces an
    // earlier choice too, and a change of recording still waiting.
    CancelAdvance();
    CancelChange();
    chosen_ = ChosenRow{};
    opened_ = false;
    if (!advancing_) {
        // The user starts playing: the failures before count no more.
        failed_in_a_row_ = 0;
        failure_notice_.clear();
    }
    if (!v.player)
        return StartOpen(requested);
    StopBridge();
    // The next recording opens once the close has settled (kChangeSettleMs). The window
    // goes on meanwhile: the user's clicks are handled as they come (a tab, Save,
    // Config; Capture waits for the next picture), the stopped recording's stale
    // position messages are ignored, Stop ends the change, and a row double-clicked
    // meanwhile opens instead of this recording: the user's last action wins.
    change_pending_ = true;
    change_path_ = requested;
    change_card_ = v.card_root;
    SetTimer(kTimerChange, kChangeSettleMs);
    return true;
}

void CRkMainFrame::CancelChange() {
    KillTimer(kTimerChange);
    change_pending_ = false;
    change_path_.clear();
}

void CRkMainFrame::FinishChange() {
    KillTimer(kTimerChange);
    if (!change_pending_)
        return;
    // A command the user started meanwhile (the settings sheet, a file dialog) runs its
    // own loop: the next recording opens once it is done, not behind it.
    if (command_depth_ > 0) {
        SetTimer(kTimerChange, kChangeRetryMs);
        return;
    }
    // The card the recording was on went meanwhile: nothing opens, as after Stop.
    if (!change_card_.empty() && Viewer().card_root != change_card_) {
        OnStop();
        return;
    }
    std::u16string path = std::move(change_path_);
    change_pending_ = false;
    change_path_.clear();
    if (chosen_.row >= 0) {
        path = TakeChosenRow();
        failed_in_a_row_ = 0;
        failure_notice_.clear();
    }
    video_area_.ClearPicture();
    video_area_.Invalidate(true);
    video_area_.UpdateWindow();
    StartOpen(path);
}

bool CRkMainFrame::StartOpen(const std::u16string& path) {
    ViewerShared& v = Viewer();
    video_area_.ShowWindow(ui::SW_SHOW);
    opened_ = false;
    opening_path_ = path;
    // Each recording's trace is its own: the one the map shows goes.
    if (map_offline_ == 0 && map_view_.IsCreated())
        map_view_.ClearCurrent();
    if (v.player && v.player->OpenFile(path, 0, 0, 0, 0)) {
        position_slider_.SetEnabled(true);
        speed_slider_.SetEnabled(true);
        if (full_screen_controls_created_) {
            full_position_slider_.SetEnabled(true);
            full_speed_slider_.SetEnabled(true);
        }
        return true;
    }
    // A refused open would leave the busy flag set with nothing to clear it; nothing
    // is being set up, so the flag goes back to 0.
    v.busy = 0;
    capture_after_open_ = false;
    ui::MessageBox(this, "can not play A the file", ui::ResourceLoadString(res::kStringAppTitle), ui::MB_OK);
    return false;
}

bool CRkMainFrame::ChangeUnderWay() const { return change_pending_ || (Viewer().busy && !opened_); }

void CRkMainFrame::StopBridge() {
    ViewerShared& v = Viewer();
    if (!v.player)
        return;
    stopping_ = true;
    v.player->Stop();
    stopping_ = false;
    CancelAdvance();
}

void CRkMainFrame::CancelAdvance() {
    KillTimer(kTimerAdvance);
    advance_pending_ = false;
}

void CRkMainFrame::OnPlay() {
    ViewerShared& v = Viewer();
    if (!v.player)
        return;
    v.player->SetSpeed(v.speed_percent);
    switch (v.player->GetState()) {
    case CKvPlayer::kStopped: {
        if (v.current_list < 0)
            return;
        const int32_t count = recording_lists_.Count(v.current_list);
        const int32_t row = record_list_.GetCurSel();
        if (count == 0 || row < 0)
            return;
        const BBOX_ITEM* item = GetListItem(v.current_list, row);
        if (!item)
            return;
        recording_lists_.State(v.current_list).saved_row = row;
        OpenAndPlay(item->path);
        v.playing_list = v.current_list;
        return;
    }
    case CKvPlayer::kOpen:
        v.player->Play();
        ShowPlayButton(false);
        return;
    default:
        return;
    }
}

void CRkMainFrame::OnPause() {
    ViewerShared& v = Viewer();
    if (v.player && v.player->GetState() == CKvPlayer::kPlaying) {
        v.player->Pause();
        ShowPlayButton(true);
    }
}

void CRkMainFrame::OnStop() {
    ViewerShared& v = Viewer();
    // A Stop pressed between a recording's end and its advance ends the advance too,
    // and a row chosen while a recording was set up.
    CancelAdvance();
    chosen_ = ChosenRow{};
    capture_after_open_ = false;
    failed_in_a_row_ = 0;
    failure_notice_.clear();
    video_area_.SetNotice("");
    // Stop during a change of recording: the next one does not open, and nothing is
    // being set up any more.
    if (change_pending_) {
        CancelChange();
        v.busy = 0;
    }
    if (v.player) {
        StopBridge();
        os::SleepMs(100);
    }
    for (CRkSlider* s : {&position_slider_, &speed_slider_, &full_position_slider_, &full_speed_slider_}) {
        if (s->IsCreated())
            s->SetEnabled(false);
    }
    video_area_.ShowWindow(ui::SW_HIDE);
    ShowPlayButton(true);
    if (graph_.IsCreated()) {
        while (!graph_.Series().empty())
            graph_.RemoveSeries(static_cast<int>(graph_.Series().size()) - 1);
        graph_.Invalidate(true);
        graph_.UpdateWindow();
    }
    ClearGauges();
    InvalidateRect(&time_rect_, false);
    UpdateWindow();
}

void CRkMainFrame::ClearGauges() {
    ZeroGauges();
    ForgetShownPosition();
}

void CRkMainFrame::ZeroGauges() {
    const int32_t unit = ui::CurrentApp() ? ui::CurrentApp()->GetProfileInt("SpeedUnit", "disp", 2) : 2;
    const uint32_t shown_unit = static_cast<uint32_t>(unit == 1 || unit == 2 ? unit : 0);
    speed_display_.SetSpeed(0, shown_unit);
    if (full_speed_display_)
        full_speed_display_->SetSpeed(0, shown_unit);
    speed_dial_.SetSpeed(0);
    compass_.SetHeading(0);
}

void CRkMainFrame::OnPrevious() {
    ViewerShared& v = Viewer();
    if (v.busy || v.playing_list < 0 || v.current_list < 0)
        return;
    const int32_t count = recording_lists_.Count(v.playing_list);
    int32_t row = recording_lists_.State(v.playing_list).saved_row;
    if (count >= 2 && row > 0)
        --row;
    recording_lists_.State(v.playing_list).saved_row = row;
    SelectRowIfShown(row);
    if (const BBOX_ITEM* item = GetListItem(v.playing_list, row))
        OpenAndPlay(item->path);
}

void CRkMainFrame::OnNext() {
    ViewerShared& v = Viewer();
    if (v.busy || v.playing_list < 0 || v.current_list < 0)
        return;
    const int32_t count = recording_lists_.Count(v.playing_list);
    int32_t row = recording_lists_.State(v.playing_list).saved_row;
    if (count >= 2 && row < count - 1)
        ++row;
    recording_lists_.State(v.playing_list).saved_row = row;
    SelectRowIfShown(row);
    if (const BBOX_ITEM* item = GetListItem(v.playing_list, row))
        OpenAndPlay(item->path);
}

void CRkMainFrame::OnPlayerOpened(ui::WParam duration_ms) {
    ViewerShared& v = Viewer();
    opened_ = true;
    failed_in_a_row_ = 0;
    // A double click on a row while this recording was set up is ignored as the list
    // ignores it: only a recording that fails gives way to the user's choice.
    chosen_ = ChosenRow{};
    // A recording that could not be played before this one stays named a while longer.
    if (!failure_notice_.empty() && failure_until_ == 0)
        failure_until_ = std::max(1u, os::TickMs() + kFailureNoticeMs);
    ui::PostMessage(this, WM_METADATA_READY, duration_ms, 0);
    // The previous recording's records and graph series go; this one's samples come
    // with WM_PLAYER_SAMPLES once the bridge has read them all.
    collected_samples_.clear();
    ClearDataRecords();
    duration_seconds_ = static_cast<int>(duration_ms / 1000 * 1000);
    position_slider_.SetRange(0, duration_seconds_, true);
    if (full_position_slider_.IsCreated())
        full_position_slider_.SetRange(0, duration_seconds_, true);
    speed_slider_.SetPos(v.speed_percent);
    if (full_speed_slider_.IsCreated())
        full_speed_slider_.SetPos(v.speed_percent);
    if (v.player) {
        v.player->SetSpeed(v.speed_percent);
        v.player->SetVolume(v.volume_percent);
    }
    ShowPlayButton(false);
    const int32_t unit = ui::CurrentApp() ? ui::CurrentApp()->GetProfileInt("SpeedUnit", "disp", 2) : 2;
    speed_display_.SetSpeed(0, static_cast<uint32_t>(unit == 1 || unit == 2 ? unit : 0));
    if (full_speed_display_)
        full_speed_display_->SetSpeed(0, static_cast<uint32_t>(unit));
    speed_dial_.SetSpeed(0);
    compass_.SetHeading(0);
    ShowVideoNotice();
    // A Capture pressed while this recording was being set up takes its first picture.
    if (capture_after_open_) {
        capture_after_open_ = false;
        ui::PostMessage(this, ui::WM_COMMAND, cmd::kCapture, 0);
    }
}

bool CRkMainFrame::FailureNoticeLive() {
    if (failure_notice_.empty())
        return false;
    if (failure_until_ == 0 || static_cast<int32_t>(os::TickMs() - failure_until_) < 0)
        return true;
    failure_notice_.clear();
    return false;
}

void CRkMainFrame::ShowVideoNotice() {
    if (FailureNoticeLive()) {
        video_area_.SetNotice(failure_notice_);
        return;
    }
    const CKvPlayer* player = Viewer().player;
    const SdkStatus error = player ? player->VideoError() : kSdkOk;
    if (!SdkFailed(error)) {
        video_area_.SetNotice("");
        return;
    }
    // A stream the decoder cannot start on (High-profile H.264, say) is, to the user, a
    // codec the viewer does not play; the sound, slider and gauges go on beneath. An H.264
    // profile other than Baseline is named ("H.264 High profile: only Baseline is decoded").
    char refusal[96];
    if (error == kSdkErrVideoDecoderInit && player->MediaInfo().video_count > 0 &&
        PlayerVideoRefusal(player->MediaInfo().video[0], refusal, sizeof refusal)) {
        video_area_.SetNotice(refusal);
        return;
    }
    const bool codec = error == kSdkErrUnsupportedVideoCodec || error == kSdkErrVideoDecoderInit;
    video_area_.SetNotice(PlayerExGetErrorString(codec ? kSdkErrUnsupportedVideoCodec : error));
}

void CRkMainFrame::OnPlayerPosition(ui::WParam position_ms, ui::LParam state) {
    // Position messages of a recording closed for a change of recording are stale.
    if ((state != 1 && state != 2) || change_pending_)
        return;
    ShowVideoNotice();
    if (!position_slider_.IsDragging())
        position_slider_.SetPos(static_cast<int32_t>(position_ms));
    if (full_position_slider_.IsCreated() && !full_position_slider_.IsDragging())
        full_position_slider_.SetPos(static_cast<int32_t>(position_ms));
}

void CRkMainFrame::OnPlayerStopped() {
    ViewerShared& v = Viewer();
    if (v.player) {
        os::SleepMs(100);
        position_slider_.SetPos(0);
        if (full_position_slider_.IsCreated())
            full_position_slider_.SetPos(0);
        ShowPlayButton(true);
    }
    v.busy = 0;
    // A Capture waiting for this recording's picture has none to take.
    if (!opened_)
        capture_after_open_ = false;
    // Sent while Stop or a new open closes the engine: the recording is being ended on
    // purpose, and nothing may follow it.
    if (stopping_)
        return;
    // A list that only fails stops, unless the user chose a row meanwhile: the advance
    // plays that row.
    if (!opened_ && ReportUnplayableRecording() && chosen_.row < 0)
        return;
    // The ended recording's own notice goes; a failure before it may still be named.
    if (opened_)
        video_area_.SetNotice(FailureNoticeLive() ? failure_notice_ : "");
    advance_pending_ = true;
    SetTimer(kTimerAdvance, 200);
}

bool CRkMainFrame::ReportUnplayableRecording() {
    ViewerShared& v = Viewer();
    ++failed_in_a_row_;
    const SdkStatus why = v.player ? v.player->LastFailure() : kSdkOk;
    const size_t slash = opening_path_.find_last_of(u"/\\");
    const std::u16string name = slash == std::u16string::npos ? opening_path_ : opening_path_.substr(slash + 1);
    failure_notice_ = Utf16ToUtf8(name) + " could not be played: " +
                      (SdkFailed(why) ? PlayerExGetErrorString(why) : "the file cannot be opened");
    failure_until_ = 0;
    video_area_.ClearPicture();
    video_area_.SetNotice(failure_notice_);
    // What the previous recording left: its records and graph, gauges, map trace and
    // time strip.
    ClearDataRecords();
    ClearGauges();
    if (map_offline_ == 0 && map_view_.IsCreated())
        map_view_.ClearCurrent();
    FormatTimeText(0, 0);
    const ui::Rect strip = TimeRect();
    InvalidateRect(&strip, false);
    const int32_t count = v.playing_list >= 0 ? recording_lists_.Count(v.playing_list) : 0;
    if (failed_in_a_row_ < std::max(count, 1))
        return false;
    // Every recording of the list failed one after the other: playing them again would
    // only fail again. Stopped, with the last failure still named over the picture.
    failed_in_a_row_ = 0;
    for (CRkSlider* s : {&position_slider_, &speed_slider_, &full_position_slider_, &full_speed_slider_}) {
        if (s->IsCreated())
            s->SetEnabled(false);
    }
    return true;
}

void CRkMainFrame::OnAutoAdvance() {
    ViewerShared& v = Viewer();
    // An advance that Stop or another open cancelled after its message was posted.
    if (!advance_pending_)
        return;
    advance_pending_ = false;
    // A card taken out since: its rows are not tried one after the other.
    if (DropCardIfGone())
        return;
    // A row the user chose while the failed recording was set up wins over the next.
    if (chosen_.row >= 0) {
        OpenAndPlay(TakeChosenRow());
        return;
    }
    if (v.playing_list < 0 || v.current_list < 0)
        return;
    advancing_ = true;
    AdvanceToNextRow();
    advancing_ = false;
}

bool CRkMainFrame::RememberChosenRow(ui::Point p) {
    const int32_t row = record_list_.RowAt(p);
    const RECLIST_ITEM* item = row >= 0 ? record_list_.GetItemData(row) : nullptr;
    if (!item)
        return false;
    chosen_ = ChosenRow{Viewer().current_list, row, item->path};
    return true;
}

std::u16string CRkMainFrame::TakeChosenRow() {
    ViewerShared& v = Viewer();
    ChosenRow chosen = std::move(chosen_);
    chosen_ = ChosenRow{};
    v.playing_list = chosen.list;
    if (chosen.list >= 0)
        recording_lists_.State(chosen.list).saved_row = chosen.row;
    SelectRowIfShown(chosen.row);
    return chosen.path;
}

void CRkMainFrame::AdvanceToNextRow() {
    ViewerShared& v = Viewer();
    Invalidate(true);
    const int32_t count = recording_lists_.Count(v.playing_list);
    int32_t row = recording_lists_.State(v.playing_list).saved_row;
    if (count < 2) {
        const BBOX_ITEM* item = GetListItem(v.playing_list, row);
        if (!item) {
            OnStop();
            return;
        }
        SelectRowIfShown(row);
        OpenAndPlay(item->path);
        return;
    }
    row = row < count - 1 ? row + 1 : 0;
    recording_lists_.State(v.playing_list).saved_row = row;
    SelectRowIfShown(row);
    if (const BBOX_ITEM* item = GetListItem(v.playing_list, row))
        OpenAndPlay(item->path);
}

void CRkMainFrame::OnSliderDrag(int id) {
    ViewerShared& v = Viewer();
    if (id == kPositionSliderId || id == kFullPositionSliderId) {
        CRkSlider* source = Slider(id);
        const int32_t pos = source ? source->GetPos() : 0;
        position_slider_.SetPos(pos);
        if (full_position_slider_.IsCreated())
            full_position_slider_.SetPos(pos);
        if (v.player) {
            v.player->Pause();
            v.player->SeekMode1(pos);
        }
        ShowPlayButton(true);
    } else if (id == kVolumeSliderId || id == kFullVolumeSliderId) {
        if (!v.player)
            return;
        CRkSlider* source = Slider(id);
        v.volume_percent = std::min(100, source ? source->GetPos() : 0);
        CRkSlider* other = id == kVolumeSliderId ? &full_volume_slider_ : &volume_slider_;
        if (other->IsCreated())
            other->SetPos(v.volume_percent);
        v.player->SetVolume(v.volume_percent);
    }
}

void CRkMainFrame::OnSliderRelease(int id) {
    ViewerShared& v = Viewer();
    if (id != kSpeedSliderId && id != kFullSpeedSliderId)
        return;
    CRkSlider* source = Slider(id);
    v.speed_percent = source ? source->GetPos() : 100;
    CRkSlider* other = id == kSpeedSliderId ? &full_speed_slider_ : &speed_slider_;
    if (other->IsCreated())
        other->SetPos(v.speed_percent);
    if (v.player)
        v.player->SetSpeed(v.speed_percent);
}

void CRkMainFrame::OnTimer(uintptr_t id) {
    ViewerShared& v = Viewer();
    switch (id) {
    case kTimerTimeStrip: {
        if (v.busy)
            return;
        // The speaker switches need no poll here: the output mixer's notices turn them.
        const int state = BridgeState();
        if (state != 1 && state != 2)
            return;
        // Unchanged values (a paused recording) leave the strip as it is painted.
        if (time_strip_known_ && time_strip_position_ == GetPlayTimePosition() &&
            time_strip_duration_ == GetPlayTimeDuration())
            return;
        const ui::Rect r = TimeRect();
        InvalidateRect(&r, false);
        UpdateWindow();
        return;
    }
    case kTimerAdvance:
        KillTimer(kTimerAdvance);
        ui::PostMessage(this, WM_AUTO_ADVANCE, 0, 0);
        return;
    case kTimerFollower: {
        const int state = BridgeState();
        if (!v.player || v.busy || (state != 1 && state != 2))
            return;
        const uint32_t position = v.player->GetPosition();
        if (follow_known_ && position == followed_position_)
            return;
        FollowPlayPosition(position);
        follow_known_ = true;
        followed_position_ = position;
        return;
    }
    case kTimerVideoRedraw:
        KillTimer(kTimerVideoRedraw);
        video_area_.Invalidate(true);
        video_area_.UpdateWindow();
        return;
    case kTimerCardRetry:
        if (v.card_root.empty())
            ui::PostMessage(this, WM_FIND_CARD, 0, 0);
        return;
    case kTimerChange:
        FinishChange();
        return;
    case kTimerCardRead:
        OnCardReadDue();
        return;
    default:
        return;
    }
}

void CRkMainFrame::ReleaseBridge() {
    ViewerShared& v = Viewer();
    if (!v.player)
        return;
    // The engine's callbacks name this window: they must end before it goes.
    StopBridge();
    CKvPlayer::DestroyInstance();
    v = ViewerShared{};
}

void CRkMainFrame::Shutdown() {
    CancelCopy();
    ViewerShared& v = Viewer();
    media_watcher_.Stop();
    if (v.player) {
        StopBridge();
        os::SleepMs(100);
    }
    ReleaseBridge();
    records_.Clear();
    record_list_.DeleteAllItems();
    recording_lists_.FreeRecordingLists();
    Destroy();
}

bool CRkMainFrame::OnPlaybackCommand(int id) {
    switch (id) {
    case cmd::kPlay:
    case cmd::kFullPlay:
        OnPlay();
        return true;
    case cmd::kPause:
    case cmd::kFullPause:
        OnPause();
        return true;
    case cmd::kStop:
    case cmd::kFullStop:
        OnStop();
        return true;
    case cmd::kPrevious:
    case cmd::kFullPrevious:
        OnPrevious();
        return true;
    case cmd::kNext:
    case cmd::kFullNext:
        OnNext();
        return true;
    default:
        return false;
    }
}

bool CRkMainFrame::OnPlaybackMessage(uint32_t msg, ui::WParam wp, ui::LParam lp, ui::LResult* result) {
    *result = 0;
    switch (msg) {
    case WM_PLAYER_OPENED:
        OnPlayerOpened(wp);
        return true;
    case WM_PLAYER_POSITION:
        OnPlayerPosition(wp, lp);
        return true;
    case WM_PLAYER_STOPPED:
        OnPlayerStopped();
        return true;
    case WM_AUTO_ADVANCE:
        OnAutoAdvance();
        return true;
    case WM_SLIDER_DRAG:
        OnSliderDrag(static_cast<int>(wp));
        return true;
    case WM_SLIDER_RELEASE:
        OnSliderRelease(static_cast<int>(wp));
        return true;
    case ui::WM_TIMER:
        OnTimer(static_cast<uintptr_t>(wp));
        return true;
    default:
        return false;
    }
}
