// The AVI reader on crafted files: the description's defaults and limits, the stream
// numbering of chunk ids, fixed-size audio, the index rules, small buffers, and damaged
// files (zero sizes, chunks larger than their list, index entries past the end, huge
// counts, cut-off and bit-flipped files), which give a status and never a crash or hang.
#include <gtest/gtest.h>

#include <random>

#include "engine/readers/avi/avi_internal.h"
#include "tests/support/avi_builder.h"
#include "tests/support/mp4_test_util.h"
#include "tests/support/test_data.h"

namespace {

using namespace avitest;
using mp4test::ReadAll;
using mp4test::Sample;
using mp4test::Source;

Stream Video(uint32_t scale = 1, uint32_t rate = 25) {
    Stream s;
    s.scale = scale;
    s.rate = rate;
    return s;
}

Stream Pcm(uint32_t rate, uint32_t block_align) {
    Stream s;
    s.type = "auds";
    s.handler = std::string("\x01\0\0\0", 4);
    s.scale = 1;
    s.rate = rate;
    s.sample_size = block_align;
    s.format = WaveFormat(1, block_align / 2, rate, block_align, 16);
    return s;
}

Stream Aac() {
    Stream s;
    s.type = "auds";
    s.handler = std::string("\xff\0\0\0", 4);
    s.scale = 1024;
    s.rate = 16000;
    s.format = WaveFormat(255, 1, 16000, 1, 16);
    return s;
}

// A file of n video frames ("NNdc", key every 5th) of the given stream number.
Layout Frames(uint32_t n, const std::string& id = "00dc") {
    Layout l;
    l.streams = {Video()};
    for (uint32_t i = 0; i < n; i++)
        l.chunks.push_back({id, H264Frame(i % 5 == 0, 100 + i), i % 5 == 0 ? 0x10u : 0u});
    return l;
}

TEST(AviCraftedInfo, FrameRateAndSampleSizeDefaults) {
    struct Case {
        uint32_t scale, rate, usec, suggested_video, suggested_audio;
        uint32_t frame_rate, max_video, max_audio;
    };
    const Case cases[] = {
        {1, 25, 0, 5000, 4000, 25000, 5000, 4000},
        {0, 0, 40000, 3000000, 65536, 25000, 0x100000, 8192},  // rate from "avih"
        {0, 0, 0, 0, 0, 25000, 96 * 64 / 2, 8000},             // 25 fps; the host's defaults
        {1001, 30000, 0, 10, 10, 29970, 10, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scale);
        Layout l = Frames(3);
        l.usec_per_frame = c.usec;
        l.streams[0].scale = c.scale;
        l.streams[0].rate = c.rate;
        l.streams[0].suggested = c.suggested_video;
        Stream audio = Aac();
        audio.suggested = c.suggested_audio;
        l.streams.push_back(audio);
        l.chunks.push_back({"01wb", Bytes(50, 1)});
        Source src(Build(l));
        ASSERT_EQ(src.info_status, 0);
        EXPECT_EQ(src.info.video[0].frame_rate, c.frame_rate);
        EXPECT_EQ(src.info.video[0].max_sample_size, c.max_video);
        EXPECT_EQ(src.info.audio[0].max_sample_size, c.max_audio);
    }
}

// Streams beyond two of a kind or ten in all are ignored; the chunk ids of the kept ones
// still name them by their stream number.
TEST(AviCraftedInfo, ExtraStreamsAreIgnoredAndChunksFindTheirTrack) {
    Layout l;
    for (int i = 0; i < 3; i++)
        l.streams.push_back(Video());
    for (int i = 0; i < 3; i++)
        l.streams.push_back(Aac());
    for (int i = 0; i < 8; i++) {
        Stream text;
        text.type = "txts";
        text.format = Bytes(4, 0);
        l.streams.push_back(text);
    }
    for (int s = 0; s < 6; s++)
        for (int i = 0; i < 2 + s; i++) {
            char id[5];
            std::snprintf(id, sizeof id, "%02d%s", s, s < 3 ? "dc" : "wb");
            l.chunks.push_back({id, H264Frame(true, 10 + s)});
        }
    Source src(Build(l));
    ASSERT_EQ(src.info_status, 0);
    EXPECT_EQ(src.info.video_count, 2u);
    EXPECT_EQ(src.info.audio_count, 2u);
    EXPECT_EQ(ReadAll(src.reader, kTrackVideo).size(), 2u);   // stream 0
    const auto audio = ReadAll(src.reader, kTrackAudio);      // stream 3
    ASSERT_EQ(audio.size(), 5u);
    EXPECT_EQ(audio[0].size, 13u);
    ASSERT_EQ(src.reader->ops.select_track(src.reader->handle, kTrackAudio, 1), 1);
    EXPECT_EQ(ReadAll(src.reader, kTrackAudio).size(), 6u);   // stream 4
}

// PCM with a complete "idx1" is timed by its bytes and read in pieces of at most 16 KB,
// and it can be sought.
TEST(AviCraftedRead, FixedSizeAudioIsTimedByBytes) {
    Layout l;
    l.streams = {Video(1, 1), Pcm(8000, 2)};  // one frame a second
    for (int i = 0; i < 4; i++) {
        l.chunks.push_back({"00dc", H264Frame(true, 20)});
        l.chunks.push_back({"01wb", Bytes(20000, static_cast<uint8_t>(i))});
    }
    Source src(Build(l));
    ASSERT_EQ(src.info_status, 0);
    const auto audio = ReadAll(src.reader, kTrackAudio);
    ASSERT_EQ(audio.size(), 8u);
    uint64_t bytes = 0;
    for (size_t i = 0; i < audio.size(); i++) {
        EXPECT_EQ(audio[i].size, i % 2 ? 20000u - 16384u : 16384u);
        EXPECT_EQ(audio[i].time, bytes / 2 * 1000 / 8000);
        EXPECT_EQ(audio[i].duration, audio[i].size / 2 * 1000 / 8000);
        bytes += audio[i].size;
    }
    // 3 s is in the third chunk (bytes 40,000 to 60,000): it starts at 2,500 ms.
    uint32_t ms = 3000;
    ASSERT_EQ(ReaderSeek(src.reader, &ms, 1), 1);
    const auto after = ReadAll(src.reader, kTrackAudio, 0, nullptr, 1);
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(after[0].time, 2500u);
    EXPECT_EQ(after[0].bytes[0], 2);
}

// A stream length of 0, or one more than the file can hold, is no length: the track's
// duration is what its chunks make, from a complete "idx1" or from a scan. A length the
// file can hold stands, whatever the chunks say.
TEST(AviCraftedInfo, UnknownLengthsAreTheChunksFound) {
    struct Case {
        uint32_t video_length, audio_length;
        bool idx1;
        uint32_t video_ms, audio_ms;
    };
    // 10 frames at 25 fps; PCM 8 kHz 16-bit mono in 10 chunks of 800 bytes (4,000 samples).
    const Case cases[] = {
        {0, 0, true, 400, 500},
        {0, 0, false, 400, 500},
        {0x40000000, 0x40000000, false, 400, 500},
        {0x40000000, 3000, true, 400, 375},  // the audio's 3,000 samples stand
        {7, 0, false, 280, 500},             // the video's 7 frames stand
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.video_length << " " << c.audio_length << " " << c.idx1);
        Layout l = Frames(10);
        l.idx1 = c.idx1;
        l.streams[0].length = c.video_length;
        l.streams.push_back(Pcm(8000, 2));
        l.streams[1].length = c.audio_length;
        for (int i = 0; i < 10; i++)
            l.chunks.push_back({"01wb", Bytes(800, 1)});
        Source src(Build(l));
        ASSERT_EQ(src.info_status, 0);
        EXPECT_EQ(src.info.video[0].duration, c.video_ms);
        EXPECT_EQ(src.info.audio[0].duration, c.audio_ms);
        EXPECT_EQ(src.info.duration, std::max(c.video_ms, c.audio_ms));
    }
}

