// CRkMainFrame: the viewer's one top-level window, a skinned frame without caption of
// 1,024 x 745 pixels. It loads the skin, builds the 19 command buttons and 4 list tabs
// from the static tables, the video area, and lays the controls out for the normal
// window and for full-screen mode. A press in the top 27 pixels drags the window; a
// double click there toggles full screen (only while a recording is open).
//
// CRkFrame is the thin subclass the application creates. The playback, list, data,
// map, file-command, settings and speaker-mute sides live in main_frame_*.cpp.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/ui_gdi.h"
#include "platform/ui/ui_media_notify.h"
#include "platform/ui/ui_video_window.h"
#include "platform/ui/ui_window.h"
#include "viewer/controls/line_plot.h"
#include "viewer/controls/memory_dc.h"
#include "viewer/controls/record_list_ctrl.h"
#include "viewer/controls/rk_button.h"
#include "viewer/controls/rk_gauges.h"
#include "viewer/controls/rk_slider.h"
#include "viewer/copy_progress_dlg.h"
#include "viewer/main_tables.h"
#include "viewer/map/map_view.h"
#include "viewer/model/camera_settings.h"
#include "viewer/model/card_presence.h"
#include "viewer/model/data_track_records.h"
#include "viewer/model/recording_copier.h"
#include "viewer/model/recording_lists.h"
#include "viewer/speaker_mute.h"

// A time of the time strip: "mm:ss" of a time in ms, or "hh:mm:ss" when the
// recording's duration (or the time itself) reaches an hour, so that both times of an
// hour-long recording show their hours.
std::string FormatStripTime(uint32_t ms, uint32_t duration_ms);

// The video area's size and place inside a full-screen client of width x height: at
// most 1,280 x 720, scaled down to fit, centred.
ui::Rect FullScreenVideoRect(int width, int height);

class CRkMainFrame : public ui::Window {
public:
    static constexpr int kWidth = 1024;
    static constexpr int kHeight = 745;
    static constexpr int kCaptionHeight = 27;
    // The one read of a card that was put in (main_frame_list.cpp).
    static constexpr uintptr_t kTimerCardRead = 6;

    CRkMainFrame();
    ~CRkMainFrame() override;

    // Creates the frame window with the given style; the caption, the client edge and
    // the menu go, child clipping comes on. True on success.
    bool LoadFrame(uint32_t style);

    ui::LResult WindowProc(uint32_t msg, ui::WParam wp, ui::LParam lp) override;
    // In full-screen mode the Escape key-up of any child (the keyboard focus may sit on
    // a control) goes to the frame instead.
    bool PreTranslateMessage(ui::Message* msg) override;

    void LayoutControls();
    void EnterFullScreen();
    void LeaveFullScreen();
    bool IsFullScreen() const { return full_screen_ != 0; }

    // The playback bridge's state (1 playing, 2 paused, 3 stopped); 3 while no bridge
    // exists.
    int BridgeState() const;

    CRkButton* CommandButton(int row) const { return buttons_[static_cast<size_t>(row)]; }
    CRkButton* ListTab(int row) const { return tabs_[static_cast<size_t>(row)]; }
    ui::VideoWindow* VideoArea() { return &video_area_; }
    ui::Rect TimeRect() const { return IsFullScreen() ? full_time_rect_ : time_rect_; }
    ui::Rect CaptionStrip() const { return caption_strip_; }

    // Playback (main_frame_playback.cpp).
    // Starts a recording: true when the open was started. With a recording open, that
    // one is closed and the next opens a second later, while the window goes on
    // handling the user's clicks (ChangeUnderWay).
    bool OpenAndPlay(const std::u16string& path);
    // From OpenAndPlay until the recording opened, failed, or Stop ended the change.
    bool ChangeUnderWay() const;
    void OnPlay();
    void OnPause();
    void OnStop();
    void OnPrevious();
    void OnNext();
    // Sliders by id (410, 411, 412; 403, 404, 405 once full screen was entered), else null.
    CRkSlider* Slider(int id);
    int DurationSeconds() const { return duration_seconds_; }

