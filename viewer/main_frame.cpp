// The main window: creation, skin painting, window-level messages and the commands of
// the window buttons.
#include "viewer/main_frame.h"

#include <cstdio>

#include "platform/os/os_debug.h"
#include "platform/ui/ui_app.h"
#include "platform/ui/ui_message.h"
#include "viewer/kv_player.h"
#include "viewer/viewer_messages.h"
#include "viewer/resource_ids.h"
#include "viewer/text_utf.h"

namespace {

// Runs the viewer's top-level window: it builds the child controls, paints the skin behind them
// and turns window messages into calls. WindowProc is the entry for all of it; commands and
// messages it does not handle itself are offered in turn to the playback, list, file and mute
// handlers. Layout and painting both branch on full_screen_, so a mode switch sets that flag first
// and then moves the window, leaving the WM_SIZE that follows to rearrange the controls. Buttons
// are addressed by their row in g_main_buttons, and the row numbers in the layout code depend on
// that table's order.
constexpr int kSkinPartIds[8] = {res::kPartBadge,    res::kPartSpeedBadge, res::kPartListHeader,
                                 res::kPartTopBar,   res::kPartLogo,       res::kPartBottomBar,
                                 res::kPartFullPanel, res::kPartSnapshotPlate};
// The values index skin_parts_, which OnCreateClient fills from kSkinPartIds position by position,
// so both lists must keep the same order and length.
enum SkinPart { kBadge, kSpeedBadge, kListHeader, kTopBar, kLogo, kBottomBar, kFullPanel, kSnapshotPlate };

// The system command that moves a window with the mouse (SC_MOVE with the mouse's
// low bits), sent on a press in the caption strip.
constexpr ui::WParam kDragMove = 0xF011;

}  // namespace

// Fractions of a second are cut off, not rounded: 65,999 ms gives "01:05". With hours, 3,725,000
// ms is 62 whole minutes and 5 seconds, printed as "01:02:05".
std::string FormatStripTime(uint32_t ms, uint32_t duration_ms) {
    const uint32_t minutes = ms / 60000;
    const uint32_t seconds = ms / 1000 - minutes * 60;
    // The largest uint32_t time prints as "1193:02:47", so 24 characters hold every result.
    char text[24];
    if (duration_ms < 3600000 && ms < 3600000)
        std::snprintf(text, sizeof text, "%02u:%02u", minutes, seconds);
    else
        std::snprintf(text, sizeof text, "%02u:%02u:%02u", minutes / 60, minutes % 60, seconds);
    return text;
}

ui::Rect FullScreenVideoRect(int width, int height) {
    int w = 1280;
    int h = 720;
    // The smaller of the two ratios keeps 16:9 and fits both sides. For 640 x 480 the ratios are
    // 0.5 and 0.667, so the picture is 640 x 360 with its top at 60. A 1,920 x 1,080 client skips
    // the scaling and gets 1,280 x 720 at (320, 180).
    if (width < 1280 || height < 720) {
        const double sx = width / 1280.0;
        const double sy = height / 720.0;
        const double s = sx < sy ? sx : sy;
        w = static_cast<int>(1280 * s);
        h = static_cast<int>(720 * s);
    }
    const int left = (width - w) / 2;
    const int top = (height - h) / 2;
    return ui::Rect{left, top, left + w, top + h};
}

CRkMainFrame::CRkMainFrame() {
    text_font_.Create("Tahoma", -12, 600);
    Viewer().volume_percent = GetWaveOutVolume();
    SystemCfg_SetDefaults(&card_settings_);
    // The working copy starts equal to the defaults just set, so both records hold valid values
    // before any card is read.
    card_settings_working_ = card_settings_;
}

// The mute, the media watcher and the bridge are ended while the window still exists; the
// heap-allocated controls are deleted only after Destroy. Pointers that were never filled are
// null, which delete accepts.
CRkMainFrame::~CRkMainFrame() {
    speaker_mute_.MuteClose();
    media_watcher_.Stop();
    ReleaseBridge();
    Destroy();
    delete full_speed_display_;
    delete full_speaker_switch_;
    delete background_;
    for (CRkButton*& b : buttons_) {
        delete b;
        b = nullptr;
    }
    for (CRkButton*& t : tabs_) {
        delete t;
        t = nullptr;
    }
}

