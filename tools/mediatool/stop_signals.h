// SIGINT (Ctrl-C) and SIGTERM as a request to stop, for a command that must end cleanly
// (send its TEARDOWN, finish and name its output files).
//
// Contract: while a StopSignals lives, both signals are blocked in the thread that made
// it and in every thread started after (make it before any other thread), and a thread
// of its own takes them: the first is recorded (caught() returns its number); a second
// one removes the given unfinished files and ends the process at once, with the signal's
// own default action. Destroying it stops that thread; the signal mask stays as it is.
#pragma once

#include <atomic>
#include <string>
#include <thread>

namespace mediatool {

class StopSignals {
public:
    StopSignals();
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    // The signal that asked to stop, or 0.
    int caught() const { return caught_.load(); }
    // Adds a file left unfinished if the process ends at a second signal (at most
    // kMaxUnfinished; more are not removed).
    void RemoveOnSecondSignal(const std::string& path);
    static constexpr int kMaxUnfinished = 2;

    // "SIGINT" or "SIGTERM".
    static const char* Name(int signal);

private:
    void Wait();

    std::atomic<int> caught_{0};
    std::atomic<bool> stop_{false};
    // Each slot is written before the count that covers it is published.
    std::string unfinished_[kMaxUnfinished];
    std::atomic<int> unfinished_count_{0};
    std::thread waiter_;
};

}  // namespace mediatool