    // Card and lists (main_frame_list.cpp).
    CRecordListCtrl* RecordList() { return &record_list_; }
    CRkRecordingLists& RecordingLists() { return recording_lists_; }
    void FindCardDrive();
    // Makes root the card root and notes what it is now (for CardRootGone).
    void TakeCardRoot(const std::u16string& root);
    void ScanCard(const std::u16string& root);
    void ClassifyOpenedFile(const std::u16string& path, const std::u16string& name);
    const BBOX_ITEM* GetListItem(int32_t kind, int32_t n) const;
    void ResetLists();
    void OnListTab(int id);
    void OnOpen();
    // The card root used when no drive holds a card (the demo card); "" for none.
    static void SetFallbackCardRoot(const std::u16string& root);
    // The card's settings record as last read from "__system.cfg" (defaults without a
    // card), and the working copy the settings pages edit.
    const SystemCfg& CardSettings() const { return card_settings_; }
    // The Settings command (main_frame_settings.cpp).
    void OnConfig();
    // ---- Data track, gauges, graph and map (main_frame_data.cpp, main_frame_map.cpp) ----
    static constexpr uint32_t WM_METADATA_READY = 0x3422;
    static constexpr int kIdMapView = 400, kIdFullSpeed = 469, kIdSpeed = 452, kIdCompass = 453;
    static constexpr int kIdDial = 458, kIdGraph = 459, kIdSpeakerSwitch = 438, kIdCheckAllSwitch = 439;
    static constexpr int kIdFullSpeakerSwitch = 406;

    // Data-track samples given to the window itself: WM_METADATA_READY parses what this
    // holds (the open recording's records come from the bridge with WM_PLAYER_SAMPLES,
    // sorted already; an open empties this).
    std::vector<RkDataSample>& CollectedSamples() { return collected_samples_; }
    const CRkDataTrackRecords& DataRecords() const { return records_; }
    // Before the next recording opens: frees the records, removes every graph series and
    // redraws the graph.
    void ClearDataRecords();
    // The position follower (timer 3): gauges and map for the play position.
    void FollowPlayPosition(uint32_t position_ms);
    // The acceleration record whose X/Y/Z the time strip shows at the play position:
    // the first at or after it, when near enough (null: none shown).
    const CRkGSensorInfo* GSensorShownAt(uint32_t position_ms) const;
    // After the gauges or the data records changed under them: timers 1 and 3 draw the
    // time strip and follow the position at their next tick even when it did not move.
    void ForgetShownPosition();
    bool MapOffline() const { return map_offline_ != 0; }

    // ---- File and list commands (main_frame_commands.cpp) ----
    // Capture (324): a snapshot of the current picture as a JPEG file.
    void OnCapture();
    void SaveSnapshot();
    // Save (311): copies the checked recordings to a file or folder the user chooses, on
    // a worker thread with a progress box; a second Save while a copy runs is refused.
    void OnSave();
    void CopyCheckedRecordings();
    // The copy a Save started and its progress box, while it runs (else null).
    CRecordingCopier* RunningCopy() { return copier_.get(); }
    CCopyProgressDlg* CopyProgressBox() { return copy_progress_.get(); }
    // Stops a running copy and waits until its partial file is gone (Exit), a second at
    // most.
    void CancelCopy();
    // Delete (312): takes the checked recordings off the lists (the files stay).
    void OnDelete();
    void DeleteChecked();
    // Removes the first record of list kind with this path (letter case ignored); 1 when
    // one was removed, else 0.
    int RemoveListItem(int32_t kind, const std::u16string& path);

protected:
    virtual bool OnCreateClient();
    int OnCreate();
    void OnPaint();
    void OnSize();
    void OnLButtonDown(ui::Point p);
    void OnLButtonDblClk(ui::Point p);
    void OnKeyUp(uint32_t key);
    void OnGetMinMaxInfo(ui::MinMaxInfo* info);
    ui::LResult OnCommand(int id);

    void DrawTimeText(ui::DC* dc, uint32_t ms);
    // The play position ms, in the form the duration's text takes.
    void DrawGSensorText(ui::DC* dc, uint32_t ms, uint32_t duration_ms);
    void DrawCarNumber(ui::DC* dc);
    // The X/Y/Z texts of the time strip (normal mode, recording open).
    void DrawGSensorAxes(ui::DC* dc, uint32_t ms);
    ui::LResult OnMetadataReady();
    // WM_PLAYER_SAMPLES: the bridge has every sample of the open recording (serial the
    // open's number): their records replace the window's and fill the graph, unless the
    // recording has gone since.
    void OnPlayerSamples(uint32_t serial);
    // Parses collected_samples_ into the records and fills the graph's three series.
    void ParseCollectedSamples();
    // The graph's three series from the records.
    void FillGraph();

private:
    friend class MainFrameTestPeer;

