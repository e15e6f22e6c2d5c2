#include "platform/os/os_thread.h"

#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>

namespace os {

class Thread {
public:
    pthread_t handle{};
    ThreadProc proc = nullptr;
    void* arg = nullptr;
    int priority = 0;
    size_t stack_bytes = 0;
    char name[16] = {};
    // Two owners: the running thread and whoever holds the handle. The last to let go
    // frees the record.
    std::atomic<int> refs{2};
};

namespace {

void Release(Thread* thread) {
    if (thread->refs.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete thread;
}

// Windows-style priority to a nice level; only lowering always succeeds.
int NiceFor(int priority) {
    if (priority >= 15)
        return -10;
    if (priority > 0)
        return -priority * 2;
    if (priority < 0)
        return std::min(19, -priority * 2);
    return 0;
}

void* Trampoline(void* raw) {
    Thread* thread = static_cast<Thread*>(raw);
    if (thread->name[0])
        pthread_setname_np(pthread_self(), thread->name);
    if (int nice = NiceFor(thread->priority))
        setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), nice);
    thread->proc(thread->arg);
    Release(thread);
    return nullptr;
}

}  // namespace

Thread* StartThread(const char* name, ThreadProc proc, void* arg, int priority, size_t stack_bytes) {
    if (!proc)
        return nullptr;
    Thread* thread = new Thread;
    thread->proc = proc;
    thread->arg = arg;
    thread->priority = priority;
    thread->stack_bytes = std::max(stack_bytes, kMinStackBytes);
    if (name)
        std::strncpy(thread->name, name, sizeof thread->name - 1);

    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, thread->stack_bytes);
    int rc = pthread_create(&thread->handle, &attr, Trampoline, thread);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        delete thread;
        return nullptr;
    }
    return thread;
}

void JoinThread(Thread* thread) {
    if (!thread)
        return;
    pthread_join(thread->handle, nullptr);
    Release(thread);
}

void DetachThread(Thread* thread) {
    if (!thread)
        return;
    pthread_detach(thread->handle);
    Release(thread);
}

bool IsCurrentThread(const Thread* thread) {
    return thread && pthread_equal(thread->handle, pthread_self());
}

int GetThreadPriority(const Thread* thread) {
    return thread ? thread->priority : 0;
}

size_t GetThreadStackBytes(const Thread* thread) {
    return thread ? thread->stack_bytes : 0;
}

const char* GetThreadName(const Thread* thread) {
    return thread ? thread->name : "";
}

}  // namespace os
