// A fake source with one audio track of the tone plug-in's codec, read through the
// engine's reader host, and engine parts that use it with the engine's real queues and
// audio path (no video, no timed text). Its packets carry the counter signal, so that
// what the engine plays can be checked frame by frame.
#pragma once

#include <atomic>
#include <cstdint>

#include "engine/player/player_context.h"

namespace audiotest {

struct ToneSource {
    uint32_t duration_ms = 2000;
    uint32_t rate = 48000;
    uint32_t channels = 2;
    uint32_t codec = 0;  // 0: the tone codec
    uint32_t frames_per_packet = 1;  // of kToneFrame samples each
    uint32_t per_packet_time = 0;    // the track's flag: every packet's time counts
    int32_t jumped_packet = -1;      // this packet's time is one hour later (a damaged stamp)
    uint32_t container = kContainerMp4;
    uint32_t described_ms = 0;       // the duration the description gives, when not 0
    std::atomic<uint32_t> seeks{0};
};

// Engine parts bound to the source (one at a time); install with PlayerSetParts.
const PlayerParts* ToneParts(ToneSource* source);

}  // namespace audiotest
