// The walk through a time line's stretches (stamp_line.h): each stream's clock over
// the units, the breaks it finds (shared by the streams of one program, or a gap of one
// stream), the content's own pace, and the places of the probes' units outside them.
#include <algorithm>
#include <cmath>

#include "engine/readers/stamp_line/stamp_line_parts.h"

namespace {

// Whether a stream's jump forward from its clock before (to stamp) is a gap of its own:
// another stream, followed from before the stream's last unit, has gone on since then
// without a break, and the stamp lies close to that stream's last one. The answer is
// that stream, or streams when none. (A break of the program, clips joined, moves every
// stream's stamps: the streams that went on lie far from the stamp.)
uint32_t GoingOn(const StampFollower* followers, const StampBreak* opened, const uint64_t* last_break,
                 uint32_t streams, uint32_t stream, const StampClock& before, uint64_t stamp) {
    if (((stamp - before.stamp) & kStampMask) >= kStampRange / 2)
        return streams;
    for (uint32_t t = 0; t < streams; t++) {
        const StampClock& other = followers[t].clock;
        if (t != stream && followers[t].started && opened[t].position <= before.position &&
            other.position > before.position && last_break[t] <= before.position &&
            std::fabs(StampTicks(other.stamp, stamp)) <= kStampShareTicks)
            return t;
    }
    return streams;
}

// Whether a place other than own is the better one for a unit of a stream that may lie
// after a break of the program: the one nearer the place of the break (ref) by more
// than a reordering.
bool Nearer(uint64_t other, uint64_t own, uint64_t ref) {
    const double to_other = std::fabs(static_cast<double>(other) - static_cast<double>(ref));
    const double to_own = std::fabs(static_cast<double>(own) - static_cast<double>(ref));
    return to_other + static_cast<double>(kStampReorder) < to_own;
}

// A stream breaks first, after its unit at position last: each other stream that opened
// after that unit and has not broken since may have opened after the break; it takes
// the new run's place when that is nearer the break (Nearer), its runs from there on
// moved alike.
SdkStatus MoveOpened(StampFollower* followers, StampBreak* opened, uint64_t* last_break, StampLine* lines,
                     uint32_t streams, uint32_t stream, uint64_t last, const StampBreak& at) {
    for (uint32_t t = 0; t < streams; t++) {
        const StampBreaks& own = lines[t].breaks;
        if (t == stream || !followers[t].started || last_break[t] != 0 || opened[t].position <= last ||
            at.position - opened[t].position > kStampShareBytes ||
            (own.count > 0 && own.breaks[own.count - 1].position > opened[t].position))
            continue;
        const uint64_t moved = StampPlace(at.stamp, at.place, opened[t].stamp);
        if (!Nearer(moved, opened[t].place, at.place))
            continue;
        const uint64_t by = moved - opened[t].place;  // modulo 2^64: adding it moves either way
        followers[t].clock.place += by;
        if (lines[t].last_place != kStampNone && lines[t].last_position >= opened[t].position)
            lines[t].last_place += by;
        opened[t].place = moved;
        last_break[t] = opened[t].position + 1;
        const SdkStatus status = StampBreaksAdd(&lines[t].breaks, opened[t].position, opened[t].stamp, moved);
        if (SdkFailed(status))
            return status;
    }
    return kSdkOk;
}

// The stream's clock resumed its run right after a jump of one unit: that unit was
// stamped wrong and takes its place in the run (a break of the program noted there is
// none).
SdkStatus NoteStray(StampProbes* p, StampLine* line, uint32_t stream, const StampClock& clock, StampBreak* shared,
                    uint32_t* shared_stream) {
    StampBreaks* list = &line->breaks;
    if (p->program_count > 0 && p->program[p->program_count - 1].position == clock.stray_position &&
        p->program_stream[p->program_count - 1] == stream)
        p->program_count--;
    if (*shared_stream == stream && shared->position == clock.stray_position)
        *shared_stream = kStampLineStreams;
    StampBreak* last = list->count ? &list->breaks[list->count - 1] : nullptr;
    if (last && last->position == clock.stray_position) {
        last->place = clock.stray_place;
        return kSdkOk;
    }
    return StampBreaksAdd(list, clock.stray_position, clock.stray_stamp, clock.stray_place);
}

}  // namespace

