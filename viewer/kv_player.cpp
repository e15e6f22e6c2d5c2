/*
 * Drives the media engine for the main window and turns its callbacks into window messages. A
 * successful open leads to the opened callback, which publishes the duration and state, notifies
 * the window and then starts the data-track collector; ticks afterwards refresh state, position
 * and time text. Closing runs the other way: the engine's thread ends first, then the collector's,
 * and only then is the state reset. The time text and its two numbers live at module level,
 * outside the singleton.
 */
#include "viewer/kv_player.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <utility>

#include "engine/output/video/oem_port.h"
#include "platform/os/os_time.h"
#include "platform/ui/ui_message.h"
#include "platform/ui/ui_video_window.h"
#include "viewer/speaker_mute.h"
#include "viewer/viewer_messages.h"

namespace {

CKvPlayer* g_instance = nullptr;
// The path the engine reads while it runs (the open parameters point here).
char16_t g_engine_path[CKvPlayer::kPathUnits];
// Stop resets the time text but leaves these two at their last values.
std::atomic<uint32_t> g_last_position{0};
std::atomic<uint32_t> g_last_duration{0};
// Guards g_time_text, which the status thread writes on a tick while the UI thread may be reading
// it.
std::mutex g_time_text_mutex;
std::string g_time_text = "00:00/00:00";

DisplayWindow* DisplayOf(ui::VideoWindow* w) { return w ? w->Display() : nullptr; }

}  // namespace

// For 3,725,000 ms: 1 hour, 62 % 60 = 2 minutes, and 3725 - 62 * 60 = 5 seconds.
void SplitMsToHms(int64_t ms, int32_t* hours, int32_t* minutes, int32_t* seconds) {
    if (ms <= 0)
        return;
    *hours = static_cast<int32_t>(ms / 3600000);
    *minutes = static_cast<int32_t>((ms / 60000) % 60);
    *seconds = static_cast<int32_t>(ms / 1000 - (ms / 60000) * 60);
}

void FormatTimeText(uint32_t duration_ms, uint32_t position_ms) {
    g_last_position.store(position_ms);
    g_last_duration.store(duration_ms);
    int32_t dh = 0, dm = 0, ds = 0, ph = 0, pm = 0, ps = 0;
    // Engine times are unsigned; a value with the top bit set counts as negative.
    SplitMsToHms(static_cast<int32_t>(duration_ms), &dh, &dm, &ds);
    // The out-values start at 0 because SplitMsToHms leaves them alone for zero or negative times.
    SplitMsToHms(static_cast<int32_t>(position_ms), &ph, &pm, &ps);
    char text[128];
    // The duration alone picks the layout, so both halves match and the text keeps its shape
    // during play: position 65,000 of 3,725,000 gives "00:01:05/01:02:05".
    if (dh < 1)
        std::snprintf(text, sizeof text, "%02d:%02d/%02d:%02d", pm, ps, dm, ds);
    else
        std::snprintf(text, sizeof text, "%02d:%02d:%02d/%02d:%02d:%02d", ph, pm, ps, dh, dm, ds);
    std::lock_guard<std::mutex> hold(g_time_text_mutex);
    g_time_text = text;
}

uint32_t GetPlayTimePosition() { return g_last_position.load(); }
uint32_t GetPlayTimeDuration() { return g_last_duration.load(); }

std::string GetPlayTimeText() {
    std::lock_guard<std::mutex> hold(g_time_text_mutex);
    return g_time_text;
}

CKvPlayer* CKvPlayer::GetInstance(ui::Window* notify, ui::VideoWindow* video1, ui::VideoWindow* video2) {
    if (!g_instance)
        g_instance = new CKvPlayer(notify, video1, video2);
    return g_instance;
}

CKvPlayer* CKvPlayer::Instance() { return g_instance; }

void CKvPlayer::DestroyInstance() {
    if (!g_instance)
        return;
    // The engine goes first, while the object its callbacks point to still exists. Those callbacks
    // can start the collector, which the destructor then cancels.
    PlayerExDestroy(g_instance->engine_);
    g_instance->engine_ = nullptr;
    delete g_instance;
    g_instance = nullptr;
}

