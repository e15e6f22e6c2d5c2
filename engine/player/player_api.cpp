// The PlayerEx calls: thin front ends that request states and store configuration.
#include <algorithm>
#include <cstring>
#include <string>

#include "engine/base/media_clock.h"
#include "engine/base/mem.h"
#include "engine/player/player_context.h"
#include "engine/player/player_outputs.h"
#include "engine/player/reader_host.h"

namespace {

constexpr uint32_t kAllFlags = 0xFFFFFFFFu;
constexpr size_t kStatusStackBytes = 6144;

char16_t* CopyPath(const char16_t* path) {
    const size_t len = std::char_traits<char16_t>::length(path);
    auto* copy = static_cast<char16_t*>(MemAlloc((len + 1) * sizeof(char16_t), "PlayerExOpen", __LINE__));
    if (copy)
        std::memcpy(copy, path, (len + 1) * sizeof(char16_t));
    return copy;
}

// Joins a status thread that has ended (or is about to) before its handle is reused.
void JoinEndedStatusThread(PlayerContext* ctx) {
    // A thread cannot join itself, so a call on the status thread leaves the handle for a later
    // one. Otherwise the handle is cleared before the join, and a later call finds nothing to
    // join.
    SdkThread thread = ctx->status_thread.load();
    if (thread == kSdkNoThread || PlayerOnStatusThread(ctx))
        return;
    ctx->status_thread.store(kSdkNoThread);
    ThreadJoin(thread);
}

}  // namespace

PlayerContext* PlayerExCreate(const PlayerCallbacks* callbacks) {
    PlayerContext* ctx = MemNew<PlayerContext>("PlayerExCreate", __LINE__);
    if (!ctx)
        return nullptr;
    if (!EngineInit()) {
        MemDelete(ctx);
        return nullptr;
    }
    ctx->status_thread.store(kSdkNoThread);
    ctx->audio_task.store(kSdkNoThread);
    ctx->video_task.store(kSdkNoThread);
    // Stored configurations start with every flag set, and the setters below copy fields without
    // touching the stored flags, so they keep that value.
    for (PlayerDisplay& display : ctx->display)
        display.config.flags = kAllFlags;
    ctx->audio_config.flags = kAllFlags;
    ctx->lock = LockCreate();
    ctx->close_done = EventCreate();
    ctx->command_event = EventCreate();
    if (ctx->lock == kSdkNoLock || !ctx->close_done || !ctx->command_event) {
        HandleClose(ctx->close_done);
        HandleClose(ctx->command_event);
        LockDelete(ctx->lock);
        MemDelete(ctx);
        return nullptr;
    }
    ctx->state.store(kStateIdle);
    if (callbacks) {
        ctx->callbacks.opened = callbacks->opened;
        ctx->callbacks.stopped = callbacks->stopped;
        ctx->callbacks.tick = callbacks->tick;
        ctx->callbacks.user = callbacks->user;
    }
    ctx->parts = &kPlayerEngineParts;
    return ctx;
}

void PlayerExDestroy(PlayerContext* ctx) {
    if (!ctx)
        return;
    if (ctx->state.load() != kStateIdle)
        PlayerExClose(ctx);
    // Close joins the thread itself; this covers an engine that is already idle but still holds an
    // ended thread's handle. The reader is closed only afterwards, because the thread may still be
    // using it.
    JoinEndedStatusThread(ctx);
    ReaderClose(ctx->reader);
    ctx->reader = nullptr;
    HandleClose(ctx->close_done);
    HandleClose(ctx->command_event);
    LockDelete(ctx->lock);
    EngineShutdown();
    MemFree(ctx->path_copy);
    MemDelete(ctx);
}