// Runs each stream's clock over the units of the stretch, from the places the breaks
// before it give, adding the breaks found.
//
// A stream whose first unit in the stretch lies after a break of the program (its
// probes did not tell the break, and the stretch began past its last unit before it)
// cannot see the break by its own clock: when another stream breaks close to it and
// the new run places that first unit nearer the break than the old run does, it takes
// the new run's place, and its break is noted there.
SdkStatus StampStretchClock(const StampWalker* w, StampProbes* p, const StampStretch& stretch, uint64_t first_stamp,
                            double pace, StampLine* lines) {
    if (SdkFailed(w->start(w->context, stretch.from)))
        return kSdkOk;
    StampFollower followers[kStampLineStreams] = {};
    StampBreak shared{};  // the last break that set a new run's place
    uint32_t shared_stream = kStampLineStreams;  // none yet
    uint64_t last_break[kStampLineStreams] = {};  // each stream's, 0 before its first
    StampBreak opened[kStampLineStreams] = {};    // each stream's first unit here
    uint32_t stream = 0;
    uint64_t position = 0, stamp = 0, units = 0;
    while (!SdkFailed(w->next(w->context, &stream, &position, &stamp, &units)) && position < stretch.to) {
        if (stream >= w->streams)
            continue;
        StampLine* line = &lines[stream];
        StampClockCount(&followers[stream].clock, units);
        const StampClock before = followers[stream].clock;
        const bool started = followers[stream].started;
        bool broke = false;
        uint64_t place =
            StampFollow(&followers[stream], &line->breaks, first_stamp, pace, position, stamp, &broke);
        uint32_t along = w->streams;
        const bool resumed = started && broke && followers[stream].clock.resumed;
        if (resumed && followers[stream].clock.stray_position != kStampNone) {
            const SdkStatus status = NoteStray(p, line, stream, followers[stream].clock, &shared, &shared_stream);
            if (SdkFailed(status))
                return status;
        }
        if (!started) {
            opened[stream] = {position, stamp, place};
            if (shared_stream != kStampLineStreams && shared_stream != stream &&
                position - shared.position <= kStampShareBytes &&
                Nearer(StampPlace(shared.stamp, shared.place, stamp), place, shared.place)) {
                place = followers[stream].clock.place = StampPlace(shared.stamp, shared.place, stamp);
                opened[stream].place = place;
                last_break[stream] = position + 1;
                const SdkStatus status = StampBreaksAdd(&line->breaks, position, stamp, place);
                if (SdkFailed(status))
                    return status;
            }
        } else if (broke && !resumed) {
            // (A stamp that resumes the run from before a jump keeps the place that run gives it.)
            along = GoingOn(followers, opened, last_break, w->streams, stream, before, stamp);
        }
        if (along != w->streams) {
            // A gap of this stream alone: it resumes on its run, at its own stamps, and
            // reading gives it that place.
            place = StampPlace(before.stamp, before.place, stamp);
            followers[stream].clock.place = place;
            followers[stream].clock.before_stamp = kStampNone;
            const SdkStatus status = StampBreaksAdd(&line->breaks, position, stamp, place);
            if (SdkFailed(status))
                return status;
        } else if (broke) {
            // The streams of one program break together: a break close in the file
            // to another stream's (the last break, and this stream's first since),
            // with a stamp close to its, keeps the two in step.
            if (shared_stream != kStampLineStreams && shared_stream != stream &&
                shared.position >= last_break[stream] && position - shared.position <= kStampShareBytes &&
                std::fabs(StampTicks(shared.stamp, stamp)) <= kStampShareTicks) {
                place = StampPlace(shared.stamp, shared.place, stamp);
                followers[stream].clock.place = place;
            } else {
                shared = {position, stamp, place};
                shared_stream = stream;
                StampProgramBreakAdd(p, shared, stream);
                const SdkStatus status = MoveOpened(followers, opened, last_break, lines, w->streams, stream,
                                                    before.position, shared);
                if (SdkFailed(status))
                    return status;
            }
            last_break[stream] = position + 1;
            const SdkStatus status = StampBreaksAdd(&line->breaks, position, stamp, place);
            if (SdkFailed(status))
                return status;
        }
        line->last_place = place;
        line->last_position = position;
    }
    return kSdkOk;
}

