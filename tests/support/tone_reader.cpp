#include "tests/support/tone_reader.h"

#include <cstring>
#include <mutex>

#include "engine/base/mem.h"
#include "engine/player/player_audio.h"
#include "engine/player/player_read.h"
#include "engine/player/reader_host.h"
#include "tests/support/tone_plugin.h"

namespace audiotest {

namespace {

std::mutex g_mutex;
ToneSource* g_source = nullptr;

struct ToneReaderState {
    ToneSource* source;
    uint64_t next_frame;  // reader thread(s) only, under the reader lock
};

int16_t Counter(uint64_t n, uint32_t c, void*) {
    return CounterSample(n, c);
}

uint64_t TotalFrames(const ToneSource* s) {
    return static_cast<uint64_t>(s->duration_ms) * s->rate / 1000;
}

void ToneClose(void* handle) {
    delete static_cast<ToneReaderState*>(handle);
}

SdkStatus ToneGetInfo(void* handle, MediaInfo* info) {
    const ToneSource* s = static_cast<ToneReaderState*>(handle)->source;
    info->container_type = s->container;
    info->duration = s->described_ms ? s->described_ms : s->duration_ms;
    info->audio_count = 1;
    info->audio[0] = ToneTrack(s->rate, s->channels);
    info->audio[0].max_sample_size = kToneFrame * s->channels * 2 * s->frames_per_packet;
    if (s->codec)
        info->audio[0].codec_id = s->codec;
    info->audio[0].per_packet_time = s->per_packet_time;
    return kSdkOk;
}

SdkStatus ToneRead(void* handle, SampleRequest* request) {
    auto* state = static_cast<ToneReaderState*>(handle);
    const ToneSource* s = state->source;
    if (request->kind != kTrackAudio)
        return kSdkErrNoSuchTrack;
    if (state->next_frame >= TotalFrames(s))
        return kSdkErrEndOfTrack;
    const uint32_t frame_bytes = kToneFrame * s->channels * 2;
    const uint32_t bytes = frame_bytes * s->frames_per_packet;
    if (request->capacity < bytes) {
        request->capacity = bytes;
        return kSdkErrBufferTooSmall;
    }
    request->time = static_cast<uint32_t>(state->next_frame * 1000 / s->rate);
    if (s->jumped_packet >= 0 && state->next_frame == static_cast<uint64_t>(s->jumped_packet) * bytes / (s->channels * 2))
        request->time += 3600u * 1000;
    for (uint32_t f = 0; f < s->frames_per_packet; f++) {
        const std::vector<uint8_t> frame = MakePacket(state->next_frame, s->channels, Counter, nullptr);
        std::memcpy(request->buffer + f * frame_bytes, frame.data(), frame_bytes);
        state->next_frame += kToneFrame;
    }
    request->length = bytes;
    request->duration = bytes / (s->channels * 2) * 1000 / s->rate;
    request->key = 1;
    return kSdkOk;
}

int ToneSeek(void* handle, uint32_t* ms, uint32_t) {
    auto* state = static_cast<ToneReaderState*>(handle);
    ToneSource* s = state->source;
    const uint64_t frame = static_cast<uint64_t>(*ms) * s->rate / 1000 / kToneFrame * kToneFrame;
    state->next_frame = frame;
    *ms = static_cast<uint32_t>(frame * 1000 / s->rate);
    s->seeks++;
    return 1;
}

int ToneSeekKey(void* handle, uint32_t* ms, uint32_t) {
    return ToneSeek(handle, ms, 0);
}

void ToneBufferState(void*, uint32_t progress[5]) {
    progress[0] = 100;
    progress[1] = 100;
}

SdkStatus ToneReaderOpen(Reader** out, ReaderOpenParams*) {
    ToneSource* s;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        s = g_source;
    }
    Reader* reader = MemNew<Reader>();
    reader->lock = LockCreate();
    reader->handle = new ToneReaderState{s, 0};
    reader->ops.close = ToneClose;
    reader->ops.get_info = ToneGetInfo;
    reader->ops.read_sample = ToneRead;
    reader->ops.seek = ToneSeek;
    reader->ops.seek_key_frame = ToneSeekKey;
    reader->ops.get_buffer_state = ToneBufferState;
    *out = reader;
    return kSdkOk;
}

SdkStatus NoVideo(PlayerContext*) {
    return kSdkErrUnsupportedVideoCodec;
}

SdkStatus NoText(PlayerContext*) {
    return kSdkErrUnsupportedTextCodec;
}

void FreeAll(PlayerContext* ctx) {
    PlayerAudioRelease(ctx);
    PlayerQueuesRelease(ctx);
}

const PlayerParts kToneParts = {ToneReaderOpen, PlayerPrefill, NoVideo, NoText, PlayerAudioSetup, PlayerStartAudioTask,
                                FreeAll};

}  // namespace

const PlayerParts* ToneParts(ToneSource* source) {
    InstallTonePlugin();
    std::lock_guard<std::mutex> lock(g_mutex);
    g_source = source;
    return &kToneParts;
}

}  // namespace audiotest
