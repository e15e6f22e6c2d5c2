// The program stream reader on damaged copies of FFmpeg files (a stretch of zeros or
// junk longer than the start code search), and seeks in MPEG-4 Part 2, MPEG-1 and H.264 video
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
        // H.264: an IDR picture every 0.4 s.
        {"h264_aac_gst.mpg", 0, 0},       {"h264_aac_gst.mpg", 10, 400},   {"h264_aac_gst.mpg", 500, 800},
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

// The file with its first pack header alone (FFmpeg's program stream muxer writes one
// before many packets): its system headers and every later pack header left out.
std::vector<uint8_t> OnePack(const std::vector<uint8_t>& whole) {
    std::vector<uint8_t> out;
    size_t at = 0;
    while (at + 6 <= whole.size() && whole[at] == 0 && whole[at + 1] == 0 && whole[at + 2] == 1) {
        const uint8_t id = whole[at + 3];
        size_t length = 6 + (static_cast<size_t>(whole[at + 4]) << 8 | whole[at + 5]);
        if (id == 0xBA)
            length = (whole[at + 4] & 0xC0) == 0x40 ? 14 + (whole[at + 13] & 7) : 12;
        length = std::min(length, whole.size() - at);
        if ((id != 0xBA && id != 0xBB) || at == 0)
            out.insert(out.end(), whole.begin() + static_cast<ptrdiff_t>(at),
                       whole.begin() + static_cast<ptrdiff_t>(at + length));
        at += length;
    }
    return out;
}

// A file whose head was lost, cut at a pack (what a recovery by whole clusters gives) or
// anywhere, also where no pack header follows soon: the video form shows at the first
// VOP, the pictures begin at the first key picture after the cut (its VOL before it),
// and every picture and sound packet after it comes as in the whole file.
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
    const std::vector<uint8_t> one_pack = OnePack(whole);
    ASSERT_LT(one_pack.size(), whole.size());
    struct Case {
        const std::vector<uint8_t>* bytes;
        size_t cut;
    };
    const Case cases[] = {{&whole, pack_cut},
                          {&whole, whole.size() * 2 / 5 + 1001},
                          {&one_pack, 100},
                          {&one_pack, one_pack.size() * 2 / 5 + 1001}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.bytes->size()) + " cut at " + std::to_string(c.cut));
        Source src(std::vector<uint8_t>(c.bytes->begin() + static_cast<ptrdiff_t>(c.cut), c.bytes->end()));
        ASSERT_EQ(src.info_status, 0);
        EXPECT_EQ(src.info.container_type, kContainerMpegPs);
        ASSERT_EQ(src.info.video_count, 1u);
        EXPECT_EQ(src.info.video[0].fourcc, FourccFromText("MP4V"));
        EXPECT_EQ(src.info.video[0].width, intact.info.video[0].width);
        const std::vector<Sample> v = mp4test::ReadAll(src.reader, kTrackVideo);
        const std::vector<Sample> a = mp4test::ReadAll(src.reader, kTrackAudio);
        ASSERT_FALSE(v.empty());
        ASSERT_LE(v.size(), video.size());
        const size_t first = video.size() - v.size();
        if (c.cut > 100) {
            EXPECT_EQ(first, 60u);  // the key picture of 2.4 s on
        }
        EXPECT_EQ(v[0].key, 1u);
        for (size_t i = 0; i < v.size(); i++) {
            ASSERT_EQ(v[i].bytes, video[first + i].bytes) << i;
            EXPECT_EQ(v[i].time - v[0].time, video[first + i].time - video[first].time);
        }
        ASSERT_FALSE(a.empty());
        for (size_t i = 0; i < a.size(); i++)
            ASSERT_EQ(a[i].bytes, audio[audio.size() - a.size() + i].bytes) << i;
    }
}

}  // namespace
