#include "tests/support/advised_reads.h"

#include <mutex>

#include "engine/base/sdk_file.h"

namespace rrtest {
namespace {

std::mutex g_lock;
AdvisedReads g_counts;

void Note(SdkFile* file, uint64_t, size_t n) {
    std::lock_guard<std::mutex> hold(g_lock);
    if (file->random_reads) {
        g_counts.random++;
    } else {
        g_counts.sequential++;
        g_counts.sequential_bytes += n;
    }
}

}  // namespace

void AdvisedReadsInstall() {
    AdvisedReadsTake();
    FileSetReadObserver(Note);
}

AdvisedReads AdvisedReadsTake() {
    std::lock_guard<std::mutex> hold(g_lock);
    const AdvisedReads counts = g_counts;
    g_counts = {};
    return counts;
}

void AdvisedReadsRemove() {
    FileSetReadObserver(nullptr);
}

}  // namespace rrtest
