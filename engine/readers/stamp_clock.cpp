#include "engine/readers/stamp_clock.h"

#include <algorithm>

namespace {

constexpr uint64_t kStampMask = kStampRange - 1;

// How far stamp b lies after stamp a on the 33-bit circle.
uint64_t Ahead(uint64_t a, uint64_t b) {
    return (b - a) & kStampMask;
}

uint64_t Back(uint64_t place, uint64_t ticks) {
    return place > ticks ? place - ticks : 0;
}

}  // namespace

uint64_t StampPlace(uint64_t anchor_stamp, uint64_t anchor_place, uint64_t stamp) {
    const uint64_t d = Ahead(anchor_stamp, stamp);
    return d < kStampRange / 2 ? anchor_place + d : Back(anchor_place, kStampRange - d);
}

uint64_t StampEarlier(uint64_t a, uint64_t b) {
    if (a == kStampNone)
        return b;
    if (b == kStampNone)
        return a;
    return Ahead(a, b) < kStampRange / 2 ? a : b;
}

uint32_t StampPlaceToMs(uint64_t place) {
    if (place == kStampNone || place < kStampOrigin)
        return 0;
    const uint64_t ms = (place - kStampOrigin) / 90;
    return ms > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(ms);
}

void StampClockStart(StampClock* clock, uint64_t stamp, uint64_t place, uint64_t position, double pace) {
    *clock = StampClock{stamp, place, position, 0, pace, kStampNone, 0};
}

uint64_t StampClockNext(StampClock* clock, uint64_t stamp, uint64_t position, bool* broke) {
    const uint64_t d = Ahead(clock->stamp, stamp);
    bool jumped = false;
    if (d <= kStampLeap) {
        clock->place += d;
        if (d)
            clock->step = d;
        clock->before_stamp = kStampNone;
    } else if (kStampRange - d <= kStampReorder) {
        clock->place = Back(clock->place, kStampRange - d);
    } else if (clock->before_stamp != kStampNone && Ahead(clock->before_stamp, stamp) <= kStampLeap) {
        clock->place = clock->before_place + Ahead(clock->before_stamp, stamp);
        clock->before_stamp = kStampNone;
        jumped = true;
    } else {
        clock->before_stamp = clock->stamp;
        clock->before_place = clock->place;
        if (clock->step)
            clock->place += clock->step;
        else if (position > clock->position)
            clock->place += static_cast<uint64_t>(std::min(
                clock->pace * static_cast<double>(position - clock->position), static_cast<double>(kStampLeap)));
        jumped = true;
    }
    clock->stamp = stamp;
    clock->position = position;
    if (broke)
        *broke = jumped;
    return clock->place;
}

void StampBreaksAdd(StampBreaks* breaks, uint64_t position, uint64_t stamp, uint64_t place) {
    if (breaks->count == kStampMaxBreaks) {
        breaks->overflow = 1;
        return;
    }
    breaks->breaks[breaks->count++] = {position, stamp, place};
}

uint64_t StampBreaksPlace(const StampBreaks* breaks, uint64_t first_stamp, uint64_t position, uint64_t stamp) {
    uint64_t anchor_stamp = first_stamp, anchor_place = kStampOrigin;
    for (uint32_t i = 0; i < breaks->count && breaks->breaks[i].position <= position; i++) {
        anchor_stamp = breaks->breaks[i].stamp;
        anchor_place = breaks->breaks[i].place;
    }
    return StampPlace(anchor_stamp, anchor_place, stamp);
}

uint64_t StampFollow(StampFollower* follower, const StampBreaks* breaks, uint64_t first_stamp, double pace,
                     uint64_t position, uint64_t stamp, bool* broke) {
    if (follower->started)
        return StampClockNext(&follower->clock, stamp, position, broke);
    const uint64_t place = StampBreaksPlace(breaks, first_stamp, position, stamp);
    StampClockStart(&follower->clock, stamp, place, position, pace);
    follower->started = 1;
    if (broke)
        *broke = false;
    return place;
}

void StampProbesAdd(StampProbes* probes, uint64_t stamp, uint64_t position) {
    if (probes->count < kStampMaxProbes) {
        probes->stamps[probes->count] = stamp;
        probes->positions[probes->count++] = position;
    }
}

namespace {

// Calls step(ticks, bytes) for each step forward between successive probes that keeps
// the run; false when some step breaks it.
template <typename Step>
bool WalkProbes(const StampProbes* probes, Step step) {
    uint64_t ticks[kStampMaxProbes], bytes[kStampMaxProbes], sorted[kStampMaxProbes];
    uint32_t n = 0;
    bool kept = true;
    uint32_t last = kStampMaxProbes;
    for (uint32_t i = 0; i < probes->count; i++) {
        if (probes->stamps[i] == kStampNone)
            continue;
        if (last != kStampMaxProbes) {
            const uint64_t d = Ahead(probes->stamps[last], probes->stamps[i]);
            if (d < kStampRange / 2) {
                ticks[n] = d;
                const uint64_t from = probes->positions[last], to = probes->positions[i];
                bytes[n++] = to > from ? to - from : 0;
            } else if (kStampRange - d > kStampReorder) {
                kept = false;
            }
        }
        last = i;
    }
    if (n == 0)
        return kept;
    std::copy(ticks, ticks + n, sorted);
    std::nth_element(sorted, sorted + n / 2, sorted + n);
    const uint64_t limit = 4 * sorted[n / 2] + kStampLeap;
    for (uint32_t k = 0; k < n; k++) {
        if (ticks[k] > limit)
            kept = false;
        else
            step(ticks[k], bytes[k]);
    }
    return kept;
}

}  // namespace

bool StampProbesBroken(const StampProbes* probes) {
    return !WalkProbes(probes, [](uint64_t, uint64_t) {});
}

void StampProbesPace(const StampProbes* probes, double* ticks, double* bytes) {
    WalkProbes(probes, [&](uint64_t d, uint64_t n) {
        if (d <= kStampLeap && n > 0) {
            *ticks += static_cast<double>(d);
            *bytes += static_cast<double>(n);
        }
    });
}
