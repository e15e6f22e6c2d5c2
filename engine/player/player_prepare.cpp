// Preparing playback, seeking and stopping.
#include "engine/base/media_clock.h"
#include "engine/player/player_context.h"
#include "engine/player/player_outputs.h"
#include "engine/player/player_steps.h"
#include "engine/player/reader_host.h"

namespace {

// Runs one kind's set-up; a failure drops that kind, except running out of memory,
// which says nothing about the source and fails the prepare instead of playing on
// without the kind.
SdkStatus SetUpKind(PlayerContext* ctx, AtomicU32& active, AtomicU32& ended, SdkStatus (*setup)(PlayerContext*)) {
    if (!active.load())
        return kSdkOk;
    const SdkStatus status = setup(ctx);
    if (SdkFailed(status)) {
        PlayerSetError(ctx, status);
        if (status == kSdkErrNoMemory)
            return status;
        active.store(0);
        ended.store(1);
    }
    return kSdkOk;
}

void WaitTaskSawState(PlayerContext* ctx, const std::atomic<SdkThread>& task, const AtomicU32& seen,
                      const AtomicU32& ended) {
    while (task.load() != kSdkNoThread && !ended.load() && seen.load() != ctx->state.load())
        ThreadSleep(10);
}

void JoinTask(std::atomic<SdkThread>& task) {
    if (SdkThread thread = task.exchange(kSdkNoThread))
        ThreadJoin(thread);
}

int SeekReader(PlayerContext* ctx, uint32_t* target) {
    if (ctx->seek_kind.load() == 3)
        return ReaderSeekKeyFrame(ctx->reader, target, ctx->key_direction.load());
    return ReaderSeek(ctx->reader, target, ctx->seek_flag.load());
}

}  // namespace

SdkStatus PlayerPrepare(PlayerContext* ctx) {
    ctx->audio_ended.store(!ctx->audio_active.load());
    ctx->audio_past_end.store(0);
    ctx->video_ended.store(!ctx->video_active.load());
    ctx->text_ended.store(!ctx->text_active.load());

    SdkStatus status = ctx->parts->prefill(ctx);
    if (SdkFailed(status)) {
        PlayerSetError(ctx, status);
        return status;
    }
    status = SetUpKind(ctx, ctx->video_active, ctx->video_ended, ctx->parts->video_setup);
    if (!SdkFailed(status))
        status = SetUpKind(ctx, ctx->text_active, ctx->text_ended, ctx->parts->text_setup);
    if (!SdkFailed(status))
        status = SetUpKind(ctx, ctx->audio_active, ctx->audio_ended, ctx->parts->audio_setup);
    if (SdkFailed(status))
        return status;
    if (!ctx->audio_active.load() && !ctx->video_active.load()) {
        const SdkStatus error = ctx->last_error.load();
        return SdkFailed(error) ? error : kSdkErrUnsupportedFile;
    }
    return kSdkOk;
}

void PlayerWaitTasksSawState(PlayerContext* ctx) {
    WaitTaskSawState(ctx, ctx->audio_task, ctx->audio_seen_state, ctx->audio_ended);
    WaitTaskSawState(ctx, ctx->video_task, ctx->video_seen_state, ctx->video_ended);
}

int PlayerSeek(PlayerContext* ctx) {
    const uint32_t asked = ctx->current_target.load();
    uint32_t target = asked;
    int done = SeekReader(ctx, &target);
    // A download described from its front is described whole by its first seek: its
    // durations are the file's from now on (the position is told within them). A target
    // past the estimate was kept for it; past the file's end it goes to that end, as the
    // seek of a local file does.
    PlayerTakeWholeDurations(ctx);
    if (!done && asked > ctx->media.duration) {
        target = ctx->media.duration;
        done = SeekReader(ctx, &target);
    }
    if (!done) {
        ctx->current_target.store(0);
        return 0;
    }
    ctx->current_target.store(target);
    ClockSetTime(ctx->clock.load(), target);
    return 1;
}

void PlayerStop(PlayerContext* ctx) {
    ReaderControl(ctx->reader, kReaderStop);
    PlayerAudioFlush(ctx);
    JoinTask(ctx->audio_task);
    JoinTask(ctx->video_task);
    ctx->parts->free_outputs(ctx);

    // The host's thread reads the reader and the clock under the context lock; take
    // them away under it before they are freed.
    LockEnter(ctx->lock);
    Reader* reader = ctx->reader;
    ctx->reader = nullptr;
    MediaClock* clock = ctx->clock.exchange(nullptr);
    LockLeave(ctx->lock);
    ReaderClose(reader);
    ClockDestroy(clock);

    ctx->audio_active.store(0);
    ctx->video_active.store(0);
    ctx->text_active.store(0);
    ctx->picture_reset.store(0);
}
