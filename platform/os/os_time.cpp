#include "platform/os/os_time.h"

#include <atomic>
#include <ctime>
#include <thread>
#include <chrono>

namespace os {

namespace {
std::atomic<uint32_t (*)()> g_tick_source{nullptr};
}

uint32_t TickMs() {
    if (uint32_t (*source)() = g_tick_source.load(std::memory_order_acquire))
        return source();
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    uint64_t ms = static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
    return static_cast<uint32_t>(ms);
}

void SleepMs(uint32_t ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void SetTickSourceForTest(uint32_t (*source)()) {
    g_tick_source.store(source, std::memory_order_release);
}

}  // namespace os
