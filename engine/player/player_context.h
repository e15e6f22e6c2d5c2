// The engine context behind a PlayerContext handle, and the table of engine parts the
// status thread drives.
//
// Threads: the host's thread makes the PlayerEx calls; the status thread runs the state
// machine (player_status_task.cpp); the audio and video tasks run beside it while
// playing. Fields written by one thread and read by another are atomics; the state
// changes only in PlayerSetState, under `lock`. No lock is held while a callback runs.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "engine/base/media_types.h"
#include "engine/base/sdk_os.h"
#include "engine/output/text/text_frame.h"
#include "engine/player/player.h"
#include "engine/readers/reader.h"
#include "engine/video/video_dec_types.h"

struct AudioDec;
struct AudioOut;
struct FrameRing;
struct MediaClock;
struct PcmBuffer;
struct TextDecoder;
struct VideoDec;
struct VideoOut;

using AtomicU32 = std::atomic<uint32_t>;

struct PlayerDisplay {
    VideoDec* dec;
    VideoOut* out;
    FrameRing* ring;
    VideoPicture picture;        // the last decoded picture (video task only)
    AtomicU32 picture_pending;
    AtomicU32 picture_shown;     // the slot's picture has been drawn
    AtomicU32 ended;             // the track's reader reached its end
    // Since the decoder was made (video task only): the pictures it gave and the packets
    // it was given, so that a track none of whose pictures decode is named at its end.
    uint32_t pictures_decoded;
    uint32_t packets_decoded;
    PlayerVideoConfig config;    // stored; flags stay all ones so every group applies at prepare
};

// The parts of the engine the status thread sets up, runs and frees. The engine fills
// it with its own parts at create; tests may put fakes in their place.
struct PlayerParts {
    SdkStatus (*reader_open)(Reader** out, ReaderOpenParams* params);
    SdkStatus (*prefill)(PlayerContext* ctx);
    SdkStatus (*video_setup)(PlayerContext* ctx);
    SdkStatus (*text_setup)(PlayerContext* ctx);
    SdkStatus (*audio_setup)(PlayerContext* ctx);
    // Starts the audio and video tasks of the active kinds.
    void (*start_tasks)(PlayerContext* ctx);
    // Frees the audio path, the video pipeline and the timed-text decoder.
    void (*free_outputs)(PlayerContext* ctx);
};

extern const PlayerParts kPlayerEngineParts;

struct PlayerContext {
    // Description of the open source; cleared at every open.
    MediaInfo media;
    ReaderOpenParams open_params;
    char16_t* path_copy;         // the engine's own copy of the open path
    std::atomic<SdkStatus> last_error;

    PlayerDisplay display[kMaxVideoTracks];

    // Engine objects of the open source, owned by the status thread.
    Reader* reader;
    AudioDec* audio_dec;
    AudioOut* audio_out;
    PcmBuffer* audio_pcm;        // decoded sound waiting for the renderer (audio task)
    // The time line of the sound handed to the renderer (audio task; the status thread's
    // audio set-up starts it at the start or seek target).
    int16_t* audio_silence;      // zeros for one PCM block: played where sound is missing
    uint32_t audio_end;          // ms: where the sound handed over so far ends
    uint32_t silence_from;       // ms: the start of the silence being handed over
    uint32_t silence_pending;    // silence is being handed over before the waiting sound
    uint64_t silence_done;       // samples per channel of it handed over
    TextDecoder* text_dec;
    std::atomic<MediaClock*> clock;
    FrameRing* audio_ring;
    SampleRequest text_sample;   // the text track's read request; its buffer grows
    uint32_t text_sample_new;    // the last text read brought a sample (video task)
    TextFrame text_frame;        // the decoded caption waiting for its time (video task)

    // Threads; kSdkNoThread while not running.
    std::atomic<SdkThread> status_thread;
    std::atomic<SdkThread> audio_task;
    std::atomic<SdkThread> video_task;

    // Playback request.
    AtomicU32 requested_target;  // ms
    AtomicU32 current_target;    // ms; start or seek target
    AtomicU32 start_position;    // ms, from the open parameters
    AtomicU32 seek_flag;         // handed to the reader's Seek
    AtomicU32 seek_kind;         // 1 seek to a time, 3 seek to a key frame
    AtomicU32 key_direction;
    AtomicU32 rewind_and_pause_at_end;
    AtomicU32 pause_at_end;
    AtomicU32 picture_reset;

    // Kind flags.
    AtomicU32 audio_active, video_active, text_active;
    AtomicU32 audio_ended, video_ended, text_ended;
    // A raw audio stream's decoded sound has gone past the stream's end (the audio
    // task's own flag: set by its decoding, read by its reading).
    AtomicU32 audio_past_end;
    // When the last video sample read stops being shown (its time plus its duration, ms):
    // video ends no earlier, so a still or a last picture stays up for its own time.
    AtomicU32 video_shown_until;
    AtomicU32 text_frame_pending;
    AtomicU32 opened_pending;
    AtomicU32 exit_request;

    SdkEvent close_done;
    SdkEvent command_event;
    // Every state change is announced here (PlayerSetState): the audio and video tasks
    // rest on it while paused instead of polling.
    std::mutex state_wait_mutex;
    std::condition_variable state_changed;

    // Buffering budget (status thread only).
    uint32_t buffer_stamp;       // tick
    uint32_t buffer_budget;      // ms left
    uint32_t buffer_step;        // ms

    SdkLock lock;
    AtomicU32 state;             // PlayerState
    AtomicU32 previous_state;
    AtomicU32 next_state;        // entered after a successful prepare
    AtomicU32 audio_seen_state;  // the state the audio task saw last
    AtomicU32 video_seen_state;

    PlayerCallbacks callbacks;
    PlayerAudioConfig audio_config;  // stored; flags stay all ones
    const PlayerParts* parts;
};

// Requests a state change; 1 when the state machine accepts it from the current state.
int PlayerSetState(PlayerContext* ctx, uint32_t state);
// The host's play (6) or pause (8) request. While a seek or an open is on its way to its
// prepare (state 10, or 3, 4 and 5 not entered from playing) the request becomes the
// state entered after the prepare, and is taken (1): entering it at once would skip the
// prepare and play on from the queues and decoders of the old place. Otherwise as
// PlayerSetState.
int PlayerRequestPlayOrPause(PlayerContext* ctx, uint32_t state);
// Requests the state entered after a prepare, read under the lock so that a play or
// pause request made meanwhile is not lost.
int PlayerEnterNextState(PlayerContext* ctx);
// Waits until the state is no longer `state`, the exit request is set, or ms passed.
void PlayerWaitStateChange(PlayerContext* ctx, uint32_t state, uint32_t ms);

// The procedure of the status thread.
void PlayerStatusTask(void* ctx);
// True on the status thread of ctx (inside its callbacks).
bool PlayerOnStatusThread(const PlayerContext* ctx);
// The context whose status thread this is (inside its callbacks), else null.
PlayerContext* PlayerStatusThreadContext();
// A stop test over a context (the argument): true while the host closes it. Reads of the
// source's streams, and the waits of a download, give up then.
bool PlayerClosing(void* ctx);

// Records a failure as the context's last error.
inline void PlayerSetError(PlayerContext* ctx, SdkStatus status) {
    ctx->last_error.store(status, std::memory_order_relaxed);
}

// Lets tests run the state machine over fake engine parts.
void PlayerSetParts(PlayerContext* ctx, const PlayerParts* parts);
