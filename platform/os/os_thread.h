// Named threads with a requested priority and a usable stack.
//
// Priorities are the engine's Windows-style values (0 normal, 2 highest, 15 time
// critical, -2 lowest). The value is recorded as given; it is applied as a nice level
// only where the system permits, and a refusal is not an error. Every thread gets a
// stack of at least kMinStackBytes whatever size was asked for: the sizes the engine
// asks for were tuned for another system and are far too small here.
#pragma once

#include <cstddef>
#include <cstdint>

namespace os {

inline constexpr size_t kMinStackBytes = 256 * 1024;

class Thread;

using ThreadProc = void (*)(void* arg);

// Starts a thread; null when it cannot be made.
Thread* StartThread(const char* name, ThreadProc proc, void* arg, int priority, size_t stack_bytes);
// Waits for the thread to end and frees it.
void JoinThread(Thread* thread);
// Lets the thread run on by itself; its record is freed when it ends.
void DetachThread(Thread* thread);
bool IsCurrentThread(const Thread* thread);
int GetThreadPriority(const Thread* thread);
size_t GetThreadStackBytes(const Thread* thread);
// The name given at start (at most 15 characters are kept).
const char* GetThreadName(const Thread* thread);

}  // namespace os
