// Bit width arithmetic shared by the MPEG-4 Part 2 decoder and the VOL parser.
#pragma once

#include <cstdint>

// 0 for x < 0, 1 for x of 0 or 1, else the number of significant bits of x
// (floor(log2 x) + 1). The width of vop_time_increment is
// BitLength(vop_time_increment_resolution - 1).
uint32_t BitLength(int32_t x);