TEST(AviCraftedRead, SmallBufferKeepsTheSampleAndOddChunksArePadded) {
    for (bool index : {true, false}) {
        SCOPED_TRACE(index);
        Layout l = Frames(4);
        l.idx1 = index;
        Source src(Build(l));
        ASSERT_EQ(src.info_status, 0);
        uint8_t buffer[200];
        SampleRequest r{};
        r.buffer = buffer;
        r.capacity = 10;
        r.kind = kTrackVideo;
        ASSERT_EQ(ReaderRead(src.reader, &r), kSdkErrBufferTooSmall);
        EXPECT_EQ(r.capacity, 100u);
        ASSERT_EQ(ReaderRead(src.reader, &r), 0);
        EXPECT_EQ(r.length, 100u);
        EXPECT_EQ(r.key, 1u);
        const auto rest = ReadAll(src.reader, kTrackVideo);  // 101 bytes (odd) and on
        ASSERT_EQ(rest.size(), 3u);
        EXPECT_EQ(rest[0].size, 101u);
        EXPECT_EQ(rest[1].size, 102u);
        EXPECT_EQ(rest[1].time, 80u);
        EXPECT_EQ(rest[2].key, 2u);
    }
}

// Entries not beyond the previous one are dropped; so are entries past the end of the
// file and those of streams that do not exist.
TEST(AviCraftedIndex, EntriesOutOfOrderOrPastTheEndAreDropped) {
    Layout l = Frames(3);
    Bytes file = Build(l);
    // Append three bad entries to "idx1": a repeat of the first, one past the end, one of
    // stream 12; the idx1 and RIFF sizes grow with them.
    const size_t idx1 = file.size() - 3 * 16 - 8;
    ASSERT_EQ(std::string(file.begin() + static_cast<long>(idx1), file.begin() + static_cast<long>(idx1) + 4), "idx1");
    const Bytes first(file.begin() + static_cast<long>(idx1) + 8, file.begin() + static_cast<long>(idx1) + 24);
    file = Cat({file, first, Text("00dc"), Le32(0x10), Le32(1 << 30), Le32(5), Text("12dc"), Le32(0x10), Le32(4),
                Le32(100)});
    const uint32_t idx1_size = 6 * 16;
    std::copy_n(Le32(idx1_size).begin(), 4, file.begin() + static_cast<long>(idx1) + 4);
    std::copy_n(Le32(static_cast<uint32_t>(file.size() - 8)).begin(), 4, file.begin() + 4);
    Source src(file);
    ASSERT_EQ(src.info_status, 0);
    const auto video = ReadAll(src.reader, kTrackVideo);
    ASSERT_EQ(video.size(), 3u);
    EXPECT_EQ(video[2].size, 102u);
}