int PlayerExOpen(PlayerContext* ctx, const PlayerOpenParams* params) {
    if (!ctx || !params || !params->path)
        return 0;
    // The state change doubles as the permission to open. If it is refused, an engine in one of
    // the four states below is closed and the change tried again; in any other state the call
    // gives up and leaves the engine as it is. Close's result is not needed, because the second
    // attempt decides.
    if (!PlayerSetState(ctx, kStateOpen)) {
        const uint32_t state = ctx->state.load();
        if (state != kStateBufferCheck && state != kStatePlaying && state != kStatePause && state != kStateSeek)
            return 0;
        PlayerExClose(ctx);
        if (!PlayerSetState(ctx, kStateOpen))
            return 0;
    }
    // The previous thread has to be gone before the path it was given is freed below.
    JoinEndedStatusThread(ctx);

    MemFree(ctx->path_copy);
    ctx->path_copy = nullptr;
    ctx->open_params = ReaderOpenParams{};
    if (params->memory) {
        // A memory block is used in place and must stay valid while the source is open, whereas a
        // path is copied and the host may free its string after this call.
        ctx->open_params.memory = params->memory;
    } else {
        ctx->path_copy = CopyPath(params->path);
        ctx->open_params.path = ctx->path_copy;
    }
    // These values are stored before the thread is created, because it may read them at once.
    ctx->open_params.memory_size = params->memory_size;
    ctx->open_params.caller_word = params->caller_word;
    ctx->start_position.store(params->start_ms);
    ctx->rewind_and_pause_at_end.store(params->rewind_and_pause_at_end);
    ctx->pause_at_end.store(params->pause_at_end);
    ctx->picture_reset.store(params->picture_reset);

    SdkThread thread = kSdkNoThread;
    // A failed path copy skips the thread and so takes the same exit as a failed create; the error
    // code tells the two apart.
    if (params->memory || ctx->path_copy)
        thread = ThreadCreate("PlayerEx Status", PlayerStatusTask, ctx, 0, kStatusStackBytes);
    if (thread == kSdkNoThread) {
        // Without its thread the open cannot go on: leave the engine idle, not stuck in state 1.
        PlayerSetError(ctx, ctx->path_copy || params->memory ? kSdkErrThreadCreate : kSdkErrNoMemory);
        PlayerSetState(ctx, kStateStopped);
        PlayerSetState(ctx, kStateIdle);
        return 0;
    }
    ctx->status_thread.store(thread);
    return 1;
}

int PlayerExClose(PlayerContext* ctx) {
    if (!ctx)
        return 0;
    // Called on the status thread (from a callback) it would wait for itself.
    if (PlayerOnStatusThread(ctx))
        return 0;
    // Only an accepted request goes on to wait: the wait has no time limit, and after a refusal
    // nothing promises the signal.
    if (!PlayerSetState(ctx, kStateClosing))
        return 0;
    EventWait(ctx->close_done, kSdkWaitForever);
    ThreadSleep(10);
    // After the join the status thread no longer uses the context, so Open may reuse it and
    // Destroy may free it.
    JoinEndedStatusThread(ctx);
    return 1;
}

int PlayerExPlay(PlayerContext* ctx) {
    return PlayerRequestPlayOrPause(ctx, kStatePlay);
}

int PlayerExPause(PlayerContext* ctx) {
    return PlayerRequestPlayOrPause(ctx, kStatePause);
}

int PlayerExSeek(PlayerContext* ctx, uint32_t target_ms, uint32_t flag) {
    if (!ctx)
        return 0;
    LockEnter(ctx->lock);
    // The old values are saved because the new ones must be stored before the state changes: the
    // status thread may begin the seek as soon as it sees kStateSeek.
    const uint32_t old_target = ctx->requested_target.load();
    const uint32_t old_flag = ctx->seek_flag.load();
    const uint32_t old_kind = ctx->seek_kind.load();
    // A duration estimated from the front of a download may be short of the recording's:
    // the seek describes the download whole first and keeps to the duration found then.
    const bool estimated = ReaderDurationsEstimated(ctx->reader);
    // With a known duration of 60,000 ms a target of 75,000 becomes 60,000; with an estimated
    // duration it passes through unchanged.
    ctx->requested_target.store(estimated ? target_ms : std::min(target_ms, ctx->media.duration));
    ctx->seek_flag.store(flag);
    ctx->seek_kind.store(1);
    const int accepted = PlayerSetState(ctx, kStateSeek);
    if (!accepted) {
        // A refused seek must not disturb a seek the status thread is performing.
        ctx->requested_target.store(old_target);
        ctx->seek_flag.store(old_flag);
        ctx->seek_kind.store(old_kind);
    }
    LockLeave(ctx->lock);
    return accepted;
}

