// Files whose index is missing, cut off or ends before the data (a writer that stopped:
// a camera losing power, a killed process): they play in scanning mode while MakeIndex
// builds the index on the reader host's "ReaderMakeIndex" thread, and seeks work from
// what it has indexed. Run under ThreadSanitizer by CI (AviMakeIndexThreads).
#include <gtest/gtest.h>

#include "engine/readers/avi/avi_internal.h"
#include "engine/base/sdk_os.h"
#include "tests/support/avi_builder.h"
#include "tests/support/mp4_test_util.h"
#include "tests/support/packet_list.h"
#include "tests/support/test_data.h"

namespace {

using namespace avitest;
using mp4test::ReadAll;
using mp4test::Source;

Bytes DataFile(const char* name) {
    return mp4test::ReadFileBytes(rrtest::DataPath(std::string("avi/") + name));
}

rrtest::PacketRules FfprobeRules() {
    rrtest::PacketRules rules;
    rules.time_slack_ms = 1;
    rules.relative_times = true;
    return rules;
}

constexpr int kFrames = 10000;

// 10,000 frames at 25 fps, a key frame every 25, and as many audio chunks, with or
// without an "idx1". The headers give the lengths, so an index that is not there or not
// whole is left to the host's thread.
Bytes LongFile(bool idx1) {
    Layout l;
    Stream video;
    video.length = kFrames;
    Stream audio;
    audio.length = kFrames;
    audio.type = "auds";
    audio.handler = std::string("\xff\0\0\0", 4);
    audio.scale = 640;
    audio.rate = 16000;  // 40 ms a chunk
    audio.format = WaveFormat(255, 1, 16000, 1, 16);
    l.streams = {video, audio};
    for (int i = 0; i < kFrames; i++) {
        l.chunks.push_back({"00dc", H264Frame(i % 25 == 0, 30 + i % 7), i % 25 == 0 ? 0x10u : 0u});
        l.chunks.push_back({"01wb", Bytes(11, 7), 0x10});
    }
    l.idx1 = idx1;
    return Build(l);
}

Bytes Unindexed() {
    return LongFile(false);
}

void WaitForIndex(Reader* reader) {
    for (int i = 0; i < 1000 && !reader->index_ended.load(); i++)
        ThreadSleep(10);
    ASSERT_TRUE(reader->index_ended.load());
}

// h264_aac.avi or a damaged copy of it plays whole: its duration, FFmpeg's packets of the
// intact file, then, once the index thread has ended, every chunk in the index (15
// frames, 2 empty chunks and 13 audio chunks) and a seek to the key frame at 1,200 ms.
void ExpectH264AacWhole(const Bytes& file) {
    Source src(file);
    ASSERT_EQ(src.info_status, 0);
    EXPECT_EQ(src.info.video[0].duration, 1700u);
    rrtest::ExpectPacketList(src.reader, rrtest::DataPath("avi/h264_aac.avi.packets.txt"), FfprobeRules());
    WaitForIndex(src.reader);
    const auto* reader = static_cast<AviReader*>(src.reader->handle);
    EXPECT_EQ(AviIndexCount(&reader->tracks[0]->index), 15u);
    EXPECT_EQ(AviIndexChunks(&reader->tracks[0]->index), 17u);
    EXPECT_EQ(AviIndexCount(&reader->tracks[1]->index), 13u);
    uint32_t ms = 1350;  // key frames at 0 and 1,200 ms
    ASSERT_EQ(ReaderSeekKeyFrame(src.reader, &ms, 0), 1);
    EXPECT_EQ(ms, 1200u);
}

TEST(AviMakeIndexThreads, PlaysAndSeeksWhileTheIndexGrows) {
    Source src(Unindexed());
    ASSERT_EQ(src.info_status, 0);
    // Reads and seeks race the index thread: a seek either fails (not indexed yet) or
    // lands on a key frame, whose chunk the next read gives.
    for (int round = 0; round < 100 && !src.reader->index_ended.load(); round++) {
        uint32_t ms = static_cast<uint32_t>(round * 2500 % (kFrames * 40));
        if (ReaderSeekKeyFrame(src.reader, &ms, 0)) {
            EXPECT_EQ(ms % 1000, 0u);
            const auto v = ReadAll(src.reader, kTrackVideo, 0, nullptr, 1);
            ASSERT_EQ(v.size(), 1u);
            EXPECT_EQ(v[0].time, ms);
            EXPECT_EQ(v[0].key, 1u);
        }
        ReadAll(src.reader, kTrackAudio, 0, nullptr, 50);
    }
    WaitForIndex(src.reader);
    // The whole file once the index is complete: every chunk, key frames as the data
    // says, and seeks anywhere.
    uint32_t ms = 0;
    ASSERT_EQ(ReaderSeek(src.reader, &ms, 1), 1);
    const auto video = ReadAll(src.reader, kTrackVideo);
    ASSERT_EQ(video.size(), static_cast<size_t>(kFrames));
    for (int i = 0; i < kFrames; i += 97) {
        EXPECT_EQ(video[i].time, static_cast<uint32_t>(i * 40));
        EXPECT_EQ(video[i].key, i % 25 == 0 ? 1u : 2u);
    }
    const uint32_t last_key = (kFrames / 25 - 1) * 1000;  // ms
    ms = last_key + 500;
    ASSERT_EQ(ReaderSeekKeyFrame(src.reader, &ms, 0), 1);
    EXPECT_EQ(ms, last_key);
    EXPECT_EQ(ReadAll(src.reader, kTrackAudio).size(), 25u);  // the last second
}

// A start position, asked for right after the description (before the index thread has
// indexed much), in a file a writer left unfinished: the seek waits for the index to
// reach its target and lands where it lands in the intact file; the first samples read
// are there.
TEST(AviMakeIndexThreads, StartPositionInAnUnfinishedFileWaitsForTheIndex) {
    const Bytes good = LongFile(true);
    const size_t movi = FindAll(good, "movi", good.size()).at(0) - 8;
    const size_t idx1 = FindAll(good, "idx1", good.size()).at(0);
    struct Case {
        const char* what;
        bool riff_zero, movi_zero;
        size_t keep;  // bytes of the file kept
    };
    const Case cases[] = {
        {"RIFF size 0", true, false, good.size()},
        {"movi size 0", false, true, good.size()},
        {"no index, sizes 0", true, true, idx1},
        {"index cut", false, false, idx1 + (good.size() - idx1) / 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes file(good.begin(), good.begin() + static_cast<long>(c.keep));
        if (c.riff_zero)
            PutLe32(file, 4, 0);
        if (c.movi_zero)
            PutLe32(file, movi + 4, 0);
        Source src(file);
        ASSERT_EQ(src.info_status, 0);
        uint32_t ms = 390400;  // key frames at 390 and 391 s: the nearest is 390 s
        ASSERT_EQ(ReaderSetStartPosition(src.reader, &ms), kSdkOk);
        EXPECT_EQ(ms, 390000u);
        const auto video = ReadAll(src.reader, kTrackVideo, 0, nullptr, 1);
        ASSERT_EQ(video.size(), 1u);
        EXPECT_EQ(video[0].time, 390000u);
        EXPECT_EQ(video[0].key, 1u);
        const auto audio = ReadAll(src.reader, kTrackAudio, 0, nullptr, 1);
        ASSERT_EQ(audio.size(), 1u);
        EXPECT_EQ(audio[0].time, 390000u);
    }
}

// An "idx1" cut off by the end of the file: its entries stand, MakeIndex adds the
// chunks after the last one and none of the index records themselves.
TEST(AviMakeIndexThreads, CutOffIdx1IsCompletedFromTheData) {
    Bytes file = DataFile("h264_aac.avi");
    ASSERT_GT(file.size(), 100u);
    file.resize(file.size() - 100);
    ExpectH264AacWhole(file);
}

TEST(AviMakeIndexThreads, CutOffFileSeeksOnceIndexed) {
    Source src(rrtest::DataPath("avi/cut.avi"));
    ASSERT_EQ(src.info_status, 0);
    WaitForIndex(src.reader);
    // Its one key frame is the first (the next, at 1,200 ms, was cut off); frame 2 is an
    // empty chunk.
    uint32_t ms = 900;
    ASSERT_EQ(ReaderSeekKeyFrame(src.reader, &ms, 0), 1);
    EXPECT_EQ(ms, 0u);
    ms = 200;
    EXPECT_EQ(ReaderSeekKeyFrame(src.reader, &ms, 1), 0);
    ms = 700;
    ASSERT_EQ(ReaderSeek(src.reader, &ms, 1), 1);
    const auto video = ReadAll(src.reader, kTrackVideo);
    ASSERT_FALSE(video.empty());
    EXPECT_EQ(video[0].time, 0u);
    EXPECT_EQ(video[0].size, 1630u);
}

// Sizes a writer never filled in, because it stopped before it went back to them: a
// RIFF or "movi" size of 0 or one beyond the file. Each file plays whole (FFmpeg's
// packets of the intact file, which ffprobe also gives for each of these) and its index
// reaches its end.
TEST(AviMakeIndexThreads, SizesNeverWrittenPlayWhole) {
    const Bytes good = DataFile("h264_aac.avi");
    const size_t movi = FindAll(good, "movi", good.size()).at(0) - 8;
    const size_t idx1 = FindAll(good, "idx1", good.size()).at(0);
    struct Case {
        const char* what;
        uint32_t riff_size, movi_size;
        bool lengths, index;
    };
    const Case cases[] = {
        {"RIFF size 0", 0, 0xFFFFFFFF, true, true},
        {"movi size 0", 0xFFFFFFFF, 0, true, true},
        {"movi size beyond the file", 0xFFFFFFFF, 0x7FFFFFFF, true, true},
        // Power lost while recording: no "idx1", no lengths, no sizes.
        {"nothing filled in", 0, 0, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes file = good;
        if (!c.index)
            file.resize(idx1);
        if (c.riff_size != 0xFFFFFFFF)
            PutLe32(file, 4, c.riff_size);
        if (c.movi_size != 0xFFFFFFFF)
            PutLe32(file, movi + 4, c.movi_size);
        if (!c.lengths)
            for (size_t strh : FindAll(file, "strh", movi))
                PutLe32(file, strh + 8 + 32, 0);  // dwLength
        ExpectH264AacWhole(file);
    }
}

// An OpenDML file whose writer was killed in its "AVIX" form: the super indexes list the
// first form only. Reading and the duration reach the end of the data, the index thread
// adds the rest, and seeks reach the unindexed part. An intact file keeps to its index.
TEST(AviMakeIndexThreads, OpenDmlKilledInItsSecondFormPlaysToItsEnd) {
    Source intact(rrtest::DataPath("avi/opendml.avi"));
    ASSERT_EQ(intact.info_status, 0);
    EXPECT_EQ(static_cast<AviReader*>(intact.reader->handle)->index_complete, 1u);
    Source src(rrtest::DataPath("avi/opendml_killed.avi"));
    ASSERT_EQ(src.info_status, 0);
    EXPECT_EQ(src.info.duration, intact.info.duration);
    EXPECT_EQ(src.info.video[0].duration, 1000u);  // 10 frames at 10 fps
    EXPECT_EQ(src.info.audio[0].duration, 1000u);
    WaitForIndex(src.reader);
    const auto* reader = static_cast<AviReader*>(src.reader->handle);
    const auto* whole = static_cast<AviReader*>(intact.reader->handle);
    for (uint32_t t = 0; t < 2; t++)
        EXPECT_EQ(AviIndexChunks(&reader->tracks[t]->index), AviIndexChunks(&whole->tracks[t]->index));
    uint32_t ms = 920;  // the last frame, in the "AVIX" form
    ASSERT_EQ(ReaderSeekKeyFrame(src.reader, &ms, 0), 1);
    EXPECT_EQ(ms, 900u);
    const auto video = ReadAll(src.reader, kTrackVideo);
    ASSERT_EQ(video.size(), 1u);
    EXPECT_EQ(video[0].time, 900u);
}

// Runs of zeros in a file written to a pipe (no index, no lengths): where data follows,
// a run is a damaged stretch, passed to the next chunk header however long it is; the
// zeros a file ends in end it. Reading gives ffprobe's packets and the duration is what
// reading reaches; the index covers the chunks after the damage.
TEST(AviMakeIndexThreads, ZeroRunsArePassedWhereDataFollows) {
    const Bytes pipe = DataFile("pipe_mpeg4_mp3.avi");
    const Bytes damaged = DataFile("pipe_zeros.avi");  // 4,096 zeros over a chunk header
    const size_t middle = FindAll(pipe, "00dc", pipe.size()).at(20);
    const Bytes zero_tail(2 << 20, 0);
    const Bytes zero_gap(3 << 19, 0);
    struct Case {
        const char* what;
        Bytes file;
        const char* packets;
        uint32_t last_key;  // ms
    };
    // The damage takes the key frame at 2,100 ms and the five chunks after it: the key
    // frame at 3,100 ms is the 26th chunk that is left.
    const Case cases[] = {
        {"4 KB over a header", damaged, "pipe_zeros.avi", 2500},
        {"and a zero tail", Cat({damaged, zero_tail}), "pipe_zeros.avi", 2500},
        {"a zero tail only", Cat({pipe, zero_tail}), "pipe_mpeg4_mp3.avi", 3100},
        {"1.5 MB between two chunks",
         Cat({Bytes(pipe.begin(), pipe.begin() + static_cast<long>(middle)), zero_gap,
              Bytes(pipe.begin() + static_cast<long>(middle), pipe.end())}),
         "pipe_mpeg4_mp3.avi", 3100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Source src(c.file);
        ASSERT_EQ(src.info_status, 0);
        rrtest::ExpectPacketList(src.reader, rrtest::DataPath(std::string("avi/") + c.packets + ".packets.txt"),
                                 FfprobeRules());
        uint32_t ms = 0;
        ASSERT_EQ(ReaderSeek(src.reader, &ms, 0), 1);
        const auto video = ReadAll(src.reader, kTrackVideo);
        ASSERT_FALSE(video.empty());
        EXPECT_EQ(src.info.video[0].duration, video.back().time + video.back().duration);
        // The last key frame, after the damage.
        WaitForIndex(src.reader);
        ms = c.last_key + 300;
        ASSERT_EQ(ReaderSeekKeyFrame(src.reader, &ms, 0), 1);
        EXPECT_EQ(ms, c.last_key);
    }
}

}  // namespace
