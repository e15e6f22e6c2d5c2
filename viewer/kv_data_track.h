// The playback bridge's data-track samples: a compact table of every sample of the open
// recording, and the collector that fills it on a thread of its own.
//
// KvSampleTable keeps each sample's time and bytes (at most kMaxSampleBytes) one after
// another in one buffer, each followed by a zero byte. What it takes from memory (its
// buffers' capacities, counted before a buffer grows, the old and the new one together)
// never passes its budget: the collector sets the budget to the size of the recording's
// file, which holds the data track, so a track that declares more samples than its file
// can hold ends when the file's bytes are used up, not when memory is.
//
// KvDataTrackCollector reads the recording's data track through a reader of its own, so
// that the engine's playback (and its own cursor on the data track) goes on untouched,
// at the lowest thread priority, sorts each sample into the records the main window
// shows (CRkDataTrackRecords) as it goes, so that the window need not stop for an
// hour's records, and calls a function on its thread when it has read the whole track
// (or the track ended early: a read failed, a sample was larger than 1 MiB, or the
// budget was used up). A sample larger than kMaxSampleBytes (a damaged GPS sentence) is
// passed over: the samples after it are collected. Cancel, from any other thread, stops it
// between two samples and waits for its thread. Start and Cancel belong to one thread
// at a time (the bridge calls them on the status thread, then on the UI thread after
// the engine's close). The table is read only after the function ran (Complete() true)
// and before the next Start.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "viewer/model/data_track_records.h"

namespace os {
class Thread;
}

class KvSampleTable {
public:
    static constexpr uint32_t kMaxSampleBytes = 1024;

    // Empties the table and frees its buffers; the budget stays.
    void Clear();
    void SetBudget(uint64_t bytes) { budget_ = bytes; }
    // Appends a sample (length at most kMaxSampleBytes); false, storing nothing, when the
    // table would pass its budget or the length is too large.
    bool Add(uint32_t time_ms, const uint8_t* bytes, uint32_t length);

    uint32_t Count() const { return static_cast<uint32_t>(entries_.size()); }
    uint32_t Time(uint32_t i) const { return entries_[i].time_ms; }
    // The sample's bytes, followed by a zero byte.
    const uint8_t* Bytes(uint32_t i) const { return bytes_.data() + Start(i); }
    uint32_t Length(uint32_t i) const { return entries_[i].end - Start(i) - 1; }
    // The bytes the table's buffers hold from memory.
    uint64_t BytesTaken() const;

private:
    struct Entry {
        uint32_t time_ms;
        uint32_t end;  // offset just past the sample's zero byte
    };
    uint32_t Start(uint32_t i) const { return i == 0 ? 0 : entries_[i - 1].end; }
    // Makes room for `needed` elements in v, keeping the budget with `other` bytes held
    // elsewhere; false when that cannot be done.
    template <class T>
    bool Reserve(std::vector<T>* v, size_t needed, uint64_t other);

    std::vector<Entry> entries_;
    std::vector<uint8_t> bytes_;
    uint64_t budget_ = 0;
};

class KvDataTrackCollector {
public:
    using DoneFn = void (*)(void* user);

    KvDataTrackCollector() = default;
    ~KvDataTrackCollector();
    KvDataTrackCollector(const KvDataTrackCollector&) = delete;
    KvDataTrackCollector& operator=(const KvDataTrackCollector&) = delete;

    // Cancels a collection under way, empties the table and starts reading the data
    // track of path (UTF-16); done(user) runs on the collector's thread at the end,
    // unless the collection was cancelled. False when the thread could not start.
    bool Start(const std::u16string& path, DoneFn done, void* user);
    // Stops a collection under way and waits for its thread; nothing when none runs.
    void Cancel();
    // True once the collection has ended by itself (the table is then complete).
    bool Complete() const { return complete_.load(std::memory_order_acquire); }
    const KvSampleTable& Samples() const { return table_; }
    // The samples sorted into records; the caller may take them (swap them out).
    CRkDataTrackRecords* Records() { return &records_; }
    // Empties the table and the records, which are then not complete (no collection
    // may run).
    void Clear();

private:
    static void Run(void* arg);

    KvSampleTable table_;
    CRkDataTrackRecords records_;
    std::u16string path_;
    DoneFn done_ = nullptr;
    void* user_ = nullptr;
    os::Thread* thread_ = nullptr;
    std::atomic<bool> cancel_{false};
    std::atomic<bool> complete_{false};
};
