// Files whose index is missing or cut off: they play in scanning mode while MakeIndex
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

constexpr int kFrames = 10000;

// 10,000 frames at 25 fps, a key frame every 25, and as many audio chunks; no "idx1".
// The headers give the lengths, so the index is left to the host's thread.
Bytes Unindexed() {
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
        l.chunks.push_back({"00dc", H264Frame(i % 25 == 0, 30 + i % 7), 0});
        l.chunks.push_back({"01wb", Bytes(11, 7), 0});
    }
    l.idx1 = false;
    return Build(l);
}

void WaitForIndex(Reader* reader) {
    for (int i = 0; i < 1000 && !reader->index_ended.load(); i++)
        ThreadSleep(10);
    ASSERT_TRUE(reader->index_ended.load());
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

// An "idx1" cut off by the end of the file: its entries stand, MakeIndex adds the
// chunks after the last one and none of the index records themselves.
TEST(AviMakeIndexThreads, CutOffIdx1IsCompletedFromTheData) {
    Bytes file = mp4test::ReadFileBytes(rrtest::DataPath("avi/h264_aac.avi"));
    ASSERT_GT(file.size(), 100u);
    file.resize(file.size() - 100);
    Source src(file);
    ASSERT_EQ(src.info_status, 0);
    rrtest::PacketRules rules;
    rules.time_slack_ms = 1;
    rules.relative_times = true;
    rrtest::ExpectPacketList(src.reader, rrtest::DataPath("avi/h264_aac.avi.packets.txt"), rules);
    WaitForIndex(src.reader);
    const auto* reader = static_cast<AviReader*>(src.reader->handle);
    EXPECT_EQ(AviIndexCount(&reader->tracks[0]->index), 17u);  // 15 frames and 2 empty chunks
    EXPECT_EQ(AviIndexCount(&reader->tracks[1]->index), 13u);
    uint32_t ms = 1350;  // key frames at 0 and 1,200 ms
    ASSERT_EQ(ReaderSeekKeyFrame(src.reader, &ms, 0), 1);
    EXPECT_EQ(ms, 1200u);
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

}  // namespace
