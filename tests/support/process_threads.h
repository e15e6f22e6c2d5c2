// The threads of this process, from /proc/self/task: their number, for tests that check
// that what they opened left no thread behind once closed; and what each did over a
// stretch, for tests that check that a process at rest does no work.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

namespace rrtest {

// Threads of the process. The first call starts and ends one thread, so that threads a
// runtime starts with the first thread (ThreadSanitizer's) are counted from the start.
size_t ProcessThreadCount();

// One thread's counters: its name, the times it blocked and woke again (voluntary
// context switches) and its processor time in ns (schedstat).
struct ThreadUse {
    std::string name;
    uint64_t wakes = 0;
    uint64_t cpu_ns = 0;
};

// Every thread of the process by id.
std::map<int, ThreadUse> ReadThreadUse();

// The busiest thread between two readings over `seconds`: the most wakes per second and
// the largest share of one processor, each with its thread's name. Neither grows when
// the machine is loaded (a waiting thread wakes later, not more often, and a loaded
// machine gives a thread less time, not more), so they tell a thread at rest from one
// that polls in a loop or spins on any machine. Threads that began or ended between the
// readings count from 0 or are left out.
struct BusiestThreads {
    double wakes_per_second = 0;
    std::string most_wakes;
    double cpu_share = 0;
    std::string most_cpu;
};
BusiestThreads FindBusiestThreads(const std::map<int, ThreadUse>& before, const std::map<int, ThreadUse>& after,
                                  double seconds);

}  // namespace rrtest
