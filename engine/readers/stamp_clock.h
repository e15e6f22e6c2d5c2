// The 33-bit 90 kHz time stamps of PES headers (MPEG program and transport streams)
// placed on a time line that moves on with the content, whatever the stamps do.
//
// Places are 64-bit 90 kHz values; kStampOrigin is the file's first time stamp. One
// stream's stamps, in file order, move the time line on by their own steps while they
// keep the stream's pace. A step forward across the top of the 33-bit range (the
// earlier stamp near its end, the next near 0) is the clock wrapping and counts as the
// small step it is. A step back of more than kStampReorder, or a step forward of more
// than kStampLeap, breaks the run: the stamp's place is then the last good place plus
// the length of the content since the last stamp, and the stamps after it go on from
// there. That length is the units (pictures, bytes of sound) the caller counted since
// the last stamp at the ticks per unit of the last step, when the caller counts them (a
// program stream stamps packets of several pictures, and the last packet before a
// break may hold more or fewer than the ones before); else the stream's last step (one
// unit per stamp, as in a transport stream); before the stream has made one, the bytes
// since the last stamp at the file's pace, at most kStampLeap. A stamp right after such
// a break that keeps the run from before it (one unit stamped wrong) takes its place in
// that run again. A short step back (pictures stamped in display order) is kept as it
// is. After a jump (a break, or a step forward of more than kStampReorder and three of
// the stream's steps, which leaves the stream's step as it was), a later jump whose
// stamp resumes the run from before the first one close to where it left off (it lies
// after that run's last stamp by the content since, or by one step, within half the
// first jump and kStampReorder), while that content is shorter than kStampLeap, takes
// its place in that run again, as a break: the stamps of a few clusters of the file
// swapped (card recovery) leave no offset behind. A stream's second stamp that lies more
// than kStampReorder after its first is such a jump too (its step is then that far).
// When the stamp that resumes the run comes right after the jump's own unit, that one
// unit was stamped wrong, whichever way its stamp pointed: the clock tells its place in
// the run (halfway between the run's last place and the resumed one), so that a caller
// that can still place it does (StampFollow, through the breaks list).
//
// A stream's first stamp has no run before it: when its second stamp leaves it and the
// third keeps the second's run, the first unit alone was stamped wrong (StampFirstStray),
// and a reader that looks ahead gives it the stamp of its place in that run.
//
// The readers follow each stream's stamps with a clock as they read; GetInfo notes
// where runs break (StampBreaks, stamp_line.h), so that a unit found by a seek gets the
// place the reading gives it, and a break it found gets the same place in reading.
#pragma once

#include <cstdint>

#include "engine/base/sdk_status.h"

inline constexpr uint64_t kStampRange = 1ull << 33;
inline constexpr uint64_t kStampMask = kStampRange - 1;  // a difference of stamps, on the circle
inline constexpr uint64_t kStampNone = ~0ull;
// The place of the file's first time stamp: far enough from 0 that places of stamps a
// little before it stay positive.
inline constexpr uint64_t kStampOrigin = kStampRange;
inline constexpr uint64_t kStampReorder = 90000 / 2;  // 0.5 s
inline constexpr uint64_t kStampLeap = 10 * 90000;    // 10 s

// The place of the stamp nearest to an anchor stamp at a known place (up to half the
// 33-bit range either way).
uint64_t StampPlace(uint64_t anchor_stamp, uint64_t anchor_place, uint64_t stamp);

// The earlier of two stamps on the 33-bit circle (either may be kStampNone).
uint64_t StampEarlier(uint64_t a, uint64_t b);

// A place in ms after kStampOrigin (0 before it, saturated at the top).
uint32_t StampPlaceToMs(uint64_t place);