// The pace of the content over the stretch, by each stream's clock (which leaves out
// the breaks): the ticks its places move on over the bytes they take; 0 when unknown.
double StampStretchPace(const StampWalker* w, const StampStretch& stretch, uint64_t first_stamp) {
    if (SdkFailed(w->start(w->context, stretch.from)))
        return 0;
    const StampBreaks none{};
    StampFollower followers[kStampLineStreams] = {};
    uint64_t first_place[kStampLineStreams], first_at[kStampLineStreams];
    uint64_t last_place[kStampLineStreams] = {}, last_at[kStampLineStreams] = {};
    uint32_t stream = 0;
    uint64_t position = 0, stamp = 0, units = 0;
    while (!SdkFailed(w->next(w->context, &stream, &position, &stamp, &units)) && position < stretch.to) {
        if (stream >= w->streams)
            continue;
        const uint64_t place = StampFollow(&followers[stream], &none, first_stamp, 0, position, stamp, nullptr);
        if (last_at[stream] == 0) {
            first_place[stream] = place;
            first_at[stream] = position;
        }
        last_place[stream] = place;
        last_at[stream] = position + 1;
    }
    double ticks = 0, bytes = 0;
    for (uint32_t i = 0; i < w->streams; i++) {
        if (last_at[i] > first_at[i] + 1 && last_place[i] > first_place[i]) {
            ticks += static_cast<double>(last_place[i] - first_place[i]);
            bytes += static_cast<double>(last_at[i] - 1 - first_at[i]);
        }
    }
    return bytes > 0 ? ticks / bytes : 0;
}

// Places each stream's anchors whose units lie before the position (from probe
// next[s] on), each from the last reference before it: a break, or the anchor before.
// Kept as references themselves (outside the stretches gone through), they keep places
// right however far the stamps run from the first (beyond half the 33-bit range).
SdkStatus StampAnchorsPlace(StampProbes* p, uint64_t before, bool keep, uint64_t first_stamp, StampLine* lines,
                            uint32_t* next) {
    for (uint32_t s = 0; s < p->streams; s++) {
        StampLine* line = &lines[s];
        for (; next[s] < p->count; next[s]++) {
            const uint32_t k = next[s];
            if (ProbeStamp(p, k, s) == kStampNone)
                continue;
            const uint64_t at = ProbeAt(p, k, s);
            if (at >= before)
                break;
            uint64_t place = StampBreaksPlace(&line->breaks, first_stamp, at, ProbeStamp(p, k, s));
            // A stream none of whose own units were placed since a later break of the
            // program (its units there too sparse for the probes and the stretches)
            // takes the break's run when that places the unit nearer the break.
            const StampBreak* own = StampBreaksAt(&line->breaks, at);
            const StampBreak* program = nullptr;
            for (uint32_t i = p->program_count; i-- > 0;)
                if (p->program[i].position <= at) {
                    if (p->program_stream[i] != s)
                        program = &p->program[i];
                    break;
                }
            bool moved = false;
            if (program && (!own || own->position < program->position)) {
                const uint64_t other = StampPlace(program->stamp, program->place, ProbeStamp(p, k, s));
                moved = Nearer(other, place, program->place);
                if (moved)
                    place = other;
            }
            line->anchors[line->anchor_count++] = {at, place};
            if (line->last_place == kStampNone || at > line->last_position) {
                line->last_place = place;
                line->last_position = at;
            }
            const bool in_order = line->breaks.count == 0 || line->breaks.breaks[line->breaks.count - 1].position <= at;
            if (keep || (moved && in_order)) {
                const SdkStatus status = StampBreaksAdd(&line->breaks, at, ProbeStamp(p, k, s), place);
                if (SdkFailed(status))
                    return status;
            }
        }
    }
    return kSdkOk;
}