    // Playback (main_frame_playback.cpp).
    void CreatePlaybackControls();
    void CreateFullScreenPlaybackControls(const ui::Rect& target);
    // The bridge, timers 1 and 3, the first card search and the media notices.
    void StartBridgeAndNotifications();
    void LayoutPlaybackControls(bool full_screen);
    bool OnPlaybackMessage(uint32_t msg, ui::WParam wp, ui::LParam lp, ui::LResult* result);
    bool OnPlaybackCommand(int id);
    void OnPlayerOpened(ui::WParam duration_ms);
    // Shows over the picture the recording that could not be played just before, or
    // why the playing recording's video cannot be shown, or removes the notice when
    // nothing failed.
    void ShowVideoNotice();
    // True while the line naming a recording that could not be played is still to be
    // shown; forgets it once its time is up.
    bool FailureNoticeLive();
    void OnPlayerPosition(ui::WParam position_ms, ui::LParam state);
    void OnPlayerStopped();
    // A recording that ended before it opened: says which and why over the picture and
    // takes off the screen what the previous recording left there. True when every
    // recording of the playing list has now failed in a row: the advance stops there.
    bool ReportUnplayableRecording();
    void OnAutoAdvance();
    // Keeps the row under this point of the list control as the user's choice; false
    // when no row lies there.
    bool RememberChosenRow(ui::Point p);
    // Makes the chosen row the playing list's row and selects it; its path. The choice
    // is used up.
    std::u16string TakeChosenRow();
    // The advance itself: the next row of the playing list (the first after the last),
    // or the same one in a list of one.
    void AdvanceToNextRow();
    // The speed displays, dial and compass at 0 (speed and heading of no recording),
    // and the shown position forgotten.
    void ClearGauges();
    // The speed displays, dial and compass at 0 (no record near the play position).
    void ZeroGauges();
    // Closes the bridge's recording. A WM_PLAYER_STOPPED that the engine sends while
    // this waits belongs to the recording being closed: it starts no advance.
    void StopBridge();
    // Forgets an advance that a recording's end has set going (its timer or message).
    void CancelAdvance();
    // The change of recording that OpenAndPlay set going: forgotten, or finished (the
    // next recording, or the row chosen meanwhile, opens) by its timer.
    void CancelChange();
    void FinishChange();
    // Shows the video area and opens path in the bridge; the refusal is told the user.
    bool StartOpen(const std::u16string& path);
    void OnSliderDrag(int id);
    void OnSliderRelease(int id);
    void OnTimer(uintptr_t id);
    void ShowPlayButton(bool play);
    void SelectRowIfShown(int32_t row);
    void Shutdown();
    // Stops playback and destroys the bridge when this window still owns it.
    void ReleaseBridge();

    // Card and lists (main_frame_list.cpp).
    void CreateListControls();
    bool OnListMessage(uint32_t msg, ui::WParam wp, ui::LParam lp, ui::LResult* result);
    bool OnListCommand(int id);
    void OnFindCard();
    void OnDeviceChange(uint32_t event, uint32_t device_type);
    void OnShellMediaChange(ui::WParam notice, uint32_t event);
    void OnListPlayRow(int32_t row);
    void OnListItemClick();
    void OnCheckAll();
    void FillListControl(int32_t kind);
    // A look at the card root from the window: the look runs on a thread of its own and
    // the window waits for it kCardLookBoundMs at most, so that a card reader that
    // stops answering does not hold the window.
    enum class CardLook { kThere, kGone, kNoAnswer };
    CardLook LookAtCardRoot();
    // True when no card root is known, or the root is no longer the card (or drive)
    // that was found there: unreadable, another file system or folder, or a card
    // whose folders went; and while the card does not answer.
    bool CardRootGone();
    // A card root that is gone is forgotten: playback stops, the lists empty and the
    // card's settings go. A card that does not answer is kept as it is (it may answer
    // again). True when it was gone or did not answer.
    bool DropCardIfGone();
    // An arrival notice: reads the card once, a while after the first notice.
    void ScheduleCardRead();
    void OnCardReadDue();

    // Full-screen mode itself, once the bridge state allowed it.
    void SwitchToFullScreen();
    void LayoutNormal();
    void LayoutFullScreen(int width, int height);
    void ShowRow(int row, bool show);
    // Data-side controls: creation, the full-screen copies, and their layouts.
    void CreateDataControls();
    void CreateFullScreenDataControls(const ui::Rect& target);
    void LayoutDataControlsNormal();
    void LayoutDataControlsFullScreen();
    // Map view 400 and the map-server probe.
    void CreateMapView();
    // File commands and the speaker mute (main_frame_commands.cpp, main_frame_mute.cpp).
    bool OnFileCommand(int id);
    void ResumeAfterCapture();
    // The worker's notice that the copy ended: closes the box, updates the check marks
    // and names the recordings not copied.
    void OnCopyFinished();
    void CreateSpeakerMute();
    bool OnMuteCommand(int id);
    bool OnMuteMessage(uint32_t msg, ui::WParam wp, ui::LParam lp, ui::LResult* result);
    void OnMuteSwitch();
    void OnMuteSwitchFull();
    void OnMixerControlChange(ui::WParam mixer, ui::LParam control_id);

