// The transport stream reader on files made by FFmpeg (one in M2TS packets with its AAC
// typed as private data) and the corpus's fixture.ts,
// against ffprobe's packets (tests/data/mpegts/make_ts.sh).
#include <gtest/gtest.h>

#include "tests/support/mp4_test_util.h"
#include "tests/support/packet_list_files.h"
#include "tests/support/test_data.h"

namespace {

using mp4test::Source;

class TsFiles : public ::testing::TestWithParam<const char*> {};

// Every PES payload of every audio and video stream, times within 1 ms of ffprobe's.
TEST_P(TsFiles, SamplesMatchFfprobe) {
    rrtest::ExpectFilePacketList("mpegts", GetParam(), kContainerMpegTs, rrtest::RelativeTimesWithin(1));
}

INSTANTIATE_TEST_SUITE_P(Files, TsFiles,
                         ::testing::Values("h264_aac.ts", "h264_aac_4s.ts", "mpeg4_mp2.ts", "mpeg2_ac3.ts",
                                           "fixture.ts", "h264_aac_m2ts.m2ts"),
                         rrtest::FileTestName);

// What GetInfo reports of the streams as ffprobe describes them.
TEST(TsDescription, StreamsAsFfprobeDescribesThem) {
    struct Expected {
        const char* name;
        const char* fourcc;
        uint32_t width, height;
        uint32_t audio_codec, sample_rate, channels;
        uint32_t duration;  // ms, from the earliest time stamp to the last picture or sound frame
    };
    const Expected files[] = {
        {"h264_aac.ts", "H264", 96, 64, 255, 8000, 1, 1536},
        {"mpeg4_mp2.ts", "MP4V", 96, 64, 80, 22050, 1, 921},
        {"mpeg2_ac3.ts", "MPEG", 96, 64, 146, 48000, 1, 900},
        // 640x356 shown, 640x368 in whole macroblocks; one unit per stream, both at
        // 1.4 s, the sound's of two frames: its second frame 21 ms later.
        {"fixture.ts", "H264", 640, 368, 255, 48000, 2, 21},
    };
    for (const Expected& e : files) {
        SCOPED_TRACE(e.name);
        Source src(rrtest::DataPath(std::string("mpegts/") + e.name));
        ASSERT_EQ(src.info_status, 0);
        ASSERT_EQ(src.info.video_count, 1u);
        ASSERT_EQ(src.info.audio_count, 1u);
        const VideoTrackInfo& v = src.info.video[0];
        EXPECT_EQ(v.fourcc, MakeFourcc(e.fourcc[0], e.fourcc[1], e.fourcc[2], e.fourcc[3]));
        EXPECT_EQ(v.width, e.width);
        EXPECT_EQ(v.height, e.height);
        const AudioTrackInfo& a = src.info.audio[0];
        EXPECT_EQ(a.codec_id, e.audio_codec);
        EXPECT_EQ(a.sample_rate, e.sample_rate);
        EXPECT_EQ(a.channels, e.channels);
        EXPECT_NEAR(src.info.duration, e.duration, 1);
    }
}

}  // namespace