CKvPlayer::CKvPlayer(ui::Window* notify, ui::VideoWindow* video1, ui::VideoWindow* video2)
    : notify_(notify), video1_(video1), video2_(video2) {
    FormatTimeText(0, 0);
    callbacks_.opened = &CKvPlayer::OnOpened;
    callbacks_.stopped = &CKvPlayer::OnStopped;
    callbacks_.tick = &CKvPlayer::OnTick;
    callbacks_.user = this;
    engine_ = PlayerExCreate(&callbacks_);

    video_config_ = PlayerVideoConfig{};
    video_config_.flags = kVideoCfgDevice | kVideoCfgWindow | kVideoCfgAspect;
    video_config_.device = kVideoDeviceOem;
    video_config_.window = DisplayOf(video1_);
    video_config_.aspect_mode = 1;
    // The same structure serves both displays; only the window differs between the two calls.
    PlayerExSetVideoConfig(engine_, 0, &video_config_);
    video_config_.window = DisplayOf(video2_);
    PlayerExSetVideoConfig(engine_, 1, &video_config_);

    audio_config_ = PlayerAudioConfig{};
    audio_config_.flags = kAudioCfgDevice | kAudioCfgVolume;
    audio_config_.device = kAudioDeviceDirectSound;
    audio_config_.volume = volume_word_;
    PlayerExSetAudioConfig(engine_, &audio_config_);
}

// Joins the collector's thread before any member is destroyed, since its done function still reads
// notify_ and open_serial_.
CKvPlayer::~CKvPlayer() { collector_.Cancel(); }

// The unnamed parameters have no effect; only the path and the start time are used.
bool CKvPlayer::OpenFile(const std::u16string& path, uint32_t, uint32_t, uint32_t start_ms, uint32_t) {
    if (own_state_.load() != kStopped)
        return false;
    // A path that does not fit the 260-unit buffers is refused rather than cut short.
    const bool fits = path.size() < kPathUnits;
    std::memset(path_, 0, sizeof path_);
    if (fits)
        std::memcpy(path_, path.data(), path.size() * sizeof(char16_t));
    if (!video1_ || !video1_->IsWindowEnabled() || path.empty() || !fits) {
        // A refused open still resets the time text and ends a leftover collection.
        Stop();
        return false;
    }
    open_params_ = PlayerOpenParams{};
    std::memcpy(g_engine_path, path_, sizeof g_engine_path);
    open_params_.path = g_engine_path;
    zero_word_ = 0;
    open_params_.caller_word = 0;
    open_params_.start_ms = start_ms;
    // The last recording's collection may still run when that recording ended by itself.
    collector_.Cancel();
    // Only after the cancel: until its thread is joined, the collector may still be adding to the
    // table.
    collector_.Clear();
    // Raised once the old collector has been joined, so a samples message it left in the queue
    // carries a lower number than OpenSerial().
    open_serial_.fetch_add(1);
    // Cleared before the open, because the status thread may report a failure as soon as the
    // engine starts.
    video_error_.store(kSdkOk);
    last_failure_.store(kSdkOk);
    return PlayerExOpen(engine_, &open_params_) > 0;
}

void CKvPlayer::Stop() {
    if (engine_)
        PlayerExClose(engine_);
    // After the close: the status thread, which starts the collection, has ended.
    collector_.Cancel();
    // Set after the engine's close, so that a last tick cannot put kPlaying or kOpen back; the
    // same holds for the time text below.
    own_state_.store(kStopped);
    std::lock_guard<std::mutex> hold(g_time_text_mutex);
    g_time_text = "00:00/00:00";
}

int CKvPlayer::Pause() {
    if (engine_ && own_state_.load() == kPlaying) {
        PlayerExPause(engine_);
        // Set at once rather than at the next tick, so that GetState() already tells of the pause
        // on return.
        own_state_.store(kOpen);
        os::SleepMs(100);
    }
    return 1;
}

bool CKvPlayer::Play() { return PlayerExPlay(engine_) > 0; }

int CKvPlayer::SeekWithFlag(int32_t position_ms, uint32_t flag) {
    if (own_state_.load() == kStopped)
        return 0;
    // Clamped in 64 bits: with a duration of 60,000, a seek to 70,000 goes to 60,000 and one to
    // -500 goes to 0.
    const int64_t duration = duration_ms_.load();
    int64_t target = position_ms < 0 ? 0 : position_ms;
    if (target > duration)
        target = duration;
    return PlayerExSeek(engine_, static_cast<uint32_t>(target), flag);
}

int CKvPlayer::Seek(int32_t position_ms) { return SeekWithFlag(position_ms, 0); }
int CKvPlayer::SeekMode1(int32_t position_ms) { return SeekWithFlag(position_ms, 1); }

int CKvPlayer::SetSpeed(int32_t percent) {
    // Zero and negative speeds are sent as 10 percent.
    speed_sent_ = percent <= 0 ? 10u : static_cast<uint32_t>(percent);
    PlayerExSetSpeed(engine_, speed_sent_);
    return 1;
}