bool CRkMainFrame::LoadFrame(uint32_t style) {
    // The system would choose the place; here the frame starts centred in the work area.
    const ui::Rect work = ui::WorkAreaRect();
    // A work area 1,920 wide puts the left edge 448 in from its side. One narrower than the frame
    // gives offset 0, so the window's left edge stays visible instead of going negative; the
    // height works the same way.
    const int x = work.left + (work.Width() > kWidth ? (work.Width() - kWidth) / 2 : 0);
    const int y = work.top + (work.Height() > kHeight ? (work.Height() - kHeight) / 2 : 0);
    if (!Create(nullptr, 0, ui::Rect{x, y, x + kWidth, y + kHeight}, style, ui::ResourceLoadString(res::kStringAppTitle)))
        return false;
    ui::Bitmap icon;
    // A missing icon does not fail the creation; the window simply keeps the one it has.
    if (icon.LoadResource(res::kFrame))
        SetIcon(icon);
    // Child clipping matters because OnPaint fills the whole client area and would otherwise draw
    // over the buttons and the video.
    ModifyStyle(ui::WS_CAPTION, ui::WS_CLIPCHILDREN);
    ModifyStyleEx(ui::WS_EX_CLIENTEDGE, 0);
    return true;
}

bool CRkMainFrame::OnCreateClient() {
    background_ = new CRkBitmap;
    background_->Load(this, res::kBackground);
    for (size_t i = 0; i < skin_parts_.size(); ++i)
        skin_parts_[i].Load(this, kSkinPartIds[i]);
    return true;
}

int CRkMainFrame::OnCreate() {
    // OnCreateClient is virtual; a false from an override ends here with -1, the WM_CREATE answer
    // that refuses the window.
    if (!OnCreateClient())
        return -1;

    // The table row becomes the index in buttons_. Rows 0 to 4 serve the normal window, 5 to 9 the
    // full-screen bar, and 15 to 18 sit in the top strip in both modes. The array owns the buttons
    // until the destructor deletes them.
    for (int row = 0; row < kMainButtonCount; ++row) {
        const MainButtonRow& item = g_main_buttons[row];
        auto* button = new CRkButton;
        button->LoadBitmap(static_cast<int>(item.bitmap_id));
        button->Create(static_cast<int>(item.command_id), item.x, item.y, this, CRkButton::kKindCommand, true);
        button->SetTooltip(item.tooltip, true);
        buttons_[static_cast<size_t>(row)] = button;
    }
    ShowRow(3, false);  // Pause
    ShowRow(1, true);   // Play
    ShowRow(17, false); // Restore
    for (int row = 5; row <= 9; ++row)
        ShowRow(row, false);

    for (int row = 0; row < kListTabCount; ++row) {
        const MainButtonRow& item = g_list_tabs[row];
        auto* tab = new CRkButton;
        tab->LoadBitmap(static_cast<int>(item.bitmap_id));
        tab->Create(static_cast<int>(item.command_id), item.x, item.y, this, CRkButton::kKindTab, true);
        tab->SetTooltip(item.tooltip, true);
        tabs_[static_cast<size_t>(row)] = tab;
    }

    // Created at its normal place but hidden at once; LayoutNormal shows it only while a recording
    // is playing or paused.
    video_area_.Create("", ui::WS_CHILD | ui::WS_VISIBLE | ui::SS_NOTIFY, video_rect_, this, cmd::kVideoArea);
    video_area_.ShowWindow(ui::SW_HIDE);

    CreateMapView();
    CreatePlaybackControls();
    CreateDataControls();
    CreateSpeakerMute();
    CreateListControls();
    // Comes after all the controls, because the timers and notices started here act on them.
    StartBridgeAndNotifications();

    SetWindowText("DAD AZ Ezov");
    return 0;
}

// Without a player the answer is 3, so callers can treat "no bridge" and "stopped" alike.
int CRkMainFrame::BridgeState() const {
    const CKvPlayer* player = Viewer().player;
    return player ? player->GetState() : 3;
}

// An empty slot is skipped, so a layout may run before OnCreate has filled the table.
void CRkMainFrame::ShowRow(int row, bool show) {
    CRkButton* b = buttons_[static_cast<size_t>(row)];
    if (b)
        b->ShowWindow(show ? ui::SW_SHOW : ui::SW_HIDE);
}

