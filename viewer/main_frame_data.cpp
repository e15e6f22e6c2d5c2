// The main window's data side: the gauges, switches and acceleration graph, the parse of
// the recording's data track (WM_METADATA_READY), the position follower that moves the
// gauges and the map, and the X/Y/Z texts of the time strip.
#include <cstdio>

#include "platform/ui/ui_app.h"
#include "viewer/kv_player.h"
#include "viewer/main_frame.h"
#include "viewer/resource_ids.h"
#include "viewer/viewer_messages.h"

namespace {

// Indexed by axis in X, Y, Z order. FillGraph and DrawGSensorAxes both use it, so a curve and its
// text in the time strip have the same colour.
constexpr ui::Color kAxisColours[3] = {ui::Rgb(128, 255, 255), ui::Rgb(0, 255, 0), ui::Rgb(255, 0, 0)};

// The profile's speed unit (0 km/h, 1 knot, 2 mph), read at each pass.
int32_t ProfileSpeedUnit() {
    // With no application object the unit is 2 (mph), the same value the profile lookup falls back
    // to.
    ui::Application* app = ui::CurrentApp();
    return app ? app->GetProfileInt("SpeedUnit", "disp", 2) : 2;
}

}  // namespace

void CRkMainFrame::CreateDataControls() {
    speed_display_.Create("", ui::WS_CHILD | ui::WS_VISIBLE, ui::Rect{322, 662, 512, 743}, this, kIdSpeed);
    speed_display_.SetBitmaps(res::kDigits, res::kUnits);
    compass_.Create("", ui::WS_CHILD | ui::WS_VISIBLE, ui::Rect{245, 662, 325, 743}, this, kIdCompass);
    compass_.SetBitmap(res::kCompass);
    speed_dial_.Create("", ui::WS_CHILD | ui::WS_VISIBLE, ui::Rect{2, 518, 241, 743}, this, kIdDial);
    speaker_switch_.Create("", ui::WS_CHILD | ui::WS_VISIBLE | ui::SS_NOTIFY, ui::Rect{243, 629, 283, 662}, this,
                           kIdSpeakerSwitch);
    speaker_switch_.SetBitmap(res::kSwitchSpeaker);
    check_all_switch_.Create("", ui::WS_CHILD | ui::WS_VISIBLE | ui::SS_NOTIFY, ui::Rect{514, 450, 551, 474}, this,
                             kIdCheckAllSwitch);
    check_all_switch_.SetBitmap(res::kSwitchCheckAll);
    // State 1 means "not all checked": OnCheckAll checks the rows for any other state.
    check_all_switch_.state_ = 1;
    graph_.Create(ui::Rect{2, 420, 509, 516}, ui::WS_CHILD | ui::WS_VISIBLE, this, kIdGraph);
}

// Both controls are placed from the target's bottom right corner. For a target ending at 1920,
// 1080 the speed display spans x 1343 to 1463 and y 999 to 1080, and the speaker switch x 1783 to
// 1799 and y 999 to 1019. Until this has run the two pointers may be null, so the other methods
// test them before use.
void CRkMainFrame::CreateFullScreenDataControls(const ui::Rect& target) {
    const int b = target.bottom;
    const int r = target.right;
    full_speed_display_ = new CRkSpeed;
    full_speed_display_->Create("", ui::WS_CHILD | ui::WS_VISIBLE, ui::Rect{r - 577, b - 81, r - 457, b}, this,
                                kIdFullSpeed);
    full_speed_display_->SetBitmaps(res::kDigitsFull, res::kUnitsFull);
    full_speaker_switch_ = new CRkSwitch;
    full_speaker_switch_->Create("", ui::WS_CHILD | ui::WS_VISIBLE | ui::SS_NOTIFY,
                                 ui::Rect{r - 137, b - 81, r - 121, b - 61}, this, kIdFullSpeakerSwitch);
    full_speaker_switch_->SetBitmap(res::kSwitchSpeakerFull);
    // The new switch takes over the state of the normal one, so both show the same setting from
    // the start.
    full_speaker_switch_->state_ = speaker_switch_.GetState();
}

