// The time line of each stream of an MPEG program or transport stream file, found at
// GetInfo without reading the whole file: the same places (stamp_clock.h) that reading
// from the start gives, the stream's last place (its duration) and anchors a seek
// starts its search from.
//
// Probes take each stream's first time stamp at a few places: evenly spaced over the
// file (one per kStampLineSpan bytes, kStampLineMinProbes to kStampLineFirstProbes of
// them), the last at the file's tail. Between two probes a run that keeps the file's
// pace (the median of the probes' ticks per byte) moves on as far as the bytes say, so
// no break lies between them. Where the stamps step back, or move on further or less
// far than the bytes allow (by more than three times the probes' own spread, at least a
// twentieth, plus half a second), and where a stream's stamps end, more probes halve
// the stretch until it is at most kStampLineThrough bytes long (at most kStampLineProbes
// probes in all); such a stretch, and the file's tail, is then gone through unit by
// unit with the clock. Breaks found there go into the stream's list, and so do the
// probes' units elsewhere (anchors); a place follows from the entry before it. A break
// too small for the probes to tell from the file's pace is found by the clock of the
// reading that passes it.
//
// The work is bounded: the tail probe looks through the tail; every other probe is one
// look of at most kStampLineLook bytes for a stream, no further than kStampLineLookMore
// past the first unit it found for a stream the tail holds (a sparse stream may be
// missed; not at the head, which the description read already), and kStampLineLookGone
// for one the tail and the probe before lack (a track that ended early).
// When the probes' pace disagrees with the content's own over the file's head (breaks
// between most probes), the stretches to go through cover more than a quarter of the
// file, or the file is a few tails long, the whole file is gone through. Breaks of the
// streams of one program close together in the file and in their stamps share one new
// place, so that the streams stay in step. A stream that the walk through a stretch or
// the probes meet only after another stream's break there (its units sparse, or the
// stretch begun past its last unit before the break) takes the break's run when that
// places it nearer the break than its old run does. A jump forward of one stream while
// another goes on without a break (its packets missing for a while) is a gap, not a
// break: the stream resumes at its own stamps, and the gap is noted in its list.
#pragma once

#include <cstdint>

#include "engine/base/sdk_status.h"
#include "engine/readers/stamp_clock.h"

inline constexpr uint64_t kStampLineSpan = 1024 * 1024;
inline constexpr uint32_t kStampLineMinProbes = 16;
inline constexpr uint32_t kStampLineFirstProbes = 32;
inline constexpr uint32_t kStampLineProbes = 160;
inline constexpr uint64_t kStampLineThrough = 512 * 1024;
// The file's tail gone through, and its head over which the content's own pace is
// measured: at most these, or a 32nd and a 16th of the file.
inline constexpr uint64_t kStampLineTail = 1024 * 1024;
inline constexpr uint64_t kStampLineHead = 1024 * 1024;
inline constexpr uint64_t kStampLineLook = 512 * 1024;
inline constexpr uint64_t kStampLineLookGone = 32 * 1024;
inline constexpr uint64_t kStampLineLookMore = 32 * 1024;
// Streams one builder follows at most.
inline constexpr uint32_t kStampLineStreams = 16;

// A probe's unit with its place.
struct StampAnchor {
    uint64_t position;
    uint64_t place;
};

// One stream's time line.
struct StampLine {
    StampBreaks breaks;      // its breaks, and the anchors outside the stretches gone through
    StampAnchor* anchors;    // in file order
    uint32_t anchor_count;
    uint64_t last_place;     // its last timed unit's place, kStampNone when it has none
    uint64_t last_position;
};
void StampLineFree(StampLine* line);

// How the builder walks a file's timed units.
struct StampWalker {
    void* context;
    uint32_t streams;  // at most kStampLineStreams
    // Moves the walk to position (the first unit from there on comes next).
    SdkStatus (*start)(void* context, uint64_t position);
    // The next unit with a time stamp of a stream the reader keeps: the stream's index
    // (below streams), the unit's position and its stamp, and the content units
    // (StampClockCount) of the stream that began since its last timed unit of the walk,
    // 0 when the walker does not count them; 0x80000054 at the end.
    SdkStatus (*next)(void* context, uint32_t* stream, uint64_t* position, uint64_t* stamp, uint64_t* units);
    // Optional: true while the walk jumps from probe to probe, false while it goes
    // through a stretch, so that the source can read ahead for the stretches alone.
    // The walk ends with false.
    void (*jumping)(void* context, bool jumping);
};

// Builds lines[0..walker->streams) over the units from start to end; first_stamp is the
// stamp placed at kStampOrigin. *pace becomes the file's ticks per byte (0 when the
// probes do not show it). 0x80000001 when memory runs out.
SdkStatus StampLinesBuild(const StampWalker* walker, uint64_t start, uint64_t end, uint64_t first_stamp,
                          StampLine* lines, double* pace);

// How a seek looks at one position of the file: the place and position of the track's
// first timed unit at or after it; false when there is none.
struct StampLook {
    void* context;
    bool (*first)(void* context, uint64_t position, uint64_t* place, uint64_t* at);
    // Told true before the looks and false after them, so that a card reader is not
    // asked for a read-ahead window after each short read; may be null.
    void (*jumping)(void* context, bool jumping);
};

// Where a forward search for a place starts, close before it: from the anchors around
// the place, positions in between are looked at (each one short read) by the bytes the
// places take, until one whose first unit lies at or before the place is at most
// kStampLineThrough bytes before the next one looked at or the place; pace is the
// file's ticks per byte (0 when unknown). Never later than the unit of the place, as
// far as the file's places move on with its bytes.
uint64_t StampLineSeekFrom(const StampLine* line, uint64_t place, uint64_t start, uint64_t end, double pace,
                           const StampLook* look);
