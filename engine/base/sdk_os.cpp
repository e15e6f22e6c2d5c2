#include "engine/base/sdk_os.h"

#include <cstdarg>
#include <new>

#include "platform/os/os_debug.h"
#include "platform/os/os_random.h"
#include "platform/os/os_sync.h"
#include "platform/os/os_thread.h"
#include "platform/os/os_time.h"

SdkLock LockCreate() {
    return new (std::nothrow) os::RecursiveLock;
}

int LockDelete(SdkLock lock) {
    delete lock;
    return 1;
}

int LockEnter(SdkLock lock) {
    if (lock)
        lock->Enter();
    return 1;
}

int LockLeave(SdkLock lock) {
    if (lock)
        lock->Leave();
    return 1;
}

SdkEvent EventCreate(const char16_t*) {
    return new (std::nothrow) os::Event(false);
}

int EventSet(SdkEvent event) {
    if (!event)
        return 0;
    event->Set();
    return 1;
}

int EventWait(SdkEvent event, uint32_t ms) {
    if (!event)
        return 0;
    return event->Wait(ms >= kSdkWaitForever ? os::kWaitForever : ms) ? 1 : 0;
}

int EventWaitEither(SdkEvent first, SdkEvent second, uint32_t ms) {
    if (!first || !second)
        return 0;
    os::Event* events[2] = {first, second};
    return os::WaitAny(events, 2, ms >= kSdkWaitForever ? os::kWaitForever : ms) + 1;
}

int HandleClose(SdkEvent event) {
    delete event;
    return 1;
}

SdkThread ThreadCreate(const char* name, SdkThreadProc proc, void* arg, int priority, size_t stack_bytes,
                       uint32_t) {
    return os::StartThread(name, proc, arg, priority, stack_bytes);
}

void ThreadJoin(SdkThread thread) {
    os::JoinThread(thread);
}

void ThreadClose(SdkThread thread) {
    os::DetachThread(thread);
}

bool ThreadIsCurrent(SdkThread thread) {
    return os::IsCurrentThread(thread);
}

void ThreadSleep(uint32_t ms) {
    os::SleepMs(ms);
}

uint32_t TickCount() {
    return os::TickMs();
}

uint32_t RandomId() {
    // A 15-bit draw scaled as 10,000,000 + r * 100,000,000 / 2^32 keeps the identifiers'
    // established range; the draw comes from a generator that is not reseeded per call,
    // so identifiers made within one millisecond are independent draws.
    const uint32_t r = os::RandomNext() >> 17;
    return 10000000u + static_cast<uint32_t>((static_cast<uint64_t>(r) * 100000000u) >> 32);
}

uint32_t RandomWord() {
    return os::RandomNext();
}

int EngineInit() {
    return 1;
}

void EngineShutdown() {}

bool DebugLogEnabled() {
    return os::DebugLogEnabled();
}

void DebugPrint(const char* format, ...) {
    if (!os::DebugLogEnabled())
        return;
    va_list args;
    va_start(args, format);
    os::DebugLogV(format, args);
    va_end(args);
}
