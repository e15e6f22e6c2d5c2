// The command state machine: which state may follow which, and the wait for a change.
#include <chrono>

#include "engine/player/player_context.h"

namespace {

// Bit s set: state s may request the row's state.
constexpr uint32_t Bit(uint32_t s) {
    return 1u << s;
}

constexpr uint32_t kAllowedFrom[15] = {
    /* 0 idle */ Bit(12) | Bit(13),
    /* 1 open */ Bit(0),
    /* 2 opening */ Bit(1),
    /* 3 buffer check */ Bit(2) | Bit(7) | Bit(10) | Bit(14),
    /* 4 buffering */ Bit(3),
    /* 5 prepare */ Bit(3) | Bit(4) | Bit(10) | Bit(14),
    /* 6 play */ Bit(3) | Bit(4) | Bit(5) | Bit(8) | Bit(9) | Bit(10),
    /* 7 playing */ Bit(6),
    /* 8 pause */ Bit(4) | Bit(5) | Bit(6) | Bit(7) | Bit(10),
    /* 9 paused */ Bit(8),
    /* 10 seek */ Bit(7) | Bit(9) | Bit(14),
    /* 11 unused */ 0,
    /* 12 stopped */ 0x7FFFu & ~(Bit(0) | Bit(13)),
    /* 13 closing */ 0x7FFFu & ~Bit(0),
    /* 14 end held */ Bit(7),
};

}  // namespace

int PlayerSetState(PlayerContext* ctx, uint32_t state) {
    if (!ctx || state > kStateEndHeld)
        return 0;
    LockEnter(ctx->lock);
    const uint32_t current = ctx->state.load(std::memory_order_relaxed);
    if (!(kAllowedFrom[state] & Bit(current))) {
        LockLeave(ctx->lock);
        return 0;
    }
    switch (state) {
    case kStateOpening:
        ctx->next_state.store(kStatePlay, std::memory_order_relaxed);
        break;
    case kStateSeek:
        ctx->current_target.store(ctx->requested_target.load(std::memory_order_relaxed), std::memory_order_relaxed);
        if (current == kStatePlaying)
            ctx->next_state.store(kStatePlay, std::memory_order_relaxed);
        else if (current == kStatePaused)
            ctx->next_state.store(kStatePause, std::memory_order_relaxed);
        else
            ctx->next_state.store(ctx->rewind_and_pause_at_end.load(std::memory_order_relaxed) ? kStatePause : kStatePlay,
                                  std::memory_order_relaxed);
        break;
    default:
        break;
    }
    // After buffering, the previous state is still the one that led into the buffer check.
    if (state != kStateBuffering)
        ctx->previous_state.store(current, std::memory_order_relaxed);
    ctx->state.store(state, std::memory_order_release);
    if (state == kStateIdle && current == kStateClosing)
        EventSet(ctx->close_done);
    EventSet(ctx->command_event);
    {
        // Taken so that a task between its check and its wait does not miss the change.
        std::lock_guard<std::mutex> hold(ctx->state_wait_mutex);
    }
    ctx->state_changed.notify_all();
    LockLeave(ctx->lock);
    return 1;
}

int PlayerRequestPlayOrPause(PlayerContext* ctx, uint32_t state) {
    if (!ctx)
        return 0;
    LockEnter(ctx->lock);
    const uint32_t current = ctx->state.load(std::memory_order_relaxed);
    // A buffer check entered from playing resumes without a prepare; every other way
    // through 3, 4 and 5 ends in a prepare and then in the next state.
    const bool buffering = current == kStateBufferCheck || current == kStateBuffering;
    const bool before_prepare = current == kStateSeek || current == kStatePrepare ||
                                (buffering && ctx->previous_state.load(std::memory_order_relaxed) != kStatePlaying);
    int result;
    if (before_prepare) {
        ctx->next_state.store(state, std::memory_order_relaxed);
        result = 1;
    } else {
        result = PlayerSetState(ctx, state);
    }
    LockLeave(ctx->lock);
    return result;
}

int PlayerEnterNextState(PlayerContext* ctx) {
    LockEnter(ctx->lock);
    const int result = PlayerSetState(ctx, ctx->next_state.load(std::memory_order_relaxed));
    LockLeave(ctx->lock);
    return result;
}

void PlayerWaitStateChange(PlayerContext* ctx, uint32_t state, uint32_t ms) {
    std::unique_lock<std::mutex> hold(ctx->state_wait_mutex);
    ctx->state_changed.wait_for(hold, std::chrono::milliseconds(ms), [ctx, state] {
        return ctx->state.load() != state || ctx->exit_request.load() != 0;
    });
}
