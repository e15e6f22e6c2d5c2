// The time line of each stream of an MPEG program or transport stream file, found at
// GetInfo without reading the whole file: the same places (stamp_clock.h) that reading
// from the start gives, the stream's last place (its duration) and anchors a seek
// starts its search from.
//
// Probes at evenly spaced positions (at least every kStampLineSpan bytes, at most
// kStampLineProbes of them) take each stream's first time stamp there. Between two
// probes a run that keeps the file's pace (the median of the probes' ticks per byte)
// moves on as far as the bytes say; where the stamps step back, or move on further or
// less far than the bytes allow (by more than a quarter, or three times the probes'
// own spread, plus half a second), the stretch between the two probes is gone through
// unit by unit with the clock, and so is the stretch where a stream's stamps end and
// the last stretch of the file. Breaks found there go into the stream's list, and so
// do the probes' units elsewhere (anchors); a place follows from the entry before it.
//
// The work is bounded: a probe looks at most kStampLineLook bytes for a stream
// (kStampLineLookGone for one the probe before missed, such as a track that ended
// early), and no further than kStampLineLookMore past the first unit it found; the
// stretches gone through are at most the file. When the probes' pace disagrees with
// the content's own over the first stretches (breaks between most probes), or the
// stretches to go through cover more than a quarter of the file, the whole file is
// gone through. Breaks of the streams of one program close together in the file and
// in their stamps share one new place, so that the streams stay in step.
#pragma once

#include <cstdint>

#include "engine/base/sdk_status.h"
#include "engine/readers/stamp_clock.h"

inline constexpr uint64_t kStampLineSpan = 64 * 1024;
inline constexpr uint32_t kStampLineMinProbes = 16;
inline constexpr uint32_t kStampLineProbes = 512;
inline constexpr uint64_t kStampLineLook = 256 * 1024;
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
};

// Builds lines[0..walker->streams) over the units from start to end; first_stamp is the
// stamp placed at kStampOrigin. *pace becomes the file's ticks per byte (0 when the
// probes do not show it). 0x80000001 when memory runs out.
SdkStatus StampLinesBuild(const StampWalker* walker, uint64_t start, uint64_t end, uint64_t first_stamp,
                          StampLine* lines, double* pace);

// Where a forward search for a place starts: the position of the last anchor at or
// before it, else start.
uint64_t StampLineSearchFrom(const StampLine* line, uint64_t place, uint64_t start);
