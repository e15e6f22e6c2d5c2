// The ASF reader on files made by FFmpeg and on the corpus files, against ffprobe's
// packet lists and tags (tests/data/asf/make_asf.sh), and seeks in them.
#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "engine/base/media_tags.h"
#include "tests/support/mp4_test_util.h"
#include "tests/support/packet_list_files.h"
#include "tests/support/test_data.h"

namespace {

using mp4test::ReadAll;
using mp4test::Source;

// The time of the next sample of the kind, or 0xFFFFFFFF when there is none.
uint32_t NextTime(Reader* reader, uint32_t kind) {
    const std::vector<mp4test::Sample> next = ReadAll(reader, kind, 0, nullptr, 1);
    return next.empty() ? 0xFFFFFFFFu : next[0].time;
}

class AsfFiles : public ::testing::TestWithParam<const char*> {};

// Every sample of every audio and video stream, times within 1 ms of ffprobe's.
TEST_P(AsfFiles, SamplesMatchFfprobe) {
    rrtest::ExpectFilePacketList("asf", GetParam(), kContainerAsf, rrtest::RelativeTimesWithin(1));
}

INSTANTIATE_TEST_SUITE_P(Files, AsfFiles,
                         ::testing::Values("h264_aac.asf", "mpeg4_aac_MP4S.asf", "mpeg4_aac_FMP4.asf", "mpeg4_aac_M4S2.asf",
                                           "wmv2_wma2.asf",
                                           "multi.asf", "tags.asf", "fixture.asf", "fixture.wma.asf",
                                           "fixture.wmv.asf"),
                         rrtest::FileTestName);

// What GetInfo reports of the streams ffprobe describes.
TEST(AsfDescription, StreamsAsFfprobeDescribesThem) {
    struct Expected {
        const char* name;
        const char* fourcc;  // "" without video
        uint32_t width, height;
        uint32_t audio_codec, sample_rate, channels;
        uint32_t video_tracks, audio_tracks;
    };
    const Expected files[] = {
        {"h264_aac.asf", "H264", 96, 64, 255, 8000, 1, 1, 1},
        {"mpeg4_aac_MP4S.asf", "MP4S", 96, 64, 255, 8000, 1, 1, 1},
        {"mpeg4_aac_FMP4.asf", "FMP4", 96, 64, 255, 8000, 1, 1, 1},
        {"mpeg4_aac_M4S2.asf", "M4S2", 96, 64, 255, 8000, 1, 1, 1},
        {"wmv2_wma2.asf", "WMV2", 96, 64, 0x161, 22050, 1, 1, 1},
        {"multi.asf", "H264", 96, 64, 255, 8000, 1, 2, 2},  // the third audio stream has no room
        {"fixture.asf", "MP43", 160, 120, 0x161, 8000, 1, 1, 1},
        {"fixture.wma.asf", "", 0, 0, 0x161, 44100, 1, 0, 1},
        {"fixture.wmv.asf", "WMV2", 640, 356, 0x161, 44100, 2, 1, 1},
    };
    for (const Expected& e : files) {
        SCOPED_TRACE(e.name);
        Source src(rrtest::DataPath(std::string("asf/") + e.name));
        ASSERT_EQ(src.info_status, 0);
        ASSERT_EQ(src.info.video_count, e.video_tracks);
        ASSERT_EQ(src.info.audio_count, e.audio_tracks);
        EXPECT_EQ(src.info.text_count, 0u);
        if (e.video_tracks) {
            const VideoTrackInfo& v = src.info.video[0];
            EXPECT_EQ(v.fourcc, MakeFourcc(e.fourcc[0], e.fourcc[1], e.fourcc[2], e.fourcc[3]));
            EXPECT_EQ(v.width, e.width);
            EXPECT_EQ(v.height, e.height);
        }
        const AudioTrackInfo& a = src.info.audio[0];
        EXPECT_EQ(a.codec_id, e.audio_codec);
        EXPECT_EQ(a.sample_rate, e.sample_rate);
        EXPECT_EQ(a.channels, e.channels);
        EXPECT_EQ(a.per_packet_time, 0u);
    }
}

TEST(AsfDescription, CodecConfigurationAndDuration) {
    Source src(rrtest::DataPath("asf/h264_aac.asf"));
    ASSERT_EQ(src.info_status, 0);
    // AAC-LC (2), 8,000 Hz (index 11), 1 channel.
    const AudioTrackInfo& a = src.info.audio[0];
    ASSERT_GE(a.config_length, 2u);
    EXPECT_EQ(a.config[0], 0x15);
    EXPECT_EQ(a.config[1], 0x88);
    // FFmpeg writes the H.264 parameter sets in start-code form.
    const VideoTrackInfo& v = src.info.video[0];
    ASSERT_GE(v.config_length, 5u);
    EXPECT_EQ(v.config[0], 0);
    EXPECT_EQ(v.config[1], 0);
    EXPECT_EQ(v.config[2], 0);
    EXPECT_EQ(v.config[3], 1);
    // ffprobe: 1.628 s with the preroll taken off.
    EXPECT_NEAR(src.info.duration, 1628, 100);
    Source multi(rrtest::DataPath("asf/multi.asf"));
    ASSERT_EQ(multi.info_status, 0);
    EXPECT_EQ(multi.info.video[1].fourcc, MakeFourcc('M', '4', 'S', '2'));  // FFmpeg's tag for MPEG-4 in ASF
    EXPECT_EQ(multi.info.audio[1].codec_id, 0x161u);
}

std::map<std::string, std::string> FfprobeTags(const std::string& path) {
    std::map<std::string, std::string> tags;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        const size_t eq = line.find('=');
        if (line.rfind("TAG:", 0) == 0 && eq != std::string::npos)
            tags[line.substr(4, eq - 4)] = line.substr(eq + 1);
    }
    return tags;
}

