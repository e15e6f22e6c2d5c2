// The status thread: performs the step of each state, requests the next one and calls
// the host's callbacks. One thread per open source; it ends in state 0.
#include "engine/base/media_clock.h"
#include "engine/player/player_context.h"
#include "engine/player/player_outputs.h"
#include "engine/player/player_steps.h"
#include "engine/player/reader_host.h"

namespace {

// The context whose status thread this is; set before the thread's first step, so it
// holds even before the opener has stored the thread's handle.
thread_local PlayerContext* t_status_context = nullptr;

uint32_t State(const PlayerContext* ctx) {
    return ctx->state.load(std::memory_order_acquire);
}

void RequestPlayOrPrepare(PlayerContext* ctx) {
    PlayerSetState(ctx, ctx->previous_state.load(std::memory_order_relaxed) == kStatePlaying ? kStatePlay
                                                                                                 : kStatePrepare);
}

void StepBufferCheck(PlayerContext* ctx) {
    PlayerBufferingStart(ctx);
    ClockPause(ctx->clock.load());
    PlayerAudioPause(ctx);
    if (PlayerBufferingCheck(ctx))
        RequestPlayOrPrepare(ctx);
    else
        PlayerSetState(ctx, kStateBuffering);
}

void StepBuffering(PlayerContext* ctx) {
    if (PlayerBufferingCheck(ctx))
        RequestPlayOrPrepare(ctx);
    else
        ThreadSleep(10);
}

void StepPrepare(PlayerContext* ctx) {
    if (SdkFailed(PlayerPrepare(ctx))) {
        PlayerSetState(ctx, kStateStopped);
        return;
    }
    PlayerEnterNextState(ctx);
    if (ctx->opened_pending.exchange(0)) {
        if (ctx->callbacks.opened)
            ctx->callbacks.opened(ctx->callbacks.user);
        ctx->parts->start_tasks(ctx);
    }
}

void StepPlay(PlayerContext* ctx) {
    ReaderControl(ctx->reader, kReaderPlay);
    const bool follow_audio = ctx->audio_active.load() && !ctx->audio_ended.load();
    ClockStart(ctx->clock.load(), follow_audio ? 0 : 1);
    PlayerAudioResume(ctx);
    PlayerSetState(ctx, kStatePlaying);
}

void StepPlaying(PlayerContext* ctx) {
    if (!ctx->audio_ended.load())
        return;
    // The sound has ended. Once the renderer has played all of it, the clock no longer
    // waits for audio reports: a clock that was still waiting (the sound was too short
    // to report a time, or none of it could be decoded) starts, and the video plays to
    // its end on the system clock. A running clock runs on unchanged.
    const bool played_all = !ctx->audio_active.load() || PlayerAudioPlayedAll(ctx);
    if (played_all)
        ClockStart(ctx->clock.load(), 1);
    if (!ctx->video_ended.load())
        return;
    if (ctx->pause_at_end.load()) {
        PlayerSetState(ctx, kStatePause);
    } else if (ctx->rewind_and_pause_at_end.load()) {
        PlayerSetState(ctx, kStateEndHeld);
    } else if (played_all) {
        PlayerSetState(ctx, kStateStopped);
    }
}

void StepPause(PlayerContext* ctx) {
    ReaderControl(ctx->reader, kReaderPause);
    ClockPause(ctx->clock.load());
    PlayerAudioPause(ctx);
    PlayerSetState(ctx, kStatePaused);
}

void StepSeek(PlayerContext* ctx) {
    PlayerWaitTasksSawState(ctx);
    ClockPause(ctx->clock.load());
    PlayerAudioPause(ctx);
    if (!PlayerSeek(ctx)) {
        // Playing or paused as before the seek (the next state the seek set), or as the
        // host asked meanwhile.
        PlayerEnterNextState(ctx);
        return;
    }
    PlayerAudioFlush(ctx);
    uint32_t progress[5];
    ReaderGetProgress(ctx->reader, progress);
    PlayerSetState(ctx, progress[0] < 100 ? kStateBufferCheck : kStatePrepare);
    PlayerVideoSeekDone(ctx);
}

void StepEndHeld(PlayerContext* ctx) {
    if (ctx->audio_active.load() && !PlayerAudioPlayedAll(ctx))
        return;
    LockEnter(ctx->lock);
    if (ctx->video_active.load()) {
        ctx->seek_kind.store(3);
        ctx->key_direction.store(0);
    } else {
        ctx->seek_kind.store(1);
        ctx->seek_flag.store(1);
    }
    ctx->requested_target.store(0);
    const int accepted = PlayerSetState(ctx, kStateSeek);
    LockLeave(ctx->lock);
    if (!accepted)
        ctx->exit_request.store(1);
}

void RunStep(PlayerContext* ctx, uint32_t state) {
    switch (state) {
    case kStateOpen:
        PlayerReset(ctx);
        PlayerSetState(ctx, kStateOpening);
        ctx->opened_pending.store(1);
        break;
    case kStateOpening:
        PlayerSetState(ctx, SdkFailed(PlayerOpen(ctx)) ? kStateStopped : kStateBufferCheck);
        break;
    case kStateBufferCheck: StepBufferCheck(ctx); break;
    case kStateBuffering: StepBuffering(ctx); break;
    case kStatePrepare: StepPrepare(ctx); break;
    case kStatePlay: StepPlay(ctx); break;
    case kStatePlaying: StepPlaying(ctx); break;
    case kStatePause: StepPause(ctx); break;
    case kStateSeek: StepSeek(ctx); break;
    case kStateStopped:
    case kStateClosing: ctx->exit_request.store(1); break;
    case kStateEndHeld: StepEndHeld(ctx); break;
    default: break;
    }
}

}  // namespace

bool PlayerOnStatusThread(const PlayerContext* ctx) {
    return ctx && t_status_context == ctx;
}

PlayerContext* PlayerStatusThreadContext() { return t_status_context; }

bool PlayerClosing(void* ctx) {
    return static_cast<PlayerContext*>(ctx)->state.load() == kStateClosing;
}

void PlayerStatusTask(void* arg) {
    auto* ctx = static_cast<PlayerContext*>(arg);
    t_status_context = ctx;
    ctx->exit_request.store(0);
    for (;;) {
        EventWait(ctx->command_event, 100);
        RunStep(ctx, State(ctx));
        const uint32_t state = State(ctx);
        if (state == kStatePlaying || state == kStatePaused || state == kStateBuffering)
            PlayerTakeWholeDurations(ctx);
        if (ctx->callbacks.tick && State(ctx) != kStateSeek)
            ctx->callbacks.tick(ctx->callbacks.user);
        if (ctx->exit_request.load())
            break;
    }
    PlayerStop(ctx);
    if (ctx->callbacks.stopped && State(ctx) == kStateStopped)
        ctx->callbacks.stopped(ctx->callbacks.user);
    // From state 13 this signals the close-done event that PlayerExClose waits for. The
    // thread's handle stays with the context, which joins it before reusing or freeing.
    PlayerSetState(ctx, kStateIdle);
}
