// Counts the reads of disk files (SdkFile) by whether the file was advised as read at
// random (FileAdviseRandom) when they were made, for tests of what a description reads
// without the system's read-ahead. Installing replaces any read observer; reads are
// counted from the thread that makes them, so a test reads on one thread at a time.
#pragma once

#include <cstdint>

namespace rrtest {

struct AdvisedReads {
    uint64_t random = 0;            // reads of a file advised as random
    uint64_t sequential = 0;        // the others
    uint64_t sequential_bytes = 0;  // the bytes those others asked for
};

// Installs the counter with zero counts.
void AdvisedReadsInstall();
// The counts since the install or the last take, which start again from zero.
AdvisedReads AdvisedReadsTake();
// Removes the counter (no reads are observed any more).
void AdvisedReadsRemove();

}  // namespace rrtest