int PlayerExSetSpeed(PlayerContext* ctx, uint32_t percent) {
    if (!ctx)
        return 0;
    LockEnter(ctx->lock);
    // The audio side decides: the clock takes the new rate only after audio has accepted it, so
    // the two stay in step, and a refusal leaves the clock as it was.
    int result = PlayerAudioSetRate(ctx, percent);
    if (result)
        ClockSetRate(ctx->clock.load(), percent);
    LockLeave(ctx->lock);
    return result;
}

int PlayerExSetAudioConfig(PlayerContext* ctx, const PlayerAudioConfig* config) {
    if (!ctx || !config)
        return 0;
    LockEnter(ctx->lock);
    PlayerAudioConfig& stored = ctx->audio_config;
    // Just the flagged fields are merged, so the stored record gathers the settings of many calls.
    // The outputs get the caller's config, not the merged one, and so see what this call changes.
    // The merged values stay even when the configure step returns 0.
    const uint32_t f = config->flags;
    if (f & kAudioCfgDevice)
        stored.device = config->device;
    if (f & kAudioCfgVolume)
        stored.volume = config->volume;
    if (f & kAudioCfgMute)
        stored.mute = config->mute;
    if (f & kAudioCfgFormat) {
        stored.sample_rate = config->sample_rate;
        stored.channels = config->channels;
    }
    if (f & kAudioCfgEffectBlock)
        std::memcpy(stored.effect_settings, config->effect_settings, sizeof stored.effect_settings);
    for (int i = 0; i < 5; i++) {
        // The five switches use consecutive flag bits starting at kAudioCfgEffect1: with i = 2,
        // that flag shifted left by two guards effect_switch[2].
        if (f & (kAudioCfgEffect1 << i))
            stored.effect_switch[i] = config->effect_switch[i];
    }
    const int result = PlayerAudioConfigure(ctx, config);
    LockLeave(ctx->lock);
    return result;
}

int PlayerExSetVideoConfig(PlayerContext* ctx, uint32_t display, const PlayerVideoConfig* config) {
    if (!ctx || !config || display >= kMaxVideoTracks)
        return 0;
    LockEnter(ctx->lock);
    // Unlike the audio call, this copies the fields without looking at the caller's flags, so a
    // caller must also fill in those it does not mean to change.
    PlayerVideoConfig& stored = ctx->display[display].config;
    stored.device = config->device;
    stored.window = config->window;
    stored.left = config->left;
    stored.top = config->top;
    stored.width = config->width;
    stored.height = config->height;
    stored.rotation = config->rotation;
    stored.word11 = config->word11;
    stored.aspect_mode = config->aspect_mode;
    stored.aspect_x = config->aspect_x;
    stored.aspect_y = config->aspect_y;
    stored.overlay_visible = config->overlay_visible;
    const int result = PlayerVideoConfigure(ctx, display, config);
    LockLeave(ctx->lock);
    return result;
}

void PlayerExGetStatus(PlayerContext* ctx, PlayerStatus* status) {
    if (!ctx || !status)
        return;
    *status = PlayerStatus{};
    status->state = ctx->state.load();
    // Read and clear are one atomic step, so an error raised in between is not lost. With two
    // pollers, the one that comes second sees kSdkOk.
    status->last_error = ctx->last_error.exchange(kSdkOk);
    LockEnter(ctx->lock);
    if (ctx->reader) {
        uint32_t progress[5];
        ReaderGetProgress(ctx->reader, progress);
        status->buffering_percent = progress[0];
        status->download_percent = progress[1];
        status->progress[0] = progress[2];
        status->progress[1] = progress[3];
        status->progress[2] = progress[4];
    }
    // The clock can run past the end: at 90,040 ms in a 90,000 ms recording the reported position
    // is 90,000.
    status->position_ms = std::min(ClockGetTime(ctx->clock.load()), ctx->media.duration);
    LockLeave(ctx->lock);
}

const char* PlayerExGetErrorString(SdkStatus code) {
    return SdkStatusText(code);
}

