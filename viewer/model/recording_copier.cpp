/*
 * Runs a list of copy jobs in order on a detached thread and publishes its progress. The copier
 * and the thread share one Work object: atomics carry progress and the cancel request, while its
 * mutex guards the callback and the started and ended flags. Start launches Run, which copies job
 * after job, calls the callback and then sets ended, the flag that Wait and WaitFor watch. The
 * destructor cancels, waits for a limited time and drops the callback.
 */
#include "viewer/model/recording_copier.h"

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

struct CRecordingCopier::Work {
    // results takes its size from jobs, so jobs must stay declared before it.
    explicit Work(std::vector<RecordingCopyJob> j) : jobs(std::move(j)), results(jobs.size()) {}

    const std::vector<RecordingCopyJob> jobs;
    std::vector<RecordingCopyResult> results;
    std::atomic<bool> cancel{false};
    std::atomic<size_t> job{0};
    std::atomic<uint64_t> copied{0};
    std::atomic<uint64_t> size{0};
    std::atomic<bool> finished{false};
    std::mutex mutex;
    std::condition_variable ended_changed;
    Finished on_finished;  // cleared when the owner leaves the worker
    bool started = false;
    bool ended = false;
};

namespace {

std::mutex g_hook_mutex;
CRecordingCopier::ChunkHook g_chunk_hook;
std::atomic<uint32_t> g_running{0};

// Returns a copy so that the hook runs without the lock held; a worker keeps the hook it began
// with.
CRecordingCopier::ChunkHook CurrentHook() {
    std::lock_guard<std::mutex> hold(g_hook_mutex);
    return g_chunk_hook;
}

void Run(CRecordingCopier::Work* w) {
    const CRecordingCopier::ChunkHook hook = CurrentHook();
    for (size_t i = 0; i < w->jobs.size() && !w->cancel.load(); ++i) {
        // The counts are cleared before the job number moves on, and Progress reads the number
        // first, so a reader does not pair a new job with the previous job's bytes.
        w->copied.store(0);
        w->size.store(0);
        w->job.store(i);
        auto progress = [w, i, &hook](uint64_t copied, uint64_t size) {
            w->size.store(size);
            w->copied.store(copied);
            if (hook && copied > 0)
                hook(i, copied);
            return !w->cancel.load();
        };
        RecordingCopyResult& result = w->results[i];
        result.copied = os::FileCopyNew(w->jobs[i].source.c_str(), w->jobs[i].target.c_str(), &result.failure, progress);
    }
    w->job.store(w->jobs.size());
    w->finished.store(true);
    // The callback runs under the mutex, so the destructor can clear it only before or after the
    // call, not during it. The callback must therefore not call Start, Wait or WaitFor, or destroy
    // the copier, as each locks this mutex again. Because ended is set afterwards, Wait returns
    // only once the callback has.
    std::lock_guard<std::mutex> hold(w->mutex);
    if (w->on_finished)
        w->on_finished();
    w->ended = true;
    w->ended_changed.notify_all();
}

}  // namespace

void CRecordingCopier::SetChunkHook(ChunkHook hook) {
    std::lock_guard<std::mutex> hold(g_hook_mutex);
    g_chunk_hook = std::move(hook);
}

uint32_t CRecordingCopier::WorkersRunning() { return g_running.load(); }

CRecordingCopier::CRecordingCopier(std::vector<RecordingCopyJob> jobs)
    : work_(std::make_shared<Work>(std::move(jobs))) {
    // Presets the outcome for jobs that Run does not reach after a cancel.
    for (RecordingCopyResult& r : work_->results)
        r.failure = os::FileCopyFailure{false, ECANCELED};
}

CRecordingCopier::~CRecordingCopier() {
    Cancel();
    WaitFor(kLeaveAfterMs);
    // A worker still in a read goes on alone: it keeps its work and tells no one.
    std::lock_guard<std::mutex> hold(work_->mutex);
    work_->on_finished = nullptr;
}

bool CRecordingCopier::Start(Finished on_finished) {
    {
        std::lock_guard<std::mutex> hold(work_->mutex);
        // A second call also answers false, but leaves the running work and its callback
        // untouched.
        if (work_->started)
            return false;
        work_->started = true;
        work_->on_finished = std::move(on_finished);
    }
    // Counted before the thread exists, since a quick worker could otherwise subtract first and
    // wrap the unsigned counter.
    g_running.fetch_add(1);
    try {
        // The thread holds its own reference to Work and does not capture this, so it can outlive
        // the copier.
        std::thread([work = work_] {
            Run(work.get());
            g_running.fetch_sub(1);
        }).detach();
    } catch (const std::system_error& e) {
        g_running.fetch_sub(1);
        std::lock_guard<std::mutex> hold(work_->mutex);
        for (RecordingCopyResult& r : work_->results)
            r.failure = os::FileCopyFailure{false, e.code().value()};
        work_->job.store(work_->jobs.size());
        work_->finished.store(true);
        work_->on_finished = nullptr;
        work_->ended = true;
        return false;
    }
    return true;
}

void CRecordingCopier::Cancel() { work_->cancel.store(true); }

bool CRecordingCopier::CancelAsked() const { return work_->cancel.load(); }

void CRecordingCopier::Wait() {
    std::unique_lock<std::mutex> lock(work_->mutex);
    // Without a started worker nothing would set ended, so that case returns at once.
    work_->ended_changed.wait(lock, [this] { return work_->ended || !work_->started; });
}

bool CRecordingCopier::WaitFor(uint32_t ms) {
    std::unique_lock<std::mutex> lock(work_->mutex);
    return work_->ended_changed.wait_for(lock, std::chrono::milliseconds(ms),
                                         [this] { return work_->ended || !work_->started; });
}

RecordingCopyProgress CRecordingCopier::Progress() const {
    RecordingCopyProgress p;
    p.jobs = work_->jobs.size();
    p.finished = work_->finished.load();
    p.job = work_->job.load();
    p.copied = work_->copied.load();
    p.size = work_->size.load();
    return p;
}

const std::vector<RecordingCopyJob>& CRecordingCopier::Jobs() const { return work_->jobs; }

const std::vector<RecordingCopyResult>& CRecordingCopier::Results() const { return work_->results; }