// One stream's stamps followed in file order.
struct StampClock {
    uint64_t stamp;     // the last one
    uint64_t place;     // its place
    uint64_t position;  // the file position it was found at
    uint64_t step;      // the last step forward, 0 before the first
    double pace;        // ticks per byte of the file, 0 when not known
    uint64_t before_stamp;  // right after a break: the last stamp before it, else kStampNone
    uint64_t before_place;
    uint64_t units;         // content units counted since the last stamp (StampClockCount)
    double unit_ticks;      // ticks per unit over the last step, 0 when not counted
    // After a jump (a break, or a step forward far beyond the stream's steps): the last
    // stamp and place before it, kStampNone when none is kept; the place the jump gave,
    // the content's own step there, and how far the jump's stamp lay from that step.
    uint64_t resume_stamp;
    uint64_t resume_place;
    uint64_t jump_place;
    uint64_t jump_step;
    uint64_t jump_gap;
    uint64_t jump_position;  // the jump's unit
    // What the last stamp did: 1 when it jumped (a break, or a step far forward).
    uint32_t leapt;
    // 1 when it resumed the run from before the last jump; with stray_position not
    // kStampNone the jump was that one unit, stamped stray_stamp, whose place in the run
    // is stray_place.
    uint32_t resumed;
    uint64_t stray_position;
    uint64_t stray_stamp;
    uint64_t stray_place;
};

// Starts the clock at a stamp whose place is known, found at position.
void StampClockStart(StampClock* clock, uint64_t stamp, uint64_t place, uint64_t position, double pace);
// The place of the stream's next stamp, found at position; *broke (may be null) tells
// whether the stamp broke the run.
uint64_t StampClockNext(StampClock* clock, uint64_t stamp, uint64_t position, bool* broke);
// Counts units of content (pictures, bytes of sound) that begin after the last stamp.
inline void StampClockCount(StampClock* clock, uint64_t units) {
    clock->units = clock->units + units >= clock->units ? clock->units + units : ~0ull;
}

// A stream's first three stamps, in file order: when the third keeps the second's run
// (a step forward of at most kStampReorder) and the second lies far from the first
// (more than kStampReorder back, or forward by more than that and three of the run's
// steps), the first unit alone was stamped wrong: the answer is the stamp its place in
// the run gives it, one step before the second. kStampNone otherwise: a run of two or more units before a jump is a break
// (the caller passes a stream's first three stamps only).
uint64_t StampFirstStray(uint64_t first, uint64_t second, uint64_t third);

// Where a run of one stream broke: the unit at position with that stamp has that place.
struct StampBreak {
    uint64_t position;
    uint64_t stamp;
    uint64_t place;
};
// A stream's breaks in file order. The list grows as breaks are added; each break is a
// unit of the file, so it never holds more entries than the file has bytes.
struct StampBreaks {
    StampBreak* breaks;
    uint32_t count;
    uint32_t capacity;
};
// Adds a break after the others; 0x80000001 when memory runs out (the list is kept).
SdkStatus StampBreaksAdd(StampBreaks* breaks, uint64_t position, uint64_t stamp, uint64_t place);
void StampBreaksFree(StampBreaks* breaks);
// The last break at or before position, or null.
const StampBreak* StampBreaksAt(const StampBreaks* breaks, uint64_t position);
// The place of a stamp found at position: near the last break before or at position,
// else near the file's first stamp (first_stamp, at kStampOrigin).
uint64_t StampBreaksPlace(const StampBreaks* breaks, uint64_t first_stamp, uint64_t position, uint64_t stamp);

// The place of a stamp, found at position, where a stream's clock jumped (a gap of the
// stream, or a break the list does not hold at that unit): that of the run of the
// list's next entry after position, when the stamp falls in it after the clock's last
// place and not after the entry (a stream whose packets were missing for a while
// resumes at its own stamps; one whose break was found only further on goes on as the
// list places it there); kStampNone otherwise.
uint64_t StampRunPlace(const StampBreaks* breaks, const StampClock* clock, uint64_t position, uint64_t stamp);

// A stream's clock as a reader runs it from some position on: started at its first
// stamp there, placed by the stream's breaks.
struct StampFollower {
    StampClock clock;
    uint32_t started;
};
// The place of the stream's next stamp, found at position; *broke (may be null) tells
// whether it broke the run (never for the first). A break or jump the list holds (that
// position and stamp: a unit stamped wrong among others) takes the place the list gives
// it; a jump that the next entry's run places (StampRunPlace) is no break.
uint64_t StampFollow(StampFollower* follower, const StampBreaks* breaks, uint64_t first_stamp, double pace,
                     uint64_t position, uint64_t stamp, bool* broke);
