// The box walker of the MP4 reader. Every container box is walked by Mp4WalkChildren
// from a table of {type, handler}; handlers read their box's payload and never skip or
// stop on their own: the walker places the cursor on each child's payload, and after
// the handler on the next child. Rules: a child whose size is 0, below its header, or
// larger than what is left of its parent ends the walk of the parent; a child ending
// beyond the bytes available ends it too (what was read so far stands); size 1 takes
// the 64-bit size that follows; unknown types are skipped; nesting is capped.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/readers/mp4/mp4_internal.h"

// A handler's answer that ends the walk of the parent box without failing.
inline constexpr SdkStatus kMp4StopParent = 1;

struct Mp4Walk {
    Mp4Reader* reader;
    Mp4Track* track;          // the record of the last "tkhd" in this "trak"
    uint32_t trak_ignored;    // the track table was full
    Mp4Track* traf_track;     // the record of the last "tfhd" in this "traf"
    uint64_t moof_start;
    uint64_t traf_end;
    uint32_t depth;
};

// One box: where it starts, where its payload starts and where it ends (file offsets).
struct Mp4Box {
    uint32_t type;
    uint64_t start;
    uint64_t payload;
    uint64_t end;
};

using Mp4BoxHandler = SdkStatus (*)(Mp4Walk* walk, const Mp4Box& box);

struct Mp4BoxEntry {
    uint32_t type;
    Mp4BoxHandler handler;
};

SdkStatus Mp4WalkChildren(Mp4Walk* walk, uint64_t start, uint64_t end, const Mp4BoxEntry* table, size_t count);

template <size_t N>
SdkStatus Mp4WalkChildren(Mp4Walk* walk, uint64_t start, uint64_t end, const Mp4BoxEntry (&table)[N]) {
    return Mp4WalkChildren(walk, start, end, table, N);
}

// Reads at the walk cursor (big-endian); zero past the end of the file.
uint32_t Mp4Read8(Mp4Walk* walk);
uint32_t Mp4Read16(Mp4Walk* walk);
uint32_t Mp4Read32(Mp4Walk* walk);
uint64_t Mp4Read64(Mp4Walk* walk);
void Mp4Skip(Mp4Walk* walk, uint32_t n);
uint64_t Mp4Tell(Mp4Walk* walk);
// Reads n bytes at the walk cursor; the count read.
size_t Mp4ReadBytes(Mp4Walk* walk, uint8_t* buffer, size_t n);

// The "stsd" handler (mp4_sample_entry.cpp).
SdkStatus Mp4ParseStsd(Mp4Walk* walk, const Mp4Box& box);
// The "edts" and "ctts" handlers (mp4_edits.cpp): what a late track's delay is made of.
SdkStatus Mp4ParseEdts(Mp4Walk* walk, const Mp4Box& box);
SdkStatus Mp4ParseCtts(Mp4Walk* walk, const Mp4Box& box);
