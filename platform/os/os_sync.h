// Locks and events of the platform layer.
//
// RecursiveLock: a mutex the owning thread may enter again.
// Event: auto-reset (one successful wait consumes the signal; signals given while
// nobody waits collapse into one) or manual-reset (stays signalled until Reset).
// WaitAny waits for the first of several events; it is what a device thread that
// sleeps on "more data or stop" needs.
//
// A thread may install a wait hook: while that thread blocks in Event::Wait or
// WaitAny, the hook's wake event is watched too, and each time it fires the hook runs
// on the waiting thread before the wait goes on. The UI layer uses it to run messages
// sent to the UI thread while that thread waits for an engine thread.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

namespace os {

inline constexpr uint32_t kWaitForever = 0xFFFFFFFFu;

class RecursiveLock {
public:
    void Enter() { mutex_.lock(); }
    void Leave() { mutex_.unlock(); }

private:
    std::recursive_mutex mutex_;
};

struct EventWaiter;

class Event {
public:
    explicit Event(bool manual_reset = false) : manual_reset_(manual_reset) {}
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    void Set();
    void Reset();
    // True when the event was signalled within ms (kWaitForever: no limit).
    bool Wait(uint32_t ms);

private:
    friend int WaitAny(Event* const* events, int count, uint32_t ms);
    bool TryConsume();
    void AddWaiter(EventWaiter* waiter);
    void RemoveWaiter(EventWaiter* waiter);

    const bool manual_reset_;
    std::mutex mutex_;
    std::condition_variable cv_;
    bool signalled_ = false;
    std::vector<EventWaiter*> waiters_;
};

// Index of the first signalled event (consuming it when auto-reset), or -1 when ms
// passed first. At most 8 events.
int WaitAny(Event* const* events, int count, uint32_t ms);

struct WaitHook {
    Event* wake;           // signalled when the hook has work
    void (*run)(void* arg);
    void* arg;
};

// Installs (or with null removes) the calling thread's wait hook.
void SetThreadWaitHook(const WaitHook* hook);

}  // namespace os
