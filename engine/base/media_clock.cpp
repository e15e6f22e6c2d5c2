#include "engine/base/media_clock.h"

#include <mutex>

#include "engine/base/mem.h"
#include "engine/base/sdk_os.h"

struct MediaClock {
    std::mutex mutex;
    uint32_t started;
    uint32_t frozen;
    uint32_t rebase_pending;
    uint32_t reported;           // ms; the last time returned, and the time of a frozen clock
    uint32_t pending_time;       // ms
    uint32_t pending_tick;
    uint32_t rate;               // percent
    uint32_t base_time;          // ms
    uint32_t base_tick;
    uint32_t base_rate;          // percent
    // The audio lagged the clock: the time read stays at `hold` until the running time,
    // now based on the audio, reaches it.
    uint32_t holding;
    uint32_t hold;               // ms
};

namespace {

// Milliseconds of media time elapsed at rate since tick; the tick difference is taken
// unsigned so that the counter may wrap.
uint32_t Elapsed(uint32_t now, uint32_t tick, uint32_t rate) {
    return static_cast<uint32_t>(static_cast<double>(now - tick) * rate * 0.01);
}

uint32_t RunningTime(const MediaClock* c, uint32_t now) {
    return c->base_time + Elapsed(now, c->base_tick, c->base_rate);
}

// The running time, or the held time while the audio has not caught up with it.
uint32_t HeldRunningTime(MediaClock* c, uint32_t now) {
    const uint32_t running = RunningTime(c, now);
    if (c->holding && static_cast<int32_t>(running - c->hold) < 0)
        return c->hold;
    c->holding = 0;
    return running;
}

void TakeOverPendingBase(MediaClock* c) {
    c->base_time = c->pending_time;
    c->base_tick = c->pending_tick;
    c->base_rate = c->rate;
    c->rebase_pending = 0;
}

}  // namespace

MediaClock* ClockCreate(uint32_t start_ms, uint32_t rate) {
    MediaClock* c = MemNew<MediaClock>("ClockCreate", __LINE__);
    if (!c)
        return nullptr;
    c->frozen = 1;
    c->reported = start_ms;
    c->pending_time = start_ms;
    c->pending_tick = TickCount();
    // The base starts at the start position too, so that a clock resumed without a
    // preceding set-time runs from where the source was opened.
    c->base_time = start_ms;
    c->base_tick = c->pending_tick;
    c->rate = rate;
    c->base_rate = rate;
    return c;
}

void ClockDestroy(MediaClock* clock) {
    MemDelete(clock);
}

int ClockStart(MediaClock* c, int resume) {
    if (!c)
        return 0;
    std::lock_guard<std::mutex> lock(c->mutex);
    if (!c->frozen)
        return 0;
    if (resume) {
        c->pending_time = c->base_time;
        c->pending_tick = TickCount();
        c->rebase_pending = 1;
        c->frozen = 0;
    }
    c->started = 1;
    return 1;
}

int ClockPause(MediaClock* c) {
    if (!c)
        return 0;
    std::lock_guard<std::mutex> lock(c->mutex);
    if (c->frozen)
        return 0;
    const uint32_t now = TickCount();
    // A re-base that no read has taken over yet is the clock's true base.
    if (c->rebase_pending)
        TakeOverPendingBase(c);
    c->base_time = HeldRunningTime(c, now);
    c->holding = 0;
    c->base_tick = now;
    c->reported = c->base_time;
    c->started = 0;
    c->frozen = 1;
    return 1;
}

int ClockSetRate(MediaClock* c, uint32_t percent) {
    if (!c)
        return 0;
    std::lock_guard<std::mutex> lock(c->mutex);
    if (!c->frozen) {
        const uint32_t now = TickCount();
        c->pending_time += Elapsed(now, c->pending_tick, c->rate);
        c->pending_tick = now;
        c->rebase_pending = 1;
    }
    // A frozen clock keeps its time; the new rate applies from the next start.
    c->rate = percent;
    return 1;
}

int ClockSetTime(MediaClock* c, uint32_t ms) {
    if (!c)
        return 0;
    std::lock_guard<std::mutex> lock(c->mutex);
    const uint32_t now = TickCount();
    c->holding = 0;
    if (!c->frozen) {
        c->pending_time = ms;
        c->pending_tick = now;
        c->rebase_pending = 1;
    } else {
        c->base_time = ms;
        c->pending_time = ms;
        c->reported = ms;
        c->base_tick = now;
    }
    return 1;
}

int ClockSyncAudio(MediaClock* c, uint32_t audio_ms) {
    if (!c)
        return 0;
    std::lock_guard<std::mutex> lock(c->mutex);
    // A paused clock takes no report: sound the device reports after the pause (or, as
    // the device stands still, just before its own pause) must not set it running.
    if (!c->started && c->frozen)
        return 1;
    const uint32_t now = TickCount();
    if (c->started && c->frozen) {
        // The audio has begun to play: run from the last reported time.
        c->pending_tick = now;
        c->pending_time = c->reported;
        c->base_time = c->reported;
        c->base_tick = now;
        c->base_rate = c->rate;
        c->frozen = 0;
    }
    const uint32_t current = c->frozen ? c->reported : RunningTime(c, now);
    const uint32_t diff = audio_ms > current ? audio_ms - current : current - audio_ms;
    if (diff < 6)
        return 1;
    // The clock runs on from the audio. When the audio lags (it ran dry, or its stamps
    // run slow), the clock never steps back: it holds at the time it last reported until
    // the audio has caught up with it, so that the pictures wait for the sound.
    if (audio_ms < current && !c->holding) {
        c->hold = c->reported;
        c->holding = 1;
    }
    c->pending_time = audio_ms;
    c->pending_tick = now;
    c->rebase_pending = 1;
    return 1;
}

uint32_t ClockGetTime(MediaClock* c) {
    if (!c)
        return 0;
    std::lock_guard<std::mutex> lock(c->mutex);
    if (c->frozen && !c->rebase_pending)
        return c->reported;
    if (c->rebase_pending)
        TakeOverPendingBase(c);
    c->reported = HeldRunningTime(c, TickCount());
    return c->reported;
}
