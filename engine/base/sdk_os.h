// The engine's operating-system services: locks, events, threads, time, sleep,
// random identifiers, start-up and shut-down hooks and the debug print.
//
// Handles are pointers; the "does not exist" value of each is null (kSdkNoLock,
// kSdkNoThread). Thread handle fields that another thread polls are std::atomic.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace os {
class Event;
class RecursiveLock;
class Thread;
}  // namespace os

using SdkLock = os::RecursiveLock*;
using SdkEvent = os::Event*;
using SdkThread = os::Thread*;

inline constexpr SdkLock kSdkNoLock = nullptr;
inline constexpr SdkThread kSdkNoThread = nullptr;
inline constexpr uint32_t kSdkWaitForever = 0x7FFFFFFF;

// Recursive lock. LockDelete, LockEnter and LockLeave ignore a missing lock and return 1.
SdkLock LockCreate();
int LockDelete(SdkLock lock);
int LockEnter(SdkLock lock);
int LockLeave(SdkLock lock);

// Auto-reset event, created unsignalled. The name is not used.
SdkEvent EventCreate(const char16_t* name = nullptr);
int EventSet(SdkEvent event);
// 1 when the event was signalled within ms, 0 on time-out or for a missing event.
int EventWait(SdkEvent event, uint32_t ms);
// 1 when the first event fired, 2 the second, 0 on time-out.
int EventWaitEither(SdkEvent first, SdkEvent second, uint32_t ms);
// Closes an event; a missing one is ignored. Returns 1.
int HandleClose(SdkEvent event);

using SdkThreadProc = void (*)(void* arg);

// A running thread with the requested priority (Windows-style values: 0 normal,
// 2 highest, 15 time critical, -2 lowest) and at least the requested stack; the flags
// are not used. kSdkNoThread when it cannot be made.
SdkThread ThreadCreate(const char* name, SdkThreadProc proc, void* arg, int priority, size_t stack_bytes,
                       uint32_t flags = 0);
// Waits until the thread has returned from its procedure, then frees its handle.
void ThreadJoin(SdkThread thread);
// Frees the handle without waiting; the thread runs on.
void ThreadClose(SdkThread thread);
bool ThreadIsCurrent(SdkThread thread);
void ThreadSleep(uint32_t ms);

// Milliseconds from an arbitrary start, wrapping at 2^32; compare by unsigned difference.
uint32_t TickCount();

// A number from 10,000,000 to 10,000,762 for RTP and RTCP identifiers.
uint32_t RandomId();
// A 32-bit draw of the same generator, for names that must be hard to take in advance.
uint32_t RandomWord();

// Global start-up (1 on success) and shut-down of the engine.
int EngineInit();
void EngineShutdown();

// Diagnostics to the debug log (see platform/os/os_debug.h); silent by default.
bool DebugLogEnabled();
[[gnu::format(printf, 1, 2)]] void DebugPrint(const char* format, ...);
