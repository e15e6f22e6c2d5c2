#include "engine/readers/stamp_clock.h"

#include <algorithm>

#include "engine/base/mem.h"

namespace {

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
    *clock = StampClock{};
    clock->stamp = stamp;
    clock->place = place;
    clock->position = position;
    clock->pace = pace;
    clock->before_stamp = kStampNone;
    clock->resume_stamp = kStampNone;
    clock->stray_position = kStampNone;
}

namespace {

// The content's step from the clock's last stamp to the next: its units at the ticks
// per unit of the last step, else the last step.
uint64_t ContentStep(const StampClock* clock) {
    if (clock->unit_ticks > 0 && clock->units)
        return static_cast<uint64_t>(
            std::min(clock->unit_ticks * static_cast<double>(clock->units), static_cast<double>(kStampLeap)));
    return clock->step;
}

// A jump whose stamp resumes the run from before the last jump close to where it left
// off: its place in that run; kStampNone otherwise.
uint64_t Resumed(const StampClock* clock, uint64_t stamp) {
    if (clock->resume_stamp == kStampNone || clock->place < clock->jump_place)
        return kStampNone;
    const uint64_t content = clock->jump_step + (clock->place - clock->jump_place) + ContentStep(clock);
    const uint64_t ahead = Ahead(clock->resume_stamp, stamp);
    if (content > kStampLeap || ahead >= kStampRange / 2)
        return kStampNone;
    // Close to the content since (the jump's units stood in for some of the run's), or
    // right after the run's last stamp (the jump's units were put in among the run's).
    const uint64_t tolerance = std::min(kStampReorder, clock->jump_gap / 2);
    const uint64_t off = ahead > content ? ahead - content : content - ahead;
    const uint64_t right_after = ahead > clock->jump_step ? ahead - clock->jump_step : clock->jump_step - ahead;
    if (off > tolerance && right_after > tolerance)
        return kStampNone;
    return clock->resume_place + ahead;
}

}  // namespace

uint64_t StampClockNext(StampClock* clock, uint64_t stamp, uint64_t position, bool* broke) {
    const uint64_t d = Ahead(clock->stamp, stamp);
    bool jumped = false;
    // The stream's first step cannot be told from its pace: one far forward is taken as a
    // jump as well, and sets the step.
    const bool first_jump = !clock->step && d <= kStampLeap && d > kStampReorder;
    const bool forward_jump =
        first_jump || (clock->step && d <= kStampLeap && d > std::max(kStampReorder, 3 * clock->step));
    const bool small_back = d > kStampLeap && kStampRange - d <= kStampReorder;
    const uint64_t last_stamp = clock->stamp, last_place = clock->place, content_step = ContentStep(clock);
    const uint64_t resumed = forward_jump || (d > kStampLeap && !small_back) ? Resumed(clock, stamp) : kStampNone;
    clock->leapt = 0;
    clock->resumed = 0;
    clock->stray_position = kStampNone;
    if (resumed != kStampNone) {
        // Right after the jump's own unit: that unit alone was stamped wrong.
        if (clock->position == clock->jump_position && clock->place == clock->jump_place &&
            resumed > clock->resume_place) {
            clock->stray_position = clock->position;
            clock->stray_stamp = clock->stamp;
            clock->stray_place = clock->resume_place + (resumed - clock->resume_place) / 2;
        }
        clock->resumed = 1;
        clock->place = resumed;
        clock->resume_stamp = kStampNone;
        clock->before_stamp = kStampNone;
        clock->stamp = stamp;
        clock->position = position;
        clock->units = 0;
        if (broke)
            *broke = true;
        return clock->place;
    }
    if (d <= kStampLeap) {
        clock->place += d;
        if (d && (!forward_jump || first_jump)) {
            clock->step = d;
            clock->unit_ticks = clock->units ? static_cast<double>(d) / static_cast<double>(clock->units) : 0;
        }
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
        if (clock->unit_ticks > 0 && clock->units)
            clock->place += static_cast<uint64_t>(std::min(clock->unit_ticks * static_cast<double>(clock->units),
                                                           static_cast<double>(kStampLeap)));
        else if (clock->step)
            clock->place += clock->step;
        else if (position > clock->position)
            clock->place += static_cast<uint64_t>(std::min(
                clock->pace * static_cast<double>(position - clock->position), static_cast<double>(kStampLeap)));
        jumped = true;
    }
    if (jumped || forward_jump) {
        clock->leapt = 1;
        clock->jump_position = position;
        clock->resume_stamp = last_stamp;
        clock->resume_place = last_place;
        clock->jump_place = clock->place;
        clock->jump_step = content_step;
        // How far the jump's stamp lies from where the content went on.
        const uint64_t on = (last_stamp + content_step) & kStampMask;
        clock->jump_gap = std::min(Ahead(on, stamp), Ahead(stamp, on));
    }
    clock->stamp = stamp;
    clock->position = position;
    clock->units = 0;
    if (broke)
        *broke = jumped;
    return clock->place;
}

