// AVI seeks through the index: the three modes choose the key frame the index names
// (nearest ties go to the later one), fixed-size audio lands on the chunk that holds
// the target, and a seek that cannot be done moves nothing.
#include <gtest/gtest.h>

#include "tests/support/avi_builder.h"
#include "tests/support/mp4_test_util.h"
#include "tests/support/packet_list.h"
#include "tests/support/test_data.h"

namespace {

using namespace avitest;
using mp4test::ReadAll;
using mp4test::Source;

// 20 frames at 25 fps (40 ms) with key frames at the given chunks.
Bytes KeysAt(std::initializer_list<int> keys) {
    Layout l;
    l.streams = {Stream{}};
    for (int i = 0; i < 20; i++) {
        const bool key = std::find(keys.begin(), keys.end(), i) != keys.end();
        l.chunks.push_back({"00dc", H264Frame(key, 40 + i), key ? 0x10u : 0u});
    }
    return Build(l);
}

uint32_t FirstSize(Reader* reader) {
    const auto s = ReadAll(reader, kTrackVideo, 0, nullptr, 1);
    return s.empty() ? 0 : s[0].size;
}

TEST(AviSeek, ModesChooseTheIndexedKeyFrame) {
    struct Case {
        Bytes file;
        uint32_t mode;  // 1 next, 2 previous, 3 nearest
        uint32_t chunk; // expected
    };
    const Case cases[] = {
        {KeysAt({0, 10, 15}), 3, 10},  // 12: 10 is 2 away, 15 is 3
        {KeysAt({0, 10, 14}), 3, 14},  // 12: a tie goes to the later key
        {KeysAt({0, 10, 15}), 2, 10},
        {KeysAt({0, 10, 15}), 1, 15},
        {KeysAt({0}), 3, 0},           // no key after: the one before
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.mode) + " -> " + std::to_string(c.chunk));
        Source src(c.file);
        ASSERT_EQ(src.info_status, 0);
        uint32_t ms = 12 * 40;
        const int done = c.mode == 3 ? ReaderSeek(src.reader, &ms, 0) : ReaderSeekKeyFrame(src.reader, &ms, c.mode == 1);
        ASSERT_EQ(done, 1);
        EXPECT_EQ(ms, c.chunk * 40);
        const auto next = ReadAll(src.reader, kTrackVideo, 0, nullptr, 1);
        ASSERT_EQ(next.size(), 1u);
        EXPECT_EQ(next[0].time, c.chunk * 40);
        EXPECT_EQ(next[0].size, 40 + c.chunk);
        EXPECT_EQ(next[0].key, 1u);
    }
}

TEST(AviSeek, FailedSeekMovesNothing) {
    Source src(KeysAt({0, 10}));
    ReadAll(src.reader, kTrackVideo, 0, nullptr, 3);
    uint32_t ms = 10000;  // past the last chunk
    EXPECT_EQ(ReaderSeek(src.reader, &ms, 0), 0);
    ms = 11 * 40;  // no key frame after chunk 11
    EXPECT_EQ(ReaderSeekKeyFrame(src.reader, &ms, 1), 0);
    EXPECT_EQ(FirstSize(src.reader), 43u);
}

