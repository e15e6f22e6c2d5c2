// Monotonic millisecond tick and sleeping.
//
// TickMs counts milliseconds from an arbitrary start as a 32-bit value that wraps;
// compare two ticks by their unsigned difference. Tests may replace the tick source.
#pragma once

#include <cstdint>

namespace os {

uint32_t TickMs();
void SleepMs(uint32_t ms);

// Replaces the tick source of the whole process (null restores the monotonic clock).
void SetTickSourceForTest(uint32_t (*source)());

}  // namespace os
