// The probes of a time line (stamp_line.h): each stream's first stamp at a few places,
// the file's pace from them, and the stretches where the stamps disagree with the bytes,
// halved by more probes until short.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/base/mem.h"
#include "engine/readers/stamp_line/stamp_line_parts.h"

// Notes a break of the program; the oldest is dropped when there is no more room.
void StampProgramBreakAdd(StampProbes* p, const StampBreak& at, uint32_t stream) {
    if (p->program_count == kStampProgramBreaks) {
        std::memmove(p->program, p->program + 1, (kStampProgramBreaks - 1) * sizeof(StampBreak));
        std::memmove(p->program_stream, p->program_stream + 1, (kStampProgramBreaks - 1) * sizeof(uint32_t));
        p->program_count--;
    }
    p->program[p->program_count] = at;
    p->program_stream[p->program_count++] = stream;
}

// Each stream's first unit from probe k's position on, before the next probe's. The
// last probe, at the tail, looks up to the end; the others take the tail's findings
// (that probe is taken first): a stream the tail holds is looked for up to
// kStampLineLookMore past the first unit found (a sparse one may be missed), one the
// tail lacks (it may have ended) up to kStampLineLook, or kStampLineLookGone when the
// probe before missed it too. The first probe, at the head that the description read
// already, looks up to kStampLineLook for every stream: a stream whose first stamps the
// probes missed could not show a break before its first probe with a stamp.
void StampProbeTake(const StampWalker* w, StampProbes* p, uint32_t k) {
    const uint64_t from = p->positions[k], to = p->positions[k + 1];
    const bool tail = k + 1 == p->count;
    bool in_tail[kStampLineStreams] = {}, missed[kStampLineStreams] = {};
    uint32_t left = 0;
    for (uint32_t s = 0; s < p->streams; s++) {
        in_tail[s] = !tail && ProbeStamp(p, p->count - 1, s) != kStampNone;
        missed[s] = !tail && k > 0 && ProbeStamp(p, k - 1, s) == kStampNone;
        ProbeStamp(p, k, s) = kStampNone;
        left++;
    }
    if (SdkFailed(w->start(w->context, from)))
        return;
    uint32_t stream = 0;
    uint64_t position = 0, stamp = 0, units = 0, found = kStampNone;
    while (left > 0 && !SdkFailed(w->next(w->context, &stream, &position, &stamp, &units)) && position < to) {
        if (stream < p->streams && ProbeStamp(p, k, stream) == kStampNone) {
            ProbeStamp(p, k, stream) = stamp;
            ProbeAt(p, k, stream) = position;
            found = std::min(found, position);
        }
        // A stream not found within its look is given up for this probe.
        left = 0;
        for (uint32_t s = 0; s < p->streams; s++) {
            uint64_t limit = to;
            if (!tail && in_tail[s] && k > 0)
                limit = std::min(from + kStampLineLook, found == kStampNone ? to : found + kStampLineLookMore);
            else if (!tail)
                limit = from + (missed[s] ? kStampLineLookGone : kStampLineLook);
            left += ProbeStamp(p, k, s) == kStampNone && position < limit;
        }
    }
}

namespace {

// A new probe at position between those taken (none when one is there already or
// there is no room): the ones after it move up.
bool InsertProbe(const StampWalker* w, StampProbes* p, uint64_t position) {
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
    StampProbeTake(w, p, i);
    return true;
}

// Calls step(k, j, ticks, bytes) for each two successive probes k, j of the stream that
// found a stamp: the signed ticks and the bytes from probe k's unit to probe j's. The
// answer is the stream's last probe with a stamp (p->count when none).
template <typename Step>
uint32_t ForProbePairs(StampProbes* p, uint32_t s, Step step) {
    uint32_t last = p->count;
    for (uint32_t k = 0; k < p->count; k++) {
        if (ProbeStamp(p, k, s) == kStampNone)
            continue;
        if (last != p->count)
            step(last, k, StampTicks(ProbeStamp(p, last, s), ProbeStamp(p, k, s)),
                 ProbeAt(p, k, s) - ProbeAt(p, last, s));
        last = k;
    }
    return last;
}

double Median(double* v, size_t n) {
    std::nth_element(v, v + n / 2, v + n);
    return v[n / 2];
}

void AddStretch(StampProbes* p, uint64_t from, uint64_t to) {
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
    return std::fabs(d - expected) > std::clamp(3 * spread, 0.05, 0.5) * expected + kStampHalfSecond;
}

// Calls stretch(k, j, to) for each stretch to go through: between probes k and j of a
// stream whose stamps disagree with the bytes (up to the later unit, to), and from a
// stream's last probe with a stamp before the last probe to the next probe (and its
// look beyond).
template <typename Found>
void ForSuspects(StampProbes* p, double pace, double spread, Found stretch) {
    for (uint32_t s = 0; s < p->streams; s++) {
        const uint32_t last = ForProbePairs(p, s, [&](uint32_t k, uint32_t j, double d, uint64_t bytes) {
            if (!Disagree(d, bytes, pace, spread))
                return;
            // Up to every stream's unit of probe j: a stream whose probes did not tell
            // the break still meets it there.
            uint64_t to = ProbeAt(p, j, s) + 1;
            for (uint32_t t = 0; t < p->streams; t++)
                if (ProbeStamp(p, j, t) != kStampNone)
                    to = std::max(to, std::min(ProbeAt(p, j, t) + 1, p->positions[p->count]));
            stretch(k, j, to);
        });
        if (last + 1 < p->count)
            stretch(last, last + 1, std::min(p->positions[p->count], p->positions[last + 1] + kStampLineLook));
    }
}

}  // namespace

// The file's pace (ticks per byte) and how far the probes' own paces spread around it
// (a fraction of it).
void StampProbesPace(StampProbes* p, double* pace, double* spread) {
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

// Halves the stretches to go through that are longer than kStampLineThrough with a
// probe in the middle of their widest gap between probes: false when none was (all are
// short, or there is no more room).
bool StampProbesSplit(const StampWalker* w, StampProbes* p, double pace, double spread) {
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
void StampProbesStretches(StampProbes* p, double pace, double spread) {
    p->stretch_count = 0;
    ForSuspects(p, pace, spread,
                [&](uint32_t k, uint32_t, uint64_t to) { AddStretch(p, p->positions[k], to); });
    AddStretch(p, p->positions[p->count - 1], p->positions[p->count]);
    std::sort(p->stretches, p->stretches + p->stretch_count,
              [](const StampStretch& a, const StampStretch& b) { return a.from < b.from; });
    uint32_t merged = 0;
    for (uint32_t i = 0; i < p->stretch_count; i++) {
        if (merged > 0 && p->stretches[i].from <= p->stretches[merged - 1].to)
            p->stretches[merged - 1].to = std::max(p->stretches[merged - 1].to, p->stretches[i].to);
        else
            p->stretches[merged++] = p->stretches[i];
    }
    p->stretch_count = merged;
}
