// The number of threads of this process, from /proc/self/task, for tests that check that
// what they opened left no thread behind once closed.
#pragma once

#include <cstddef>

namespace rrtest {

// Threads of the process. The first call starts and ends one thread, so that threads a
// runtime starts with the first thread (ThreadSanitizer's) are counted from the start.
size_t ProcessThreadCount();

}  // namespace rrtest
