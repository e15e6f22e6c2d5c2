#include "engine/readers/stamp_line.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/base/mem.h"

namespace {

constexpr uint64_t kStampMask = kStampRange - 1;
constexpr double kHalfSecond = 45000;
// How close two streams' breaks lie to be one break of the program.
constexpr uint64_t kShareBytes = 1 << 20;
constexpr double kShareTicks = 5 * 90000;
constexpr uint32_t kProgramBreaks = 64;

// A stretch of the file gone through unit by unit.
struct Stretch {
    uint64_t from;
    uint64_t to;
};

// The probes' findings: stamp and position of each stream's first unit at each probe,
// in file order.
struct Probes {
    uint32_t count;
    uint32_t capacity;
    uint32_t streams;
    uint64_t* positions;  // count + 1: the probes' positions and the end
    uint64_t* stamps;     // count x streams, kStampNone where none was found
    uint64_t* at;
    Stretch* stretches;   // room for capacity x (streams + 1) + 1
    uint32_t stretch_count;
    // The last breaks of the program the stretches gone through found (the first
    // stream's of each), in file order, with their streams.
    StampBreak program[kProgramBreaks];
    uint32_t program_stream[kProgramBreaks];
    uint32_t program_count;
};

// Notes a break of the program; the oldest is dropped when there is no more room.
void AddProgramBreak(Probes* p, const StampBreak& at, uint32_t stream) {
    if (p->program_count == kProgramBreaks) {
        std::memmove(p->program, p->program + 1, (kProgramBreaks - 1) * sizeof(StampBreak));
        std::memmove(p->program_stream, p->program_stream + 1, (kProgramBreaks - 1) * sizeof(uint32_t));
        p->program_count--;
    }
    p->program[p->program_count] = at;
    p->program_stream[p->program_count++] = stream;
}

uint64_t& StampOf(Probes* p, uint32_t k, uint32_t s) {
    return p->stamps[static_cast<size_t>(k) * p->streams + s];
}
uint64_t& AtOf(Probes* p, uint32_t k, uint32_t s) {
    return p->at[static_cast<size_t>(k) * p->streams + s];
}

// Tells the walker's source whether the walk now jumps from probe to probe.
void Jumping(const StampWalker* w, bool jumping) {
    if (w->jumping)
        w->jumping(w->context, jumping);
}

// Each stream's first unit from probe k's position on, before the next probe's. The
// last probe, at the tail, looks up to the end; the others take the tail's findings
// (that probe is taken first): a stream the tail holds is looked for up to
// kStampLineLookMore past the first unit found (a sparse one may be missed), one the
// tail lacks (it may have ended) up to kStampLineLook, or kStampLineLookGone when the
// probe before missed it too.
void TakeProbe(const StampWalker* w, Probes* p, uint32_t k) {
    const uint64_t from = p->positions[k], to = p->positions[k + 1];
    const bool tail = k + 1 == p->count;
    bool in_tail[kStampLineStreams] = {}, missed[kStampLineStreams] = {};
    uint32_t left = 0;
    for (uint32_t s = 0; s < p->streams; s++) {
        in_tail[s] = !tail && StampOf(p, p->count - 1, s) != kStampNone;
        missed[s] = !tail && k > 0 && StampOf(p, k - 1, s) == kStampNone;
        StampOf(p, k, s) = kStampNone;
        left++;
    }
    if (SdkFailed(w->start(w->context, from)))
        return;
    uint32_t stream = 0;
    uint64_t position = 0, stamp = 0, units = 0, found = kStampNone;
    while (left > 0 && !SdkFailed(w->next(w->context, &stream, &position, &stamp, &units)) && position < to) {
        if (stream < p->streams && StampOf(p, k, stream) == kStampNone) {
            StampOf(p, k, stream) = stamp;
            AtOf(p, k, stream) = position;
            found = std::min(found, position);
        }
        // A stream not found within its look is given up for this probe.
        left = 0;
        for (uint32_t s = 0; s < p->streams; s++) {
            uint64_t limit = to;
            if (!tail && in_tail[s])
                limit = std::min(from + kStampLineLook, found == kStampNone ? to : found + kStampLineLookMore);
            else if (!tail)
                limit = from + (missed[s] ? kStampLineLookGone : kStampLineLook);
            left += StampOf(p, k, s) == kStampNone && position < limit;
        }
    }
}

// A new probe at position between those taken (none when one is there already or
// there is no room): the ones after it move up.
bool InsertProbe(const StampWalker* w, Probes* p, uint64_t position) {
    if (p->count >= p->capacity)
        return false;
    uint32_t i = 0;
    while (i < p->count && p->positions[i] < position)
        i++;
    if (i == 0 || (i < p->count && p->positions[i] == position))
        return false;
    const size_t row = p->streams;
    std::memmove(p->positions + i + 1, p->positions + i, (p->count + 1 - i) * sizeof(uint64_t));
    std::memmove(p->stamps + (i + 1) * row, p->stamps + i * row, (p->count - i) * row * sizeof(uint64_t));
    std::memmove(p->at + (i + 1) * row, p->at + i * row, (p->count - i) * row * sizeof(uint64_t));
    p->positions[i] = position;
    p->count++;
    TakeProbe(w, p, i);
    return true;
}

// Signed ticks from stamp a to stamp b on the 33-bit circle.
double Ticks(uint64_t a, uint64_t b) {
    const uint64_t d = (b - a) & kStampMask;
    return d < kStampRange / 2 ? static_cast<double>(d) : -static_cast<double>(kStampRange - d);
}

// Calls step(k, j, ticks, bytes) for each two successive probes k, j of the stream that
// found a stamp: the signed ticks and the bytes from probe k's unit to probe j's. The
// answer is the stream's last probe with a stamp (p->count when none).
template <typename Step>
uint32_t ForProbePairs(Probes* p, uint32_t s, Step step) {
    uint32_t last = p->count;
    for (uint32_t k = 0; k < p->count; k++) {
        if (StampOf(p, k, s) == kStampNone)
            continue;
        if (last != p->count)
            step(last, k, Ticks(StampOf(p, last, s), StampOf(p, k, s)), AtOf(p, k, s) - AtOf(p, last, s));
        last = k;
    }
    return last;
}

double Median(double* v, size_t n) {
    std::nth_element(v, v + n / 2, v + n);
    return v[n / 2];
}

// The file's pace (ticks per byte) and how far the probes' own paces spread around it
// (a fraction of it).
void FindPace(Probes* p, double* pace, double* spread) {
    *pace = 0;
    *spread = 0;
    const size_t room = static_cast<size_t>(p->count) * p->streams;
    auto* ratios = static_cast<double*>(MemAlloc(room * sizeof(double) + 1, "StampLinePace", __LINE__));
    if (!ratios)
        return;
    size_t n = 0;
    for (uint32_t s = 0; s < p->streams; s++) {
        ForProbePairs(p, s, [&](uint32_t, uint32_t, double d, uint64_t bytes) {
            if (d > 0 && bytes > 0)
                ratios[n++] = d / static_cast<double>(bytes);
        });
    }
    if (n > 0) {
        *pace = Median(ratios, n);
        for (size_t i = 0; i < n; i++)
            ratios[i] = std::fabs(ratios[i] / *pace - 1);
        *spread = Median(ratios, n);
    }
    MemFree(ratios);
}

void AddStretch(Probes* p, uint64_t from, uint64_t to) {
    p->stretches[p->stretch_count++] = {from, to};
}

// Whether the stamps of two probes of a stream, d ticks apart over the bytes between
// their units, disagree with the file's pace: a break lies between them.
bool Disagree(double d, uint64_t bytes, double pace, double spread) {
    if (d < -static_cast<double>(kStampReorder))
        return true;
    if (pace <= 0)
        return d > static_cast<double>(kStampLeap);
    const double expected = pace * static_cast<double>(bytes);
    return std::fabs(d - expected) > std::clamp(3 * spread, 0.05, 0.5) * expected + kHalfSecond;
}

// Calls stretch(k, j, to) for each stretch to go through: between probes k and j of a
// stream whose stamps disagree with the bytes (up to the later unit, to), and from a
// stream's last probe with a stamp before the last probe to the next probe (and its
// look beyond).
template <typename Found>
void ForSuspects(Probes* p, double pace, double spread, Found stretch) {
    for (uint32_t s = 0; s < p->streams; s++) {
        const uint32_t last = ForProbePairs(p, s, [&](uint32_t k, uint32_t j, double d, uint64_t bytes) {
            if (!Disagree(d, bytes, pace, spread))
                return;
            // Up to every stream's unit of probe j: a stream whose probes did not tell
            // the break still meets it there.
            uint64_t to = AtOf(p, j, s) + 1;
            for (uint32_t t = 0; t < p->streams; t++)
                if (StampOf(p, j, t) != kStampNone)
                    to = std::max(to, std::min(AtOf(p, j, t) + 1, p->positions[p->count]));
            stretch(k, j, to);
        });
        if (last + 1 < p->count)
            stretch(last, last + 1, std::min(p->positions[p->count], p->positions[last + 1] + kStampLineLook));
    }
}

// Halves the stretches to go through that are longer than kStampLineThrough with a
// probe in the middle of their widest gap between probes: false when none was (all are
// short, or there is no more room).
bool SplitSuspects(const StampWalker* w, Probes* p, double pace, double spread) {
    uint64_t mids[kStampLineProbes];
    uint32_t n = 0;
    ForSuspects(p, pace, spread, [&](uint32_t k, uint32_t j, uint64_t) {
        uint32_t widest = k;
        for (uint32_t i = k; i < j; i++)
            if (p->positions[i + 1] - p->positions[i] > p->positions[widest + 1] - p->positions[widest])
                widest = i;
        const uint64_t gap = p->positions[widest + 1] - p->positions[widest];
        if (gap <= kStampLineThrough || n == kStampLineProbes)
            return;
        const uint64_t mid = p->positions[widest] + gap / 2;
        for (uint32_t i = 0; i < n; i++)
            if (mids[i] == mid)
                return;
        mids[n++] = mid;
    });
    bool inserted = false;
    for (uint32_t i = 0; i < n; i++)
        inserted = InsertProbe(w, p, mids[i]) || inserted;
    return inserted;
}

// The stretches to go through unit by unit: the suspects, and the last stretch of the
// file; sorted and merged.
void FindStretches(Probes* p, double pace, double spread) {
    p->stretch_count = 0;
    ForSuspects(p, pace, spread,
                [&](uint32_t k, uint32_t, uint64_t to) { AddStretch(p, p->positions[k], to); });
    AddStretch(p, p->positions[p->count - 1], p->positions[p->count]);
    std::sort(p->stretches, p->stretches + p->stretch_count,
              [](const Stretch& a, const Stretch& b) { return a.from < b.from; });
    uint32_t merged = 0;
    for (uint32_t i = 0; i < p->stretch_count; i++) {
        if (merged > 0 && p->stretches[i].from <= p->stretches[merged - 1].to)
            p->stretches[merged - 1].to = std::max(p->stretches[merged - 1].to, p->stretches[i].to);
        else
            p->stretches[merged++] = p->stretches[i];
    }
    p->stretch_count = merged;
}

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
            std::fabs(Ticks(other.stamp, stamp)) <= kShareTicks)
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
            at.position - opened[t].position > kShareBytes ||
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

