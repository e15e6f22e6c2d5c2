#include "platform/os/os_sync.h"

#include <chrono>

namespace os {

struct EventWaiter {
    std::mutex mutex;
    std::condition_variable cv;
    bool kicked = false;
};

namespace {

thread_local const WaitHook* t_wait_hook = nullptr;

using Clock = std::chrono::steady_clock;

Clock::time_point DeadlineAfter(uint32_t ms) {
    if (ms == kWaitForever)
        return Clock::time_point::max();
    return Clock::now() + std::chrono::milliseconds(ms);
}

// Waits for one of the events, without consulting the wait hook.
int WaitAnyPlain(Event* const* events, int count, Clock::time_point deadline,
                 bool (*try_consume)(Event*), void (*add)(Event*, EventWaiter*),
                 void (*remove)(Event*, EventWaiter*)) {
    EventWaiter waiter;
    for (int i = 0; i < count; i++)
        add(events[i], &waiter);
    int result = -1;
    for (;;) {
        for (int i = 0; i < count; i++) {
            if (try_consume(events[i])) {
                result = i;
                break;
            }
        }
        if (result >= 0)
            break;
        std::unique_lock<std::mutex> lock(waiter.mutex);
        if (!waiter.kicked) {
            if (deadline == Clock::time_point::max())
                waiter.cv.wait(lock, [&] { return waiter.kicked; });
            else if (!waiter.cv.wait_until(lock, deadline, [&] { return waiter.kicked; }))
                break;
        }
        waiter.kicked = false;
    }
    for (int i = 0; i < count; i++)
        remove(events[i], &waiter);
    return result;
}

}  // namespace

void Event::Set() {
    std::lock_guard<std::mutex> lock(mutex_);
    signalled_ = true;
    cv_.notify_one();
    for (EventWaiter* waiter : waiters_) {
        std::lock_guard<std::mutex> wlock(waiter->mutex);
        waiter->kicked = true;
        waiter->cv.notify_one();
    }
}

void Event::Reset() {
    std::lock_guard<std::mutex> lock(mutex_);
    signalled_ = false;
}

bool Event::TryConsume() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!signalled_)
        return false;
    if (!manual_reset_)
        signalled_ = false;
    return true;
}

void Event::AddWaiter(EventWaiter* waiter) {
    std::lock_guard<std::mutex> lock(mutex_);
    waiters_.push_back(waiter);
}

void Event::RemoveWaiter(EventWaiter* waiter) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::erase(waiters_, waiter);
}

bool Event::Wait(uint32_t ms) {
    if (t_wait_hook) {
        Event* self = this;
        return WaitAny(&self, 1, ms) == 0;
    }
    std::unique_lock<std::mutex> lock(mutex_);
    auto ready = [&] { return signalled_; };
    if (ms == kWaitForever)
        cv_.wait(lock, ready);
    else if (!cv_.wait_for(lock, std::chrono::milliseconds(ms), ready))
        return false;
    if (!manual_reset_)
        signalled_ = false;
    return true;
}

int WaitAny(Event* const* events, int count, uint32_t ms) {
    if (count < 1 || count > 7)
        return -1;
    auto try_consume = [](Event* e) { return e->TryConsume(); };
    auto add = [](Event* e, EventWaiter* w) { e->AddWaiter(w); };
    auto remove = [](Event* e, EventWaiter* w) { e->RemoveWaiter(w); };
    const Clock::time_point deadline = DeadlineAfter(ms);
    const WaitHook* hook = t_wait_hook;
    if (!hook)
        return WaitAnyPlain(events, count, deadline, try_consume, add, remove);

    Event* all[8];
    for (int i = 0; i < count; i++)
        all[i] = events[i];
    all[count] = hook->wake;
    for (;;) {
        int index = WaitAnyPlain(all, count + 1, deadline, try_consume, add, remove);
        if (index != count)
            return index;
        hook->run(hook->arg);
    }
}

void SetThreadWaitHook(const WaitHook* hook) {
    t_wait_hook = hook;
}

}  // namespace os