// The files' own key frames and chunks, from ffprobe's packet lists: every mode lands
// on the key frame the list says, for video and, with fixed-size PCM, for audio.
TEST(AviSeek, FilesLandWhereTheListSays) {
    for (const char* name : {"h264_aac.avi", "mjpeg_pcm16.avi", "opendml.avi", "mpeg4_mp3_XVID.avi"}) {
        SCOPED_TRACE(name);
        const auto list = rrtest::LoadPacketList(rrtest::DataPath(std::string("avi/") + name + ".packets.txt"));
        const rrtest::ListedStream* video = nullptr;
        const rrtest::ListedStream* audio = nullptr;
        for (const auto& s : list)
            (s.kind == kTrackVideo ? video : audio) = &s;
        ASSERT_TRUE(video && audio);
        Source src(rrtest::DataPath(std::string("avi/") + name));
        ASSERT_EQ(src.info_status, 0);
        const uint32_t frame = rrtest::ListedMs(1, *video);
        for (uint32_t target = 0; target < rrtest::ListedMs(video->packets.back().dts, *video); target += 130) {
            SCOPED_TRACE(target);
            // Previous key frame: the last key packet at or before the nearest frame.
            const uint32_t nearest = (target + frame / 2) / frame * frame;
            const rrtest::ListedPacket* before = &video->packets[0];
            for (const auto& p : video->packets)
                if (p.key && rrtest::ListedMs(p.dts, *video) <= nearest)
                    before = &p;
            uint32_t ms = target;
            ASSERT_EQ(ReaderSeekKeyFrame(src.reader, &ms, 0), 1);
            EXPECT_EQ(ms, rrtest::ListedMs(before->dts, *video));
            const auto v = ReadAll(src.reader, kTrackVideo, 0, nullptr, 1);
            ASSERT_EQ(v.size(), 1u);
            EXPECT_EQ(v[0].size, before->size);
            EXPECT_EQ(v[0].key, 1u);
            // Audio after the seek: the packet that holds the video's time.
            const rrtest::ListedPacket* holding = &audio->packets[0];
            for (const auto& p : audio->packets)
                if (rrtest::ListedMs(p.dts, *audio) <= ms)
                    holding = &p;
            const auto a = ReadAll(src.reader, kTrackAudio, 0, nullptr, 1);
            ASSERT_EQ(a.size(), 1u);
            EXPECT_NEAR(a[0].time, rrtest::ListedMs(holding->dts, *audio), 1);
            // Next key frame: the first key packet after the nearest frame, when there is one.
            const rrtest::ListedPacket* after = nullptr;
            for (const auto& p : video->packets)
                if (p.key && rrtest::ListedMs(p.dts, *video) > nearest) {
                    after = &p;
                    break;
                }
            ms = target;
            ASSERT_EQ(ReaderSeekKeyFrame(src.reader, &ms, 1), after ? 1 : 0);
            if (after) {
                EXPECT_EQ(ms, rrtest::ListedMs(after->dts, *video));
            }
        }
    }
}

}  // namespace

// Sound missing from 1.2 to 2.8 s, kept in the time line as empty chunks: 4 s of
// pictures (key frames every 10) and sound chunks, 40 ms each. A seek into the stretch
// lands on the picture asked for; the sound goes on from its first chunk after the
// stretch, with its own time (the player plays silence until then). A seek where there
// is sound is as before.
TEST(AviSeek, IntoSoundMissingKeepsThePicture) {
    Layout l;
    Stream audio;
    audio.type = "auds";
    audio.handler = "";
    audio.format = WaveFormat(0x55, 1, 48000, 1, 0);
    l.streams = {Stream{}, audio};
    for (int i = 0; i < 100; i++) {
        l.chunks.push_back({"00dc", H264Frame(i % 10 == 0, 40 + i), i % 10 == 0 ? 0x10u : 0u});
        l.chunks.push_back({"01wb", i >= 30 && i < 70 ? Bytes{} : Bytes(10 + i, 0xAA)});
    }
    const Bytes file = Build(l);
    struct Case {
        uint32_t target, flag;
        uint32_t reached;     // the time reported
        uint32_t picture;     // the next picture's time
        uint32_t sound;       // the next sound's time
    };
    const Case cases[] = {
        {1640, 0, 1600, 1600, 2800},  // nearest key 1600; the sound before the stretch is 1160 away
        {2520, 0, 2400, 2400, 2800},  // the sound after it is nearer than the key frame
        {2520, 1, 2400, 2400, 2800},  // the sound leads: the key frame before the target
        {3240, 0, 3200, 3200, 3200},  // where there is sound
        {840, 0, 800, 800, 800},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.target) + " flag " + std::to_string(c.flag));
        Source src(file);
        ASSERT_EQ(src.info_status, 0);
        ASSERT_EQ(src.info.audio_count, 1u);
        uint32_t ms = c.target;
        ASSERT_EQ(ReaderSeek(src.reader, &ms, c.flag), 1);
        EXPECT_EQ(ms, c.reached);
        const auto picture = ReadAll(src.reader, kTrackVideo, 0, nullptr, 1);
        const auto sound = ReadAll(src.reader, kTrackAudio, 0, nullptr, 1);
        ASSERT_EQ(picture.size(), 1u);
        ASSERT_EQ(sound.size(), 1u);
        EXPECT_EQ(picture[0].time, c.picture);
        EXPECT_EQ(sound[0].time, c.sound);
    }
}