// Runs each stream's clock over the units of the stretch, from the places the breaks
// before it give, adding the breaks found.
//
// A stream whose first unit in the stretch lies after a break of the program (its
// probes did not tell the break, and the stretch began past its last unit before it)
// cannot see the break by its own clock: when another stream breaks close to it and
// the new run places that first unit nearer the break than the old run does, it takes
// the new run's place, and its break is noted there.
SdkStatus ClockStretch(const StampWalker* w, Probes* p, const Stretch& stretch, uint64_t first_stamp, double pace,
                       StampLine* lines) {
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
        if (!started) {
            opened[stream] = {position, stamp, place};
            if (shared_stream != kStampLineStreams && shared_stream != stream &&
                position - shared.position <= kShareBytes &&
                Nearer(StampPlace(shared.stamp, shared.place, stamp), place, shared.place)) {
                place = followers[stream].clock.place = StampPlace(shared.stamp, shared.place, stamp);
                opened[stream].place = place;
                last_break[stream] = position + 1;
                const SdkStatus status = StampBreaksAdd(&line->breaks, position, stamp, place);
                if (SdkFailed(status))
                    return status;
            }
        } else if (broke) {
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
                shared.position >= last_break[stream] && position - shared.position <= kShareBytes &&
                std::fabs(Ticks(shared.stamp, stamp)) <= kShareTicks) {
                place = StampPlace(shared.stamp, shared.place, stamp);
                followers[stream].clock.place = place;
            } else {
                shared = {position, stamp, place};
                shared_stream = stream;
                AddProgramBreak(p, shared, stream);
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
double MeasurePace(const StampWalker* w, const Stretch& stretch, uint64_t first_stamp) {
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
SdkStatus PlaceAnchors(Probes* p, uint64_t before, bool keep, uint64_t first_stamp, StampLine* lines,
                       uint32_t* next) {
    for (uint32_t s = 0; s < p->streams; s++) {
        StampLine* line = &lines[s];
        for (; next[s] < p->count; next[s]++) {
            const uint32_t k = next[s];
            if (StampOf(p, k, s) == kStampNone)
                continue;
            const uint64_t at = AtOf(p, k, s);
            if (at >= before)
                break;
            uint64_t place = StampBreaksPlace(&line->breaks, first_stamp, at, StampOf(p, k, s));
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
                const uint64_t other = StampPlace(program->stamp, program->place, StampOf(p, k, s));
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
                const SdkStatus status = StampBreaksAdd(&line->breaks, at, StampOf(p, k, s), place);
                if (SdkFailed(status))
                    return status;
            }
        }
    }
    return kSdkOk;
}

}  // namespace

void StampLineFree(StampLine* line) {
    StampBreaksFree(&line->breaks);
    MemFree(line->anchors);
    *line = StampLine{};
}

SdkStatus StampLinesBuild(const StampWalker* walker, uint64_t start, uint64_t end, uint64_t first_stamp,
                          StampLine* lines, double* pace) {
    *pace = 0;
    for (uint32_t s = 0; s < walker->streams; s++) {
        StampLineFree(&lines[s]);
        lines[s].last_place = kStampNone;
    }
    if (end <= start || walker->streams == 0 || walker->streams > kStampLineStreams)
        return kSdkOk;
    Probes p{};
    p.streams = walker->streams;
    p.capacity = kStampLineProbes;
    const uint32_t first = static_cast<uint32_t>(
        std::clamp<uint64_t>((end - start) / kStampLineSpan, kStampLineMinProbes, kStampLineFirstProbes));
    const size_t cells = static_cast<size_t>(p.capacity) * p.streams;
    p.positions = static_cast<uint64_t*>(MemAlloc((p.capacity + 1) * sizeof(uint64_t), "StampProbes", __LINE__));
    p.stamps = static_cast<uint64_t*>(MemAlloc(cells * sizeof(uint64_t), "StampProbes", __LINE__));
    p.at = static_cast<uint64_t*>(MemAlloc(cells * sizeof(uint64_t), "StampProbes", __LINE__));
    p.stretches = static_cast<Stretch*>(MemAlloc((cells + p.capacity + 1) * sizeof(Stretch), "StampProbes", __LINE__));
    SdkStatus status = kSdkErrNoMemory;
    if (p.positions && p.stamps && p.at && p.stretches) {
        // Evenly spaced probes, the last at the tail; a file of a few tails is gone
        // through whole.
        const uint64_t tail = end - std::min(kStampLineTail, (end - start) / 32);
        const bool small = end - start <= 4 * kStampLineTail;
        p.count = first;
        for (uint32_t k = 0; k < p.count; k++)
            p.positions[k] = start + static_cast<uint64_t>(static_cast<double>(tail - start) * k / (p.count - 1));
        p.positions[p.count] = end;
        TakeProbe(walker, &p, p.count - 1);  // through the tail
        Jumping(walker, true);
        for (uint32_t k = 0; k + 1 < p.count; k++)
            TakeProbe(walker, &p, k);
        Jumping(walker, false);
        double spread = 0;
        FindPace(&p, pace, &spread);
        // The probes' pace against the content's own over the file's head: when breaks
        // between most probes make them disagree (with the head and among themselves),
        // the whole file is gone through. Probes that agree among themselves give the
        // pace, however the head was muxed.
        const double measured =
            MeasurePace(walker, {start, start + std::min(kStampLineHead, (end - start) / 16)}, first_stamp);
        const bool whole = measured > 0 && spread > 0.25 && (*pace < measured / 2 || *pace > measured * 2);
        if (*pace == 0 || whole)
            *pace = measured;
        // Stretches that hold a break or a stream's end are halved until short.
        Jumping(walker, true);
        while (!whole && !small && SplitSuspects(walker, &p, *pace, spread))
            FindPace(&p, pace, &spread);
        Jumping(walker, false);
        if (*pace == 0)
            *pace = measured;
        FindStretches(&p, *pace, spread);
        uint64_t covered = 0;
        for (uint32_t i = 0; i < p.stretch_count; i++)
            covered += p.stretches[i].to - p.stretches[i].from;
        // Too much to go through (breaks between most probes): the whole file.
        if (whole || small || covered > (end - start) / 4) {
            p.stretches[0] = {start, end};
            p.stretch_count = 1;
        }
        status = kSdkOk;
        uint32_t next[kStampLineStreams] = {};
        for (uint32_t s = 0; s < p.streams && !SdkFailed(status); s++) {
            lines[s].anchors =
                static_cast<StampAnchor*>(MemAlloc(p.count * sizeof(StampAnchor), "StampAnchors", __LINE__));
            if (!lines[s].anchors)
                status = kSdkErrNoMemory;
        }
        for (uint32_t i = 0; i < p.stretch_count && !SdkFailed(status); i++) {
            status = PlaceAnchors(&p, p.stretches[i].from, true, first_stamp, lines, next);
            if (!SdkFailed(status))
                status = ClockStretch(walker, &p, p.stretches[i], first_stamp, *pace, lines);
            if (!SdkFailed(status))
                status = PlaceAnchors(&p, p.stretches[i].to, false, first_stamp, lines, next);
        }
        if (!SdkFailed(status))
            status = PlaceAnchors(&p, ~0ull, true, first_stamp, lines, next);
    }
    MemFree(p.positions);
    MemFree(p.stamps);
    MemFree(p.at);
    MemFree(p.stretches);
    return status;
}

namespace {

// A known unit: its position and place.
struct Known {
    uint64_t position;
    uint64_t place;
};

// Narrows lo (at or before the place) and hi (after it) to the known units nearest it.
void Bracket(const Known& unit, uint64_t place, Known* lo, Known* hi) {
    if (unit.place <= place) {
        if (unit.position >= lo->position)
            *lo = unit;
    } else if (unit.position < hi->position && unit.position > lo->position) {
        *hi = unit;
    }
}

}  // namespace

uint64_t StampLineSeekFrom(const StampLine* line, uint64_t place, uint64_t start, uint64_t end, double pace,
                           const StampLook* look) {
    // The file's first stamp lies at its start; the known units nearest the place
    // narrow that down.
    Known lo{start, kStampOrigin}, hi{end, kStampNone};
    for (uint32_t k = 0; k < line->anchor_count; k++)
        Bracket({line->anchors[k].position, line->anchors[k].place}, place, &lo, &hi);
    for (uint32_t k = 0; k < line->breaks.count; k++)
        Bracket({line->breaks.breaks[k].position, line->breaks.breaks[k].place}, place, &lo, &hi);
    if (line->last_place != kStampNone)
        Bracket({line->last_position, line->last_place}, place, &lo, &hi);
    // Each look lands between lo and hi by the share of the places; where the first
    // unit from there on lies at or before the place it becomes lo, else hi (the unit
    // of the place lies before it).
    for (uint32_t round = 0; round < 12 && hi.position - lo.position > kStampLineThrough; round++) {
        double share = 0.5;
        if (hi.place != kStampNone && hi.place > lo.place && place >= lo.place)
            share = static_cast<double>(place - lo.place) / static_cast<double>(hi.place - lo.place);
        const double bytes = static_cast<double>(hi.position - lo.position);
        // Half a second before the place by the file's pace, so that the look mostly
        // lands before it.
        double margin = pace > 0 ? kHalfSecond / pace : 0;
        margin = std::min(margin, bytes * share / 2);
        uint64_t guess = lo.position + static_cast<uint64_t>(std::max(0.0, bytes * share - margin));
        if (guess <= lo.position + kStampLineThrough / 2)
            break;  // the search from lo is short
        uint64_t found = kStampNone, at = 0;
        const bool seen = look->first(look->context, guess, &found, &at) && at < hi.position;
        if (seen && found <= place)
            lo = {guess, found};
        else
            hi = {guess, seen ? found : hi.place};
    }
    return lo.position;
}
