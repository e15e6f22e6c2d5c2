// CKvPlayer: the playback bridge, the only place where the viewer talks to the media
// engine.
//
// A process-wide singleton that owns the engine handle, opens one recording at a time,
// forwards the user's playback commands, keeps the play position and a time text, and
// collects the recording's data-track samples when it has opened. The engine's three
// callbacks run on its status thread and become window messages for the main window:
// WM_PLAYER_OPENED (sent, wParam the duration in ms), WM_PLAYER_POSITION (posted,
// wParam position ms, lParam 1 playing / 2 otherwise) and WM_PLAYER_STOPPED (sent).
// Every sample of the data track is collected, on a thread of its own that starts once
// the opened notice has been handled, so that neither the first picture nor the window
// waits for a long recording's track; WM_PLAYER_SAMPLES (posted, wParam the open's
// serial number) tells that they are all in.
//
// Threads: every operation runs on the UI thread except the callbacks. The values both
// sides read (own state, position, duration, time text) are atomic or locked; the
// media information is written only in the opened callback before its message is sent
// and read by the UI thread only after handling that message; the sample table is read
// only once SamplesComplete() holds, and emptied only by OpenFile.
// Stop waits for the engine's status thread; while it waits, the UI thread still runs
// messages that thread sends (the UI layer's wait hook), so the two never deadlock.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "engine/player/player.h"
#include "viewer/kv_data_track.h"

namespace ui {
class Window;
class VideoWindow;
}  // namespace ui

class CKvPlayer {
public:
    static constexpr uint32_t kMaxSampleBytes = KvSampleTable::kMaxSampleBytes;
    static constexpr size_t kPathUnits = 260;

    enum OwnState : int32_t { kPlaying = 1, kOpen = 2, kStopped = 3 };

    // Creates the singleton on the first call (the windows are used only then).
    static CKvPlayer* GetInstance(ui::Window* notify, ui::VideoWindow* video1, ui::VideoWindow* video2);
    // Destroys the engine and the singleton; nothing when there is none.
    static void DestroyInstance();
    // The singleton or null, without creating it.
    static CKvPlayer* Instance();

    virtual ~CKvPlayer();

    // Starts opening path at start_ms; false when a recording is open, the video window
    // is disabled, the path is empty or too long, or the engine refused.
    bool OpenFile(const std::u16string& path, uint32_t word1, uint32_t word2, uint32_t start_ms, uint32_t flag);
    void Stop();
    int Pause();
    bool Play();
    int Seek(int32_t position_ms);
    int SeekMode1(int32_t position_ms);
    int SetSpeed(int32_t percent);
    int SetVolume(int32_t percent);
    int32_t GetState() const { return own_state_.load(); }
    uint32_t GetPosition() const { return position_.load(); }
    // Pauses a playing recording, then writes the next picture of display 0 or 1 as a
    // JPEG; 1 when the file was written, 0 when not (a null path, no picture, or the
    // file could not be written: then *system_error, when given, is the system's
    // error number, else 0).
    int Snapshot(const char16_t* path, uint32_t display, int* system_error = nullptr);

    // The opened recording's description (read after WM_PLAYER_OPENED).
    const PlayerMediaInfo& MediaInfo() const { return media_info_; }
    // The number of the latest OpenFile; WM_PLAYER_SAMPLES carries the open's number.
    uint32_t OpenSerial() const { return open_serial_.load(); }
    // True once every data-track sample of the open recording has been collected;
    // Samples() may then be read until the next OpenFile.
    bool SamplesComplete() const { return collector_.Complete(); }
    const KvSampleTable& Samples() const { return collector_.Samples(); }
    uint32_t SampleCount() const { return SamplesComplete() ? collector_.Samples().Count() : 0; }
    // Once the samples are complete: moves their records (sorted as the main window's
    // parse sorts them, on the collector's thread) into *records; false before.
    bool TakeRecords(CRkDataTrackRecords* records);

    // Why the open recording's video cannot be shown while the rest plays on (its codec,
    // decoder or video output failed), as the engine reported it; 0 while nothing failed.
    // Reset by OpenFile.
    SdkStatus VideoError() const { return video_error_.load(); }
    // The last failure the engine reported for the recording of the last OpenFile (why
    // an open that ended before WM_PLAYER_OPENED failed, say); 0 while none. Reset by
    // OpenFile.
    SdkStatus LastFailure() const { return last_failure_.load(); }

    // The last volume word and speed given to the engine (0xFFFFFFFF / 0 before any).
    uint32_t VolumeWord() const { return volume_word_; }
    uint32_t SpeedSent() const { return speed_sent_; }
    PlayerContext* Engine() const { return engine_; }

private:
    CKvPlayer(ui::Window* notify, ui::VideoWindow* video1, ui::VideoWindow* video2);
    static void OnOpened(void* user);
    static void OnStopped(void* user);
    static void OnTick(void* user);
    static void OnSamplesCollected(void* user);
    int SeekWithFlag(int32_t position_ms, uint32_t flag);
    // Keeps the failure of the status just read (the engine hands each error out once).
    void NoteStatusError();

    KvDataTrackCollector collector_;
    std::atomic<uint32_t> open_serial_{0};
    std::atomic<int32_t> own_state_{kStopped};
    ui::Window* notify_;
    ui::VideoWindow* video1_;
    ui::VideoWindow* video2_;
    char16_t path_[kPathUnits] = {};
    uint32_t zero_word_ = 0;
    PlayerContext* engine_ = nullptr;
    PlayerCallbacks callbacks_{};
    PlayerOpenParams open_params_{};
    PlayerStatus status_{};  // status thread only
    std::atomic<uint32_t> position_{0};
    std::atomic<SdkStatus> video_error_{kSdkOk};
    std::atomic<SdkStatus> last_failure_{kSdkOk};
    PlayerMediaInfo media_info_{};  // written by the opened callback
    // The duration of media_info_ for the UI thread's seeks, which may come while the
    // opened callback fills media_info_.
    std::atomic<int64_t> duration_ms_{0};
    PlayerVideoConfig video_config_{};
    PlayerAudioConfig audio_config_{};
    uint32_t volume_word_ = 0xFFFFFFFFu;
    uint32_t speed_sent_ = 0;
};

// The last position and duration formatted by the bridge, in ms.
uint32_t GetPlayTimePosition();
uint32_t GetPlayTimeDuration();
// The time text "mm:ss/mm:ss", or "hh:mm:ss/hh:mm:ss" when the duration is an hour or more.
std::string GetPlayTimeText();
// Sets the text and the module's position and duration.
void FormatTimeText(uint32_t duration_ms, uint32_t position_ms);
// Hours, minutes and seconds of ms; the out-values are left unchanged when ms <= 0.
void SplitMsToHms(int64_t ms, int32_t* hours, int32_t* minutes, int32_t* seconds);
