// CRecordingCopier: copies recordings to new files one after the other on a worker
// thread, so that the window that asked stays free while a long recording is copied
// from a slow card.
//
// Each copy goes through os::FileCopyNew: never over an existing file, through a
// temporary file beside the target, and a copy that fails or is cancelled leaves no
// file behind. Progress is kept in atomics that any thread may read; Cancel stops the
// copy that runs (at its next chunk) and those after it.
//
// Threads: Start, Cancel, Progress, Wait and the destructor may be called from the
// owner's thread; the finished callback runs once on the worker thread after the last
// job, and Results may be read after Wait.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/os/os_file.h"

struct RecordingCopyJob {
    std::u16string source;  // the recording
    std::u16string target;  // the new file
    std::string name;       // the recording's name as the user knows it (UTF-8)
};

struct RecordingCopyResult {
    bool copied = false;
    // Why not: failure.error is ECANCELED for a copy stopped by Cancel and for every
    // job that had not started yet.
    os::FileCopyFailure failure;
};

struct RecordingCopyProgress {
    size_t job = 0;        // the job running (the job count once every job ended)
    size_t jobs = 0;
    uint64_t copied = 0;   // bytes of that job copied so far
    uint64_t size = 0;     // that job's size (0 until it opened its source)
    bool finished = false;
};

class CRecordingCopier {
public:
    using Finished = std::function<void()>;
    // Runs on the worker thread after each chunk of a copy (tests hold a copy there).
    using ChunkHook = std::function<void(size_t job, uint64_t copied)>;

    explicit CRecordingCopier(std::vector<RecordingCopyJob> jobs);
    // Cancels and waits for the worker: no partial file stays.
    ~CRecordingCopier();
    CRecordingCopier(const CRecordingCopier&) = delete;
    CRecordingCopier& operator=(const CRecordingCopier&) = delete;

    // Starts the worker (once); on_finished may be empty. False when no thread could be
    // made: then every job is a failure with that error and nothing was copied.
    bool Start(Finished on_finished);
    void Cancel();
    bool CancelAsked() const { return cancel_.load(); }
    // Waits until the worker has ended.
    void Wait();

    RecordingCopyProgress Progress() const;
    const std::vector<RecordingCopyJob>& Jobs() const { return jobs_; }
    const std::vector<RecordingCopyResult>& Results() const { return results_; }

    static void SetChunkHook(ChunkHook hook);

private:
    void Run();

    const std::vector<RecordingCopyJob> jobs_;
    std::vector<RecordingCopyResult> results_;
    Finished on_finished_;
    std::thread worker_;
    std::atomic<bool> cancel_{false};
    std::atomic<size_t> job_{0};
    std::atomic<uint64_t> copied_{0};
    std::atomic<uint64_t> size_{0};
    std::atomic<bool> finished_{false};
};