    ui::Rect saved_window_rect_;
    ui::Rect caption_strip_;
    ui::Rect map_rect_copy_;
    ui::Rect time_rect_{2, 400, 509, 420};
    ui::Rect full_time_rect_;
    ui::Rect video_rect_{5, 38, 510, 388};
    ui::Rect map_rect_{513, 38, 1018, 388};
    ui::Rect position_slider_rect_{2, 390, 509, 399};
    ui::Rect speed_slider_rect_{291, 536, 492, 545};
    int full_screen_ = 0;
    int full_screen_controls_created_ = 0;
    // The recordings list had the keyboard focus when full screen began (hiding it gave
    // the focus to the window): it gets it back when full screen ends.
    bool list_focus_before_full_screen_ = false;
    // What the time strip last showed (position and duration in ms, set by a paint that
    // covered it), so that timer 1 repaints it only when the values change.
    bool time_strip_known_ = false;
    uint32_t time_strip_position_ = 0;
    uint32_t time_strip_duration_ = 0;
    // The play position timer 3 last followed; the follower runs again only when it
    // moved or the gauges were reset (a paused recording costs nothing).
    bool follow_known_ = false;
    uint32_t followed_position_ = 0;
    int duration_seconds_ = 0;
    // Playback road: stopping_ while StopBridge waits for the engine; advance_pending_
    // from a recording's end until its advance runs or is cancelled; opened_ once the
    // recording of the last open reached WM_PLAYER_OPENED; advancing_ while the advance
    // opens the next row. failed_in_a_row_ counts the recordings of the playing list
    // that failed to open one after the other since the user started playing or a
    // recording opened; opening_path_ is the recording of the last open.
    bool stopping_ = false;
    bool advance_pending_ = false;
    bool opened_ = false;
    bool advancing_ = false;
    // A change of recording waits to open change_path_ (its timer runs); a Capture
    // pressed meanwhile waits for the next recording's opened notice.
    bool change_pending_ = false;
    std::u16string change_path_;
    std::u16string change_card_;  // the card root when the change began
    bool capture_after_open_ = false;
    // WM_COMMAND handlers running (more than one when a dialog's loop runs another).
    int command_depth_ = 0;
    int32_t failed_in_a_row_ = 0;
    std::u16string opening_path_;
    // A row the user double-clicked while a recording was being closed or opened (the
    // list it was in, its row and path; row -1 for none). It is the user's latest choice:
    // it opens once the close is done, and wins over the advance after a recording
    // that failed. A recording that opens, Stop and any other open drop it.
    struct ChosenRow {
        int32_t list = -1;
        int32_t row = -1;
        std::u16string path;
    };
    ChosenRow chosen_;
    // The line naming the last recording that could not be played; shown over the
    // picture until the next recording has played for a few seconds (failure_until_,
    // a tick; 0 until that recording opened).
    std::string failure_notice_;
    uint32_t failure_until_ = 0;
    ui::Font text_font_;
    ui::Brush background_brush_{ui::Rgb(17, 25, 34)};

    CRkBitmap* background_ = nullptr;
    // Skin parts 191, 192, 180, 139, 144, 158, 165, 166 in this order.
    std::array<CRkBitmap, 8> skin_parts_;
    std::array<CRkButton*, kMainButtonCount> buttons_{};
    std::array<CRkButton*, kListTabCount> tabs_{};
    ui::VideoWindow video_area_;
    int map_offline_ = 1;
    // Sliders: position 410, speed 411, volume 412 and their full-screen copies.
    CRkSlider position_slider_;
    CRkSlider speed_slider_;
    CRkSlider volume_slider_;
    CRkSlider full_position_slider_;
    CRkSlider full_speed_slider_;
    CRkSlider full_volume_slider_;
    CRecordListCtrl record_list_;
    CRkRecordingLists recording_lists_;
    SystemCfg card_settings_;
    SystemCfg card_settings_working_;
    ui::MediaWatcher media_watcher_;
    // What the card root was when it was found (card_identity_root_ names the root it
    // describes), and whether a read of a card put in is waiting for its timer.
    RkCardIdentity card_identity_;
    std::u16string card_identity_root_;
    CCardLooker card_looker_;
    bool card_read_scheduled_ = false;
    CMapView map_view_;
    CRkSpeed speed_display_;
    CRkSpeed* full_speed_display_ = nullptr;
    CRkCompass compass_;
    CRkVelocity speed_dial_;
    CRkSwitch speaker_switch_;
    CRkSwitch check_all_switch_;
    CRkSwitch* full_speaker_switch_ = nullptr;
    CLinePlot graph_;
    CRkDataTrackRecords records_;
    std::vector<RkDataSample> collected_samples_;
    CRkSpeakerMute speaker_mute_;
    // The running copy goes before its box (members end in reverse order).
    std::unique_ptr<CCopyProgressDlg> copy_progress_;
    std::unique_ptr<CRecordingCopier> copier_;
};

class CRkFrame : public CRkMainFrame {
public:
    ui::LResult WindowProc(uint32_t msg, ui::WParam wp, ui::LParam lp) override;
};
