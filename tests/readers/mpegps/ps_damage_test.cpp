// The program stream reader on damaged copies of FFmpeg files (a stretch of zeros or
// junk longer than the start code search), and seeks in MPEG-4 Part 2 and MPEG-1 video
// that must land on key pictures.
#include <gtest/gtest.h>

#include <algorithm>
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

struct Damage {
    const char* name;
    const char* file;
    std::vector<uint8_t> (*make)(std::vector<uint8_t>);
    size_t pictures;       // ffprobe's on the same bytes (written by the same Python steps)
    uint64_t audio_bytes;  // the MP2 frames ffprobe lists there
};

// A stretch without start codes longer than the search for one: the reading goes on at
// the next pack or PES packet after it, to the end of the file, and the description
// keeps the file's length.
TEST(PsDamage, ReadingGoesOnAfterAStretchWithoutStartCodes) {
    const Damage damages[] = {
        {"17,000 bytes from byte 20,000 zeroed", "mpeg4_mp2_4s.mpg",
         [](std::vector<uint8_t> b) {
             std::fill(b.begin() + 20000, b.begin() + 37000, 0);
             return b;
         },
         64, 22057},
        {"17,000 bytes from byte 20,000 of junk", "mpeg4_mp2_4s.mpg",
         [](std::vector<uint8_t> b) {
             std::mt19937 random(7);
             for (size_t i = 20000; i < 37000; i++)
                 b[i] = static_cast<uint8_t>(random() | 1);  // never 00 00 01
             return b;
         },
         64, 22057},
        // Before a PES packet that no pack header leads: nothing is lost.
        {"20,000 zero bytes inserted at byte 6,144", "mpeg4_mp2.mpg",
         [](std::vector<uint8_t> b) {
             b.insert(b.begin() + 6144, 20000, 0);
             return b;
         },
         15, 4806},
    };
    for (const Damage& d : damages) {
        SCOPED_TRACE(d.name);
        const std::vector<uint8_t> intact = FileBytes(d.file);
        Source whole(intact);
        ASSERT_EQ(whole.info_status, 0);
        const std::vector<Sample> want = mp4test::ReadAll(whole.reader, kTrackVideo);
        Source src(d.make(intact));
        ASSERT_EQ(src.info_status, 0);
        EXPECT_EQ(src.info.duration, whole.info.duration);
        SdkStatus end = 0;
        const std::vector<Sample> video = mp4test::ReadAll(src.reader, kTrackVideo, 0, &end);
        EXPECT_EQ(end, kSdkErrEndOfTrack);
        EXPECT_EQ(video.size(), d.pictures);
        ASSERT_FALSE(video.empty());
        EXPECT_EQ(video.back().time, want.back().time);
        EXPECT_EQ(video.back().bytes, want.back().bytes);
        const std::vector<Sample> audio = mp4test::ReadAll(src.reader, kTrackAudio, 0, &end);
        EXPECT_EQ(end, kSdkErrEndOfTrack);
        EXPECT_EQ(TotalBytes(audio), d.audio_bytes);
    }
}

// A seek lands the video on a key picture at or after the time (key pictures every
// 480 ms from 10 ms in the MPEG-4 file, every 480 ms from 0 in late_audio.mpg), and a
// seek past the last key picture lands on it.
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
    // After the last key picture (3,850 ms) the seek lands on it.
    Source src(FileBytes("mpeg4_mp2_4s.mpg"));
    uint32_t ms = 3860;
    EXPECT_EQ(ReaderSeek(src.reader, &ms, 0), 1);
    EXPECT_EQ(ms, 3850u);
    const std::vector<Sample> video = mp4test::ReadAll(src.reader, kTrackVideo, 0, nullptr, 1);
    ASSERT_EQ(video.size(), 1u);
    EXPECT_EQ(video[0].time, 3850u);
    EXPECT_EQ(video[0].key, 1u);
}

}  // namespace

namespace {

// A file whose head was lost, cut at a pack (what a recovery by whole clusters gives) or
// anywhere: the video form shows at the first VOP, the pictures begin at the first key
// picture after the cut (its VOL before it), and every picture and sound packet after it
// comes as in the whole file.
TEST(PsDamage, HeadLost) {
    const std::vector<uint8_t> whole = FileBytes("mpeg4_mp2_4s.mpg");
    Source intact(whole);
    ASSERT_EQ(intact.info_status, 0);
    const std::vector<Sample> video = mp4test::ReadAll(intact.reader, kTrackVideo);
    const std::vector<Sample> audio = mp4test::ReadAll(intact.reader, kTrackAudio);
    const uint8_t pack[] = {0x00, 0x00, 0x01, 0xBA};
    const size_t pack_cut =
        static_cast<size_t>(std::search(whole.begin() + static_cast<ptrdiff_t>(whole.size() * 2 / 5), whole.end(),
                                        std::begin(pack), std::end(pack)) -
                            whole.begin());
    for (const size_t cut : {pack_cut, whole.size() * 2 / 5 + 1001}) {
        SCOPED_TRACE(cut);
        Source src(std::vector<uint8_t>(whole.begin() + static_cast<ptrdiff_t>(cut), whole.end()));
        ASSERT_EQ(src.info_status, 0);
        EXPECT_EQ(src.info.container_type, kContainerMpegPs);
        ASSERT_EQ(src.info.video_count, 1u);
        EXPECT_EQ(src.info.video[0].fourcc, FourccFromText("MP4V"));
        EXPECT_EQ(src.info.video[0].width, intact.info.video[0].width);
        const std::vector<Sample> v = mp4test::ReadAll(src.reader, kTrackVideo);
        const std::vector<Sample> a = mp4test::ReadAll(src.reader, kTrackAudio);
        ASSERT_EQ(v.size(), video.size() - 60);  // the key picture of 2.4 s on
        EXPECT_EQ(v[0].key, 1u);
        for (size_t i = 0; i < v.size(); i++) {
            ASSERT_EQ(v[i].bytes, video[60 + i].bytes) << i;
            EXPECT_EQ(v[i].time - v[0].time, video[60 + i].time - video[60].time);
        }
        ASSERT_FALSE(a.empty());
        for (size_t i = 0; i < a.size(); i++)
            ASSERT_EQ(a[i].bytes, audio[audio.size() - a.size() + i].bytes) << i;
    }
}

}  // namespace
