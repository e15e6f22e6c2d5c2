// Fuzzes the viewer's data-track collector as the viewer runs it: the input is a
// recording file (a camera's MP4 with its data track, or anything else) that the
// collector opens through a reader of its own and reads on its own thread, sorting each
// sample into the records. As the input's hash chooses, the collection is cancelled at
// once and started again (the viewer's next recording), or cancelled while it runs.
// What the collector keeps must stay within the file's size, every sample within its
// bound, and the records must come only from samples it kept; a collection that ends by
// itself calls its function once.
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz/fuzz_hash.h"
#include "viewer/kv_data_track.h"

namespace {

[[noreturn]] void Fault(const char* what) {
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

// The input as a file of this process's own (the collector reads a path).
const std::string& InputPath() {
    static const std::string path = [] {
        const char* dir = std::getenv("TMPDIR");
        return std::string(dir && *dir ? dir : "/tmp") + "/rr_collector_fuzz_" + std::to_string(getpid()) + ".mp4";
    }();
    return path;
}

std::u16string Wide(const std::string& s) {
    return std::u16string(s.begin(), s.end());
}

void OnDone(void* user) {
    static_cast<std::atomic<int>*>(user)->fetch_add(1);
}

void CheckCollected(KvDataTrackCollector& collector, uint64_t file_size) {
    const KvSampleTable& table = collector.Samples();
    if (table.BytesTaken() > file_size)
        Fault("the collector holds more than the file's size");
    for (uint32_t i = 0; i < table.Count(); i++) {
        if (table.Length(i) > KvSampleTable::kMaxSampleBytes || table.Bytes(i)[table.Length(i)] != 0)
            Fault("a sample passes its bound or lost its end");
    }
    const CRkDataTrackRecords* records = collector.Records();
    if (records->gps().size() + records->gsensor().size() > table.Count())
        Fault("more records than samples");
    if (records->gps().size() != records->gps_times().size())
        Fault("GPS records and their times differ in number");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string& path = InputPath();
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        Fault("the input's file cannot be written");
    if (size && std::fwrite(data, 1, size, file) != size)
        Fault("the input's file cannot be written");
    std::fclose(file);

    const uint32_t choice = fuzz::InputHash(data, size) % 4;
    std::atomic<int> done{0};
    {
        KvDataTrackCollector collector;
        if (choice == 0) {
            // Cancelled at once, then started again as for the next recording.
            if (collector.Start(Wide(path), OnDone, &done))
                collector.Cancel();
            if (collector.Complete() && done.load() != 1)
                Fault("a complete collection did not call its function once");
            done.store(0);
        }
        if (!collector.Start(Wide(path), OnDone, &done))
            return 0;
        if (choice == 1) {
            // Cancelled while it runs: it stops between two samples.
            collector.Cancel();
            if (!collector.Complete() && done.load() != 0)
                Fault("a cancelled collection called its function");
        } else {
            while (!collector.Complete())
                usleep(200);
            collector.Cancel();  // joins the thread that has ended
            if (done.load() != 1)
                Fault("a complete collection did not call its function once");
        }
        if (collector.Complete())
            CheckCollected(collector, size);
    }
    std::remove(path.c_str());
    return 0;
}