void CRkMainFrame::LayoutDataControlsNormal() {
    for (ui::Window* w : {static_cast<ui::Window*>(&graph_), static_cast<ui::Window*>(&speaker_switch_),
                          static_cast<ui::Window*>(&check_all_switch_), static_cast<ui::Window*>(&speed_display_),
                          static_cast<ui::Window*>(&compass_), static_cast<ui::Window*>(&speed_dial_)}) {
        if (w->IsCreated())
            w->ShowWindow(ui::SW_SHOW);
    }
    if (full_speaker_switch_)
        full_speaker_switch_->ShowWindow(ui::SW_HIDE);
    if (full_speed_display_)
        full_speed_display_->ShowWindow(ui::SW_HIDE);
    // The map view returns only when the map server answered the probe.
    if (map_offline_ == 0 && map_view_.IsCreated())
        map_view_.ShowWindow(ui::SW_SHOW);
}

// Unlike the way back to the normal layout, the map is hidden without asking whether its server
// answered, since hiding it is right in both cases.
void CRkMainFrame::LayoutDataControlsFullScreen() {
    for (ui::Window* w : {static_cast<ui::Window*>(&graph_), static_cast<ui::Window*>(&speaker_switch_),
                          static_cast<ui::Window*>(&check_all_switch_), static_cast<ui::Window*>(&speed_display_),
                          static_cast<ui::Window*>(&compass_), static_cast<ui::Window*>(&speed_dial_),
                          static_cast<ui::Window*>(&map_view_)}) {
        if (w->IsCreated())
            w->ShowWindow(ui::SW_HIDE);
    }
    if (full_speaker_switch_)
        full_speaker_switch_->ShowWindow(ui::SW_SHOW);
    if (full_speed_display_)
        full_speed_display_->ShowWindow(ui::SW_SHOW);
}

// For use when what was drawn for the last position no longer holds: the records are being
// cleared, or OnFindCard has set the speed display to 0.
void CRkMainFrame::ForgetShownPosition() {
    time_strip_known_ = false;
    follow_known_ = false;
}

void CRkMainFrame::ClearDataRecords() {
    ForgetShownPosition();
    records_.Clear();
    if (graph_.IsCreated()) {
        // Removing from the end keeps the remaining indexes valid, and the size is read again on
        // each turn: three series go as 2, 1, 0.
        while (!graph_.Series().empty())
            graph_.RemoveSeries(static_cast<int>(graph_.Series().size()) - 1);
        graph_.Invalidate(true);
    }
}

// The old records are cleared first, so parsing the same samples twice does not double them. The
// collected samples themselves are left in place.
void CRkMainFrame::ParseCollectedSamples() {
    ClearDataRecords();
    for (const RkDataSample& sample : collected_samples_)
        records_.AddSample(sample.time_ms, sample.bytes.data(), sample.bytes.size());
    FillGraph();
}

// Adds three series without removing earlier ones, so the caller must have run ClearDataRecords
// first, or the old curves would stay beside the new.
void CRkMainFrame::FillGraph() {
    std::vector<RkPointF> series[3];
    records_.BuildAccelerationSeries(&series[0], &series[1], &series[2]);
    graph_.SetXMin(0.0f);
    graph_.SetXMax(4.0f);
    graph_.SetYMin(0.0f);    // refused: the graph's Y range is fixed
    graph_.SetYMax(255.0f);
    static const char* const kNames[3] = {"X", "Y", "Z"};
    for (int axis = 0; axis < 3; ++axis)
        graph_.AddSeries(kNames[axis], kAxisColours[axis], 0, series[axis].data(),
                         static_cast<uint32_t>(series[axis].size()));
}

ui::LResult CRkMainFrame::OnMetadataReady() {
    ParseCollectedSamples();
    ViewerShared& v = Viewer();
    if (v.player) {
        v.player->SetSpeed(v.speed_percent);
        v.player->SetVolume(v.volume_percent);
    }
    // Reset outside the player test, so the window does not stay busy when the player has gone,
    // and only after the records are parsed.
    v.busy = 0;
    return 0;
}

