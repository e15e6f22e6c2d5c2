// SIGINT and SIGTERM taken by a thread of their own (sigtimedwait), so that no other
// thread is ever interrupted in a system call.
#include "tools/mediatool/stop_signals.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>

namespace mediatool {

namespace {

sigset_t StopSet() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    return set;
}

}  // namespace

StopSignals::StopSignals() {
    const sigset_t set = StopSet();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    waiter_ = std::thread([this] { Wait(); });
}

StopSignals::~StopSignals() {
    stop_ = true;
    waiter_.join();
}

void StopSignals::RemoveOnSecondSignal(const std::string& path) {
    const int n = unfinished_count_.load();
    if (path.empty() || n >= kMaxUnfinished)
        return;
    unfinished_[n] = path;
    unfinished_count_.store(n + 1);
}

const char* StopSignals::Name(int signal) {
    return signal == SIGINT ? "SIGINT" : signal == SIGTERM ? "SIGTERM" : "a signal";
}

void StopSignals::Wait() {
    const sigset_t set = StopSet();
    // Checks the stop flag every 100 ms.
    const timespec step{0, 100 * 1000 * 1000};
    while (!stop_) {
        const int signal = sigtimedwait(&set, nullptr, &step);
        if (signal <= 0)
            continue;
        if (caught_.load() == 0) {
            caught_ = signal;
            continue;
        }
        // A second request: end now, as the signal would have without this class.
        const int unfinished = unfinished_count_.load();
        for (int i = 0; i < unfinished; i++)
            unlink(unfinished_[i].c_str());
        std::fflush(stdout);
        struct sigaction action {};
        action.sa_handler = SIG_DFL;
        sigaction(signal, &action, nullptr);
        sigset_t one;
        sigemptyset(&one);
        sigaddset(&one, signal);
        pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
        raise(signal);
        _exit(128 + signal);  // not reached: the default action ends the process
    }
}

}  // namespace mediatool