// Empty chunks (dropped frames) take their place in time but no memory: a run of 100,000
// of them between two key frames, listed by "idx1" or found by the scan, times the
// frames after it and seeks, and leaves three entries in the index.
TEST(AviCraftedIndex, EmptyChunksTakeTimeButNoEntries) {
    constexpr uint32_t kEmpty = 100000;
    constexpr uint32_t kKeyMs = (kEmpty + 1) * 40;  // the second key frame
    for (bool index : {true, false}) {
        SCOPED_TRACE(index);
        Layout l = Frames(1);
        l.idx1 = index;
        l.chunks.insert(l.chunks.end(), kEmpty, AviChunk{"00dc", {}, 0});
        l.chunks.push_back({"00dc", H264Frame(true, 100)});
        l.chunks.push_back({"00dc", H264Frame(false, 101), 0});
        Source src(Build(l));
        ASSERT_EQ(src.info_status, 0);
        EXPECT_EQ(src.info.video[0].duration, kKeyMs + 80);
        const auto* reader = static_cast<AviReader*>(src.reader->handle);
        EXPECT_EQ(AviIndexCount(&reader->tracks[0]->index), 3u);
        EXPECT_EQ(AviIndexChunks(&reader->tracks[0]->index), kEmpty + 3);
        const auto video = ReadAll(src.reader, kTrackVideo);
        ASSERT_EQ(video.size(), 3u);
        EXPECT_EQ(video[1].time, kKeyMs);
        EXPECT_EQ(video[2].time, kKeyMs + 40);
        struct Seek {
            uint32_t ms, flag, landed;
        };
        // Nearest key frame: 1 s before the second one, 2 s after the first one; the
        // previous key frame from the last frame.
        for (const Seek& s : {Seek{kKeyMs - 1000, 0, kKeyMs}, Seek{2000, 0, 0}, Seek{kKeyMs + 40, 1, kKeyMs}}) {
            uint32_t ms = s.ms;
            ASSERT_EQ(ReaderSeek(src.reader, &ms, s.flag), 1);
            EXPECT_EQ(ms, s.landed);
            const auto next = ReadAll(src.reader, kTrackVideo, 0, nullptr, 1);
            ASSERT_EQ(next.size(), 1u);
            EXPECT_EQ(next[0].time, s.landed);
        }
    }
}

// A chunk size beyond any sample (a damaged size field) gives no sample: listed by
// "idx1", the chunk keeps its place as an empty one; the scan passes its header as
// damaged data and finds the chunks after it.
TEST(AviCraftedDamage, ChunkSizeBeyondAnySampleIsPassed) {
    for (bool index : {true, false}) {
        SCOPED_TRACE(index);
        Layout l = Frames(4);
        l.idx1 = index;
        Bytes file = Build(l);
        PutLe32(file, FindAll(file, "00dc", file.size()).at(1) + 4, 0x7FFFFFF0);
        if (index)
            PutLe32(file, FindAll(file, "idx1", file.size()).at(0) + 8 + 16 + 12, 0x7FFFFFF0);
        Source src(file);
        ASSERT_EQ(src.info_status, 0);
        const auto video = ReadAll(src.reader, kTrackVideo);
        ASSERT_EQ(video.size(), 3u);
        EXPECT_EQ(video[1].size, 102u);
        EXPECT_EQ(video[2].size, 103u);
        EXPECT_EQ(video[1].time, index ? 80u : 40u);
    }
}

