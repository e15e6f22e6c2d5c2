#include "viewer/model/recording_copier.h"

#include <cerrno>
#include <mutex>
#include <system_error>
#include <utility>

namespace {

std::mutex g_hook_mutex;
CRecordingCopier::ChunkHook g_chunk_hook;

CRecordingCopier::ChunkHook CurrentHook() {
    std::lock_guard<std::mutex> hold(g_hook_mutex);
    return g_chunk_hook;
}

}  // namespace

void CRecordingCopier::SetChunkHook(ChunkHook hook) {
    std::lock_guard<std::mutex> hold(g_hook_mutex);
    g_chunk_hook = std::move(hook);
}

CRecordingCopier::CRecordingCopier(std::vector<RecordingCopyJob> jobs)
    : jobs_(std::move(jobs)), results_(jobs_.size()) {
    for (RecordingCopyResult& r : results_)
        r.failure = os::FileCopyFailure{false, ECANCELED};
}

CRecordingCopier::~CRecordingCopier() {
    Cancel();
    Wait();
}

bool CRecordingCopier::Start(Finished on_finished) {
    if (worker_.joinable() || finished_.load())
        return false;
    on_finished_ = std::move(on_finished);
    try {
        worker_ = std::thread([this] { Run(); });
    } catch (const std::system_error& e) {
        for (RecordingCopyResult& r : results_)
            r.failure = os::FileCopyFailure{false, e.code().value()};
        job_.store(jobs_.size());
        finished_.store(true);
        return false;
    }
    return true;
}

void CRecordingCopier::Cancel() { cancel_.store(true); }

void CRecordingCopier::Wait() {
    if (worker_.joinable())
        worker_.join();
}

RecordingCopyProgress CRecordingCopier::Progress() const {
    RecordingCopyProgress p;
    p.jobs = jobs_.size();
    p.finished = finished_.load();
    p.job = job_.load();
    p.copied = copied_.load();
    p.size = size_.load();
    return p;
}

void CRecordingCopier::Run() {
    const ChunkHook hook = CurrentHook();
    for (size_t i = 0; i < jobs_.size() && !cancel_.load(); ++i) {
        copied_.store(0);
        size_.store(0);
        job_.store(i);
        auto progress = [this, i, &hook](uint64_t copied, uint64_t size) {
            size_.store(size);
            copied_.store(copied);
            if (hook && copied > 0)
                hook(i, copied);
            return !cancel_.load();
        };
        RecordingCopyResult& result = results_[i];
        result.copied = os::FileCopyNew(jobs_[i].source.c_str(), jobs_[i].target.c_str(), &result.failure, progress);
    }
    job_.store(jobs_.size());
    finished_.store(true);
    if (on_finished_)
        on_finished_();
}
