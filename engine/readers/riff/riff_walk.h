// The RIFF chunk walker every RIFF reader shares (AVI now; WAV and QCP later), in the
// shape of the MP4 box walker: a container chunk ("RIFF", "LIST") is walked by
// RiffWalkChildren from a table of {id, list type, handler}. Handlers read their chunk's
// data and never skip or stop on their own: the walker places the cursor on each
// chunk's data (after the list type for "RIFF" and "LIST") before the handler, and goes
// on with the next chunk after it.
//
// Rules: ids and list types are compared as four bytes in file order (FourccFromText);
// a chunk is an 8-byte header (id, little-endian size), then "RIFF" and "LIST" a 4-byte
// list type, then the data and, when the size is odd, one pad byte. A chunk whose size
// runs past its parent is clamped to the parent (a file written to a pipe declares
// 0xFFFFFFFF; a cut-off file ends inside its last chunk), and so is a "RIFF" or "LIST"
// of size 0 (a size its writer never filled in); the walk of the parent ends after it; fewer than 8 bytes left end the parent; chunks without a table row are
// skipped; nesting is capped at 8 levels (deeper lists are skipped). A handler's
// kRiffStopWalk ends every level of the walk without failing; a failure ends it with
// that code. Every step moves forward by at least 8 bytes, so a walk always ends.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/base/sdk_status.h"

struct ByteStream;

// A handler's answer that ends the whole walk without failing.
inline constexpr SdkStatus kRiffStopWalk = 1;

inline constexpr uint32_t kRiffMaxDepth = 8;

struct RiffChunk {
    uint32_t id;
    uint32_t list_type;  // "RIFF" and "LIST" only, else 0
    uint32_t size;       // the declared size field
    uint64_t start;      // file offset of the header
    uint64_t data;       // first data byte (after the list type for lists)
    uint64_t end;        // end of the data, clamped to the parent
};

struct RiffWalk {
    ByteStream* stream;
    uint32_t cursor;
    uint32_t depth;      // levels entered; the walker keeps it
    uint32_t stopped;    // set by kRiffStopWalk
    void* owner;         // the reader's own walk state
};

using RiffHandler = SdkStatus (*)(RiffWalk* walk, const RiffChunk& chunk);

// list_type 0 matches any list type; rows are tried in order.
struct RiffEntry {
    uint32_t id;
    uint32_t list_type;
    RiffHandler handler;
};

// Walks the chunks in [start, end) of the walk's stream.
SdkStatus RiffWalkChildren(RiffWalk* walk, uint64_t start, uint64_t end, const RiffEntry* table, size_t count);

template <size_t N>
SdkStatus RiffWalkChildren(RiffWalk* walk, uint64_t start, uint64_t end, const RiffEntry (&table)[N]) {
    return RiffWalkChildren(walk, start, end, table, N);
}

// The end of a chunk's data plus its pad byte, not beyond limit.
uint64_t RiffChunkNext(uint64_t data, uint64_t size, uint64_t limit);
