// The transport stream reader on damaged copies of an FFmpeg file (a bad sync byte, a
// cut last packet, a tail of zeros or 0xFF, bytes missing in the middle, unit-start
// flags lost), on reads into a small buffer and on seeks.
#include <gtest/gtest.h>

#include <algorithm>

#include "engine/readers/mpegts/ts_internal.h"
#include "tests/support/mp4_test_util.h"
#include "tests/support/pes_restamp.h"
#include "tests/support/test_data.h"

namespace {

using mp4test::Sample;
using mp4test::Source;

std::vector<uint8_t> Intact() {
    return mp4test::ReadFileBytes(rrtest::DataPath("mpegts/h264_aac.ts"));
}

std::vector<uint8_t> Intact4s() {
    return mp4test::ReadFileBytes(rrtest::DataPath("mpegts/h264_aac_4s.ts"));
}

constexpr uint32_t kVideoPid = 0x100;

std::vector<Sample> ReadKind(const std::vector<uint8_t>& bytes, uint32_t kind, SdkStatus* end) {
    Source src(bytes);
    EXPECT_EQ(src.open_status, 0);
    EXPECT_EQ(src.info_status, 0);
    if (src.info_status)
        return {};
    return mp4test::ReadAll(src.reader, kind, 0, end);
}

bool Same(const Sample& a, const Sample& b) {
    return a.time == b.time && a.bytes == b.bytes && a.key == b.key;
}

struct Damage {
    const char* name;
    std::vector<uint8_t> (*make)(std::vector<uint8_t>);
    size_t units_lost;  // per kind, at most
};

// Every unit the damage did not touch comes through as it was, before and after the
// damage, and the track reads on to the file's end.
TEST(TsDamage, PlaysToTheDamageAndOn) {
    const Damage damages[] = {
        {"sync byte of packet 40 cleared",
         [](std::vector<uint8_t> b) {
             b[40 * 188] = 0x00;
             return b;
         },
         1},
        {"last packet cut short",
         [](std::vector<uint8_t> b) {
             b.resize(b.size() - 100);
             return b;
         },
         1},
        {"a tail of zeros after the last packet (a file made before it was recorded into)",
         [](std::vector<uint8_t> b) {
             b.resize(b.size() + 300000, 0x00);
             return b;
         },
         0},
        {"the last packet cut, then a tail of 0xFF",
         [](std::vector<uint8_t> b) {
             b.resize(b.size() - 100);
             b.resize(b.size() + 300000, 0xFF);
             return b;
         },
         1},
        {"1,000 bytes missing in the middle",
         [](std::vector<uint8_t> b) {
             b.erase(b.begin() + 30 * 188 + 17, b.begin() + 30 * 188 + 1017);
             return b;
         },
         2},
    };
    const std::vector<uint8_t> intact = Intact();
    for (const Damage& d : damages) {
        SCOPED_TRACE(d.name);
        const std::vector<uint8_t> damaged = d.make(intact);
        for (uint32_t kind : {kTrackAudio, kTrackVideo}) {
            SCOPED_TRACE(kind);
            SdkStatus end = 0;
            const std::vector<Sample> want = ReadKind(intact, kind, &end);
            const std::vector<Sample> got = ReadKind(damaged, kind, &end);
            EXPECT_EQ(end, kSdkErrEndOfTrack);
            size_t kept = 0;
            for (const Sample& w : want)
                kept += std::any_of(got.begin(), got.end(), [&](const Sample& g) { return Same(g, w); });
            EXPECT_GE(kept + d.units_lost, want.size());
            ASSERT_FALSE(got.empty());
            EXPECT_EQ(got.back().time, want.back().time);
        }
    }
}

// The payload bytes of the PID's packets.
uint64_t PayloadBytes(const std::vector<uint8_t>& ts, uint32_t pid) {
    uint64_t n = 0;
    for (size_t at = 0; at + 188 <= ts.size(); at += 188) {
        const uint8_t* p = &ts[at];
        if ((static_cast<uint32_t>(p[1] & 0x1F) << 8 | p[2]) != pid || !(p[3] & 0x10))
            continue;
        const size_t offset = (p[3] & 0x20) ? 5 + p[4] : 4;
        n += offset < 188 ? 188 - offset : 0;
    }
    return n;
}

// A video PID whose unit-start flags were lost after its first unit: the file, then
// 500 copies of its video packets with the flags cleared, 9.3 MB of payload with no
// unit end. The unit is cut below kTsUnitMax before a start code and its rest goes on as
// the next piece; the H.264 samples are the access units of the pieces, so the copies'
// pictures come out one by one (each with the PES header after it, payload now) and no
// byte is lost. (ffprobe, which cuts the H.264
// stream into pictures with its parser, lists 101 video packets for one copy with the
// flags cleared, where the intact file has 100.)
TEST(TsDamage, UnitWithoutEndIsCutAtTheBound) {
    const std::vector<uint8_t> intact = Intact4s();
    std::vector<uint8_t> video;
    for (size_t at = 0; at + 188 <= intact.size(); at += 188) {
        if ((static_cast<uint32_t>(intact[at + 1] & 0x1F) << 8 | intact[at + 2]) != kVideoPid)
            continue;
        video.insert(video.end(), intact.begin() + at, intact.begin() + at + 188);
        video[video.size() - 188 + 1] &= 0xBF;  // payload_unit_start_indicator
    }
    std::vector<uint8_t> bytes = intact;
    for (int i = 0; i < 500; i++)
        bytes.insert(bytes.end(), video.begin(), video.end());
    Source whole(intact);
    const std::vector<Sample> want = mp4test::ReadAll(whole.reader, kTrackVideo);
    Source src(bytes);
    ASSERT_EQ(src.info_status, 0);
    SdkStatus end = 0;
    const std::vector<Sample> got = mp4test::ReadAll(src.reader, kTrackVideo, 0, &end);
    EXPECT_EQ(end, kSdkErrEndOfTrack);
    ASSERT_EQ(got.size(), want.size() * 501);
    // The copies' PES headers, now payload, end the picture before them.
    for (size_t i = 0; i < got.size(); i++) {
        const Sample& same = want[i % want.size()];
        if (i + 1 < want.size())
            EXPECT_TRUE(Same(got[i], same)) << "sample " << i;
        else
            EXPECT_TRUE(got[i].size >= same.size && std::equal(same.bytes.begin(), same.bytes.end(), got[i].bytes.begin()) &&
                        got[i].key == same.key)
                << "sample " << i;
    }
    uint64_t total = 0;
    for (const Sample& s : got)
        total += s.size;
    const uint64_t want_total = [&] {
        uint64_t n = 0;
        for (const Sample& s : want)
            n += s.size;
        return n;
    }();
    EXPECT_EQ(total, want_total + 500 * PayloadBytes(video, kVideoPid));
}

// A unit larger than the request stays with the reader: the request learns the unit's
// size, and a fresh buffer of that size gets the whole unit.
TEST(TsDamage, UnitKeptAcrossTooSmallBuffer) {
    Source whole(Intact());
    const std::vector<Sample> reference = mp4test::ReadAll(whole.reader, kTrackVideo);
    ASSERT_GT(reference.size(), 2u);
    ASSERT_GT(reference[0].size, 1000u);

    Source src(Intact());
    ASSERT_EQ(src.info_status, 0);
    for (size_t i = 0; i < 3; i++) {
        std::vector<uint8_t> small(16);
        SampleRequest r{};
        r.buffer = small.data();
        r.capacity = 16;
        r.kind = kTrackVideo;
        const SdkStatus first = ReaderRead(src.reader, &r);
        if (reference[i].size > 16) {
            ASSERT_EQ(first, kSdkErrBufferTooSmall);
            EXPECT_EQ(r.capacity, reference[i].size);
        }
        std::vector<uint8_t> fresh(reference[i].size);
        SampleRequest again{};
        again.buffer = fresh.data();
        again.capacity = static_cast<uint32_t>(fresh.size());
        again.kind = kTrackVideo;
        if (reference[i].size > 16)
            ASSERT_EQ(ReaderRead(src.reader, &again), 0);
        else
            again = r, fresh.assign(small.begin(), small.begin() + r.length);
        EXPECT_EQ(again.time, reference[i].time);
        EXPECT_EQ(std::vector<uint8_t>(fresh.begin(), fresh.begin() + again.length), reference[i].bytes);
    }
}

// Seeks land on a video key frame at or after the time and on the first audio unit at
// or after it; the time answered is the earlier of the two.
// A seek past the last key frame lands on it.
TEST(TsSeek, LandsOnKeyFrames) {
    const std::vector<uint8_t> intact = Intact();
    std::vector<uint8_t> damaged = intact;
    damaged[40 * 188] = 0;
    damaged.resize(damaged.size() - 100);
    for (const std::vector<uint8_t>* bytes : std::initializer_list<const std::vector<uint8_t>*>{&intact, &damaged}) {
        Source src(*bytes);
        ASSERT_EQ(src.info_status, 0);
        for (uint32_t target : {0u, 300u, 700u, 1100u}) {
            SCOPED_TRACE(target);
            uint32_t ms = target;
            ASSERT_EQ(ReaderSeek(src.reader, &ms, 0), 1);
            const std::vector<Sample> video = mp4test::ReadAll(src.reader, kTrackVideo, 0, nullptr, 1);
            const std::vector<Sample> audio = mp4test::ReadAll(src.reader, kTrackAudio, 0, nullptr, 1);
            ASSERT_EQ(video.size(), 1u);
            ASSERT_EQ(audio.size(), 1u);
            EXPECT_EQ(video[0].key, 1u);
            EXPECT_GE(video[0].time, target);
            EXPECT_GE(audio[0].time, target);
            const uint32_t v = video[0].time, a = audio[0].time;
            EXPECT_EQ(ms, std::min(v, a));
        }
        // Key frames every second from 128 ms: nothing after 1,128 ms, so a time after
        // it lands there, the last one, with the sound.
        uint32_t ms = 1300;
        EXPECT_EQ(ReaderSeek(src.reader, &ms, 0), 1);
        EXPECT_EQ(ms, 1128u);
        const std::vector<Sample> next = mp4test::ReadAll(src.reader, kTrackVideo, 0, nullptr, 1);
        const std::vector<Sample> sound = mp4test::ReadAll(src.reader, kTrackAudio, 0, nullptr, 1);
        ASSERT_EQ(next.size(), 1u);
        ASSERT_EQ(sound.size(), 1u);
        EXPECT_EQ(next[0].time, 1128u);
        EXPECT_EQ(next[0].key, 1u);
        EXPECT_GE(sound[0].time, 1128u);
        EXPECT_LE(sound[0].time, 1228u);
    }
}

}  // namespace

