// The bridge's data-track table and collector: the table keeps every sample with a zero
// byte after it and never takes more memory than its budget; the collector reads a
// whole track on its thread, and a track that declares billions of samples over a few
// bytes of its file ends when the file's size is used up.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <vector>

#include "platform/os/os_time.h"
#include "tests/support/mp4_test_util.h"
#include "tests/support/test_data.h"
#include "tests/viewer/viewer_test_helpers.h"
#include "viewer/kv_data_track.h"
#include "viewer/text_utf.h"

namespace {

using mp4test::Box;
using mp4test::Cat;
using mp4test::FullBox;
using mp4test::U16;
using mp4test::U32;
using Bytes = std::vector<uint8_t>;

TEST(KvSampleTable, KeepsEachSampleWithinItsBudget) {
    KvSampleTable table;
    table.SetBudget(uint64_t{1} << 30);
    const Bytes gps = {'G', '$', 'G', 'P', 'R', 'M', 'C', ','};
    const Bytes accel = {'M', 0x19, 0xE7, 0x00, 0, 0, 0};  // zero bytes inside the sample
    const Bytes largest(KvSampleTable::kMaxSampleBytes, 'x');
    ASSERT_TRUE(table.Add(0, gps.data(), static_cast<uint32_t>(gps.size())));
    ASSERT_TRUE(table.Add(100, accel.data(), static_cast<uint32_t>(accel.size())));
    ASSERT_TRUE(table.Add(200, largest.data(), static_cast<uint32_t>(largest.size())));
    const Bytes too_large(KvSampleTable::kMaxSampleBytes + 1, 'x');
    EXPECT_FALSE(table.Add(300, too_large.data(), static_cast<uint32_t>(too_large.size())));
    ASSERT_EQ(table.Count(), 3u);
    const Bytes* expected[3] = {&gps, &accel, &largest};
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(table.Time(i), 100 * i);
        ASSERT_EQ(table.Length(i), expected[i]->size());
        EXPECT_EQ(Bytes(table.Bytes(i), table.Bytes(i) + table.Length(i)), *expected[i]);
        EXPECT_EQ(table.Bytes(i)[table.Length(i)], 0) << i;
    }

    // A small budget: samples go in until the next would pass it, and the buffers,
    // growing included, stay within it.
    for (uint64_t budget : {0ull, 100ull, 5000ull, 70000ull}) {
        KvSampleTable small;
        small.SetBudget(budget);
        uint32_t added = 0;
        while (small.Add(added, accel.data(), static_cast<uint32_t>(accel.size())))
            ++added;
        EXPECT_LE(small.BytesTaken(), budget) << budget;
        EXPECT_EQ(small.Count(), added);
        // Each sample costs its 7 bytes, its zero byte and an index entry of 8.
        if (budget >= 5000) {
            EXPECT_GE(added * 16u, budget / 4) << budget;
        }
        small.Clear();
        EXPECT_EQ(small.Count(), 0u);
        EXPECT_EQ(small.BytesTaken(), 0u);
    }
}

// A data-only MP4 whose track declares 0xFFFFFFFF samples of sample_size bytes,
// per_chunk to a chunk, in `chunks` chunks that all point at the same sample_size *
// per_chunk bytes.
Bytes HostileDataTrack(uint32_t chunks, uint32_t sample_size = 1, uint32_t per_chunk = 64) {
    const Bytes ftyp = Box("ftyp", Cat({{'i', 's', 'o', 'm'}, U32(0), {'i', 's', 'o', 'm'}}));
    const Bytes entry = Box("mp4v", Cat({Bytes(6, 0), U16(1), Bytes(70, 0)}));
    auto stbl = [&](uint32_t offset) {
        Bytes stco_body = U32(chunks);
        for (uint32_t i = 0; i < chunks; i++) {
            const Bytes o = U32(offset);
            stco_body.insert(stco_body.end(), o.begin(), o.end());
        }
        return Box("stbl", Cat({FullBox("stsd", 0, Cat({U32(1), entry})),
                                FullBox("stts", 0, Cat({U32(1), U32(0xFFFFFFFF), U32(1)})),
                                FullBox("stsc", 0, Cat({U32(1), U32(1), U32(per_chunk), U32(1)})),
                                FullBox("stsz", 0, Cat({U32(sample_size), U32(0xFFFFFFFF)})),
                                FullBox("stco", 0, stco_body)}));
    };
    auto moov = [&](uint32_t offset) {
        const Bytes mvhd = FullBox("mvhd", 0, Cat({U32(0), U32(0), U32(1000), U32(1000000), Bytes(76, 0), U32(2)}));
        const Bytes tkhd = FullBox("tkhd", 1, Cat({U32(0), U32(0), U32(1), U32(0), U32(1000000), Bytes(60, 0)}));
        const Bytes mdhd = FullBox("mdhd", 0, Cat({U32(0), U32(0), U32(1000), U32(1000000), U32(0)}));
        const Bytes hdlr = FullBox("hdlr", 0, Cat({U32(0), {'s', 'd', 's', 'm'}, Bytes(12, 0), {'X', 'B', 'L', 'B', 0}}));
        const Bytes dinf = Box("dinf", FullBox("dref", 0, Cat({U32(1), FullBox("url ", 1, {})})));
        const Bytes minf = Box("minf", Cat({FullBox("nmhd", 0, {}), dinf, stbl(offset)}));
        return Box("moov", Cat({mvhd, Box("trak", Cat({tkhd, Box("mdia", Cat({mdhd, hdlr, minf}))}))}));
    };
    const size_t head = ftyp.size() + moov(0).size();
    Bytes samples(static_cast<size_t>(sample_size) * per_chunk, 'M');
    return Cat({ftyp, moov(static_cast<uint32_t>(head + 8)), Box("mdat", samples)});
}

