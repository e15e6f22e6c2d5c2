// mediatool play FILE: plays a source through the engine and prints one line per
// callback and per state change:
//   t=<ms> event=<opened|stopped|tick|state> state=<n> pos=<ms> err=0x<hex>
// err is the last failure the engine has reported so far (0 while there is none).
// The engine's outputs are headless: both displays draw into one virtual display window
// (640 x 480, aspect mode 1) through the port --video-port chooses: oem (the default),
// ddraw or gdi. --y4m OUT writes every picture that port
// presents on the first display to a Y4M file, at the first video track's frame rate
// (25 when the source has none), through a temporary file beside OUT renamed into place
// when the play ends (OUT is replaced only when a picture was written; a pipe or device
// gets the pictures as they are shown); --snapshot AT_MS:OUT.jpg writes the
// next picture rendered once the position has reached AT_MS as a JPEG through the OEM
// port's snapshot and prints "snapshot=<path> ok|failed".
// Each track the engine gave up (its codec, decoder or output failed) is named on stderr
// with the reason: "mediatool: FILE: the video|sound|text track did not play: <engine's
// text> (0x<code>)" (an H.264 decoder that did not start names the stream's profile
// instead: "H.264 High profile: only Baseline is decoded"); the others play on.
// An output that is the input file (the same device and inode) is refused, exit 1,
// before anything is written.
// Exits 0 when something played: playback ended (the stopped callback after the opened
// callback, or the end pause with --pause-at-end / --rewind-at-end), which the engine
// reaches only while a picture or sound track plays. Exits 1 when nothing did or the
// source failed, with the engine's error text, as soon as the engine has reported that
// no data comes ("No data", after its buffering budget) rather than at the timeout; and 1
// when an output asked for was not written: --y4m when no picture was shown, --wav when
// no sound was played, a --snapshot not taken or not written, or a write that failed (a
// full disk: "cannot be written: No space left on device", the partial file removed).
// SIGINT (Ctrl-C) or SIGTERM ends the play as the --timeout limit does: the source is
// closed (an RTSP session gets its TEARDOWN), the outputs are finished and named as
// after any play (--wav's file is renamed into place when sound was played, --y4m's
// pictures are all written), a line "mediatool: FILE: stopped by SIGINT" goes to
// stderr, and the tool exits 128 + the signal's number (130, 143). A second signal ends
// the tool at once (the unfinished temporary files are removed).
// A playback that ends early because of damage (a track cut off, a video stream that
// changed its picture size) still ends: its err field names the cause. One that ends
// because a download could not be stored ("File write failed") fails the tool, and so
// does one that ends because a network session's server dropped its connection
// ("mediatool: FILE: the server dropped the connection: Disconnected from sever
// (0x80000047)", exit 1).
// Sound goes to the DirectSound-style device at full volume; with --wav OUT.wav the
// virtual sound device plays it and writes what it played to OUT.wav (through a
// temporary file: OUT.wav is replaced only when sound was played; a pipe or device gets
// the sound as it is played, and a WAV header of unknown length). Where the device ran
// dry because the process was not scheduled in time, it played silence of its own;
// after playback one line per such gap says where it lies in OUT.wav:
//   sound_gap frame=<frames before it> frames=<its length>
// When no sound was
// played (the source has none, or its audio decoder could not start) the tool fails
// with a message, and OUT.wav stays as it was.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <iterator>
#include <mutex>
#include <numeric>
#include <vector>

#include "engine/base/sdk_os.h"
#include "engine/output/video/oem_port.h"
#include "engine/player/player.h"
#include "engine/player/player_context.h"
#include "engine/video/h264/h264_profile.h"
#include "platform/audio/audio_stream.h"
#include "platform/audio/audio_virtual.h"
#include "platform/display/virtual_display.h"
#include "tools/mediatool/mediatool.h"
#include "tools/mediatool/output_file.h"
#include "tools/mediatool/stop_signals.h"