void CRkMainFrame::OnPlayerSamples(uint32_t serial) {
    CKvPlayer* player = Viewer().player;
    // A notice of a recording since stopped or replaced is stale.
    if (!player || serial != player->OpenSerial() || player->GetState() == CKvPlayer::kStopped)
        return;
    // Cleared only after the stale check, so a late notice cannot wipe the records of the
    // recording now open. If the take below fails, the graph stays empty.
    ClearDataRecords();
    // The bridge's collector has sorted the samples into records already: the window
    // takes them without parsing an hour's records itself.
    if (!player->TakeRecords(&records_))
        return;
    FillGraph();
}

// Without a result from FollowPosition the gauges and the map keep what they show. Otherwise a
// near fix moves them, and one that is not near zeroes the gauges.
void CRkMainFrame::FollowPlayPosition(uint32_t position_ms) {
    RkPositionFix fix;
    if (!records_.FollowPosition(position_ms, &fix))
        return;
    // No record near the position (the track has none for a while): the gauges show
    // none, and the map stays where it is.
    if (!fix.near) {
        ZeroGauges();
        return;
    }
    // A damaged fix off the globe would put the map at the top of the world.
    if (map_offline_ == 0 && map_view_.IsCreated() && PositionOnGlobe(fix.latitude_deg, fix.longitude_deg))
        map_view_.DrawCurrent(fix.latitude_deg, fix.longitude_deg);
    // Read again for each fix, so a changed unit shows at the next one without a restart.
    const int32_t unit = ProfileSpeedUnit();
    int32_t speed = 0;
    // When the fix gives no speed in this unit the digits keep their last value, while the compass
    // and the dial still move.
    if (SpeedForUnit(fix, unit, &speed)) {
        speed_display_.SetSpeed(static_cast<uint32_t>(speed), static_cast<uint32_t>(unit));
        if (full_speed_display_)
            full_speed_display_->SetSpeed(static_cast<uint32_t>(speed), static_cast<uint32_t>(unit));
    }
    compass_.SetHeading(fix.heading);
    // The dial is fed km/h whatever unit the digits use.
    speed_dial_.SetSpeed(fix.speed_kmh);
}

// The search only looks forward, so the record found may lie far ahead when the track has a gap.
// Such a record is refused, and the caller gets null as if there were none.
const CRkGSensorInfo* CRkMainFrame::GSensorShownAt(uint32_t position_ms) const {
    const CRkGSensorInfo* record = records_.FindGSensorAtOrAfter(position_ms);
    return record && RecordNearPosition(record->time_ms, position_ms) ? record : nullptr;
}

void CRkMainFrame::DrawGSensorAxes(ui::DC* dc, uint32_t ms) {
    if (IsFullScreen() || BridgeState() == 3)
        return;
    const CRkGSensorInfo* record = GSensorShownAt(ms);
    if (!record)
        return;
    const int32_t values[3] = {record->x, record->y, record->z};
    static const char kAxes[3] = {'X', 'Y', 'Z'};
    static const int kOffsets[3] = {82, 172, 262};
    const ui::Rect strip = TimeRect();
    // The texts are drawn without a background box, leaving the strip visible behind them.
    dc->SetBkMode(ui::TRANSPARENT);
    for (int i = 0; i < 3; ++i) {
        char text[32];
        // Three decimals and the sign of the value: half a G on the first axis reads "X=0.500G".
        std::snprintf(text, sizeof text, "%c=%1.3fG", kAxes[i], static_cast<double>(GSensorToG(values[i])));
        dc->SetTextColor(kAxisColours[i]);
        // The offsets are 90 apart and each text is 80 wide, which leaves a gap of 10. With the
        // strip starting at 100, the texts span 182 to 262, 272 to 352 and 362 to 442.
        const int left = strip.left + kOffsets[i];
        dc->DrawText(text, ui::Rect{left, strip.top, left + 80, strip.bottom}, ui::DT_SINGLELINE | ui::DT_LEFT);
    }
}
