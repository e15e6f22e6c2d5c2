// CRecordingCopier: copies recordings to new files one after the other on a worker
// thread, so that the window that asked stays free while a long recording is copied
// from a slow card.
//
// Each copy goes through os::FileCopyNew: never over an existing file, through a
// temporary file beside the target, and a copy that fails or is cancelled leaves no
// file behind. Progress is kept in atomics that any thread may read; Cancel stops the
// copy that runs (at its next chunk) and those after it.
//
// A copy from a card reader that stops answering may wait in a read for ever: the
// destructor cancels and waits a second at most, then leaves the worker to end by
// itself once its read returns (it then removes its temporary file); the worker owns
// what it works on, and the finished callback is no longer called.
//
// Threads: Start, Cancel, Progress, Wait, WaitFor and the destructor may be called from
// the owner's thread; the finished callback runs once on the worker thread after the
// last job, and Results may be read once Wait returned or WaitFor answered true.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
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
    // Cancels and waits for the worker (no partial file stays), kLeaveAfterMs at most.
    ~CRecordingCopier();
    static constexpr uint32_t kLeaveAfterMs = 1000;
    CRecordingCopier(const CRecordingCopier&) = delete;
    CRecordingCopier& operator=(const CRecordingCopier&) = delete;

    // Starts the worker (once); on_finished may be empty. False when no thread could be
    // made: then every job is a failure with that error and nothing was copied.
    bool Start(Finished on_finished);
    void Cancel();
    bool CancelAsked() const;
    // Waits until the worker has ended.
    void Wait();
    // Waits ms at most; true once the worker has ended (or never started).
    bool WaitFor(uint32_t ms);

    RecordingCopyProgress Progress() const;
    const std::vector<RecordingCopyJob>& Jobs() const;
    const std::vector<RecordingCopyResult>& Results() const;

    static void SetChunkHook(ChunkHook hook);
    // Workers that have not ended yet, left ones included (tests).
    static uint32_t WorkersRunning();

    // What the worker works on, shared with it so that a worker left by the destructor
    // keeps it.
    struct Work;

private:
    std::shared_ptr<Work> work_;
};