namespace mediatool {

namespace {

struct SeekRequest {
    uint32_t target_ms;
    uint32_t at_ms;
    bool done;
};

struct SnapshotRequest {
    uint32_t at_ms;
    std::string path;
    bool done;     // asked for
    bool written;  // the file was written
};

struct PlayOptions {
    std::string file;
    uint32_t start_ms = 0;
    uint32_t speed = 100;
    bool pause_at_end = false;
    bool rewind_at_end = false;
    uint32_t timeout_s = 300;
    std::string wav;
    std::vector<SeekRequest> seeks;
    std::vector<SnapshotRequest> snapshots;
    std::string y4m;
    uint32_t video_device = kVideoDeviceOem;
};

// The kinds of track, and the statuses with which the engine gives one up (the other
// kinds play on).
enum TrackKind { kTrackVideo, kTrackSound, kTrackText, kTrackKinds };
const char* const kTrackNames[kTrackKinds] = {"video", "sound", "text"};

int FailedTrack(SdkStatus status) {
    switch (status) {
    case kSdkErrUnsupportedVideoCodec:
    case kSdkErrVideoDecoderInit:
    case kSdkErrVideoOutputInit: return kTrackVideo;
    case kSdkErrUnsupportedAudioCodec:
    case kSdkErrAudioDecoderInit:
    case kSdkErrAudioOutputInit: return kTrackSound;
    case kSdkErrUnsupportedTextCodec:
    case kSdkErrTextDecoderInit: return kTrackText;
    default: return -1;
    }
}

// The Y4M frame rate of a track rate in thousandths of a frame per second, as the
// reduced fraction thousandths / 1000 (15,000 gives 15 / 1); 25 / 1 when the rate is
// unknown.
void Y4mRate(uint32_t thousandths, uint32_t* num, uint32_t* den) {
    *num = 25;
    *den = 1;
    if (thousandths == 0)
        return;
    const uint32_t common = std::gcd(thousandths, 1000u);
    *num = thousandths / common;
    *den = 1000 / common;
}

class PlaySession {
public:
    PlayerContext* ctx = nullptr;

    PlaySession() : start_(TickCount()) {}

    // Reads the status, remembers any error and prints a line for a new state.
    PlayerStatus Poll() {
        PlayerStatus status{};
        // The engine hands each error to one status read only: the read and the record of
        // what it gave are one step, so that a callback's read on the engine's thread
        // cannot print a state before the main loop's read of the same moment has noted
        // its error.
        std::lock_guard<std::mutex> lock(mutex_);
        PlayerExGetStatus(ctx, &status);
        if (SdkFailed(status.last_error)) {
            error_ = status.last_error;
            const int track = FailedTrack(status.last_error);
            if (track >= 0 && !SdkFailed(track_error_[track]))
                track_error_[track] = status.last_error;
            if (status.last_error == kSdkErrWriteFailed)
                storage_failed_ = true;
            if (status.last_error == kSdkErrDisconnected)
                server_lost_ = true;
        }
        if (status.state != last_state_) {
            last_state_ = status.state;
            if (status.state == kStateEndHeld)
                saw_end_held_ = true;
            PrintLocked("state", status);
        }
        return status;
    }

    // The Y4M file's window: its frame rate is set from the source's description once
    // the engine has opened it (the source is opened once, a download fetched once).
    DisplayWindow* y4m_window = nullptr;

    void OnCallback(const char* event) {
        if (event[0] == 'o')
            NoteVideoTrack();
        if (event[0] == 'o' && y4m_window)
            SetY4mRate();
        PlayerStatus status = Poll();
        std::lock_guard<std::mutex> lock(mutex_);
        if (event[0] == 'o')
            opened_ = true;
        if (event[0] == 's')
            stopped_ = true;
        PrintLocked(event, status);
    }

