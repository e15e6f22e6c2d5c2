// The program stream reader on files made by FFmpeg (MPEG-1 and MPEG-4 Part 2 with MP2,
// DVD with AC-3 and LPCM, SVCD, a video CD file), H.264 and AAC from GStreamer's muxer and the
// corpus's fixture.ps.mpg,
// against ffprobe's packets (tests/data/mpegps/make_ps.sh).
#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "tests/support/advised_reads.h"
#include "tests/support/mp4_test_util.h"
#include "tests/support/packet_list_files.h"
#include "tests/support/test_data.h"

namespace {

using mp4test::Source;

class PsFiles : public ::testing::TestWithParam<const char*> {};

// Every picture and every audio PES payload, times within 1 ms of ffprobe's.
TEST_P(PsFiles, SamplesMatchFfprobe) {
    rrtest::ExpectFilePacketList("mpegps", GetParam(), kContainerMpegPs, rrtest::RelativeTimesWithin(1));
}

INSTANTIATE_TEST_SUITE_P(Files, PsFiles,
                         ::testing::Values("mpeg1_mp2.mpg", "mpeg4_mp2.mpg", "mpeg4_mp2_4s.mpg", "mpeg2_ac3.vob",
                                           "mpeg2_lpcm.vob", "mpeg2_mp2_svcd.mpg", "vcd.dat", "fixture.ps.mpg",
                                           "late_audio.mpg", "aac_gst.mpg", "mpeg4_keys_split.mpg",
                                           "h264_aac_gst.mpg"),
                         rrtest::FileTestName);

// What GetInfo reports of the streams as ffprobe describes them.
TEST(PsDescription, StreamsAsFfprobeDescribesThem) {
    struct Expected {
        const char* name;
        const char* fourcc;
        uint32_t width, height, frame_rate;
        uint32_t audio_codec, sample_rate, channels, bit_rate;
    };
    const Expected files[] = {
        {"mpeg1_mp2.mpg", "MPEG", 96, 64, 25000, 80, 44100, 1, 64000},
        {"mpeg4_mp2.mpg", "MP4V", 96, 64, 0, 80, 44100, 1, 64000},
        {"mpeg2_ac3.vob", "MPEG", 96, 64, 25000, 146, 48000, 1, 64000},
        // LPCM: 48 kHz mono 16-bit from the LPCM header byte.
        {"mpeg2_lpcm.vob", "MPEG", 96, 64, 25000, 1, 48000, 1, 768000},
        {"mpeg2_mp2_svcd.mpg", "MPEG", 96, 64, 25000, 80, 44100, 1, 64000},
        {"vcd.dat", "MPEG", 96, 64, 25000, 80, 44100, 1, 64000},
        {"fixture.ps.mpg", "MPEG", 640, 356, 25000, 80, 48000, 2, 64000},
        // The sound's first packet is the file's 123rd PES packet.
        {"late_audio.mpg", "MPEG", 160, 120, 25000, 80, 44100, 1, 64000},
        // H.264 from GStreamer's muxer: its size and rate from the stream's first SPS.
        {"h264_aac_gst.mpg", "H264", 96, 64, 25000, 255, 48000, 1, 0},
    };
    for (const Expected& e : files) {
        SCOPED_TRACE(e.name);
        Source src(rrtest::DataPath(std::string("mpegps/") + e.name));
        ASSERT_EQ(src.info_status, 0);
        ASSERT_EQ(src.info.video_count, 1u);
        ASSERT_EQ(src.info.audio_count, 1u);
        const VideoTrackInfo& v = src.info.video[0];
        EXPECT_EQ(v.fourcc, MakeFourcc(e.fourcc[0], e.fourcc[1], e.fourcc[2], e.fourcc[3]));
        EXPECT_EQ(v.width, e.width);
        EXPECT_EQ(v.height, e.height);
        EXPECT_EQ(v.frame_rate, e.frame_rate);
        const AudioTrackInfo& a = src.info.audio[0];
        EXPECT_EQ(a.codec_id, e.audio_codec);
        EXPECT_EQ(a.sample_rate, e.sample_rate);
        EXPECT_EQ(a.channels, e.channels);
        EXPECT_EQ(a.bit_rate, e.bit_rate);
        EXPECT_EQ(src.info.duration, std::max(v.duration, a.duration));
    }
}

}  // namespace

namespace {

// Seeks land on the first timed packet of each stream at or after the time, and the
// time answered is the earlier of the two; a seek past the end of either stream (the
// sound lasts 0.3 s) does nothing.
// Recordings joined, each restarting at its own stamps, so that the stamps never run on
// five seconds: the look for streams ends once each stream that the system header names
// has shown a stamp, instead of reading the first five megabytes. A video CD, whose
// first system header speaks of its pictures alone, is still searched for its sound.
TEST(PsDescription, TheLookForStreamsEndsOnceTheNamedStreamsHaveStamps) {
    const std::vector<uint8_t> clip = mp4test::ReadFileBytes(rrtest::DataPath("mpegps/mpeg4_mp2_4s.mpg"));
    ASSERT_FALSE(clip.empty());
    std::vector<uint8_t> joined;
    while (joined.size() < 6000000)
        joined.insert(joined.end(), clip.begin(), clip.end());
    const std::string path = rrtest::TempDir() + "/joined.mpg";
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(std::fwrite(joined.data(), 1, joined.size(), f), joined.size());
    std::fclose(f);
    rrtest::AdvisedReadsInstall();
    Source src(path);
    const rrtest::AdvisedReads reads = rrtest::AdvisedReadsTake();
    rrtest::AdvisedReadsRemove();
    ASSERT_EQ(src.info_status, 0);
    EXPECT_EQ(src.info.video_count, 1u);
    EXPECT_EQ(src.info.audio_count, 1u);
    // Read ahead as it comes: the look for streams, the tail and the first bytes over
    // which the pace is measured, not the first 5 MB.
    EXPECT_LT(reads.sequential_bytes, 2000000u) << reads.sequential_bytes;

    Source vcd(rrtest::DataPath("mpegps/vcd.dat"));
    ASSERT_EQ(vcd.info_status, 0);
    EXPECT_EQ(vcd.info.audio_count, 1u);
}

TEST(PsSeek, LandsAtOrAfterTheTime) {
    mp4test::Source src(rrtest::DataPath("mpegps/mpeg2_lpcm.vob"));
    ASSERT_EQ(src.info_status, 0);
    for (uint32_t target : {0u, 100u, 200u}) {
        SCOPED_TRACE(target);
        uint32_t ms = target;
        ASSERT_EQ(ReaderSeek(src.reader, &ms, 0), 1);
        const auto video = mp4test::ReadAll(src.reader, kTrackVideo, 0, nullptr, 1);
        const auto audio = mp4test::ReadAll(src.reader, kTrackAudio, 0, nullptr, 1);
        ASSERT_EQ(video.size(), 1u);
        ASSERT_EQ(audio.size(), 1u);
        EXPECT_GE(video[0].time, target);
        EXPECT_GE(audio[0].time, target);
        const uint32_t v = video[0].time, a = audio[0].time;
        EXPECT_EQ(ms, std::min(v, a));  // the sound found at 0 for a seek to 0 too
    }
    uint32_t ms = 5000;
    EXPECT_EQ(ReaderSeek(src.reader, &ms, 0), 0);
    EXPECT_EQ(ms, 5000u);
}

}  // namespace