void CRkMainFrame::OnPaint() {
    ui::PaintDC paint(this);
    const ui::Rect client = GetClientRect();
    {
        // Drawing goes to this memory DC, built on the paint DC. The inner block makes it end
        // before the paint DC does.
        CMemoryDC dc(&paint, &client);
        if (!IsFullScreen()) {
            // The grey fill comes first, so the client area is covered even where no skin picture
            // lands.
            dc.FillSolidRect(client, ui::Rgb(54, 54, 54));
            if (background_)
                background_->DrawStretched(0, 0, kWidth, kHeight, &dc, ui::SRCCOPY);
            skin_parts_[kBadge].Draw(&dc, 0, 0);
            skin_parts_[kSnapshotPlate].Draw(&dc, 514, 709);
            skin_parts_[kListHeader].Draw(&dc, 514, 450);
        } else {
            const int w = client.Width();
            const int h = client.Height();
            dc.FillSolidRect(client, ui::Rgb(0, 0, 0));
            skin_parts_[kTopBar].DrawStretched(0, 0, w, 34, &dc, ui::SRCCOPY);
            skin_parts_[kBottomBar].DrawStretched(0, h - 81, w, 81, &dc, ui::SRCCOPY);
            skin_parts_[kFullPanel].Draw(&dc, w / 2 - 154, 50);
            skin_parts_[kBadge].Draw(&dc, w - 172, h - 81);
            skin_parts_[kSpeedBadge].Draw(&dc, w - 363, h - 81);
        }
        // The previous font is selected back before the DC goes, since text_font_ belongs to the
        // window and outlives it.
        const ui::Font* old_font = dc.SelectFont(&text_font_);
        if (Viewer().player) {
            const uint32_t position = GetPlayTimePosition();
            const uint32_t duration = GetPlayTimeDuration();
            DrawGSensorText(&dc, position, duration);
            DrawTimeText(&dc, duration);
            const ui::Rect strip = TimeRect();
            // The intersection equals the strip only when the paint covered all of it. After a
            // partial paint the rest may still show older text, so the remembered values must not
            // be updated then.
            if (ui::IntersectRects(paint.PaintRect(), strip) == strip) {
                time_strip_known_ = true;
                time_strip_position_ = position;
                time_strip_duration_ = duration;
            }
        }
        dc.SelectFont(old_font);
        DrawCarNumber(&dc);
    }
}

void CRkMainFrame::DrawTimeText(ui::DC* dc, uint32_t ms) {
    dc->SetBkMode(ui::TRANSPARENT);
    dc->SetTextColor(ui::Rgb(95, 107, 122));
    // Passing the duration as both arguments lets its own length choose the form. The position
    // text gets the same duration, so 65,000 ms of a 3,700,000 ms recording reads "00:01:05"
    // beside "01:01:40".
    dc->DrawText(FormatStripTime(ms, ms), TimeRect(), ui::DT_SINGLELINE | ui::DT_RIGHT);
}

void CRkMainFrame::DrawGSensorText(ui::DC* dc, uint32_t ms, uint32_t duration_ms) {
    dc->SetBkMode(ui::TRANSPARENT);
    dc->SetTextColor(ui::Rgb(162, 172, 185));
    dc->DrawText(FormatStripTime(ms, duration_ms), TimeRect(), ui::DT_SINGLELINE | ui::DT_LEFT);
    DrawGSensorAxes(dc, ms);
}

void CRkMainFrame::DrawCarNumber(ui::DC* dc) {
    const std::u16string number = SystemCfg_GetCarNumber(card_settings_);
    if (number.empty())
        return;
    dc->SetBkMode(ui::TRANSPARENT);
    dc->SetTextColor(ui::Rgb(181, 230, 29));
    dc->TextOut(250, 8, Utf16ToUtf8(number));
}

void CRkMainFrame::OnSize() { LayoutControls(); }

// The caption strip is refreshed in both modes, because the mouse handlers test against it and its
// width follows the client.
void CRkMainFrame::LayoutControls() {
    const ui::Rect client = GetClientRect();
    caption_strip_ = ui::Rect{client.left, client.top, client.right, client.top + kCaptionHeight};
    if (!IsFullScreen())
        LayoutNormal();
    else
        LayoutFullScreen(client.Width(), client.Height());
}

void CRkMainFrame::LayoutNormal() {
    const int state = BridgeState();
    LayoutDataControlsNormal();
    video_area_.MoveWindow(video_rect_, true);
    video_area_.ShowWindow(state == 1 || state == 2 ? ui::SW_SHOW : ui::SW_HIDE);

    for (int row = 0; row <= 4; ++row)
        ShowRow(row, true);
    for (int row = 5; row <= 9; ++row)
        ShowRow(row, false);
    // This shows the whole range, including row 17, which is hidden again below because it shares
    // the spot of row 16.
    for (int row = 10; row < kMainButtonCount; ++row)
        ShowRow(row, true);
    // The loop above showed both rows 1 and 3; these two calls leave exactly one of them visible,
    // according to the state.
    ShowRow(1, state != 1);  // Play
    ShowRow(3, state == 1);  // Pause

    auto place = [this](int row, int x, int y) {
        if (CRkButton* b = buttons_[static_cast<size_t>(row)])
            b->SetWindowPos(x, y, 0, 0, ui::SWP_NOSIZE | ui::SWP_NOZORDER);
    };
    place(15, 931, 2);
    place(16, 956, 2);
    place(17, 956, 2);
    place(18, 983, 2);
    ShowRow(17, false);

    for (CRkButton* tab : tabs_) {
        if (tab)
            tab->ShowWindow(ui::SW_SHOW);
    }
    LayoutPlaybackControls(false);
    time_rect_ = ui::Rect{2, 400, 509, 420};
}

