// Splitting an H.264 Annex B byte stream into access units, for elementary-stream
// files (.264, .h264, .jsv, .26l, .avc) that come without a container.
//
// An access unit keeps its start codes. A new one begins at an access unit delimiter,
// SEI, SPS or PPS that follows a slice, and at a slice whose first_mb_in_slice is 0
// that follows a slice.
#pragma once

#include <cstddef>
#include <cstdint>

// Finds the access unit starting at *pos in data[0..size): its byte range is
// [*begin, *end) and *pos moves to the next unit. False when no bytes are left.
bool H264NextAccessUnit(const uint8_t* data, size_t size, size_t* pos, size_t* begin, size_t* end);