SdkStatus PlayerExGetTextSample(PlayerContext* ctx, uint8_t* buffer, uint32_t* length, uint32_t* time_ms) {
    if (!ctx || !buffer || !length || !time_ms || *length < 1)
        return kSdkErrBadArgument;
    // The length goes in as the buffer's capacity and comes out as the sample's size, or as the
    // capacity ReaderRead left in the request when the buffer is too small. With no reader, length
    // and time come back as 0.
    SampleRequest request{};
    request.buffer = buffer;
    request.capacity = *length;
    request.kind = kTrackText;
    LockEnter(ctx->lock);
    const SdkStatus status = ctx->reader ? ReaderRead(ctx->reader, &request) : kSdkErrNoSuchTrack;
    LockLeave(ctx->lock);
    *length = status == kSdkErrBufferTooSmall ? request.capacity : request.length;
    *time_ms = request.time;
    return status;
}

SdkStatus PlayerExGetMediaInfo(const PlayerOpenParams* params, PlayerMediaInfo* out, MediaTags* tags) {
    // No engine is needed here, and unlike in Open a memory block is enough without a path.
    if (!params || !out || (!params->path && !params->memory))
        return kSdkErrBadArgument;
    ReaderOpenParams reader_params{};
    reader_params.path = params->path;
    reader_params.memory = params->memory;
    reader_params.memory_size = params->memory_size;
    // Asked from an engine's callback (the host's opened callback, on the status thread),
    // the description's reads give up when that engine is closed.
    if (PlayerContext* ctx = PlayerStatusThreadContext()) {
        reader_params.stop = PlayerClosing;
        reader_params.stop_arg = ctx;
    }
    MediaInfo info{};
    info.extra_data = tags;
    const SdkStatus status = ReaderProbeInfo(&reader_params, &info);
    // The host's record is written only after a successful probe; on failure it keeps its old
    // contents.
    if (SdkFailed(status))
        return status;
    PlayerFlattenMediaInfo(out, &info);
    return kSdkOk;
}

void PlayerFlattenMediaInfo(PlayerMediaInfo* out, MediaInfo* in) {
    *out = PlayerMediaInfo{};
    out->container_type = in->container_type;
    out->reserved = in->reader_words[0];
    out->duration = in->duration;
    // Counts are cut to the size of the output arrays, so the loops below stay inside them and
    // further tracks are dropped.
    out->audio_count = std::min<uint32_t>(in->audio_count, kMaxAudioTracks);
    out->video_count = std::min<uint32_t>(in->video_count, kMaxVideoTracks);
    out->text_count = std::min<uint32_t>(in->text_count, kMaxTextTracks);
    for (uint32_t i = 0; i < out->audio_count; i++) {
        AudioTrackInfo& a = in->audio[i];
        // The cut is written back to the input before the copy, so length and copied bytes agree:
        // 700 becomes 512 in both records.
        a.config_length = std::min<uint32_t>(a.config_length, kCodecConfigBytes);
        PlayerAudioEntry& e = out->audio[i];
        e.codec_id = a.codec_id;
        e.sample_rate = a.sample_rate;
        e.channels = a.channels;
        e.bit_rate = a.bit_rate;
        e.config_length = a.config_length;
        std::memcpy(e.config, a.config, a.config_length);
    }
    for (uint32_t i = 0; i < out->video_count; i++) {
        VideoTrackInfo& v = in->video[i];
        v.config_length = std::min<uint32_t>(v.config_length, kCodecConfigBytes);
        PlayerVideoEntry& e = out->video[i];
        e.fourcc = v.fourcc;
        e.width = v.width;
        e.height = v.height;
        e.frame_rate = v.frame_rate;
        e.bit_rate = v.bit_rate;
        e.config_length = v.config_length;
        std::memcpy(e.config, v.config, v.config_length);
    }
    for (uint32_t i = 0; i < out->text_count; i++) {
        out->text[i].fourcc = in->text[i].fourcc;
        out->text[i].bit_rate = in->text[i].bit_rate;
        out->text[i].exported_word = in->text[i].exported_word;
    }
}
