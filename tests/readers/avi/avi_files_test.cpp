// The AVI reader on files made by FFmpeg and rewritten by tests/data/avi/avi_remux.py,
// against ffprobe's packet lists (tests/data/avi/make_avi.sh).
#include <gtest/gtest.h>

#include "tests/support/mp4_test_util.h"
#include "tests/support/packet_list_files.h"
#include "tests/support/test_data.h"

namespace {

using mp4test::Source;

class AviFiles : public ::testing::TestWithParam<const char*> {};

// Every sample of every audio and video stream, times within 1 ms of ffprobe's.
TEST_P(AviFiles, SamplesMatchFfprobe) {
    rrtest::ExpectFilePacketList("avi", GetParam(), kContainerAvi, rrtest::RelativeTimesWithin(1));
}

INSTANTIATE_TEST_SUITE_P(Files, AviFiles,
                         ::testing::Values("h264_aac.avi", "mpeg4_mp3_XVID.avi", "mpeg4_mp3_DIVX.avi",
                                           "mpeg4_mp3_DX50.avi", "mjpeg_pcm16.avi", "mjpeg_pcm8.avi",
                                           "two_audio.avi", "txts_first.avi", "dxsb_first.avi", "pipe.avi",
                                           "pipe_mpeg4_mp3.avi", "opendml.avi", "junk_no_index.avi", "cut.avi", "rec_basic.avi",
                                           "opendml_killed.avi", "pipe_zeros.avi"),
                         rrtest::FileTestName);

// What GetInfo reports of the streams FFmpeg described.
TEST(AviDescription, StreamsAsFfprobeDescribesThem) {
    struct Expected {
        const char* name;
        const char* fourcc;
        uint32_t audio_codec, sample_rate, channels, bits;
        uint32_t audio_tracks;
    };
    const Expected files[] = {
        {"h264_aac.avi", "H264", 255, 8000, 1, 16, 1},        {"mpeg4_mp3_XVID.avi", "XVID", 85, 22050, 1, 0, 1},
        {"mpeg4_mp3_DX50.avi", "DX50", 85, 22050, 1, 0, 1},   {"mjpeg_pcm16.avi", "MJPG", 1, 8000, 1, 16, 1},
        {"mjpeg_pcm8.avi", "MJPG", 1, 8000, 1, 8, 1},         {"two_audio.avi", "H264", 255, 8000, 1, 16, 2},
        {"txts_first.avi", "H264", 255, 8000, 1, 16, 1},      {"dxsb_first.avi", "H264", 255, 8000, 1, 16, 1},
    };
    for (const Expected& e : files) {
        SCOPED_TRACE(e.name);
        Source src(rrtest::DataPath(std::string("avi/") + e.name));
        ASSERT_EQ(src.info_status, 0);
        ASSERT_EQ(src.info.video_count, 1u);
        ASSERT_EQ(src.info.audio_count, e.audio_tracks);
        EXPECT_EQ(src.info.text_count, 0u);
        const VideoTrackInfo& v = src.info.video[0];
        EXPECT_EQ(v.fourcc, MakeFourcc(e.fourcc[0], e.fourcc[1], e.fourcc[2], e.fourcc[3]));
        EXPECT_EQ(v.width, 96u);
        EXPECT_EQ(v.height, 64u);
        EXPECT_EQ(v.frame_rate, 10000u);
        const AudioTrackInfo& a = src.info.audio[0];
        EXPECT_EQ(a.codec_id, e.audio_codec);
        EXPECT_EQ(a.sample_rate, e.sample_rate);
        EXPECT_EQ(a.channels, e.channels);
        EXPECT_EQ(a.bits_per_sample, e.bits);
        EXPECT_EQ(a.per_packet_time, 1u);
        EXPECT_EQ(src.info.duration, std::max(a.duration, v.duration));
    }
}

TEST(AviDescription, AacCarriesItsAudioSpecificConfig) {
    Source src(rrtest::DataPath("avi/h264_aac.avi"));
    ASSERT_EQ(src.info_status, 0);
    const AudioTrackInfo& a = src.info.audio[0];
    ASSERT_GE(a.config_length, 2u);
    // AAC-LC (2), 8,000 Hz (index 11), 1 channel.
    EXPECT_EQ(a.config[0], 0x15);
    EXPECT_EQ(a.config[1], 0x88);
    EXPECT_EQ(src.info.video[0].duration, 1700u);  // 17 chunks of 100 ms, two of them empty
}

// A file written to a pipe says nothing of its lengths (2^30 in every stream header):
// the description gives the lengths its chunks make, and its index is there to seek
// in at once.
TEST(AviDescription, PipeFileLengthsAreTheChunksFound) {
    struct Expected {
        const char* name;
        uint32_t video_ms, audio_ms;
        uint32_t seek_ms, key_before;
    };
    // 17 chunks of 100 ms (two empty), a key frame at 1,200 ms; 13 of 128 ms.
    // 41 of 100 ms (the second empty), key frames at 0, 1,100, 2,100 ... ms; 156 of
    // 576 / 22,050 s.
    const Expected files[] = {
        {"pipe.avi", 1700, 1664, 1500, 1200},
        {"pipe_mpeg4_mp3.avi", 4100, 4075, 2500, 2100},
    };
    for (const Expected& e : files) {
        SCOPED_TRACE(e.name);
        Source src(rrtest::DataPath(std::string("avi/") + e.name));
        ASSERT_EQ(src.info_status, 0);
        EXPECT_EQ(src.info.video[0].duration, e.video_ms);
        EXPECT_EQ(src.info.audio[0].duration, e.audio_ms);
        EXPECT_EQ(src.info.duration, std::max(e.video_ms, e.audio_ms));
        uint32_t ms = e.seek_ms;
        ASSERT_EQ(ReaderSeekKeyFrame(src.reader, &ms, 0), 1);
        EXPECT_EQ(ms, e.key_before);
    }
}

}  // namespace
