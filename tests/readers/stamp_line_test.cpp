// Long transport and program streams made of copies of a short FFmpeg clip, their stamps
// moved as recordings and joined clips carry them (forward jumps, steps back, restarts
// at every copy, a sound track that stops early): the description's duration is what
// reading from the start reaches, and a seek lands on the content at its time.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "engine/readers/stamp_clock.h"
#include "tests/support/advised_reads.h"
#include "tests/support/bytes_read.h"
#include "tests/support/mp4_test_util.h"
#include "tests/support/pes_restamp.h"
#include "tests/support/test_data.h"

namespace {

using mp4test::Sample;
using mp4test::Source;

struct Container {
    const char* file;
    bool transport;
};
const Container kContainers[] = {
    {"mpegts/h264_aac_4s.ts", true}, {"mpegps/mpeg4_mp2_4s.mpg", false}, {"mpegps/mpeg2_bframes_4s.mpg", false}};

constexpr uint64_t kSecond = 90000;
constexpr uint32_t kCopies = 150;  // 10 minutes of the 4 s clip

struct Case {
    const char* name;
    // The stamps' move of copy k beyond its place on a steady line (k clips on), in
    // ticks; restarts put every copy back at the clip's own stamps.
    std::function<int64_t(uint32_t k)> jump;
    bool restart;
};

const Case kCases[] = {
    {"steady", [](uint32_t) { return int64_t{0}; }, false},
    {"+20 s in the middle", [](uint32_t k) { return k >= kCopies / 2 ? int64_t{20 * kSecond} : 0; }, false},
    {"+300 s in the middle", [](uint32_t k) { return k >= kCopies / 2 ? int64_t{300 * kSecond} : 0; }, false},
    {"5 s back in the middle", [](uint32_t k) { return k >= kCopies / 2 ? -int64_t{5 * kSecond} : 0; }, false},
    {"100 s back in the middle", [](uint32_t k) { return k >= kCopies / 2 ? -int64_t{100 * kSecond} : 0; }, false},
    {"jumps and steps back at three places",
     [](uint32_t k) {
         return (k >= 40 ? int64_t{30 * kSecond} : 0) - (k >= 90 ? int64_t{8 * kSecond} : 0) +
                (k >= 120 ? int64_t{15 * kSecond} : 0);
     },
     false},
    {"clips joined, each restarting", [](uint32_t) { return int64_t{0}; }, true},
};

std::vector<uint8_t> Build(const std::vector<uint8_t>& clip, bool transport, const Case& c, uint64_t clip_ticks,
                           size_t audio_copies = SIZE_MAX, uint32_t copies = kCopies) {
    std::vector<uint64_t> shifts;
    for (uint32_t k = 0; k < copies; k++) {
        const int64_t shift = (c.restart ? 0 : static_cast<int64_t>(k * clip_ticks)) + c.jump(k);
        shifts.push_back(static_cast<uint64_t>(shift) & (kStampRange - 1));
    }
    return rrtest::JoinCopies(clip, transport, shifts, audio_copies);
}

uint32_t Distance(uint32_t a, uint32_t b) {
    return a > b ? a - b : b - a;
}

// Seeks to the target and checks what the reading gives from there: the first picture
// at or after the target, within a group of pictures, and the one reading from the
// start gives at that time (told by how many pictures are left to the end).
void CheckSeek(Reader* reader, uint32_t target, const std::vector<Sample>& video_from_start, bool audio_ended) {
    SCOPED_TRACE(target);
    uint32_t ms = target;
    ASSERT_EQ(ReaderSeek(reader, &ms, 0), 1);
    const std::vector<Sample> video = mp4test::ReadAll(reader, kTrackVideo);
    const std::vector<Sample> audio = mp4test::ReadAll(reader, kTrackAudio, 0, nullptr, 1);
    ASSERT_FALSE(video.empty());
    ASSERT_LE(video.size(), video_from_start.size());
    EXPECT_GE(video[0].time, target);
    EXPECT_LE(video[0].time, target + 1250);  // key pictures every second
    const Sample& same = video_from_start[video_from_start.size() - video.size()];
    EXPECT_LE(Distance(same.time, video[0].time), 100u) << "the content of " << same.time;
    EXPECT_EQ(same.bytes, video[0].bytes);
    if (audio_ended) {
        EXPECT_TRUE(audio.empty());
        EXPECT_EQ(ms, video[0].time);
    } else {
        ASSERT_EQ(audio.size(), 1u);
        EXPECT_GE(audio[0].time, target);
        EXPECT_LE(audio[0].time, target + 500);
        EXPECT_EQ(ms, std::min(video[0].time, audio[0].time));
    }
}

TEST(StampLines, DurationIsWhatReadingReachesAndSeeksLandOnTheContent) {
    for (const Container& container : kContainers) {
        SCOPED_TRACE(container.file);
        const std::vector<uint8_t> clip = mp4test::ReadFileBytes(rrtest::DataPath(container.file));
        const uint64_t clip_ticks = rrtest::ClipTicks(clip, container.transport);
        ASSERT_GT(clip_ticks, 3 * kSecond);
        const uint32_t content_ms = static_cast<uint32_t>(clip_ticks * kCopies / 90);
        // The clip's own length as reading it gives, to its last picture's end: a program
        // stream's last stamp may be that of a packet of several pictures.
        uint32_t clip_ms = 0;
        {
            Source one(clip);
            const std::vector<Sample> pictures = mp4test::ReadAll(one.reader, kTrackVideo);
            ASSERT_GE(pictures.size(), 2u);
            const uint32_t last = pictures.back().time;
            clip_ms = last + (last - pictures[pictures.size() - 2].time) - pictures.front().time;
        }
        for (const Case& c : kCases) {
            SCOPED_TRACE(c.name);
            Source src(Build(clip, container.transport, c, clip_ticks));
            ASSERT_EQ(src.info_status, 0);
            const std::vector<Sample> video = mp4test::ReadAll(src.reader, kTrackVideo);
            const std::vector<Sample> audio = mp4test::ReadAll(src.reader, kTrackAudio);
            ASSERT_FALSE(video.empty());
            ASSERT_FALSE(audio.empty());
            const uint32_t reached = std::max(video.back().time, audio.back().time);
            EXPECT_LE(Distance(src.info.duration, reached), 1000u) << "duration " << src.info.duration;
            // A program stream stamps packets of several pictures: at a restart the
            // pictures go on after all those of the last packet, not by its step.
            EXPECT_LE(Distance(reached, c.restart ? clip_ms * kCopies : content_ms), 1000u) << "reached " << reached;
            for (size_t i = 1; i < video.size(); i++)
                ASSERT_LE(Distance(video[i].time, video[i - 1].time), 500u) << "picture " << i;
            if (c.restart && !container.transport) {
                // One picture's length at most between the last picture of a clip
                // and the first of the next.
                for (size_t i = 1; i < video.size(); i++)
                    ASSERT_LE(Distance(video[i].time, video[i - 1].time), 80u) << "picture " << i;
            }
            for (const uint32_t target : {content_ms / 2 - 15000, content_ms / 2 + 1000, content_ms * 9 / 10})
                CheckSeek(src.reader, target, video, false);
        }
    }
}

// A start or seek after the last key picture (inside the last group of pictures, up to
// the end) has no key picture to land on after it: the pictures land on the last key
// picture, and the sound reads on from there.
TEST(StampLines, ASeekInsideTheLastKeyIntervalLandsOnTheLastKeyPicture) {
    for (const Container& container : kContainers) {
        SCOPED_TRACE(container.file);
        const std::vector<uint8_t> clip = mp4test::ReadFileBytes(rrtest::DataPath(container.file));
        const uint64_t clip_ticks = rrtest::ClipTicks(clip, container.transport);
        for (const uint32_t copies : {1u, 3u}) {
            SCOPED_TRACE(copies);
            Source src(Build(clip, container.transport, kCases[0], clip_ticks, SIZE_MAX, copies));
            ASSERT_EQ(src.info_status, 0);
            const std::vector<Sample> video = mp4test::ReadAll(src.reader, kTrackVideo);
            ASSERT_GE(video.size(), 2u);
            size_t last_key = video.size();
            while (last_key-- > 0 && video[last_key].key != 1) {
            }
            ASSERT_LT(last_key, video.size() - 1);
            const uint32_t key_ms = video[last_key].time;
            // Up to the last picture within the described duration (a program stream's
            // last time stamp may come before its last pictures).
            const uint32_t end = std::min(video.back().time, src.info.video[0].duration);
            const uint32_t sound_end = mp4test::ReadAll(src.reader, kTrackAudio).back().time;
            ASSERT_GT(end, key_ms);
            for (const uint32_t target : {(key_ms + end) / 2, end}) {
                SCOPED_TRACE(target);
                uint32_t ms = target;
                ASSERT_EQ(ReaderSeek(src.reader, &ms, 0), 1);
                const std::vector<Sample> rest = mp4test::ReadAll(src.reader, kTrackVideo);
                const std::vector<Sample> audio = mp4test::ReadAll(src.reader, kTrackAudio, 0, nullptr, 1);
                ASSERT_EQ(rest.size(), video.size() - last_key);
                EXPECT_EQ(rest[0].time, key_ms);
                EXPECT_EQ(rest[0].bytes, video[last_key].bytes);
                EXPECT_EQ(ms, key_ms);
                if (sound_end < key_ms) {
                    EXPECT_TRUE(audio.empty());  // no sound unit begins after the key picture
                    continue;
                }
                ASSERT_EQ(audio.size(), 1u);
                EXPECT_GE(audio[0].time + 100, key_ms);
                EXPECT_LE(audio[0].time, key_ms + 500);
            }
        }
    }
}

// Two 32 KiB clusters of the file swapped, as card recovery leaves them: the units of
// each stand among those of the other, and the stamps after them resume where they left
// off. The tracks end where those of the intact file end, and the description says so.
TEST(StampLines, SwappedClustersLeaveNoOffset) {
    constexpr size_t kCluster = 32 * 1024;
    for (const Container& container : kContainers) {
        SCOPED_TRACE(container.file);
        const std::vector<uint8_t> clip = mp4test::ReadFileBytes(rrtest::DataPath(container.file));
        const uint64_t clip_ticks = rrtest::ClipTicks(clip, container.transport);
        const std::vector<uint8_t> intact = Build(clip, container.transport, kCases[0], clip_ticks, SIZE_MAX, 40);
        Source whole(intact);
        ASSERT_EQ(whole.info_status, 0);
        const uint32_t video_end = mp4test::ReadAll(whole.reader, kTrackVideo).back().time;
        const uint32_t audio_end = mp4test::ReadAll(whole.reader, kTrackAudio).back().time;
        for (const size_t apart : {1u, 2u, 3u}) {
            for (const size_t first : {9u, 30u}) {
                SCOPED_TRACE(std::to_string(first) + " and " + std::to_string(first + apart));
                std::vector<uint8_t> bytes = intact;
                std::swap_ranges(bytes.begin() + static_cast<ptrdiff_t>(first * kCluster),
                                 bytes.begin() + static_cast<ptrdiff_t>((first + 1) * kCluster),
                                 bytes.begin() + static_cast<ptrdiff_t>((first + apart) * kCluster));
                Source src(bytes);
                ASSERT_EQ(src.info_status, 0);
                const std::vector<Sample> video = mp4test::ReadAll(src.reader, kTrackVideo);
                const std::vector<Sample> audio = mp4test::ReadAll(src.reader, kTrackAudio);
                ASSERT_FALSE(video.empty());
                ASSERT_FALSE(audio.empty());
                EXPECT_LE(Distance(video.back().time, video_end), 100u);
                EXPECT_LE(Distance(audio.back().time, audio_end), 100u);
                EXPECT_LE(Distance(src.info.video[0].duration, video.back().time), 500u);
                EXPECT_LE(Distance(src.info.audio[0].duration, audio.back().time), 500u);
            }
        }
    }
}

// The sound stops after 3 % of the file: the description gives each track its own
// length, and a seek past the sound's end lands the pictures at the target while the
// sound stays ended; before its end both land.
TEST(StampLines, ASoundTrackThatEndsEarly) {
    for (const Container& container : kContainers) {
        SCOPED_TRACE(container.file);
        const std::vector<uint8_t> clip = mp4test::ReadFileBytes(rrtest::DataPath(container.file));
        const uint64_t clip_ticks = rrtest::ClipTicks(clip, container.transport);
        const uint32_t content_ms = static_cast<uint32_t>(clip_ticks * kCopies / 90);
        const Case& steady = kCases[0];
        Source src(Build(clip, container.transport, steady, clip_ticks, kCopies * 3 / 100));
        ASSERT_EQ(src.info_status, 0);
        ASSERT_EQ(src.info.audio_count, 1u);
        const std::vector<Sample> video = mp4test::ReadAll(src.reader, kTrackVideo);
        const std::vector<Sample> audio = mp4test::ReadAll(src.reader, kTrackAudio);
        ASSERT_FALSE(audio.empty());
        EXPECT_LE(Distance(src.info.duration, video.back().time), 1000u);
        EXPECT_LE(Distance(src.info.audio[0].duration, audio.back().time), 1000u);
        EXPECT_LE(Distance(audio.back().time, static_cast<uint32_t>(clip_ticks * 4 / 90)), 1000u);
        CheckSeek(src.reader, content_ms / 2, video, true);
        CheckSeek(src.reader, 2000, video, false);
        CheckSeek(src.reader, content_ms * 9 / 10, video, true);
    }
}

// A 40-minute file on disk is described from its head, its tail and a few places
// between them, the places of a break or of the sound's end narrowed down by halving:
// far less than the file is read, and the durations and seeks are still those of
// reading from the start.
TEST(StampLines, ALongFileIsDescribedFromAFewPlaces) {
    constexpr uint32_t kLong = 600;
    struct LongCase {
        const char* name;
        std::function<int64_t(uint32_t k)> jump;
        size_t audio_copies;
    };
    const LongCase cases[] = {
        {"steady", [](uint32_t) { return int64_t{0}; }, SIZE_MAX},
        {"+300 s at a third, 7 s back at four fifths",
         [](uint32_t k) { return (k >= kLong / 3 ? int64_t{300 * kSecond} : 0) - (k >= kLong * 4 / 5 ? int64_t{7 * kSecond} : 0); },
         SIZE_MAX},
        {"the sound stops after 3 %", [](uint32_t) { return int64_t{0}; }, kLong * 3 / 100},
    };
    for (const Container& container : kContainers) {
        SCOPED_TRACE(container.file);
        const std::vector<uint8_t> clip = mp4test::ReadFileBytes(rrtest::DataPath(container.file));
        const uint64_t clip_ticks = rrtest::ClipTicks(clip, container.transport);
        for (const LongCase& c : cases) {
            SCOPED_TRACE(c.name);
            const Case shape{c.name, c.jump, false};
            const std::vector<uint8_t> bytes = Build(clip, container.transport, shape, clip_ticks, c.audio_copies, kLong);
            const std::string path = rrtest::TempDir() + "/long" + (container.transport ? ".ts" : ".mpg");
            FILE* f = std::fopen(path.c_str(), "wb");
            ASSERT_NE(f, nullptr);
            ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
            std::fclose(f);
            const uint64_t before = rrtest::ProcessBytesRead();
            // The probes ask the system not to read ahead after each of them (a card
            // reader would serve those windows for nothing); reading from the start then
            // has its read-ahead back.
            rrtest::AdvisedReadsInstall();
            mp4test::Source src(path);
            const rrtest::AdvisedReads describing = rrtest::AdvisedReadsTake();
            const uint64_t read = rrtest::ProcessBytesRead() - before;
            ASSERT_EQ(src.info_status, 0);
            if (before > 0) {
                EXPECT_LT(read, bytes.size() / 4) << "read " << read << " of " << bytes.size();
            }
            EXPECT_GT(describing.random, 16u);
            const std::vector<Sample> video = mp4test::ReadAll(src.reader, kTrackVideo);
            const std::vector<Sample> audio = mp4test::ReadAll(src.reader, kTrackAudio);
            const rrtest::AdvisedReads reading = rrtest::AdvisedReadsTake();
            rrtest::AdvisedReadsRemove();
            EXPECT_EQ(reading.random, 0u);
            EXPECT_GT(reading.sequential, 0u);
            ASSERT_FALSE(video.empty());
            ASSERT_FALSE(audio.empty());
            EXPECT_LE(Distance(src.info.video[0].duration, video.back().time), 1000u);
            EXPECT_LE(Distance(src.info.audio[0].duration, audio.back().time), 1000u);
            const bool ends = c.audio_copies != SIZE_MAX;
            const uint32_t end = video.back().time;
            for (const uint32_t target : {end / 3 - 20000, end / 3 + 5000, end * 4 / 5 + 2000, end * 9 / 10})
                CheckSeek(src.reader, target, video, ends);
        }
    }
}

// The stamps (PTS and DTS alike) of the n-th time-stamped PES header of the PID moved
// by ticks, in place; false when there is no such header.
bool MoveTsStamp(std::vector<uint8_t>* ts, uint32_t pid, uint32_t n, uint64_t ticks) {
    for (size_t at = 0; at + 188 <= ts->size(); at += 188) {
        uint8_t* p = ts->data() + at;
        if (!(p[1] & 0x40) || ((p[1] & 0x1Fu) << 8 | p[2]) != pid)
            continue;
        uint8_t* pes = p + 4 + ((p[3] & 0x20) ? 1 + p[4] : 0);
        if (pes + 19 > p + 188 || pes[0] != 0 || pes[1] != 0 || pes[2] != 1 || !(pes[7] & 0x80) || n-- > 0)
            continue;
        for (uint8_t* b = pes + 9; b <= pes + ((pes[7] & 0x40) ? 14 : 9); b += 5) {
            const uint64_t stamp = ((uint64_t{b[0]} >> 1) & 7) << 30 | uint64_t{b[1]} << 22 |
                                   (uint64_t{b[2]} >> 1) << 15 | uint64_t{b[3]} << 7 | (uint64_t{b[4]} >> 1);
            const uint64_t t = (stamp + ticks) & (kStampRange - 1);
            b[0] = static_cast<uint8_t>((b[0] & 0xF1) | ((t >> 29) & 0x0E));
            b[1] = static_cast<uint8_t>(t >> 22);
            b[2] = static_cast<uint8_t>(((t >> 14) & 0xFE) | 1);
            b[3] = static_cast<uint8_t>(t >> 7);
            b[4] = static_cast<uint8_t>(((t << 1) & 0xFE) | 1);
        }
        return true;
    }
    return false;
}

// One picture stamped 2 s ahead and one sound packet 3 s ahead in the middle of a long
// transport stream, the units after them on time again: each is one unit stamped wrong
// and is read at its place in the run, where the description did not go through it unit
// by unit as where it did.
TEST(StampLines, OneUnitStampedAheadKeepsItsPlace) {
    const std::vector<uint8_t> clip = mp4test::ReadFileBytes(rrtest::DataPath("mpegts/h264_aac_4s.ts"));
    const Case steady{"steady", [](uint32_t) { return int64_t{0}; }, false};
    for (const uint32_t copies : {2u, 150u}) {
        SCOPED_TRACE(copies);
        const std::vector<uint8_t> intact = Build(clip, true, steady, rrtest::ClipTicks(clip, true), SIZE_MAX, copies);
        std::vector<uint8_t> damaged = intact;
        ASSERT_TRUE(MoveTsStamp(&damaged, 0x100, copies * 50, 2 * kSecond));
        ASSERT_TRUE(MoveTsStamp(&damaged, 0x101, copies * 11 / 2 + 5, 3 * kSecond));
        Source want(intact);
        Source got(damaged);
        ASSERT_EQ(got.info_status, 0);
        EXPECT_EQ(got.info.duration, want.info.duration);
        for (const uint32_t kind : {kTrackVideo, kTrackAudio}) {
            SCOPED_TRACE(kind);
            const std::vector<Sample> a = mp4test::ReadAll(want.reader, kind);
            const std::vector<Sample> b = mp4test::ReadAll(got.reader, kind);
            ASSERT_EQ(a.size(), b.size());
            for (size_t i = 0; i < a.size(); i++)
                ASSERT_LE(Distance(a[i].time, b[i].time), 30u) << "sample " << i;
        }
    }
}

// One stream missing for 48 s in the middle of 4 or 6 minutes (its packets dropped,
// the other stream and the program going on; the shorter file is gone through whole,
// the longer one probed): the stream after the gap keeps its own stamps, so its content
// plays at the time it has in the file without the gap, in reading from the start and
// after a seek, and each track is described to its end.
TEST(StampLines, AStreamMissingForAStretchResumesAtItsStamps) {
    for (const Container& container : kContainers) {
        for (const uint32_t copies : {60u, 90u}) {
            SCOPED_TRACE(container.file);
            SCOPED_TRACE(copies);
            const uint32_t kGapFrom = copies / 2 - 7, kGapTo = kGapFrom + 12;
            const std::vector<uint8_t> clip = mp4test::ReadFileBytes(rrtest::DataPath(container.file));
            const uint64_t clip_ticks = rrtest::ClipTicks(clip, container.transport);
            const std::vector<uint8_t> whole =
                Build(clip, container.transport, kCases[0], clip_ticks, SIZE_MAX, copies);
            for (const bool audio : {true, false}) {
                SCOPED_TRACE(audio ? "sound missing" : "pictures missing");
                const uint32_t kind = audio ? kTrackAudio : kTrackVideo;
                const uint32_t other = audio ? kTrackVideo : kTrackAudio;
                Source intact(whole);
                const std::vector<Sample> want = mp4test::ReadAll(intact.reader, kind);
                const std::vector<Sample> want_other = mp4test::ReadAll(intact.reader, other);
                ASSERT_EQ(want.size() % copies, 0u);
                const size_t per_copy = want.size() / copies;
                Source src(rrtest::DropStream(whole, container.transport, audio, kGapFrom * clip.size(),
                                              kGapTo * clip.size()));
                ASSERT_EQ(src.info_status, 0);
                const std::vector<Sample> got = mp4test::ReadAll(src.reader, kind);
                ASSERT_EQ(got.size(), want.size() - (kGapTo - kGapFrom) * per_copy);
                for (size_t i = 0; i < got.size(); i++) {
                    const Sample& same = want[i < kGapFrom * per_copy ? i : i + (kGapTo - kGapFrom) * per_copy];
                    ASSERT_EQ(got[i].bytes, same.bytes) << "sample " << i;
                    ASSERT_LE(Distance(got[i].time, same.time), 1u) << "sample " << i;
                }
                const std::vector<Sample> got_other = mp4test::ReadAll(src.reader, other);
                ASSERT_EQ(got_other.size(), want_other.size());
                EXPECT_EQ(got_other.back().time, want_other.back().time);
                const MediaInfo& info = src.info;
                EXPECT_LE(Distance(audio ? info.audio[0].duration : info.video[0].duration, got.back().time), 1000u);
                // A seek after the gap lands both streams at the target, on the content
                // reading from the start gives there.
                for (const uint32_t target : {kGapTo * 4000 + 20000, copies * 4000 - 30000})
                    CheckSeek(src.reader, target, audio ? got_other : got, false);
            }
        }
    }
}

// Checks a file of joined pieces: every track is described as reading it from the
// start reaches, and after a seek to a third and to two thirds (and 1.7 s) of it every
// track reads on with the content at the time reading from the start gave it (told by
// how many samples are left to the end). The answer tells whether all of it held.
bool JoinAgrees(const std::vector<uint8_t>& bytes) {
    Source src(bytes);
    if (src.info_status != 0 || src.info.video_count != 1 || src.info.audio_count != 1) {
        ADD_FAILURE() << "described " << src.info_status << ", " << src.info.video_count << " video, "
                      << src.info.audio_count << " audio";
        return false;
    }
    const std::vector<Sample> video = mp4test::ReadAll(src.reader, kTrackVideo);
    const std::vector<Sample> audio = mp4test::ReadAll(src.reader, kTrackAudio);
    if (video.empty() || audio.empty()) {
        ADD_FAILURE() << "nothing read";
        return false;
    }
    bool agrees = Distance(src.info.video[0].duration, video.back().time) <= 500 &&
                  Distance(src.info.audio[0].duration, audio.back().time) <= 500;
    EXPECT_LE(Distance(src.info.video[0].duration, video.back().time), 500u);
    EXPECT_LE(Distance(src.info.audio[0].duration, audio.back().time), 500u);
    const uint32_t end = std::max(video.back().time, audio.back().time);
    for (const uint32_t target : {end / 3, end * 2 / 3 + 1700}) {
        SCOPED_TRACE(target);
        uint32_t ms = target;
        if (ReaderSeek(src.reader, &ms, 0) != 1) {
            ADD_FAILURE() << "the seek failed";
            return false;
        }
        for (const std::vector<Sample>* whole : {&video, &audio}) {
            const uint32_t kind = whole == &video ? kTrackVideo : kTrackAudio;
            const std::vector<Sample> rest = mp4test::ReadAll(src.reader, kind);
            EXPECT_LE(rest.size(), whole->size());
            if (rest.empty() || rest.size() > whole->size())
                continue;
            const Sample& same = (*whole)[whole->size() - rest.size()];
            const bool lands = Distance(same.time, rest[0].time) <= 100 && same.bytes == rest[0].bytes;
            EXPECT_TRUE(lands) << "kind " << kind << " at " << rest[0].time << ", the content of " << same.time;
            agrees = agrees && lands;
        }
    }
    return agrees;
}

// Pieces of a long steady recording joined by bytes, as clips are joined or recovered
// (and a short clip followed by the head of a long recording, at 30 places):
// 2 to 5 pieces of 3 s to 6 minutes, the first from the recording's head, the others
// cut at packet (or pack) bounds or at any byte, each with its clock restarted, moved
// on 100 s or 3 hours, near the 33-bit wrap, or going on. Every track is described as
// reading it from the start reaches, and after a seek every track reads on with the
// content at the time reading from the start gave it (told by how many samples are
// left to the end).
TEST(StampLines, RandomJoinsAreDescribedAndSeekAsReadingGivesThem) {
    constexpr uint32_t kSourceCopies = 100;
    constexpr uint32_t kJoins = 24;
    constexpr uint64_t kHour = 3600 * kSecond;
    for (const Container& container : kContainers) {
        SCOPED_TRACE(container.file);
        const std::vector<uint8_t> clip = mp4test::ReadFileBytes(rrtest::DataPath(container.file));
        const uint64_t clip_ticks = rrtest::ClipTicks(clip, container.transport);
        const std::vector<uint8_t> source =
            Build(clip, container.transport, kCases[0], clip_ticks, SIZE_MAX, kSourceCopies);
        const uint64_t first = rrtest::VideoStampFrom(source, container.transport, 0);
        const double ticks_per_byte = static_cast<double>(clip_ticks) / static_cast<double>(clip.size());
        const size_t grid = container.transport ? 188 : 2048;
        std::mt19937 random(60);
        uint32_t agreed = 0;
        for (uint32_t j = 0; j < kJoins; j++) {
            std::string shape;
            std::vector<uint8_t> bytes;
            uint64_t end_stamp = first;
            const uint32_t pieces = 2 + random() % 4;
            for (uint32_t i = 0; i < pieces; i++) {
                const bool aligned = random() % 2;
                size_t size = random() % 3 == 0 ? clip.size() * 3 / 4 : clip.size() * (2 + random() % 90);
                size_t from = i == 0 ? 0 : random() % (source.size() - size);  // the first holds the head
                if (aligned) {
                    from -= from % grid;
                    size -= size % grid;
                }
                const uint64_t at = rrtest::VideoStampFrom(source, container.transport, from);
                if (at == rrtest::kNoStamp)
                    continue;
                uint64_t target = end_stamp;
                switch (i == 0 ? random() % 2 * 3 : random() % 5) {
                case 0: target = first; shape += " restart"; break;
                case 1: target = end_stamp + 100 * kSecond; shape += " +100s"; break;
                case 2: target = end_stamp + 3 * kHour; shape += " +3h"; break;
                case 3: target = kStampRange - 30 * kSecond; shape += " wrap"; break;
                default: shape += " on"; break;
                }
                shape += aligned ? "/aligned" : "/byte";
                shape += ":" + std::to_string(size);
                const std::vector<uint8_t> moved =
                    rrtest::JoinCopies(source, container.transport, {(target - at) & (kStampRange - 1)});
                bytes.insert(bytes.end(), moved.begin() + static_cast<ptrdiff_t>(from),
                             moved.begin() + static_cast<ptrdiff_t>(from + size));
                end_stamp = target + static_cast<uint64_t>(static_cast<double>(size) * ticks_per_byte);
            }
            SCOPED_TRACE(shape);
            const bool agrees = JoinAgrees(bytes);
            agreed += agrees;
        }
        std::printf("%s: %u of %u joins agree on every track\n", container.file, agreed, kJoins);
    }
    // Clips joined by bytes as a user joins them (cat): a 3 s clip (H.264 at 1 Mbit/s,
    // the first sound packet 120 KB in, its sound on a line of its own), then the first
    // N of 89 parts of a long recording of the same kind (the clip's copies, its stamps
    // going on), N = 2, 5 ... 89; both clocks from 1.4 s.
    const std::vector<uint8_t> clip = mp4test::ReadFileBytes(rrtest::DataPath("mpegts/h264_aac_1m_3s.ts"));
    const std::vector<uint8_t> recording = Build(clip, true, kCases[0], rrtest::ClipTicks(clip, true), SIZE_MAX, 64);
    uint32_t agreed = 0, layouts = 0;
    for (size_t n = 2; n <= 89; n += 3, layouts++) {
        const size_t cut = recording.size() * n / 89;
        SCOPED_TRACE("the clip, then " + std::to_string(cut) + " bytes of the recording");
        std::vector<uint8_t> bytes = clip;
        bytes.insert(bytes.end(), recording.begin(), recording.begin() + static_cast<ptrdiff_t>(cut));
        agreed += JoinAgrees(bytes);
    }
    std::printf("clips joined by bytes: %u of %u layouts agree on every track\n", agreed, layouts);
}

}  // namespace
