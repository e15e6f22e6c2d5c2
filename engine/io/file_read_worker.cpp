#include "engine/io/file_read_worker.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "engine/base/sdk_file.h"

struct FileReadWorker {
    std::mutex mutex;
    std::condition_variable asked;  // a read or the end, for the worker's thread
    std::condition_variable done;   // the open or a read done, for the calling thread
    std::u16string path;
    SdkFile* file = nullptr;        // the worker thread's from the open on
    uint64_t size = 0;
    std::vector<uint8_t> bytes;     // the worker's buffer; grows to the largest read
    uint64_t position = 0;
    size_t n = 0;
    int64_t got = 0;
    bool pending = true;            // the open, then a read, asked and not done yet
    bool ending = false;            // ended or abandoned: the thread closes and frees
};

namespace {

// How often a calling thread that waits asks its stop test.
constexpr auto kStopPoll = std::chrono::milliseconds(20);

std::atomic<uint32_t> g_running{0};

void Run(FileReadWorker* w) {
    // The open and the size: both may wait on the device.
    SdkFile* file = FileOpenAside(w->path.c_str());
    const uint64_t size = file ? FileGetSize(file) : 0;
    std::unique_lock<std::mutex> lock(w->mutex);
    w->file = file;
    w->size = size;
    w->pending = false;
    w->done.notify_all();
    while (file) {
        w->asked.wait(lock, [w] { return w->pending || w->ending; });
        if (!w->pending)
            break;
        const uint64_t position = w->position;
        const size_t n = w->n;
        uint8_t* to = w->bytes.data();  // sized by the calling thread
        lock.unlock();
        const int64_t got = FileReadAt(file, position, to, n);
        lock.lock();
        w->got = got;
        w->pending = false;
        w->done.notify_all();
    }
    // Without a file the calling thread has its answer and asks nothing more; it either
    // ended the worker or gave it up.
    w->asked.wait(lock, [w] { return w->ending; });
    lock.unlock();
    FileCloseAside(file);
    delete w;
    g_running.fetch_sub(1);
}

// Waits for the call asked; false when stop asked to give it up first (the worker is
// then abandoned). The lock is held on return.
bool WaitForCall(FileReadWorker* w, std::unique_lock<std::mutex>& lock, StreamStopTest stop, void* stop_arg) {
    while (w->pending) {
        if (w->done.wait_for(lock, kStopPoll, [w] { return !w->pending; }))
            break;
        if (stop && stop(stop_arg)) {
            // The thread closes the file and frees the worker once the system gives its
            // call back.
            w->ending = true;
            w->asked.notify_one();
            return false;
        }
    }
    return true;
}

}  // namespace

FileReadWorker* FileReadWorkerOpen(const char16_t* path, StreamStopTest stop, void* stop_arg, uint64_t* size,
                                   SdkStatus* status) {
    *size = 0;
    auto* w = new (std::nothrow) FileReadWorker;
    if (!w) {
        *status = kSdkErrNoMemory;
        return nullptr;
    }
    try {
        w->path = path;
    } catch (const std::bad_alloc&) {
        delete w;
        *status = kSdkErrNoMemory;
        return nullptr;
    }
    g_running.fetch_add(1);
    try {
        std::thread(&Run, w).detach();
    } catch (const std::system_error&) {
        g_running.fetch_sub(1);
        delete w;
        *status = kSdkErrNoMemory;
        return nullptr;
    }
    std::unique_lock<std::mutex> lock(w->mutex);
    if (!WaitForCall(w, lock, stop, stop_arg)) {
        *status = kSdkErrReadFailed;
        return nullptr;
    }
    if (!w->file) {
        w->ending = true;
        w->asked.notify_one();
        *status = kSdkErrFileNotFound;
        return nullptr;
    }
    *size = w->size;
    *status = kSdkOk;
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
    if (!WaitForCall(w, lock, stop, stop_arg)) {
        *abandoned = true;
        return kSdkErrReadFailed;
    }
    const int64_t got = w->got;
    if (got > 0)
        std::memcpy(buffer, w->bytes.data(), static_cast<size_t>(got));
    return got;
}

void FileReadWorkerAdviseRandom(FileReadWorker* w, bool random) {
    // The hint changes nothing a read running on the worker's thread uses.
    std::lock_guard<std::mutex> hold(w->mutex);
    FileAdviseRandom(w->file, random ? 1 : 0);
}

void FileReadWorkerEnd(FileReadWorker* w) {
    if (!w)
        return;
    std::lock_guard<std::mutex> hold(w->mutex);
    w->ending = true;
    w->asked.notify_one();
}

uint32_t FileReadWorkersRunning() { return g_running.load(); }