namespace {

// The samples of b are the last ones of a, with the same bytes, key flags and spacing.
void ExpectTail(const std::vector<Sample>& a, const std::vector<Sample>& b) {
    ASSERT_FALSE(b.empty());
    ASSERT_LE(b.size(), a.size());
    const size_t from = a.size() - b.size();
    for (size_t i = 0; i < b.size(); i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(b[i].bytes, a[from + i].bytes);
        EXPECT_EQ(b[i].key, a[from + i].key);
        EXPECT_EQ(b[i].time - b[0].time, a[from + i].time - a[from].time);
    }
}

std::vector<uint8_t> WithTimeCodes(const std::vector<uint8_t>& ts) {
    std::vector<uint8_t> out;
    for (size_t i = 0; i + kTsPacketSize <= ts.size(); i += kTsPacketSize) {
        out.insert(out.end(), {0x00, 0x12, 0x34, 0x56});
        out.insert(out.end(), ts.begin() + static_cast<ptrdiff_t>(i),
                   ts.begin() + static_cast<ptrdiff_t>(i + kTsPacketSize));
    }
    return out;
}

// A file whose head was lost (cut on a packet boundary or anywhere), and one of 192-byte
// packets (a time code before each): its pictures begin at the first key frame after
// the cut, and every picture and sound unit after it comes as in the whole file.
TEST(TsDamage, HeadLostAndTimeCodedPackets) {
    const std::vector<uint8_t> whole = Intact4s();
    const std::vector<Sample> video = ReadKind(whole, kTrackVideo, nullptr);
    const std::vector<Sample> audio = ReadKind(whole, kTrackAudio, nullptr);
    const size_t packet_cut = whole.size() * 2 / 5 / kTsPacketSize * kTsPacketSize;
    const std::vector<uint8_t> coded = WithTimeCodes(whole);
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        size_t video_from;  // the whole file's picture the cut one begins with
    } cases[] = {
        {"cut on a packet", {whole.begin() + static_cast<ptrdiff_t>(packet_cut), whole.end()}, 50},
        {"cut anywhere", {whole.begin() + static_cast<ptrdiff_t>(packet_cut + 77), whole.end()}, 50},
        {"192-byte packets", coded, 0},
        {"192-byte packets cut anywhere",
         {coded.begin() + static_cast<ptrdiff_t>(packet_cut / kTsPacketSize * 192 + 77), coded.end()}, 50},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Source src(c.bytes);
        ASSERT_EQ(src.info_status, 0);
        EXPECT_EQ(src.info.container_type, kContainerMpegTs);
        ASSERT_EQ(src.info.video_count, 1u);
        ASSERT_EQ(src.info.audio_count, 1u);
        const std::vector<Sample> v = mp4test::ReadAll(src.reader, kTrackVideo);
        const std::vector<Sample> a = mp4test::ReadAll(src.reader, kTrackAudio);
        ASSERT_EQ(v.size(), video.size() - c.video_from);
        EXPECT_EQ(v[0].key, 1u);
        ExpectTail(video, v);
        ExpectTail(audio, a);
        if (c.video_from == 0) {
            EXPECT_EQ(v.front().time, video.front().time);
            EXPECT_EQ(a.size(), audio.size());
        }
    }
}

