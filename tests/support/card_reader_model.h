// A modelled card reader under the engine's disk reads, for benchmarks: while installed,
// every read of a disk file (SdkFile) is first served by a model of the kernel's page
// cache in front of a slow device, and each request that reaches the device is counted
// and charged its latency plus its size at the transfer rate (the calling thread
// sleeps that long; requests are served one at a time, as by a card reader).
//
// The model: 4 KiB pages, cached per file (device and inode) until Forget. A read whose
// pages are all cached costs nothing, except that a read into the second half of a
// read-ahead window starts the next window (twice as large, up to the largest window).
// A read that misses loads its pages and, when it starts the file, continues the last
// read of its file handle or asks for more than the largest window, a read-ahead window
// after them (the first one 4 times the request, at least 16 KiB); a random small read,
// and any read of a file advised as read at random (FileAdviseRandom), loads only its
// own pages. Runs of missing pages become device requests of at most
// the largest window (128 KiB, as the kernel sends to a FUSE or USB device).
#pragma once

#include <cstdint>

namespace rrtest {

struct CardReaderFigures {
    uint64_t reads;     // the engine's reads of disk files (system calls)
    uint64_t requests;  // those the device served
    uint64_t bytes;
    double device_seconds;  // the time charged
};

struct CardReaderModel {
    double latency_s = 0.0015;     // per request
    double bytes_per_s = 30e6;     // transfer rate
    uint32_t largest_window = 128 * 1024;
};

// Installs the model (replacing any read observer) with an empty cache and zero counts.
void CardReaderInstall(const CardReaderModel& model);
// Removes it (reads are not observed any more).
void CardReaderRemove();
// Empties the modelled cache (a cold card) and the read-ahead state of every handle.
void CardReaderForget();
// The counts since the last install or reset.
CardReaderFigures CardReaderCounts();
void CardReaderResetCounts();

}  // namespace rrtest
