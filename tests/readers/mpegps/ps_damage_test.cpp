// The program stream reader on damaged copies of FFmpeg files (a stretch of zeros or
// junk longer than the start code search), and seeks in MPEG-4 Part 2 and MPEG-1 video
// that must land on key pictures.
#include <gtest/gtest.h>

#include <random>

#include "tests/support/mp4_test_util.h"
#include "tests/support/test_data.h"

namespace {

using mp4test::Sample;
using mp4test::Source;

std::vector<uint8_t> FileBytes(const char* name) {
    return mp4test::ReadFileBytes(rrtest::DataPath(std::string("mpegps/") + name));
}

uint64_t TotalBytes(const std::vector<Sample>& samples) {
    uint64_t n = 0;
    for (const Sample& s : samples)
        n += s.size;
    return n;
}

// 17,000 bytes from byte 20,000 of mpeg4_mp2_4s.mpg overwritten: the reading goes on
// at the next pack after them. ffprobe on the same bytes (written by the same Python
// steps): 64 of the 100 pictures, 103 MP2 frames of 22,057 bytes.
TEST(PsDamage, ReadingGoesOnAfterAStretchWithoutStartCodes) {
    const std::vector<uint8_t> intact = FileBytes("mpeg4_mp2_4s.mpg");
    std::vector<uint8_t> zeros = intact;
    std::fill(zeros.begin() + 20000, zeros.begin() + 37000, 0);
    std::vector<uint8_t> junk = intact;
    std::mt19937 random(7);
    for (size_t i = 20000; i < 37000; i++)
        junk[i] = static_cast<uint8_t>(random() | 1);  // never 00 00 01
    Source whole(intact);
    ASSERT_EQ(whole.info_status, 0);
    const std::vector<Sample> want = mp4test::ReadAll(whole.reader, kTrackVideo);
    for (const std::vector<uint8_t>* bytes : {&zeros, &junk}) {
        SCOPED_TRACE(bytes == &zeros ? "zeros" : "junk");
        Source src(*bytes);
        ASSERT_EQ(src.info_status, 0);
        EXPECT_EQ(src.info.duration, whole.info.duration);
        SdkStatus end = 0;
        const std::vector<Sample> video = mp4test::ReadAll(src.reader, kTrackVideo, 0, &end);
        EXPECT_EQ(end, kSdkErrEndOfTrack);
        EXPECT_EQ(video.size(), 64u);
        ASSERT_FALSE(video.empty());
        EXPECT_EQ(video.back().time, want.back().time);
        EXPECT_EQ(video.back().bytes, want.back().bytes);
        const std::vector<Sample> audio = mp4test::ReadAll(src.reader, kTrackAudio, 0, &end);
        EXPECT_EQ(end, kSdkErrEndOfTrack);
        EXPECT_EQ(TotalBytes(audio), 22057u);
    }
}

// A seek lands the video on a key picture at or after the time (key pictures every
// 480 ms from 10 ms in the MPEG-4 file, every 480 ms from 0 in late_audio.mpg), and a
// seek past the last key picture does nothing.
TEST(PsDamage, SeeksLandOnKeyPictures) {
    struct Case {
        const char* file;
        uint32_t target, key;
    };
    const Case cases[] = {
        {"mpeg4_mp2_4s.mpg", 0, 10},      {"mpeg4_mp2_4s.mpg", 500, 970},  {"mpeg4_mp2_4s.mpg", 1000, 1450},
        {"mpeg4_mp2_4s.mpg", 3000, 3370}, {"late_audio.mpg", 700, 960},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " " + std::to_string(c.target));
        Source src(FileBytes(c.file));
        ASSERT_EQ(src.info_status, 0);
        uint32_t ms = c.target;
        ASSERT_EQ(ReaderSetStartPosition(src.reader, &ms), 0);
        const std::vector<Sample> video = mp4test::ReadAll(src.reader, kTrackVideo, 0, nullptr, 2);
        ASSERT_EQ(video.size(), 2u);
        EXPECT_EQ(video[0].key, 1u);
        EXPECT_EQ(video[0].time, c.key);
        EXPECT_LE(ms, c.key);
        EXPECT_EQ(video[1].time, c.key + 40);
    }
    Source src(FileBytes("mpeg4_mp2_4s.mpg"));
    uint32_t ms = 3860;
    EXPECT_EQ(ReaderSeek(src.reader, &ms, 0), 0);
}

}  // namespace