int CKvPlayer::SetVolume(int32_t percent) {
    // Scales percent to 16 bits and puts it in both halves of the word: 50 gives 32767 (0x7FFF),
    // hence 0x7FFF7FFF, and 100 gives 0xFFFFFFFF.
    const uint32_t v = static_cast<uint32_t>(percent) * 65535u / 100u;
    volume_word_ = (v & 0xFFFF) << 16 | (v & 0xFFFF);
    audio_config_ = PlayerAudioConfig{};
    // Only the volume flag is set, so this request does not name a device.
    audio_config_.flags = kAudioCfgVolume;
    audio_config_.volume = volume_word_;
    const int result = PlayerExSetAudioConfig(engine_, &audio_config_);
    SetWaveOutVolume(percent);
    // The engine's result alone; the outcome of the wave-out call is not part of it.
    return result;
}

int CKvPlayer::Snapshot(const char16_t* path, uint32_t display, int* system_error) {
    if (system_error)
        *system_error = 0;
    if (!path)
        return 0;
    if (engine_ && own_state_.load() == kPlaying) {
        PlayerExPause(engine_);
        own_state_.store(kOpen);
        os::SleepMs(100);
    }
    constexpr uint32_t kPictureWaitMs = 3000;  // the video port's own default
    return OemDevOutSnapshot(path, display, kPictureWaitMs, system_error);
}

// Runs after each status read in the callbacks. A status without an error does not clear an
// earlier one, and the video failures have their own slot so that a later failure of another kind
// cannot replace them.
void CKvPlayer::NoteStatusError() {
    const SdkStatus error = status_.last_error;
    if (SdkFailed(error))
        last_failure_.store(error);
    if (error == kSdkErrUnsupportedVideoCodec || error == kSdkErrVideoDecoderInit || error == kSdkErrVideoOutputInit)
        video_error_.store(error);
}

void CKvPlayer::OnOpened(void* user) {
    auto* self = static_cast<CKvPlayer*>(user);
    PlayerExGetMediaInfo(&self->open_params_, &self->media_info_, nullptr);
    // Stored before the state becomes kPlaying, so that a seek let through by that state is
    // clamped to the new duration.
    self->duration_ms_.store(self->media_info_.duration);
    PlayerExGetStatus(self->engine_, &self->status_);
    self->NoteStatusError();
    self->position_.store(self->status_.position_ms);
    self->own_state_.store(kPlaying);
    ui::SendMessage(self->notify_, WM_PLAYER_OPENED, self->media_info_.duration, 0);
    // The data track is read after the notice, through a reader of its own: its records
    // come after the opened notice's handler has cleared the last recording's, and the
    // engine starts the pictures and the sound while they are read.
    if (self->media_info_.text_count > 0)
        self->collector_.Start(std::u16string(self->path_), &CKvPlayer::OnSamplesCollected, self);
}

bool CKvPlayer::TakeRecords(CRkDataTrackRecords* records) {
    if (!SamplesComplete())
        return false;
    // The swap avoids copying the records. The collection still counts as complete afterwards, so
    // a second call returns true with empty records.
    std::swap(*records, *collector_.Records());
    *collector_.Records() = CRkDataTrackRecords();
    return true;
}

// Runs on the collector's thread. The message is posted, not sent, because the UI thread may be
// inside Cancel, waiting for this very thread.
void CKvPlayer::OnSamplesCollected(void* user) {
    auto* self = static_cast<CKvPlayer*>(user);
    ui::PostMessage(self->notify_, WM_PLAYER_SAMPLES, self->open_serial_.load(), 0);
}

void CKvPlayer::OnTick(void* user) {
    auto* self = static_cast<CKvPlayer*>(user);
    PlayerExGetStatus(self->engine_, &self->status_);
    self->NoteStatusError();
    // Every engine state other than playing counts as kOpen here; kStopped comes only from Stop
    // and OnStopped.
    const int32_t state = self->status_.state == kStatePlaying ? kPlaying : kOpen;
    self->own_state_.store(state);
    self->position_.store(self->status_.position_ms);
    FormatTimeText(self->media_info_.duration, self->status_.position_ms);
    ui::PostMessage(self->notify_, WM_PLAYER_POSITION, self->status_.position_ms, state);
}

void CKvPlayer::OnStopped(void* user) {
    auto* self = static_cast<CKvPlayer*>(user);
    // Set before the message, so that its handler already finds the player stopped and OpenFile
    // does not refuse on the state. A collection under way is left running.
    self->own_state_.store(kStopped);
    ui::SendMessage(self->notify_, WM_PLAYER_STOPPED, 0, 0);
}
