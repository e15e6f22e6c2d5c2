// A card reader that stops answering for real, for tests: a folder served
// through the tests' own FUSE file system (tests/tools/stall_card_fs.cpp), whose daemon
// the test stops (SIGSTOP). From then on every call that reaches the card (open, read,
// stat, close) waits in the kernel, as with a USB reader that stops answering, until
// the daemon goes on (SIGCONT). The card answers again and is unmounted when the object
// goes. Where FUSE cannot be used (no /dev/fuse, no mount allowed, the file system not
// built) SkipReason() says why.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

extern char** environ;

namespace rrtest {

class FuseCard {
public:
    FuseCard(const std::string& folder, const std::string& mountpoint) : mountpoint_(mountpoint) {
#ifndef RR_STALL_CARD_FS
        skip_reason_ = "the tests' FUSE file system was not built (libfuse3-dev missing)";
        (void)folder;
#else
        if (access("/dev/fuse", R_OK | W_OK) != 0) {
            skip_reason_ = "no usable /dev/fuse";
            return;
        }
        std::filesystem::create_directories(mountpoint);
        mountpoint_ = std::filesystem::canonical(mountpoint).string();
        std::string args[] = {RR_STALL_CARD_FS, folder, mountpoint_};
        char* argv[] = {args[0].data(), args[1].data(), args[2].data(), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        if (posix_spawn(&daemon_, argv[0], &actions, nullptr, argv, environ) != 0)
            daemon_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        if (daemon_ < 0) {
            skip_reason_ = "the tests' FUSE file system did not start";
            return;
        }
        for (int i = 0; i < 200 && !Mounted(); ++i) {
            int status = 0;
            if (waitpid(daemon_, &status, WNOHANG) == daemon_) {
                daemon_ = -1;
                skip_reason_ = "the tests' FUSE file system could not mount (no permission to mount?)";
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        if (!Mounted())
            skip_reason_ = "the tests' FUSE file system did not mount within 10 s";
#endif
    }
    ~FuseCard() {
        if (daemon_ < 0)
            return;
        // Going on, then SIGTERM: the daemon unmounts and ends.
        Answer();
        kill(daemon_, SIGTERM);
        int status = 0;
        for (int i = 0; i < 500 && waitpid(daemon_, &status, WNOHANG) != daemon_; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (kill(daemon_, 0) == 0) {
            kill(daemon_, SIGKILL);
            waitpid(daemon_, &status, 0);
        }
        std::error_code ec;
        std::filesystem::remove(mountpoint_, ec);
    }
    FuseCard(const FuseCard&) = delete;
    FuseCard& operator=(const FuseCard&) = delete;

    const std::string& SkipReason() const { return skip_reason_; }
    // The mount point as the system names it.
    const std::string& Mountpoint() const { return mountpoint_; }
    pid_t Daemon() const { return daemon_; }
    // The card stops answering; it answers again by itself after 20 s, so that a viewer
    // that waits for it cannot hang a test (GaveUp() then tells).
    void Stall() {
        Answer();
        kill(daemon_, SIGSTOP);
        std::lock_guard<std::mutex> hold(mutex_);
        stalled_ = true;
        watchdog_ = std::thread([this] {
            std::unique_lock<std::mutex> lock(mutex_);
            if (!changed_.wait_for(lock, std::chrono::seconds(20), [this] { return !stalled_; })) {
                gave_up_ = true;
                kill(daemon_, SIGCONT);
            }
        });
    }
    // The card answers again.
    void Answer() {
        {
            std::lock_guard<std::mutex> hold(mutex_);
            stalled_ = false;
            changed_.notify_all();
        }
        if (watchdog_.joinable())
            watchdog_.join();
        kill(daemon_, SIGCONT);
    }
    // Whether the card had to answer by itself (something waited for it).
    bool GaveUp() {
        std::lock_guard<std::mutex> hold(mutex_);
        return gave_up_;
    }

private:
    // Whether the mount point is the file system's root (its mount is in the table).
    bool Mounted() const {
        std::ifstream in("/proc/self/mounts");
        std::string device, point;
        std::string rest;
        while (in >> device >> point && std::getline(in, rest)) {
            if (device == "stallcard" && point == mountpoint_)
                return true;
        }
        return false;
    }

    std::string mountpoint_;
    std::string skip_reason_;
    pid_t daemon_ = -1;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::thread watchdog_;
    bool stalled_ = false;
    bool gave_up_ = false;
};

// Threads of this process that wait for an answer of a FUSE daemon now (their kernel
// wait, from /proc); -1 where the kernel does not tell.
inline int ThreadsWaitingOnFuse() {
    int waiting = 0;
    bool told = false;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream in(task.path() / "wchan");
        std::string wait;
        in >> wait;
        if (!wait.empty() && wait != "0")
            told = true;
        if (wait.find("fuse") != std::string::npos || wait == "request_wait_answer")
            ++waiting;
    }
    return told ? waiting : -1;
}

}  // namespace rrtest