// Damaged structures: each row gives GetInfo's status (0 when the file still opens) and
// reading and seeking end without a crash or a hang.
TEST(AviCraftedDamage, StructuresGiveAStatus) {
    const Bytes movi = List("LIST", "movi", Cat({Chunk("00dc", H264Frame(true, 30)), Chunk("00dc", H264Frame(false, 30))}));
    const Bytes strl = List("LIST", "strl", Cat({Chunk("strh", Cat({Text("vids"), Text("H264"), Bytes(12, 0), Le32(1),
                                                                     Le32(25), Bytes(20, 0)})),
                                                 Chunk("strf", BitmapInfo("H264", 96, 64))}));
    const Bytes huge_indx = Chunk("indx", Cat({Le16(4), {0, 0}, Le32(0xFFFFFFFF), Text("00dc"), Bytes(12, 0),
                                               Le32(100), Le32(0), Le32(1000), Le32(1)}));
    const Bytes strl_indx = List("LIST", "strl", Cat({Chunk("strh", Cat({Text("vids"), Text("H264"), Bytes(12, 0),
                                                                          Le32(1), Le32(25), Bytes(20, 0)})),
                                                      Chunk("strf", BitmapInfo("H264", 96, 64)), huge_indx}));
    struct Case {
        const char* what;
        Bytes file;
        SdkStatus info;
    };
    const Case cases[] = {
        {"no streams", List("RIFF", "AVI ", movi), kSdkErrStreamSyntax},
        {"strf without strh",
         List("RIFF", "AVI ", List("LIST", "hdrl", List("LIST", "strl", Chunk("strf", BitmapInfo("H264", 9, 9))))),
         kSdkErrStreamSyntax},
        {"other form inside", Cat({List("RIFF", "AVI ", Cat({List("LIST", "hdrl", strl), List("RIFF", "WAVE", {})}))}),
         kSdkErrStreamSyntax},
        {"zero sizes", Cat({Text("RIFF"), Le32(0), Text("AVI "), Le32(0), Le32(0)}), kSdkErrStreamSyntax},
        {"list larger than the file", Cat({Text("RIFF"), Le32(0xFFFFFFF0), Text("AVI "), Text("LIST"), Le32(0x7FFFFFFF),
                                           Text("hdrl"), strl, movi}),
         0},
        {"chunk larger than its list",
         List("RIFF", "AVI ", Cat({List("LIST", "hdrl", Cat({strl, Text("JUNK"), Le32(1000)})), movi})), 0},
        {"huge super index count", List("RIFF", "AVI ", Cat({List("LIST", "hdrl", strl_indx), movi})), 0},
        {"empty chunks", List("RIFF", "AVI ", Cat({List("LIST", "hdrl", strl), Bytes(8 * 3000, 0), movi})), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Source src(c.file);
        ASSERT_EQ(src.open_status, 0);
        EXPECT_EQ(src.info_status, c.info);
        if (SdkFailed(src.info_status))
            continue;
        ReadAll(src.reader, kTrackVideo, 0, nullptr, 100);
        uint32_t ms = 40;
        ReaderSeek(src.reader, &ms, 0);
    }
}

TEST(AviCraftedDamage, WrongFormIsRefusedAtOpen) {
    Source src(Cat({Text("RIFF"), Le32(4), Text("AVI2")}));
    EXPECT_EQ(src.open_status, kSdkErrStreamSyntax);
}

// Every cut-off length and random damage of real files: a status, never a crash or hang.
TEST(AviCraftedDamage, CutAndFlippedFilesNeverCrash) {
    for (const char* name : {"h264_aac.avi", "opendml.avi", "txts_first.avi", "pipe.avi"}) {
        const Bytes good = mp4test::ReadFileBytes(rrtest::DataPath(std::string("avi/") + name));
        ASSERT_FALSE(good.empty());
        std::mt19937 rng(77);
        for (int round = 0; round < 120; round++) {
            Bytes bad = good;
            if (round % 2) {
                bad.resize(rng() % good.size());
            } else {
                for (int c = 0; c < 1 + static_cast<int>(rng() % 6); c++)
                    bad[rng() % std::min<size_t>(bad.size(), round % 4 ? 2048 : bad.size())] ^=
                        static_cast<uint8_t>(1u << (rng() % 8));
            }
            SCOPED_TRACE(std::string(name) + " round " + std::to_string(round));
            if (bad.size() < 12)
                continue;
            Source src(bad);
            if (SdkFailed(src.open_status) || SdkFailed(src.info_status))
                continue;
            for (uint32_t kind : {kTrackAudio, kTrackVideo})
                ReadAll(src.reader, kind, 0, nullptr, 200);
            for (uint32_t ms : {0u, 700u, 100000u}) {
                uint32_t t = ms;
                ReaderSeekKeyFrame(src.reader, &t, 1);
                t = ms;
                ReaderSeek(src.reader, &t, 0);
                ReadAll(src.reader, kTrackVideo, 0, nullptr, 3);
            }
        }
    }
}

}  // namespace