void CRkMainFrame::LayoutFullScreen(int width, int height) {
    const int state = BridgeState();
    video_area_.MoveWindow(FullScreenVideoRect(width, height), true);

    for (int row = 0; row <= 4; ++row)
        ShowRow(row, false);
    auto place = [this](int row, int x, int y) {
        if (CRkButton* b = buttons_[static_cast<size_t>(row)])
            b->SetWindowPos(x, y, 0, 0, ui::SWP_NOSIZE | ui::SWP_NOZORDER);
    };
    // The bottom bar is 81 high, so the buttons start 19 pixels below its upper edge.
    const int top = height - 62;
    place(5, width - 356, top);
    place(6, width - 274, top);
    place(8, width - 274, top);
    place(7, width - 199, top);
    place(9, width - 121, top);
    ShowRow(5, true);
    ShowRow(7, true);
    ShowRow(9, true);
    ShowRow(6, state != 1);  // Play
    ShowRow(8, state == 1);  // Pause

    // Everything from row 10 up is hidden first, then 15, 17 and 18 come back. Row 16 stays hidden
    // because Restore takes its place.
    for (int row = 10; row < kMainButtonCount; ++row)
        ShowRow(row, false);
    place(15, width - 74, 2);
    place(16, width - 52, 2);
    place(17, width - 52, 2);
    place(18, width - 30, 2);
    ShowRow(17, true);
    ShowRow(15, true);
    ShowRow(18, true);

    for (CRkButton* tab : tabs_) {
        if (tab)
            tab->ShowWindow(ui::SW_HIDE);
    }
    LayoutPlaybackControls(true);
    LayoutDataControlsFullScreen();
}

// Refused unless a recording is playing or paused, so the button and the double click do nothing
// when playback is stopped.
void CRkMainFrame::EnterFullScreen() {
    const int state = BridgeState();
    if (state != 1 && state != 2)
        return;
    SwitchToFullScreen();
}

// The order matters. The window's place is saved before it changes, the full-screen controls exist
// before the layout needs them, and the focus is noted before the list is hidden. The flag is set
// before MoveWindow because the resulting layout and paint read it. The controls are created on
// the first entry only and reused later.
void CRkMainFrame::SwitchToFullScreen() {
    saved_window_rect_ = GetWindowRect();
    // The screen less the desktop's panels (the task bar's side is cut off).
    const ui::Rect target = ui::WorkAreaRect();
    if (!full_screen_controls_created_) {
        CreateFullScreenPlaybackControls(target);
        CreateFullScreenDataControls(target);
        full_screen_controls_created_ = 1;
    }
    list_focus_before_full_screen_ = ui::Window::GetFocus() == &record_list_;
    full_screen_ = 1;
    MoveWindow(target, true);
}

// The flag is cleared before the move so that the normal layout runs. The focus is given back only
// after that, when the list can be visible again.
void CRkMainFrame::LeaveFullScreen() {
    full_screen_ = 0;
    MoveWindow(saved_window_rect_, true);
    // Up and Down move the list's selection again.
    if (list_focus_before_full_screen_ && record_list_.IsCreated() && record_list_.IsVisible())
        record_list_.SetFocus();
    list_focus_before_full_screen_ = false;
}

void CRkMainFrame::OnLButtonDown(ui::Point p) {
    // Dragging is limited to the normal window; in full screen a press in the strip has no effect
    // here, while a double click still leaves the mode.
    if (GetClientRect().Contains(p) && caption_strip_.Contains(p) && !IsFullScreen())
        ui::SendMessage(this, ui::WM_SYSCOMMAND, kDragMove, ui::MakePointParam(p.x, p.y));
}

void CRkMainFrame::OnLButtonDblClk(ui::Point p) {
    if (!caption_strip_.Contains(p))
        return;
    if (IsFullScreen())
        LeaveFullScreen();
    else
        EnterFullScreen();
}

void CRkMainFrame::OnKeyUp(uint32_t key) {
    if (key == ui::VK_ESCAPE && IsFullScreen())
        LeaveFullScreen();
}

