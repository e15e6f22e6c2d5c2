#include "engine/io/file_read_worker.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "engine/base/sdk_status.h"

struct FileReadWorker {
    std::mutex mutex;
    std::condition_variable asked;  // a read or the end, for the worker's thread
    std::condition_variable done;   // a read done, for the reading thread
    SdkFile* file = nullptr;
    std::vector<uint8_t> bytes;     // the worker's buffer; grows to the largest read
    uint64_t position = 0;
    size_t n = 0;
    int64_t got = 0;
    bool pending = false;           // a read asked and not done yet
    bool ending = false;            // ended or abandoned: the thread frees the worker
    bool owns_file = false;         // abandoned: the thread closes the file too
};

namespace {

// How often a reading thread that waits asks its stop test.
constexpr auto kStopPoll = std::chrono::milliseconds(20);

std::atomic<uint32_t> g_running{0};

void Run(FileReadWorker* w) {
    std::unique_lock<std::mutex> lock(w->mutex);
    for (;;) {
        w->asked.wait(lock, [w] { return w->pending || w->ending; });
        if (!w->pending)
            break;
        const uint64_t position = w->position;
        const size_t n = w->n;
        uint8_t* to = w->bytes.data();  // sized by the reading thread
        lock.unlock();
        const int64_t got = FileReadAt(w->file, position, to, n);
        lock.lock();
        w->got = got;
        w->pending = false;
        w->done.notify_all();
    }
    const bool close_file = w->owns_file;
    lock.unlock();
    if (close_file)
        FileClose(w->file);
    delete w;
    g_running.fetch_sub(1);
}

}  // namespace

FileReadWorker* FileReadWorkerStart(SdkFile* file) {
    auto* w = new (std::nothrow) FileReadWorker;
    if (!w)
        return nullptr;
    w->file = file;
    g_running.fetch_add(1);
    try {
        std::thread(&Run, w).detach();
    } catch (const std::system_error&) {
        g_running.fetch_sub(1);
        delete w;
        return nullptr;
    }
    return w;
}

int64_t FileReadWorkerRead(FileReadWorker* w, uint64_t position, void* buffer, size_t n, StreamStopTest stop,
                           void* stop_arg, bool* abandoned) {
    *abandoned = false;
    std::unique_lock<std::mutex> lock(w->mutex);
    try {
        if (w->bytes.size() < n)
            w->bytes.resize(n);
    } catch (const std::bad_alloc&) {
        return -1;
    }
    w->position = position;
    w->n = n;
    w->pending = true;
    w->asked.notify_one();
    while (w->pending) {
        if (w->done.wait_for(lock, kStopPoll, [w] { return !w->pending; }))
            break;
        if (stop && stop(stop_arg)) {
            // The thread closes the file and frees the worker once the system gives its
            // read back.
            w->ending = true;
            w->owns_file = true;
            *abandoned = true;
            return kSdkErrReadFailed;
        }
    }
    const int64_t got = w->got;
    if (got > 0)
        std::memcpy(buffer, w->bytes.data(), static_cast<size_t>(got));
    return got;
}

void FileReadWorkerEnd(FileReadWorker* w) {
    if (!w)
        return;
    std::lock_guard<std::mutex> hold(w->mutex);
    w->ending = true;
    w->asked.notify_one();
}

uint32_t FileReadWorkersRunning() { return g_running.load(); }