// A file that begins with a few packets of a later recording (its clock an hour on):
// they are left out, and the file is described and read as the recording after them.
TEST(TsDamage, AFewPacketsOfALaterRecordingFirst) {
    const std::vector<uint8_t> clip = Intact4s();
    Source intact(clip);
    ASSERT_EQ(intact.info_status, 0);
    const std::vector<Sample> video = mp4test::ReadAll(intact.reader, kTrackVideo);
    const std::vector<Sample> audio = mp4test::ReadAll(intact.reader, kTrackAudio);
    const std::vector<uint8_t> later = rrtest::JoinCopies(clip, true, {3600ull * 90000});
    for (const size_t packets : {5u, 12u, 20u}) {
        SCOPED_TRACE(packets);
        std::vector<uint8_t> bytes(later.begin(), later.begin() + static_cast<ptrdiff_t>(packets * 188));
        bytes.insert(bytes.end(), clip.begin(), clip.end());
        Source src(bytes);
        ASSERT_EQ(src.info_status, 0);
        EXPECT_EQ(src.info.duration, intact.info.duration);
        const std::vector<Sample> v = mp4test::ReadAll(src.reader, kTrackVideo);
        const std::vector<Sample> a = mp4test::ReadAll(src.reader, kTrackAudio);
        ASSERT_EQ(v.size(), video.size());
        ASSERT_EQ(a.size(), audio.size());
        EXPECT_EQ(v.front().time, video.front().time);
        EXPECT_EQ(v.back().time, video.back().time);
        EXPECT_EQ(a.front().time, audio.front().time);
        uint32_t ms = 0;
        ASSERT_EQ(ReaderSeek(src.reader, &ms, 0), 1);
        const std::vector<Sample> from_start = mp4test::ReadAll(src.reader, kTrackVideo, 0, nullptr, 1);
        ASSERT_EQ(from_start.size(), 1u);
        EXPECT_EQ(from_start[0].bytes, video.front().bytes);
    }
}

