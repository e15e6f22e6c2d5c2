// A fake source and fake engine parts, so that the state machine and its threads can be
// driven end to end without real readers, decoders or devices.
//
// The fake reader delivers video samples every frame_ms up to the duration, seeks to the
// frame at or before a target, and reports a configurable buffering percentage. The
// fake video task reads samples while the engine plays and marks video ended at the end
// of the track.
#pragma once

#include <atomic>
#include <cstdint>

#include "engine/player/player_context.h"

namespace rrtest {

struct FakeSource {
    uint32_t duration_ms = 1000;
    uint32_t frame_ms = 40;
    uint32_t video_tracks = 1;
    uint32_t audio_tracks = 0;
    uint32_t text_tracks = 1;
    SdkStatus open_error = kSdkOk;        // what opening the source answers
    SdkStatus video_setup_error = kSdkOk; // what the video set-up answers
    SdkStatus audio_setup_error = kSdkOk;
    std::atomic<uint32_t> buffering_percent{100};
    // Delay per video sample in the fake task, so playback takes about real time.
    uint32_t task_sleep_ms = 1;
    // While set, a seek (state 10) or a prefill (state 5) waits in the fake part, so
    // that a test can act in that state; `seeking` and `prefilling` say one waits.
    std::atomic<bool> hold_seek{false};
    std::atomic<bool> hold_prefill{false};
    std::atomic<bool> seeking{false};
    std::atomic<bool> prefilling{false};

    // Observations.
    std::atomic<uint32_t> reader_position{0};  // ms of the next video sample
    std::atomic<uint32_t> last_seek_target{0xFFFFFFFF};
    std::atomic<int> tasks_started{0};
    std::atomic<int> readers_open{0};
    std::atomic<int> prefills{0};
};

// Fake parts bound to one FakeSource; install with PlayerSetParts after PlayerExCreate.
const PlayerParts* FakeParts(FakeSource* source);

}  // namespace rrtest
