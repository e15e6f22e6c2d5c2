#include "engine/readers/stamp_line/stamp_line.h"

#include <algorithm>

#include "engine/base/mem.h"
#include "engine/readers/stamp_line/stamp_line_parts.h"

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
    StampProbes p{};
    p.streams = walker->streams;
    p.capacity = kStampLineProbes;
    const uint32_t first = static_cast<uint32_t>(
        std::clamp<uint64_t>((end - start) / kStampLineSpan, kStampLineMinProbes, kStampLineFirstProbes));
    const size_t cells = static_cast<size_t>(p.capacity) * p.streams;
    p.positions = static_cast<uint64_t*>(MemAlloc((p.capacity + 1) * sizeof(uint64_t), "StampProbes", __LINE__));
    p.stamps = static_cast<uint64_t*>(MemAlloc(cells * sizeof(uint64_t), "StampProbes", __LINE__));
    p.at = static_cast<uint64_t*>(MemAlloc(cells * sizeof(uint64_t), "StampProbes", __LINE__));
    p.stretches = static_cast<StampStretch*>(
        MemAlloc((cells + p.capacity + 1) * sizeof(StampStretch), "StampProbes", __LINE__));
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
        StampProbeTake(walker, &p, p.count - 1);  // through the tail
        StampWalkJumping(walker, true);
        for (uint32_t k = 0; k + 1 < p.count; k++)
            StampProbeTake(walker, &p, k);
        StampWalkJumping(walker, false);
        double spread = 0;
        StampProbesPace(&p, pace, &spread);
        // The probes' pace against the content's own over the file's head: when breaks
        // between most probes make them disagree (with the head and among themselves),
        // the whole file is gone through. Probes that agree among themselves give the
        // pace, however the head was muxed.
        const double measured =
            StampStretchPace(walker, {start, start + std::min(kStampLineHead, (end - start) / 16)}, first_stamp);
        const bool whole = measured > 0 && spread > 0.25 && (*pace < measured / 2 || *pace > measured * 2);
        if (*pace == 0 || whole)
            *pace = measured;
        // Stretches that hold a break or a stream's end are halved until short.
        StampWalkJumping(walker, true);
        while (!whole && !small && StampProbesSplit(walker, &p, *pace, spread))
            StampProbesPace(&p, pace, &spread);
        StampWalkJumping(walker, false);
        if (*pace == 0)
            *pace = measured;
        StampProbesStretches(&p, *pace, spread);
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
            status = StampAnchorsPlace(&p, p.stretches[i].from, true, first_stamp, lines, next);
            if (!SdkFailed(status))
                status = StampStretchClock(walker, &p, p.stretches[i], first_stamp, *pace, lines);
            if (!SdkFailed(status))
                status = StampAnchorsPlace(&p, p.stretches[i].to, false, first_stamp, lines, next);
        }
        if (!SdkFailed(status))
            status = StampAnchorsPlace(&p, ~0ull, true, first_stamp, lines, next);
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
    if (look->jumping)
        look->jumping(look->context, true);
    for (uint32_t round = 0; round < 12 && hi.position - lo.position > kStampLineThrough; round++) {
        double share = 0.5;
        if (hi.place != kStampNone && hi.place > lo.place && place >= lo.place)
            share = static_cast<double>(place - lo.place) / static_cast<double>(hi.place - lo.place);
        const double bytes = static_cast<double>(hi.position - lo.position);
        // Half a second before the place by the file's pace, so that the look mostly
        // lands before it.
        double margin = pace > 0 ? kStampHalfSecond / pace : 0;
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
    if (look->jumping)
        look->jumping(look->context, false);
    return lo.position;
}

