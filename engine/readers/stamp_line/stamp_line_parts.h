// The pieces of a time line's build (stamp_line.h) that its files share: the probes'
// findings and their stretches to go through (stamp_probes.cpp), and the walk through
// the stretches with each stream's clock (stamp_stretch.cpp); stamp_line.cpp puts them
// together and finds where a seek's search starts.
#pragma once

#include <cmath>
#include <cstdint>

#include "engine/readers/stamp_line/stamp_line.h"

inline constexpr double kStampHalfSecond = 45000;
// How close two streams' breaks lie to be one break of the program.
inline constexpr uint64_t kStampShareBytes = 1 << 20;
inline constexpr double kStampShareTicks = 5 * 90000;
inline constexpr uint32_t kStampProgramBreaks = 64;

// A stretch of the file gone through unit by unit.
struct StampStretch {
    uint64_t from;
    uint64_t to;
};

// The probes' findings: stamp and position of each stream's first unit at each probe,
// in file order.
struct StampProbes {
    uint32_t count;
    uint32_t capacity;
    uint32_t streams;
    uint64_t* positions;  // count + 1: the probes' positions and the end
    uint64_t* stamps;     // count x streams, kStampNone where none was found
    uint64_t* at;
    StampStretch* stretches;  // room for capacity x (streams + 1) + 1
    uint32_t stretch_count;
    // The last breaks of the program the stretches gone through found (the first
    // stream's of each), in file order, with their streams.
    StampBreak program[kStampProgramBreaks];
    uint32_t program_stream[kStampProgramBreaks];
    uint32_t program_count;
};

inline uint64_t& ProbeStamp(StampProbes* p, uint32_t k, uint32_t s) {
    return p->stamps[static_cast<size_t>(k) * p->streams + s];
}
inline uint64_t& ProbeAt(StampProbes* p, uint32_t k, uint32_t s) {
    return p->at[static_cast<size_t>(k) * p->streams + s];
}

// Tells the walker's source whether the walk now jumps from probe to probe.
inline void StampWalkJumping(const StampWalker* w, bool jumping) {
    if (w->jumping)
        w->jumping(w->context, jumping);
}

// Signed ticks from stamp a to stamp b on the 33-bit circle.
inline double StampTicks(uint64_t a, uint64_t b) {
    const uint64_t d = (b - a) & kStampMask;
    return d < kStampRange / 2 ? static_cast<double>(d) : -static_cast<double>(kStampRange - d);
}

// ---- The probes (stamp_probes.cpp) ----
// Notes a break of the program; the oldest is dropped when there is no more room.
void StampProgramBreakAdd(StampProbes* p, const StampBreak& at, uint32_t stream);
// Takes probe k: each stream's first unit from its position on, before the next
// probe's (the tail's up to the end; the tail is taken first).
void StampProbeTake(const StampWalker* w, StampProbes* p, uint32_t k);
// The file's pace (ticks per byte) and how far the probes' own paces spread around it
// (a fraction of it).
void StampProbesPace(StampProbes* p, double* pace, double* spread);
// Halves the stretches to go through that are longer than kStampLineThrough with a
// probe: false when none was.
bool StampProbesSplit(const StampWalker* w, StampProbes* p, double pace, double spread);
// The stretches to go through unit by unit, sorted and merged into p->stretches.
void StampProbesStretches(StampProbes* p, double pace, double spread);

// ---- The walk through the stretches (stamp_stretch.cpp) ----
// Runs each stream's clock over the units of the stretch, from the places the breaks
// before it give, adding the breaks found.
SdkStatus StampStretchClock(const StampWalker* w, StampProbes* p, const StampStretch& stretch, uint64_t first_stamp,
                            double pace, StampLine* lines);
// The pace of the content over the stretch by each stream's clock; 0 when unknown.
double StampStretchPace(const StampWalker* w, const StampStretch& stretch, uint64_t first_stamp);
// Places each stream's anchors whose units lie before the position (from probe
// next[s] on); with keep they are noted in the stream's list as references.
SdkStatus StampAnchorsPlace(StampProbes* p, uint64_t before, bool keep, uint64_t first_stamp, StampLine* lines,
                            uint32_t* next);