uint64_t StampFirstStray(uint64_t first, uint64_t second, uint64_t third) {
    if (first == kStampNone || second == kStampNone || third == kStampNone)
        return kStampNone;
    const uint64_t step = Ahead(second, third);
    if (step == 0 || step > kStampReorder)
        return kStampNone;  // the third does not keep the second's run
    const uint64_t ahead = Ahead(first, second);
    const bool back = ahead >= kStampRange / 2;
    // (Back, the third then lies before the first still: the first's run does not go on.)
    const bool far = back ? kStampRange - ahead > kStampReorder : ahead > std::max(kStampReorder, 3 * step);
    if (!far)
        return kStampNone;
    return (second - step) & kStampMask;
}

SdkStatus StampBreaksAdd(StampBreaks* breaks, uint64_t position, uint64_t stamp, uint64_t place) {
    if (breaks->count == breaks->capacity) {
        const uint32_t capacity = breaks->capacity ? breaks->capacity * 2 : 16;
        auto* grown = static_cast<StampBreak*>(MemReallocCopy(breaks->breaks, capacity * sizeof(StampBreak),
                                                              breaks->count * sizeof(StampBreak), "StampBreaks",
                                                              __LINE__));
        if (!grown)
            return kSdkErrNoMemory;
        breaks->breaks = grown;
        breaks->capacity = capacity;
    }
    breaks->breaks[breaks->count++] = {position, stamp, place};
    return kSdkOk;
}

void StampBreaksFree(StampBreaks* breaks) {
    MemFree(breaks->breaks);
    *breaks = StampBreaks{};
}

const StampBreak* StampBreaksAt(const StampBreaks* breaks, uint64_t position) {
    // The last break at or before position, by halving.
    uint32_t lo = 0, hi = breaks->count;
    while (lo < hi) {
        const uint32_t mid = lo + (hi - lo) / 2;
        if (breaks->breaks[mid].position <= position)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo == 0 ? nullptr : &breaks->breaks[lo - 1];
}

uint64_t StampBreaksPlace(const StampBreaks* breaks, uint64_t first_stamp, uint64_t position, uint64_t stamp) {
    const StampBreak* b = StampBreaksAt(breaks, position);
    return b ? StampPlace(b->stamp, b->place, stamp) : StampPlace(first_stamp, kStampOrigin, stamp);
}

uint64_t StampRunPlace(const StampBreaks* breaks, const StampClock* clock, uint64_t position, uint64_t stamp) {
    const StampBreak* from = StampBreaksAt(breaks, position);
    const StampBreak* to = from ? from + 1 : breaks->breaks;
    if (to >= breaks->breaks + breaks->count)
        return kStampNone;
    // The run of the entry after the jump, when the stamp falls in it after the clock's
    // last place.
    const uint64_t place = StampPlace(to->stamp, to->place, stamp);
    if (place <= clock->place || place > to->place)
        return kStampNone;
    return place;
}

uint64_t StampFollow(StampFollower* follower, const StampBreaks* breaks, uint64_t first_stamp, double pace,
                     uint64_t position, uint64_t stamp, bool* broke) {
    if (follower->started) {
        bool jumped = false;
        const StampClock before = follower->clock;
        uint64_t place = StampClockNext(&follower->clock, stamp, position, &jumped);
        if (jumped || follower->clock.leapt) {
            // A break or a unit stamped wrong that GetInfo found has the place it gave it.
            const StampBreak* known = StampBreaksAt(breaks, position);
            if (known && known->position == position && known->stamp == stamp) {
                if (follower->clock.jump_place == place)
                    follower->clock.jump_place = known->place;
                place = follower->clock.place = known->place;
            } else if (jumped) {
                const uint64_t resumed = StampRunPlace(breaks, &before, position, stamp);
                if (resumed != kStampNone) {
                    place = follower->clock.place = resumed;
                    follower->clock.before_stamp = kStampNone;
                    jumped = false;
                }
            }
        }
        if (broke)
            *broke = jumped;
        return place;
    }
    const uint64_t place = StampBreaksPlace(breaks, first_stamp, position, stamp);
    StampClockStart(&follower->clock, stamp, place, position, pace);
    follower->started = 1;
    if (broke)
        *broke = false;
    return place;
}