bool CRkMainFrame::PreTranslateMessage(ui::Message* msg) {
    // Only the target is changed. Returning false lets the message continue to the frame, where
    // OnKeyUp leaves full screen; the double-click case below returns true to swallow its message.
    if (msg->message == ui::WM_KEYUP && msg->wparam == ui::VK_ESCAPE && msg->window != this && IsFullScreen())
        msg->window = this;
    // The list ignores a double click while a recording is being opened; the window
    // keeps the row as the user's choice, which plays should that recording fail.
    if (msg->message == ui::WM_LBUTTONDBLCLK && msg->window == &record_list_ && Viewer().busy && !opened_) {
        RememberChosenRow(ui::PointFromParam(msg->lparam));
        return true;
    }
    return false;
}

void CRkMainFrame::OnGetMinMaxInfo(ui::MinMaxInfo* info) {
    // The normal layout uses fixed coordinates made for this size, so a smaller window would cut
    // controls off.
    info->min_track_size = ui::Point{kWidth, kHeight};
}

ui::LResult CRkMainFrame::OnCommand(int id) {
    switch (id) {
    case cmd::kFullScreen:
    case cmd::kRestore:
        if (IsFullScreen())
            LeaveFullScreen();
        else
            EnterFullScreen();
        return 0;
    case cmd::kMinimize:
        ShowWindow(ui::SW_MINIMIZE);
        return 0;
    case cmd::kVideoArea:
        os::DebugLog("OnScrnAClicked \r\n");
        return 0;
    case cmd::kExit:
        Shutdown();
        return 0;
    case cmd::kConfig:
        OnConfig();
        return 0;
    default:
        // The chain stops at the first handler that returns true, so an id known to two of them
        // would reach only the earlier one.
        OnPlaybackCommand(id) || OnListCommand(id) || OnFileCommand(id) || OnMuteCommand(id);
        return 0;
    }
}

ui::LResult CRkMainFrame::WindowProc(uint32_t msg, ui::WParam wp, ui::LParam lp) {
    switch (msg) {
    case ui::WM_CREATE:
        return OnCreate();
    case ui::WM_PAINT:
        OnPaint();
        return 0;
    case ui::WM_ERASEBKGND:
        // Reports the background as erased, since OnPaint covers the whole client area; a separate
        // erase would flicker.
        return 1;
    case ui::WM_SIZE:
        OnSize();
        return DefWindowProc(msg, wp, lp);
    case ui::WM_MOVE:
        SetTimer(4, 100);
        return DefWindowProc(msg, wp, lp);
    case ui::WM_LBUTTONDOWN:
        OnLButtonDown(ui::PointFromParam(lp));
        return DefWindowProc(msg, wp, lp);
    case ui::WM_LBUTTONDBLCLK:
        OnLButtonDblClk(ui::PointFromParam(lp));
        return DefWindowProc(msg, wp, lp);
    case ui::WM_KEYUP:
        OnKeyUp(static_cast<uint32_t>(wp));
        return DefWindowProc(msg, wp, lp);
    case ui::WM_GETMINMAXINFO:
        OnGetMinMaxInfo(reinterpret_cast<ui::MinMaxInfo*>(lp));
        return DefWindowProc(msg, wp, lp);
    case ui::WM_CTLCOLORLISTBOX:
    case ui::WM_CTLCOLORSTATIC:
        // The brush is a member, so the address handed out stays valid as long as the window
        // object does.
        return reinterpret_cast<ui::LResult>(&background_brush_);
    case ui::WM_COMMAND: {
        // Counted while it runs: a change of recording waits for a command that runs a
        // loop of its own (a dialog) to end.
        ++command_depth_;
        const ui::LResult result = OnCommand(static_cast<int>(ui::LowWord(wp)));
        --command_depth_;
        return result;
    }
    case WM_METADATA_READY:
        return OnMetadataReady();
    case WM_PLAYER_SAMPLES:
        OnPlayerSamples(static_cast<uint32_t>(wp));
        return 0;
    default: {
        ui::LResult result = 0;
        // A handler that returns true has taken the message and its result is returned; when all
        // three decline, default processing gets it.
        if (OnPlaybackMessage(msg, wp, lp, &result) || OnListMessage(msg, wp, lp, &result) ||
            OnMuteMessage(msg, wp, lp, &result))
            return result;
        return DefWindowProc(msg, wp, lp);
    }
    }
}

ui::LResult CRkFrame::WindowProc(uint32_t msg, ui::WParam wp, ui::LParam lp) {
    // The frame's own map handles creation and focus by forwarding to the main frame.
    return CRkMainFrame::WindowProc(msg, wp, lp);
}