// The same head before a recording that begins inside a group of pictures (its own head
// lost): the pictures start at the recording's first key frame, not at the head's.
TEST(TsDamage, ALaterRecordingsKeyFrameIsNoStart) {
    const std::vector<uint8_t> clip = Intact4s();
    Source intact(clip);
    ASSERT_EQ(intact.info_status, 0);
    const std::vector<Sample> video = mp4test::ReadAll(intact.reader, kTrackVideo);
    ASSERT_EQ(video[0].key, 1u);
    // The clip from its third picture's first packet.
    size_t cut = 0;
    for (size_t at = 0, units = 0; at + 188 <= clip.size() && cut == 0; at += 188) {
        const uint32_t pid = static_cast<uint32_t>((clip[at + 1] & 0x1F) << 8 | clip[at + 2]);
        if (pid == kVideoPid && (clip[at + 1] & 0x40) && ++units == 3)
            cut = at;
    }
    ASSERT_GT(cut, 0u);
    size_t first_key = 2;
    while (first_key < video.size() && video[first_key].key != 1)
        first_key++;
    ASSERT_LT(first_key, video.size());
    const std::vector<uint8_t> later = rrtest::JoinCopies(clip, true, {3600ull * 90000});
    for (const size_t packets : {12u, 20u}) {
        SCOPED_TRACE(packets);
        std::vector<uint8_t> bytes(later.begin(), later.begin() + static_cast<ptrdiff_t>(packets * 188));
        bytes.insert(bytes.end(), clip.begin() + static_cast<ptrdiff_t>(cut), clip.end());
        Source src(bytes);
        ASSERT_EQ(src.info_status, 0);
        const std::vector<Sample> v = mp4test::ReadAll(src.reader, kTrackVideo);
        ASSERT_EQ(v.size(), video.size() - first_key);
        EXPECT_EQ(v.front().key, 1u);
        EXPECT_EQ(v.front().bytes, video[first_key].bytes);
        EXPECT_LE(v.back().time, video.back().time);
    }
}

}  // namespace
