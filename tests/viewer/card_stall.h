// A card reader that stops answering, for the viewer's tests: the disk files' read
// observer holds every read of a file under the card's folder, in the thread that reads
// (where a stalled USB reader leaves the system's read), while the stall is on. So do
// the looks at the card's root (the window's and the media watcher's presence checks,
// where a stalled reader leaves the system's stat) and the Save command's copies (after
// each chunk, where the next read would wait). A held read gives up by itself after
// 15 s, so that a viewer that waits for it cannot hang a test; GaveUp() then tells that
// something waited for the card.
#pragma once

#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>

#include "engine/base/sdk_file.h"
#include "platform/os/os_file.h"
#include "viewer/model/card_presence.h"
#include "viewer/model/recording_copier.h"

namespace rrtest {

class CardStall {
public:
    static void Start(const std::string& folder) {
        std::lock_guard<std::mutex> hold(mutex_);
        folder_ = folder;
        on_ = false;
        gave_up_ = false;
        waiting_ = 0;
        looks_ = 0;
        copies_ = 0;
        FileSetReadObserver(&Observe);
        CardSetLookObserver(&ObserveLook);
        CRecordingCopier::SetChunkHook(&HoldCopy);
    }
    static void Stall() {
        std::lock_guard<std::mutex> hold(mutex_);
        on_ = true;
    }
    // Lets every read go and waits until none is held any more.
    static void Release() {
        std::unique_lock<std::mutex> lock(mutex_);
        on_ = false;
        changed_.notify_all();
        changed_.wait_for(lock, std::chrono::seconds(30), [] { return waiting_ + looks_ + copies_ == 0; });
    }
    // Release, and the observers go.
    static void Finish() {
        Release();
        FileSetReadObserver(nullptr);
        CardSetLookObserver(nullptr);
        CRecordingCopier::SetChunkHook(nullptr);
    }
    // Reads held now.
    static int Waiting() {
        std::lock_guard<std::mutex> hold(mutex_);
        return waiting_;
    }
    // Looks at the card's root held now.
    static int LooksWaiting() {
        std::lock_guard<std::mutex> hold(mutex_);
        return looks_;
    }
    // Copies held now.
    static int CopiesWaiting() {
        std::lock_guard<std::mutex> hold(mutex_);
        return copies_;
    }
    // Whether the stall gave up by itself (something waited for it).
    static bool GaveUp() {
        std::lock_guard<std::mutex> hold(mutex_);
        return gave_up_;
    }

private:
    static bool OnCard(int fd) {
        char link[64];
        std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
        char target[4096];
        const ssize_t n = readlink(link, target, sizeof target - 1);
        if (n <= 0)
            return false;
        return std::string(target, static_cast<size_t>(n)).rfind(folder_, 0) == 0;
    }
    static void Observe(SdkFile* file, uint64_t, size_t) {
        std::unique_lock<std::mutex> lock(mutex_);
        if (on_ && OnCard(file->fd))
            Hold(lock, &waiting_);
    }
    static void ObserveLook(const std::u16string& root) {
        std::error_code ec;
        std::string path = std::filesystem::weakly_canonical(os::Utf16ToUtf8(root), ec).string();
        if (path.empty() || path.back() != '/')
            path += '/';
        std::unique_lock<std::mutex> lock(mutex_);
        if (on_ && path.rfind(folder_, 0) == 0)
            Hold(lock, &looks_);
    }
    static void HoldCopy(size_t, uint64_t) {
        std::unique_lock<std::mutex> lock(mutex_);
        if (on_)
            Hold(lock, &copies_);
    }
    static void Hold(std::unique_lock<std::mutex>& lock, int* count) {
        ++*count;
        changed_.notify_all();
        if (!changed_.wait_for(lock, std::chrono::seconds(15), [] { return !on_; })) {
            gave_up_ = true;
            on_ = false;
        }
        --*count;
        changed_.notify_all();
    }

    static inline std::mutex mutex_;
    static inline std::condition_variable changed_;
    static inline std::string folder_;
    static inline bool on_ = false;
    static inline bool gave_up_ = false;
    static inline int waiting_ = 0;
    static inline int looks_ = 0;
    static inline int copies_ = 0;
};

}  // namespace rrtest
