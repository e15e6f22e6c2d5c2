// The bytes this process has read so far (the rchar count of /proc/self/io, page cache
// or not), for tests and benchmarks of what an operation reads; 0 where the count is
// not available.
#pragma once

#include <cstdint>

namespace rrtest {

uint64_t ProcessBytesRead();

}  // namespace rrtest