std::string Narrow(const MediaTagText& t) {
    std::string out;
    if (!t.text)
        return out;
    EXPECT_EQ(t.wide, 1u);
    for (auto* p = static_cast<const char16_t*>(t.text); *p; p++)
        out.push_back(static_cast<char>(*p));
    return out;
}

// The tags PlayerExGetMediaInfo asks for are ffprobe's: title, artist, album, genre, and
// the album artist as the composer.
TEST(AsfTags, FilledAsFfprobeReadsThem) {
    const auto want = FfprobeTags(rrtest::DataPath("asf/tags.asf.tags.txt"));
    ASSERT_EQ(want.size(), 6u);
    const std::string path = rrtest::DataPath("asf/tags.asf");
    const std::u16string wide(path.begin(), path.end());
    ReaderOpenParams params{};
    params.path = wide.c_str();
    MediaTags tags{};
    MediaInfo info{};
    info.extra_data = &tags;
    ASSERT_EQ(ReaderProbeInfo(&params, &info), 0);
    EXPECT_EQ(Narrow(tags.title), want.at("title"));
    EXPECT_EQ(Narrow(tags.artist), want.at("artist"));
    EXPECT_EQ(Narrow(tags.album), want.at("album"));
    EXPECT_EQ(Narrow(tags.genre), want.at("genre"));
    EXPECT_EQ(Narrow(tags.composer), want.at("album_artist"));
    EXPECT_EQ(tags.track.text, nullptr);
    MediaTagsClear(&tags);

    // The ordinary open passes no record and gets none filled.
    Source src(path);
    ASSERT_EQ(src.info_status, 0);
    EXPECT_EQ(src.info.extra_data, nullptr);
}

// Seeks land on a key frame at or after the estimated packet, the caller's time becomes
// that frame's time, and the audio follows from there.
TEST(AsfSeek, VideoLandsOnKeyFramesAndAudioFollows) {
    Source src(rrtest::DataPath("asf/h264_aac.asf"));
    ASSERT_EQ(src.info_status, 0);
    const std::vector<mp4test::Sample> all = ReadAll(src.reader, kTrackVideo);
    ASSERT_EQ(all.size(), 15u);
    for (uint32_t target : {0u, 300u, 700u, 950u}) {
        SCOPED_TRACE(target);
        uint32_t ms = target;
        ASSERT_EQ(ReaderSeek(src.reader, &ms, 0), 1);
        const std::vector<mp4test::Sample> video = ReadAll(src.reader, kTrackVideo);
        ASSERT_FALSE(video.empty());
        EXPECT_EQ(video[0].time, ms);
        EXPECT_EQ(video[0].key, 1u);
        // The rest of the file from that frame on, unchanged.
        const size_t from = all.size() - video.size();
        EXPECT_EQ(all[from].time, ms);
        EXPECT_EQ(all[from].bytes, video[0].bytes);
        const std::vector<mp4test::Sample> audio = ReadAll(src.reader, kTrackAudio);
        ASSERT_FALSE(audio.empty());
        EXPECT_GE(audio[0].time + 100, ms);
        EXPECT_LE(audio[0].time, ms + 300);
    }
}

// A seek past the last key frame fails and leaves both tracks where they were.
TEST(AsfSeek, FailedSeekMovesNothing) {
    Source src(rrtest::DataPath("asf/h264_aac.asf"));
    ASSERT_EQ(src.info_status, 0);
    const std::vector<mp4test::Sample> first_video = ReadAll(src.reader, kTrackVideo, 0, nullptr, 3);
    const std::vector<mp4test::Sample> first_audio = ReadAll(src.reader, kTrackAudio, 0, nullptr, 2);
    ASSERT_EQ(first_video.size(), 3u);
    for (uint32_t flag : {0u, 1u}) {
        uint32_t ms = 1550;
        EXPECT_EQ(ReaderSeek(src.reader, &ms, flag), 0);
        EXPECT_EQ(ms, 1550u);
    }
    Source fresh(rrtest::DataPath("asf/h264_aac.asf"));
    const std::vector<mp4test::Sample> v = ReadAll(fresh.reader, kTrackVideo);
    const std::vector<mp4test::Sample> a = ReadAll(fresh.reader, kTrackAudio);
    EXPECT_EQ(NextTime(src.reader, kTrackVideo), v[3].time);
    EXPECT_EQ(NextTime(src.reader, kTrackAudio), a[2].time);
}

}  // namespace
