// The keeper of files closed aside (os_file_aside.h).
//
// The keeper is started with clone(CLONE_FILES) and no shared memory: a process of its
// own (outside this thread group, so this process can end while it waits) that shares
// the table of open files. It gets its work through a pipe of 4-byte words: a number
// n >= 0 closes file n, -(n + 1) marks file n. It runs in a copy of this process taken
// while other threads may hold locks, so it calls nothing but the system. It sleeps
// until asked or until a process descriptor of its parent tells that the parent ended;
// where the system has none, it asks every tenth of a second whether its parent is
// still there (a child whose parent ended is given another one).
#include "platform/os/os_file_aside.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <mutex>

namespace os {

namespace {

// Files numbered at or above this are closed aside but never marked.
constexpr int kMarkLimit = 1 << 16;

// The keeper's own record of the marked files (in its copy of the memory; this process
// never writes it).
uint8_t g_marked[kMarkLimit / 8];

std::once_flag g_start_once;
int g_requests = -1;  // the pipe's write end, -1 without a keeper

// The keeper's code runs in a copy of this process that the sanitizers' runtimes do not
// know of: it is left without their checks.
#define RR_KEEPER_CODE __attribute__((no_sanitize("address", "thread", "undefined"), noinline))

RR_KEEPER_CODE bool Marked(int fd) {
    return fd >= 0 && fd < kMarkLimit && (g_marked[fd >> 3] & (1u << (fd & 7)));
}

RR_KEEPER_CODE void SetMarked(int fd, bool marked) {
    if (fd < 0 || fd >= kMarkLimit)
        return;
    if (marked)
        g_marked[fd >> 3] = static_cast<uint8_t>(g_marked[fd >> 3] | (1u << (fd & 7)));
    else
        g_marked[fd >> 3] = static_cast<uint8_t>(g_marked[fd >> 3] & ~(1u << (fd & 7)));
}

// Closes first..last (last may be ~0u), as one call where the system has it.
RR_KEEPER_CODE void CloseRange(unsigned first, unsigned last) {
    if (syscall(SYS_close_range, first, last, 0) == 0)
        return;
    const unsigned end = last < static_cast<unsigned>(kMarkLimit) ? last : static_cast<unsigned>(kMarkLimit) - 1;
    for (unsigned fd = first; fd <= end; ++fd)
        syscall(SYS_close, fd);
}

// The keeper's life: closes and marks as asked while the parent runs; once it has ended,
// every unmarked file, then the marked ones as the keeper ends (where it may wait).
[[noreturn]] RR_KEEPER_CODE void Keep(int requests, int parent_end, long parent) {
    uint64_t all_signals = ~uint64_t{0};
    syscall(SYS_rt_sigprocmask, SIG_SETMASK, &all_signals, nullptr, sizeof all_signals);
    for (;;) {
        pollfd p[2] = {{requests, POLLIN, 0}, {parent_end, POLLIN, 0}};
        timespec tenth{0, 100000000};
        // Asleep until asked or until the parent ends; every tenth of a second where the
        // system cannot tell the parent's end.
        syscall(SYS_ppoll, p, parent_end >= 0 ? 2 : 1, parent_end >= 0 ? nullptr : &tenth, nullptr, 0);
        if ((parent_end >= 0 && p[1].revents) || syscall(SYS_getppid) != parent)
            break;
        int32_t word = 0;
        while (syscall(SYS_read, requests, &word, sizeof word) == static_cast<long>(sizeof word)) {
            if (word >= 0) {
                SetMarked(word, false);
                syscall(SYS_close, word);
            } else {
                SetMarked(-(word + 1), true);
            }
        }
    }
    unsigned from = 0;
    for (int fd = 0; fd < kMarkLimit; ++fd) {
        if (!Marked(fd))
            continue;
        if (static_cast<unsigned>(fd) > from)
            CloseRange(from, static_cast<unsigned>(fd) - 1);
        from = static_cast<unsigned>(fd) + 1;
    }
    CloseRange(from, ~0u);
    syscall(SYS_exit_group, 0);
    __builtin_unreachable();
}

void StartKeeper() {
    int pipe_ends[2];
    if (pipe2(pipe_ends, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    const long parent = getpid();
    // Readable once this process has ended (where the system has process descriptors).
    const int parent_end = static_cast<int>(syscall(SYS_pidfd_open, parent, 0));
    // Fork-like (the keeper goes on in a copy of this stack), sharing the table of files;
    // no signal to this process when it ends.
    const long child = syscall(SYS_clone, CLONE_FILES, 0, nullptr, nullptr, 0);
    if (child == 0)
        Keep(pipe_ends[0], parent_end, parent);
    if (child < 0) {
        close(pipe_ends[0]);
        close(pipe_ends[1]);
        if (parent_end >= 0)
            close(parent_end);
        return;
    }
    g_requests = pipe_ends[1];
}

int Requests() {
    std::call_once(g_start_once, StartKeeper);
    return g_requests;
}

bool Send(int32_t word) {
    const int requests = Requests();
    if (requests < 0)
        return false;
    ssize_t sent;
    do {
        sent = write(requests, &word, sizeof word);
    } while (sent < 0 && errno == EINTR);
    return sent == static_cast<ssize_t>(sizeof word);
}

}  // namespace

void FileMarkAside(int fd) {
    if (fd >= 0 && fd < kMarkLimit)
        Send(-(fd + 1));
}

void FileCloseAside(int fd) {
    if (fd < 0)
        return;
    // No keeper, or its pipe is full (it has waited on a device for thousands of
    // closes): an ordinary close.
    if (!Send(fd))
        close(fd);
}

bool FileKeeperRunning() { return Requests() >= 0; }

}  // namespace os