TEST(DataTrackCollectorThreads, HostileTrackEndsWithinTheFileSize) {
    const Bytes file = HostileDataTrack(20000);
    const std::string path = rrtest::TempDir() + "/hostile.mp4";
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(file.data(), 1, file.size(), f);
    std::fclose(f);
    // The reader itself delivers the track's repeated bytes (1.28 million samples).
    mp4test::Source src(path);
    ASSERT_EQ(src.info_status, 0);
    ASSERT_EQ(src.info.text_count, 1u);

    KvDataTrackCollector collector;
    std::atomic<int> done{0};
    ASSERT_TRUE(collector.Start(Utf8ToUtf16(path), [](void* d) { ++*static_cast<std::atomic<int>*>(d); }, &done));
    uint32_t waited = 0;
    while (!collector.Complete() && waited < 120000) {
        os::SleepMs(10);
        waited += 10;
    }
    ASSERT_TRUE(collector.Complete());
    collector.Cancel();  // joins the ended thread
    EXPECT_EQ(done.load(), 1);
    const KvSampleTable& table = collector.Samples();
    EXPECT_GT(table.Count(), 1000u);
    EXPECT_LT(table.Count(), file.size());
    EXPECT_LE(table.BytesTaken(), file.size());
    EXPECT_EQ(table.Bytes(0)[0], 'M');
}

// Samples larger than the table keeps are read past, but no more of them than the file
// holds: a track of 2,000-byte samples whose 20,000 chunks all point at the same bytes
// ends, with nothing kept, after about the file's size.
TEST(DataTrackCollectorThreads, LargeSamplesArePassedOverWithinTheFileSize) {
    const Bytes file = HostileDataTrack(20000, 2000, 1);
    const std::string path = rrtest::TempDir() + "/large.mp4";
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(file.data(), 1, file.size(), f);
    std::fclose(f);
    KvDataTrackCollector collector;
    ASSERT_TRUE(collector.Start(Utf8ToUtf16(path), nullptr, nullptr));
    uint32_t waited = 0;
    while (!collector.Complete() && waited < 120000) {
        os::SleepMs(10);
        waited += 10;
    }
    ASSERT_TRUE(collector.Complete());
    collector.Cancel();
    EXPECT_EQ(collector.Samples().Count(), 0u);
}

TEST(DataTrackCollectorThreads, ReadsAnHourOfRecordsAndCancels) {
    const std::string dir = rrtest::TempDir();
    const std::string records_path = dir + "/records.txt";
    const std::string hour = rrtest::MakeLongRecording(dir, 60, 10, 10, records_path);
    ASSERT_FALSE(hour.empty()) << "ffmpeg and python3 are needed";
    const std::vector<RkDataSample> records = rrtest::ReadRecordsList(records_path);
    ASSERT_GE(records.size(), 72000u);

    KvDataTrackCollector collector;
    std::atomic<int> done{0};
    auto count = [](void* d) { ++*static_cast<std::atomic<int>*>(d); };
    ASSERT_TRUE(collector.Start(Utf8ToUtf16(hour), count, &done));
    // A start over cancels the collection under way: its function does not run.
    ASSERT_TRUE(collector.Start(Utf8ToUtf16(hour), count, &done));
    collector.Cancel();
    EXPECT_EQ(done.load(), 0);

    ASSERT_TRUE(collector.Start(Utf8ToUtf16(hour), count, &done));
    for (uint32_t waited = 0; !collector.Complete() && waited < 300000; waited += 10)
        os::SleepMs(10);
    ASSERT_TRUE(collector.Complete());
    collector.Cancel();
    EXPECT_EQ(done.load(), 1);
    const KvSampleTable& table = collector.Samples();
    ASSERT_EQ(table.Count(), records.size());
    // Sorted into records on the collector's thread: one GPS sentence and one
    // acceleration record every 100 ms.
    EXPECT_EQ(collector.Records()->gps().size(), records.size() / 2);
    EXPECT_EQ(collector.Records()->gsensor().size(), records.size() / 2);
    for (uint32_t i = 0; i < table.Count(); ++i) {
        ASSERT_EQ(table.Time(i), records[i].time_ms) << i;
        ASSERT_EQ(Bytes(table.Bytes(i), table.Bytes(i) + table.Length(i)), records[i].bytes) << i;
    }
}

}  // namespace
