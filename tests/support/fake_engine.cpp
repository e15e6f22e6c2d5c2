#include "tests/support/fake_engine.h"

#include <cstdio>
#include <cstring>
#include <mutex>

#include "engine/base/mem.h"
#include "engine/player/reader_host.h"

namespace rrtest {

namespace {

// One FakeSource at a time: the parts table is a plain function table.
std::mutex g_mutex;
FakeSource* g_source = nullptr;

FakeSource* Source() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_source;
}

struct FakeReaderState {
    FakeSource* source;
    uint32_t text_sent;
};

void FakeClose(void* handle) {
    if (auto* state = static_cast<FakeReaderState*>(handle)) {
        state->source->readers_open--;
        delete state;
    }
}

SdkStatus FakeGetInfo(void* handle, MediaInfo* info) {
    FakeSource* src = static_cast<FakeReaderState*>(handle)->source;
    info->container_type = kContainerMp4;
    info->duration = src->duration_ms;
    info->video_count = src->video_tracks;
    info->audio_count = src->audio_tracks;
    info->text_count = src->text_tracks;
    for (uint32_t i = 0; i < src->video_tracks; i++) {
        info->video[i].fourcc = FourccFromText("TEST");
        info->video[i].width = 16;
        info->video[i].height = 16;
    }
    for (uint32_t i = 0; i < src->text_tracks; i++)
        info->text[i].fourcc = FourccFromText("BLBX");
    return kSdkOk;
}

SdkStatus FakeRead(void* handle, SampleRequest* request) {
    auto* state = static_cast<FakeReaderState*>(handle);
    FakeSource* src = state->source;
    if (request->kind == kTrackText) {
        if (state->text_sent >= 3)
            return kSdkErrEndOfTrack;
        const int n = std::snprintf(nullptr, 0, "G$GPRMC,%u", state->text_sent);
        if (request->capacity < static_cast<uint32_t>(n)) {
            request->capacity = static_cast<uint32_t>(n);
            return kSdkErrBufferTooSmall;
        }
        char text[32];
        std::snprintf(text, sizeof text, "G$GPRMC,%u", state->text_sent);
        std::memcpy(request->buffer, text, static_cast<size_t>(n));
        request->length = static_cast<uint32_t>(n);
        request->time = state->text_sent * 1000;
        state->text_sent++;
        return kSdkOk;
    }
    const uint32_t pos = src->reader_position.load();
    if (pos >= src->duration_ms)
        return kSdkErrEndOfTrack;
    request->length = 1;
    request->time = pos;
    request->duration = src->frame_ms;
    request->key = (pos % (src->frame_ms * 5)) == 0;
    src->reader_position = pos + src->frame_ms;
    return kSdkOk;
}

// Waits while the gate is set, saying so through `waiting`.
void Hold(const std::atomic<bool>& gate, std::atomic<bool>& waiting) {
    waiting = true;
    while (gate.load())
        ThreadSleep(1);
    waiting = false;
}

int FakeSeek(void* handle, uint32_t* ms, uint32_t) {
    FakeSource* src = static_cast<FakeReaderState*>(handle)->source;
    Hold(src->hold_seek, src->seeking);
    src->last_seek_target = *ms;
    uint32_t target = *ms < src->duration_ms ? *ms : src->duration_ms;
    target -= target % src->frame_ms;
    src->reader_position = target;
    *ms = target;
    return 1;
}

int FakeSeekKey(void* handle, uint32_t* ms, uint32_t) {
    return FakeSeek(handle, ms, 0);
}

void FakeBufferState(void* handle, uint32_t progress[5]) {
    FakeSource* src = static_cast<FakeReaderState*>(handle)->source;
    progress[0] = src->buffering_percent.load();
    progress[1] = 100;
}

SdkStatus FakeReaderOpen(Reader** out, ReaderOpenParams*) {
    FakeSource* src = Source();
    if (SdkFailed(src->open_error))
        return src->open_error;
    Reader* reader = MemNew<Reader>();
    reader->lock = LockCreate();
    reader->handle = new FakeReaderState{src, 0};
    reader->ops.close = FakeClose;
    reader->ops.get_info = FakeGetInfo;
    reader->ops.read_sample = FakeRead;
    reader->ops.seek = FakeSeek;
    reader->ops.seek_key_frame = FakeSeekKey;
    reader->ops.get_buffer_state = FakeBufferState;
    src->reader_position = 0;
    src->readers_open++;
    *out = reader;
    return kSdkOk;
}

SdkStatus FakePrefill(PlayerContext*) {
    FakeSource* src = Source();
    Hold(src->hold_prefill, src->prefilling);
    src->prefills++;
    return kSdkOk;
}

SdkStatus FakeVideoSetup(PlayerContext*) {
    return Source()->video_setup_error;
}

SdkStatus FakeTextSetup(PlayerContext*) {
    return kSdkOk;
}

SdkStatus FakeAudioSetup(PlayerContext*) {
    return Source()->audio_setup_error;
}

void FakeVideoTask(void* arg) {
    auto* ctx = static_cast<PlayerContext*>(arg);
    FakeSource* src = Source();
    uint8_t buffer[16];
    while (!ctx->exit_request.load()) {
        const uint32_t state = ctx->state.load();
        ctx->video_seen_state.store(state);
        if (state != kStatePlaying || ctx->video_ended.load()) {
            ThreadSleep(2);
            continue;
        }
        SampleRequest request{};
        request.buffer = buffer;
        request.capacity = sizeof buffer;
        request.kind = kTrackVideo;
        if (ReaderRead(ctx->reader, &request) == kSdkErrEndOfTrack)
            ctx->video_ended.store(1);
        ThreadSleep(src->task_sleep_ms);
    }
}

void FakeAudioTask(void* arg) {
    auto* ctx = static_cast<PlayerContext*>(arg);
    while (!ctx->exit_request.load()) {
        ctx->audio_seen_state.store(ctx->state.load());
        // Audio "ends" with the video, so that playback ends on the video's end.
        if (ctx->video_ended.load())
            ctx->audio_ended.store(1);
        ThreadSleep(2);
    }
}

void FakeStartTasks(PlayerContext* ctx) {
    FakeSource* src = Source();
    src->tasks_started++;
    if (ctx->video_active.load())
        ctx->video_task.store(ThreadCreate("fake video", FakeVideoTask, ctx, 15, 4096));
    if (ctx->audio_active.load())
        ctx->audio_task.store(ThreadCreate("fake audio", FakeAudioTask, ctx, 15, 5120));
}

void FakeFreeOutputs(PlayerContext*) {}

const PlayerParts kFakeParts = {
    FakeReaderOpen, FakePrefill, FakeVideoSetup, FakeTextSetup, FakeAudioSetup, FakeStartTasks, FakeFreeOutputs,
};

}  // namespace

const PlayerParts* FakeParts(FakeSource* source) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_source = source;
    return &kFakeParts;
}

}  // namespace rrtest
