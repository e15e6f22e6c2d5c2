#include "platform/os/os_random.h"

#include <unistd.h>

#include <atomic>
#include <ctime>

namespace os {

namespace {

uint64_t Seed() {
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    uint64_t s = static_cast<uint64_t>(ts.tv_sec) * 1000000007ull ^ static_cast<uint64_t>(ts.tv_nsec);
    s ^= static_cast<uint64_t>(getpid()) << 32;
    return s ? s : 0x9E3779B97F4A7C15ull;
}

std::atomic<uint64_t> g_state{Seed()};

}  // namespace

uint32_t RandomNext() {
    uint64_t old_state = g_state.load(std::memory_order_relaxed);
    uint64_t next;
    do {
        next = old_state;
        next ^= next >> 12;
        next ^= next << 25;
        next ^= next >> 27;
    } while (!g_state.compare_exchange_weak(old_state, next, std::memory_order_relaxed));
    return static_cast<uint32_t>((next * 0x2545F4914F6CDD1Dull) >> 32);
}

}  // namespace os