    bool opened() {
        std::lock_guard<std::mutex> lock(mutex_);
        return opened_;
    }
    bool stopped() {
        std::lock_guard<std::mutex> lock(mutex_);
        return stopped_;
    }
    bool saw_end_held() {
        std::lock_guard<std::mutex> lock(mutex_);
        return saw_end_held_;
    }
    SdkStatus error() {
        std::lock_guard<std::mutex> lock(mutex_);
        return error_;
    }
    // Whether the source's bytes could not be stored (a download into a full temporary
    // folder): playback ended early, and that is a failure of the play.
    bool storage_failed() {
        std::lock_guard<std::mutex> lock(mutex_);
        return storage_failed_;
    }
    // Whether a network session lost its server (the server closed or reset the
    // connection that carried it): playback ended early, and that is a failure of the play.
    bool server_lost() {
        std::lock_guard<std::mutex> lock(mutex_);
        return server_lost_;
    }
    // Why the engine gave up a kind of track, when it did (kSdkOk otherwise).
    SdkStatus track_error(int track) {
        std::lock_guard<std::mutex> lock(mutex_);
        return track_error_[track];
    }
    uint32_t elapsed() const { return TickCount() - start_; }
    // The H.264 profile of the first video track's configuration (0: none found there).
    uint32_t video_profile() {
        std::lock_guard<std::mutex> lock(mutex_);
        return video_profile_;
    }

private:
    // In the opened callback: what the first video track's configuration says of it.
    void NoteVideoTrack() {
        uint32_t profile = 0;
        LockEnter(ctx->lock);
        if (ctx->media.video_count > 0 && IsH264Track(ctx->media.video[0]))
            profile = H264FindProfile(ctx->media.video[0].config, ctx->media.video[0].config_length);
        LockLeave(ctx->lock);
        std::lock_guard<std::mutex> lock(mutex_);
        video_profile_ = profile;
    }

    // On the engine's status thread, in the opened callback: before any picture is shown.
    void SetY4mRate() {
        uint32_t thousandths = 0;
        LockEnter(ctx->lock);
        if (ctx->media.video_count > 0)
            thousandths = ctx->media.video[0].frame_rate;
        LockLeave(ctx->lock);
        uint32_t num = 25, den = 1;
        Y4mRate(thousandths, &num, &den);
        VirtualWindowSetY4mRate(y4m_window, num, den);
    }

    void PrintLocked(const char* event, const PlayerStatus& status) {
        std::printf("t=%u event=%s state=%u pos=%u err=0x%08X\n", elapsed(), event, status.state, status.position_ms,
                    static_cast<uint32_t>(error_));
        std::fflush(stdout);
    }

    const uint32_t start_;
    std::mutex mutex_;
    uint32_t last_state_ = kStateIdle;
    bool opened_ = false;
    bool stopped_ = false;
    bool saw_end_held_ = false;
    SdkStatus error_ = kSdkOk;
    SdkStatus track_error_[kTrackKinds] = {kSdkOk, kSdkOk, kSdkOk};
    bool storage_failed_ = false;
    uint32_t video_profile_ = 0;
    bool server_lost_ = false;
};

void OnOpened(void* user) {
    static_cast<PlaySession*>(user)->OnCallback("opened");
}
void OnStopped(void* user) {
    static_cast<PlaySession*>(user)->OnCallback("stopped");
}
void OnTick(void* user) {
    static_cast<PlaySession*>(user)->OnCallback("tick");
}

bool ParseSeek(const std::string& text, SeekRequest* seek) {
    const size_t at = text.find('@');
    if (at == std::string::npos)
        return false;
    seek->done = false;
    return ParseUint(text.substr(0, at), &seek->target_ms) && ParseUint(text.substr(at + 1), &seek->at_ms);
}

bool ParseSnapshot(const std::string& text, SnapshotRequest* snapshot) {
    const size_t colon = text.find(':');
    if (colon == std::string::npos || colon + 1 >= text.size())
        return false;
    snapshot->done = false;
    snapshot->path = text.substr(colon + 1);
    return ParseUint(text.substr(0, colon), &snapshot->at_ms);
}

// Reads the options; "" when they are right, otherwise what is wrong with them.
std::string ParseOptions(const Args& args, PlayOptions* options) {
    static const char* const kWithValue[] = {"--start", "--seek",     "--speed", "--timeout",
                                             "--wav",   "--snapshot", "--y4m",   "--video-port"};
    for (size_t i = 0; i < args.size(); i++) {
        const std::string& a = args[i];
        if (std::find(std::begin(kWithValue), std::end(kWithValue), a) != std::end(kWithValue)) {
            if (i + 1 >= args.size())
                return a + " needs a value";
            const std::string& value = args[++i];
            const std::string wrong = a + " " + value + ": ";
            if (a == "--start" && !ParseUint(value, &options->start_ms))
                return wrong + "not a number of milliseconds";
            if (a == "--speed" && !ParseUint(value, &options->speed))
                return wrong + "not a percentage";
            if (a == "--timeout" && !ParseUint(value, &options->timeout_s))
                return wrong + "not a number of seconds";
            if (a == "--seek") {
                SeekRequest seek{};
                if (!ParseSeek(value, &seek))
                    return wrong + "not MS@AT_MS";
                options->seeks.push_back(seek);
            } else if (a == "--snapshot") {
                SnapshotRequest snapshot{};
                if (!ParseSnapshot(value, &snapshot))
                    return wrong + "not AT_MS:OUT.jpg";
                options->snapshots.push_back(snapshot);
            } else if (a == "--wav") {
                options->wav = value;
            } else if (a == "--y4m") {
                options->y4m = value;
            } else if (a == "--video-port") {
                if (value == "oem")
                    options->video_device = kVideoDeviceOem;
                else if (value == "ddraw")
                    options->video_device = kVideoDeviceDirectDraw;
                else if (value == "gdi")
                    options->video_device = kVideoDeviceGdi;
                else
                    return wrong + "not oem, ddraw or gdi";
            }
        } else if (a == "--pause-at-end") {
            options->pause_at_end = true;
        } else if (a == "--rewind-at-end") {
            options->rewind_at_end = true;
        } else if (a.size() > 1 && a[0] == '-') {
            return "unknown option '" + a + "'";
        } else if (!options->file.empty()) {
            return "one argument too many: '" + a + "'";
        } else {
            options->file = a;
        }
    }
    if (options->file.empty())
        return "FILE is missing";
    if (options->pause_at_end && options->rewind_at_end)
        return "--pause-at-end and --rewind-at-end exclude each other";
    return "";
}

// True once playback has come to its end pause.
bool EndPauseReached(PlaySession& session, const PlayOptions& options, const PlayerStatus& status) {
    if (!session.opened() || status.state != kStatePaused)
        return false;
    return options.pause_at_end || (options.rewind_at_end && session.saw_end_held());
}

}  // namespace

int RunPlay(const Args& args) {
    PlayOptions options;
    const std::string problem = ParseOptions(args, &options);
    if (!problem.empty())
        return UsageError(problem, "usage: mediatool play FILE [--start MS] [--seek MS@AT_MS]... [--speed PCT]\n"
                                   "                 [--pause-at-end | --rewind-at-end] [--timeout S]\n"
                                   "                 [--y4m OUT.y4m] [--snapshot AT_MS:OUT.jpg]... [--wav OUT.wav]\n"
                                   "                 [--video-port oem|ddraw|gdi]\n");
    // Before anything is written: an output that is the recording itself would end it.
    if (OutputIsInput(options.file, options.y4m) || OutputIsInput(options.file, options.wav))
        return 1;
    for (const SnapshotRequest& snapshot : options.snapshots) {
        if (OutputIsInput(options.file, snapshot.path))
            return 1;
    }
    // Before the engine starts any thread, so that none of them is interrupted.
    StopSignals stop_signals;
    // Both files are written through temporary files beside them, renamed into place
    // once the play has ended: a play that fails leaves them as they were.
    OutputFile wav(options.wav);
    if (!options.wav.empty()) {
        if (wav.WritePath().empty())
            return 1;
        if (wav.WritePath() != wav.path())
            stop_signals.RemoveOnSecondSignal(wav.WritePath());
        audio::ForceBackend("virtual");
        audio::SetCaptureFile(wav.WritePath().c_str());
    }
    OutputFile y4m(options.y4m);
    if (!options.y4m.empty()) {
        if (y4m.WritePath().empty())
            return 1;
        if (y4m.WritePath() != y4m.path())
            stop_signals.RemoveOnSecondSignal(y4m.WritePath());
    }
    PlaySession session;
    PlayerCallbacks callbacks{OnOpened, OnStopped, OnTick, nullptr, &session};
    session.ctx = PlayerExCreate(&callbacks);
    if (!session.ctx) {
        ReportError("engine", kSdkErrNoMemory);
        return 1;
    }
    PlayerAudioConfig audio_config{};
    audio_config.flags = kAudioCfgDevice | kAudioCfgVolume | kAudioCfgMute;
    audio_config.device = kAudioDeviceDirectSound;
    audio_config.volume = 0xFFFFFFFF;
    PlayerExSetAudioConfig(session.ctx, &audio_config);
    const std::u16string path = WidePath(options.file);
    PlayerOpenParams params{};
    params.path = path.c_str();
    params.start_ms = options.start_ms;
    params.pause_at_end = options.pause_at_end;
    params.rewind_and_pause_at_end = options.rewind_at_end;
    // Headless video output: a virtual window for both displays, through the chosen port.
    DisplayWindow* window = VirtualWindowCreate(0, 0, 640, 480);
    VirtualWindowKeepFrameRecords(window, false);  // nothing here reads them
    if (!options.y4m.empty())
        session.y4m_window = window;
    if (!options.y4m.empty() && !VirtualWindowWriteY4m(window, y4m.WritePath().c_str())) {
        ReportWriteError(options.y4m, errno);
        PlayerExDestroy(session.ctx);
        VirtualWindowDestroy(window);
        return 1;
    }
    for (uint32_t display = 0; display < 2; display++) {
        PlayerVideoConfig video{};
        video.flags = kVideoCfgDevice | kVideoCfgWindow | kVideoCfgAspect;
        video.device = options.video_device;
        video.window = window;
        video.aspect_mode = 1;
        PlayerExSetVideoConfig(session.ctx, display, &video);
    }
    if (!PlayerExOpen(session.ctx, &params)) {
        PlayerExDestroy(session.ctx);
        VirtualWindowDestroy(window);
        ReportError(options.file, kSdkErrBadArgument);
        return 1;
    }

    bool speed_set = options.speed == 100;
    bool ended = false;
    bool timed_out = false;
    for (;;) {
        ThreadSleep(10);
        const PlayerStatus status = session.Poll();
        if (session.stopped() || EndPauseReached(session, options, status)) {
            ended = true;
            break;
        }
        if (status.state == kStateIdle && !session.stopped())
            break;
        // The engine has given up waiting for data (it says so on every pass until it is
        // closed, and never ends playback itself): that status is the outcome.
        if (session.error() == kSdkErrNoData)
            break;
        if (session.elapsed() > options.timeout_s * 1000u) {
            timed_out = true;
            break;
        }
        if (stop_signals.caught())
            break;
        if (!session.opened())
            continue;
        if (!speed_set)
            speed_set = PlayerExSetSpeed(session.ctx, options.speed) != 0;
        for (SeekRequest& seek : options.seeks) {
            if (!seek.done && status.position_ms >= seek.at_ms &&
                (status.state == kStatePlaying || status.state == kStatePaused))
                seek.done = PlayerExSeek(session.ctx, seek.target_ms, 0) != 0;
        }
        for (SnapshotRequest& snapshot : options.snapshots) {
            if (!snapshot.done && status.position_ms >= snapshot.at_ms &&
                (status.state == kStatePlaying || status.state == kStatePaused)) {
                snapshot.done = true;
                const std::u16string shot = WidePath(snapshot.path);
                int system_error = 0;
                snapshot.written = OemDevOutSnapshot(shot.c_str(), 0, 3000, &system_error) != 0;
                std::printf("snapshot=%s %s\n", snapshot.path.c_str(), snapshot.written ? "ok" : "failed");
                std::fflush(stdout);
                if (!snapshot.written) {
                    if (system_error)
                        ReportWriteError(snapshot.path, system_error);
                    else
                        std::fprintf(stderr, "mediatool: %s: no picture was shown for the snapshot\n",
                                     snapshot.path.c_str());
                }
            }
        }
    }
    PlayerExClose(session.ctx);
    PlayerExDestroy(session.ctx);
    uint64_t y4m_pictures = 0;
    int y4m_error = 0;
    VirtualWindowFinishY4m(window, &y4m_pictures, &y4m_error);
    VirtualWindowDestroy(window);
    const bool ok = ended && session.opened();
    const int interrupted = ok ? 0 : stop_signals.caught();
    for (int track = 0; track < kTrackKinds; track++) {
        const SdkStatus error = session.track_error(track);
        if (!SdkFailed(error))
            continue;
        const std::string what = options.file + ": the " + kTrackNames[track] + " track did not play";
        // A decoder that did not start on H.264: its profile is named when it is not
        // Baseline (a local file is looked at again when its configuration held no SPS).
        std::string refusal;
        if (track == kTrackVideo && error == kSdkErrVideoDecoderInit) {
            refusal = ProfileRefusal(session.video_profile());
            if (refusal.empty() && options.file.find("://") == std::string::npos)
                refusal = VideoRefusalOfFile(options.file);
        }
        ReportErrorWithReason(what, error, refusal);
    }
    if (interrupted) {
        ReportStopped(options.file, interrupted);  // the exit status comes once the outputs are finished
    } else if (!ok) {
        if (timed_out)
            std::fprintf(stderr, "mediatool: %s: playback did not end within %u s\n", ShownName(options.file).c_str(),
                         options.timeout_s);
        else
            ReportError(options.file, SdkFailed(session.error()) ? session.error() : kSdkErrUnsupportedFile);
    }
    // Every output asked for that was not written fails the play (each is named).
    bool outputs_written = true;
    if (!options.y4m.empty()) {
        // The pictures shown are kept even when playback failed later.
        if (y4m_error) {
            y4m.Fail(y4m_error);
            outputs_written = false;
        } else if (y4m_pictures == 0) {
            if (ok || interrupted)
                std::fprintf(stderr, "mediatool: %s: no picture was shown, nothing written\n", options.y4m.c_str());
            y4m.Discard();
            outputs_written = false;
        } else if (!y4m.Commit()) {
            outputs_written = false;
        }
    }
    if (!options.wav.empty()) {
        // The sound played is kept even when playback failed later.
        int wav_error = 0;
        if (!audio::SetCaptureFile(nullptr, &wav_error)) {
            wav.Fail(wav_error);
            outputs_written = false;
        } else {
            for (const audio::CaptureGap& gap : audio::CaptureGaps())
                std::printf("sound_gap frame=%llu frames=%llu\n", static_cast<unsigned long long>(gap.frame),
                            static_cast<unsigned long long>(gap.frames));
            std::fflush(stdout);
            if (!audio::CaptureHadSound()) {
                std::fprintf(stderr, "mediatool: %s: no sound was played\n", options.wav.c_str());
                wav.Discard();
                outputs_written = false;
            } else if (!wav.Commit()) {
                outputs_written = false;
            }
        }
    }
    for (const SnapshotRequest& snapshot : options.snapshots) {
        if (!snapshot.done && ok)
            std::fprintf(stderr, "mediatool: %s: not written: playback ended before %u ms\n", snapshot.path.c_str(),
                         snapshot.at_ms);
        outputs_written = outputs_written && snapshot.written;
    }
    if (interrupted)
        return 128 + interrupted;
    if (ok && session.storage_failed()) {
        ReportError(options.file, kSdkErrWriteFailed);
        return 1;
    }
    if (ok && session.server_lost()) {
        ReportError(options.file + ": the server dropped the connection", kSdkErrDisconnected);
        return 1;
    }
    return ok && outputs_written ? 0 : 1;
}

}  // namespace mediatool
