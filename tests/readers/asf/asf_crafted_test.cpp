// The ASF reader on crafted files: sample times (preroll, broadcast, Time Offset),
// objects split over packets, compressed payloads, lost fragments, small payloads,
// small buffers, protected content, tags, the track limits, and damaged files, which
// give a status and never a crash or hang.
#include <gtest/gtest.h>

#include <random>

#include "engine/base/media_tags.h"
#include "engine/io/byte_stream.h"
#include "engine/readers/asf/asf_reader.h"
#include "tests/support/asf_builder.h"
#include "tests/support/mp4_test_util.h"
#include "tests/support/test_data.h"

namespace {

using namespace asftest;
using mp4test::ReadAll;
using mp4test::Sample;
using mp4test::Source;

Stream Video(uint32_t number = 1) {
    Stream s;
    s.number = number;
    return s;
}

Stream Audio(uint32_t number = 2) {
    Stream s;
    s.number = number;
    s.video = false;
    return s;
}

// The time of the next sample of the kind, or 0xFFFFFFFF when there is none.
uint32_t NextTime(Reader* reader, uint32_t kind) {
    const std::vector<mp4test::Sample> next = ReadAll(reader, kind, 0, nullptr, 1);
    return next.empty() ? 0xFFFFFFFFu : next[0].time;
}

Bytes Fill(size_t n, uint8_t seed) {
    Bytes b(n);
    for (size_t i = 0; i < n; i++)
        b[i] = static_cast<uint8_t>(seed + i * 7);
    return b;
}

// One video object per packet, key every fourth, at 100 ms steps from first_time.
Layout VideoFrames(uint32_t n, uint32_t first_time = 0) {
    Layout l;
    l.streams = {Video()};
    for (uint32_t i = 0; i < n; i++) {
        Payload p;
        p.object = i;
        p.key = i % 4 == 0;
        p.time = first_time + i * 100;
        p.data = Fill(100 + i, static_cast<uint8_t>(i));
        l.packets.push_back({p});
    }
    return l;
}

std::vector<uint32_t> Times(const std::vector<Sample>& samples) {
    std::vector<uint32_t> t;
    for (const Sample& s : samples)
        t.push_back(s.time);
    return t;
}

TEST(AsfCraftedTimes, PrerollBroadcastAndTimeOffset) {
    struct Case {
        uint32_t preroll, flags;  // a broadcast file (flags bit 0) also counts no packets
        uint64_t time_offset;  // 100 ns
        uint32_t first_time;
        std::vector<uint32_t> want;
    };
    const Case cases[] = {
        {3000, 2, 0, 3040, {40, 140, 240}},
        {3000, 3, 0, 40, {40, 140, 240}},                   // broadcast: no preroll
        {3000, 2, 5000000, 3000, {500, 600, 700}},          // + 500 ms Time Offset
        {3000, 2, 0, 2900, {0, 0, 100}},                    // before the preroll: 0, never wrapped
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.first_time);
        Layout l = VideoFrames(3, c.first_time);
        l.preroll = c.preroll;
        l.flags = c.flags;
        l.streams[0].time_offset = c.time_offset;
        l.unknown_packet_count = c.flags & 1;
        Source src(Build(l));
        ASSERT_EQ(src.info_status, 0);
        EXPECT_EQ(src.info.container_type, kContainerAsf);
        SdkStatus end = 0;
        EXPECT_EQ(Times(ReadAll(src.reader, kTrackVideo, 0, &end)), c.want);
        EXPECT_EQ(end, kSdkErrEndOfTrack);
    }
}

// A play duration shorter than the preroll gives duration 0, and then no seek moves.
TEST(AsfCraftedTimes, DurationBelowPrerollIsZeroAndCannotSeek) {
    Layout l = VideoFrames(8);
    l.preroll = 3000;
    l.play_duration_ms = 2000;
    Source src(Build(l));
    ASSERT_EQ(src.info_status, 0);
    EXPECT_EQ(src.info.duration, 0u);
    ASSERT_EQ(ReadAll(src.reader, kTrackVideo, 0, nullptr, 2).size(), 2u);
    uint32_t ms = 500;
    EXPECT_EQ(ReaderSeek(src.reader, &ms, 0), 0);
    EXPECT_EQ(ms, 500u);
    EXPECT_EQ(NextTime(src.reader, kTrackVideo), 0u);  // third frame, before the preroll
    EXPECT_EQ(ReadAll(src.reader, kTrackVideo).size(), 5u);
}

// An object in three fragments over three packets, with audio payloads between them,
// arrives as one sample of the size the replicated data gives.
TEST(AsfCraftedObjects, FragmentsOverPacketsMakeOneSample) {
    Layout l;
    l.streams = {Video(), Audio()};
    const Bytes frame = Fill(1000, 3);
    for (uint32_t i = 0; i < 3; i++) {
        Payload v;
        v.object = 5;
        v.offset = i * 400;
        v.object_size = 1000;
        v.time = 200;
        v.data = Bytes(frame.begin() + i * 400, frame.begin() + std::min<size_t>(1000, (i + 1) * 400));
        Payload a;
        a.stream = 2;
        a.object = i;
        a.time = 100 * i;
        a.data = Fill(30, static_cast<uint8_t>(i));
        l.packets.push_back({a, v});
    }
    Source src(Build(l));
    ASSERT_EQ(src.info_status, 0);
    const std::vector<Sample> video = ReadAll(src.reader, kTrackVideo);
    ASSERT_EQ(video.size(), 1u);
    EXPECT_EQ(video[0].bytes, frame);
    EXPECT_EQ(video[0].time, 200u);
    EXPECT_EQ(video[0].key, 1u);
    EXPECT_EQ(Times(ReadAll(src.reader, kTrackAudio)), (std::vector<uint32_t>{0, 100, 200}));
}

TEST(AsfCraftedObjects, CompressedPayloadGivesTimedSubPayloads) {
    Layout l;
    l.streams = {Audio(1)};
    l.streams[0].time_offset = 100000;  // 10 ms
    Payload p;
    p.offset = 1000;
    p.delta = 40;
    p.sub = {Fill(20, 1), Fill(21, 2), Fill(22, 3)};
    l.packets = {{p}};
    Source src(Build(l));
    ASSERT_EQ(src.info_status, 0);
    const std::vector<Sample> audio = ReadAll(src.reader, kTrackAudio);
    ASSERT_EQ(audio.size(), 3u);
    EXPECT_EQ(Times(audio), (std::vector<uint32_t>{1010, 1050, 1090}));
    for (size_t i = 0; i < 3; i++)
        EXPECT_EQ(audio[i].bytes, p.sub[i]);
}

// After a lost fragment only that object is lost: the next objects arrive whole.
TEST(AsfCraftedObjects, LostFragmentCostsOneObject) {
    Layout l;
    l.streams = {Video()};
    for (uint32_t obj = 0; obj < 4; obj++) {
        for (uint32_t part = 0; part < 2; part++) {
            if (obj == 1 && part == 1)
                continue;  // lost
            Payload p;
            p.object = obj;
            p.offset = part * 300;
            p.object_size = 600;
            p.time = obj * 100;
            p.data = Fill(300, static_cast<uint8_t>(obj * 2 + part));
            l.packets.push_back({p});
        }
    }
    Source src(Build(l));
    ASSERT_EQ(src.info_status, 0);
    const std::vector<Sample> video = ReadAll(src.reader, kTrackVideo);
    EXPECT_EQ(Times(video), (std::vector<uint32_t>{0, 200, 300}));
    for (const Sample& s : video)
        EXPECT_EQ(s.size, 600u);
}

// A payload of fewer than 17 bytes at the end of a packet (here a compressed payload of
// 14: a 10-byte header and one 3-byte object) is delivered too.
TEST(AsfCraftedObjects, SmallPayloadAtPacketEnd) {
    Layout l;
    l.streams = {Audio(1)};
    Payload big;
    big.time = 0;
    big.data = Fill(60, 1);
    Payload small;
    small.object = 1;
    small.offset = 20;
    small.sub = {Fill(3, 2)};
    l.packet_size = 14 + 17 + 60 + 14;  // no padding: the small payload ends the packet
    l.packets = {{big, small}, {big, small}};
    Source src(Build(l));
    ASSERT_EQ(src.info_status, 0);
    const std::vector<Sample> audio = ReadAll(src.reader, kTrackAudio);
    ASSERT_EQ(audio.size(), 4u);
    EXPECT_EQ(audio[1].bytes, Fill(3, 2));
    EXPECT_EQ(audio[1].time, 20u);
}

// A source still downloading: the memory stream with the bytes available so far set by
// the test.
uint64_t g_available = 0;
StreamInterface g_download_ops{};

ByteStream* DownloadStream(std::vector<uint8_t>* block, const Bytes& file) {
    *block = mp4test::U32(static_cast<uint32_t>(file.size()));
    block->insert(block->end(), file.begin(), file.end());
    ByteStream* stream = nullptr;
    if (SdkFailed(StreamOpenMemory(&stream, block->data(), block->size())))
        return nullptr;
    g_download_ops = *stream->ops;
    g_download_ops.get_available = [](void*) { return g_available; };
    stream->ops = &g_download_ops;
    return stream;
}

// An object whose last packet has not arrived: 0x80000053, and once it is there the
// next read, into another buffer, delivers the whole object.
TEST(AsfCraftedObjects, ObjectOverMissingPacketIsReadAgain) {
    Layout l;
    l.streams = {Video()};
    const Bytes frame = Fill(1000, 3);
    for (uint32_t i = 0; i < 3; i++) {
        Payload v;
        v.offset = i * 400;
        v.object_size = 1000;
        v.data = Bytes(frame.begin() + i * 400, frame.begin() + std::min<size_t>(1000, (i + 1) * 400));
        l.packets.push_back({v});
    }
    const Bytes file = Build(l);
    std::vector<uint8_t> block;
    ByteStream* stream = DownloadStream(&block, file);
    ASSERT_NE(stream, nullptr);
    g_available = file.size() - l.packet_size;  // the third packet is missing
    void* handle = nullptr;
    ASSERT_EQ(kAsfReaderInterface.open(&handle, stream), 0);
    MediaInfo info{};
    ASSERT_EQ(kAsfReaderInterface.get_info(handle, &info), 0);
    std::vector<uint8_t> first(2000, 0xEE);
    SampleRequest r{first.data(), 0, 2000, 0, 0, 0, kTrackVideo, 0};
    EXPECT_EQ(kAsfReaderInterface.read_sample(handle, &r), kSdkErrNotYetAvailable);
    g_available = file.size();
    std::vector<uint8_t> second(2000, 0xDD);
    r = SampleRequest{second.data(), 0, 2000, 0, 0, 0, kTrackVideo, 0};
    ASSERT_EQ(kAsfReaderInterface.read_sample(handle, &r), 0);
    ASSERT_EQ(r.length, 1000u);
    EXPECT_EQ(Bytes(second.begin(), second.begin() + 1000), frame);
    EXPECT_EQ(kAsfReaderInterface.read_sample(handle, &r), kSdkErrEndOfTrack);
    kAsfReaderInterface.close(handle);
    StreamClose(stream);
}

// A buffer smaller than the object: 0x80000051 with the size needed, then the same
// object whole.
TEST(AsfCraftedObjects, SmallBufferGetsTheSameObjectAgain) {
    Layout l = VideoFrames(2);
    Source src(Build(l));
    ASSERT_EQ(src.info_status, 0);
    uint8_t small[10];
    SampleRequest r{};
    r.buffer = small;
    r.capacity = sizeof small;
    r.kind = kTrackVideo;
    EXPECT_EQ(ReaderRead(src.reader, &r), kSdkErrBufferTooSmall);
    EXPECT_EQ(r.capacity, 100u);
    const std::vector<Sample> video = ReadAll(src.reader, kTrackVideo);
    ASSERT_EQ(video.size(), 2u);
    EXPECT_EQ(video[0].bytes, Fill(100, 0));
}

// A seek whose second track finds nothing leaves the first track where it was.
TEST(AsfCraftedSeek, FailingSecondTrackMovesNeither) {
    Layout l = VideoFrames(12);
    l.streams.push_back(Audio());
    Payload a;
    a.stream = 2;
    a.time = 0;
    a.data = Fill(40, 9);
    l.packets[0].push_back(a);  // audio only at the start
    Source src(Build(l));
    ASSERT_EQ(src.info_status, 0);
    uint32_t ms = 800;
    EXPECT_EQ(ReaderSeek(src.reader, &ms, 0), 0);  // video finds the key frame at 800, audio nothing
    EXPECT_EQ(ms, 800u);
    EXPECT_EQ(NextTime(src.reader, kTrackVideo), 0u);
    EXPECT_EQ(ReadAll(src.reader, kTrackAudio).size(), 1u);
    // Video alone, through SeekTrack, lands on the key frame.
    ms = 500;
    ASSERT_EQ(src.reader->ops.seek_track(src.reader->handle, kTrackVideo, &ms), 1);
    EXPECT_EQ(ms, 800u);
    EXPECT_EQ(NextTime(src.reader, kTrackVideo), 800u);
}

// A key frame whose last fragment is lost is not where a seek lands: it goes on to the
// next whole key frame, and reports the time of the sample read next.
TEST(AsfCraftedSeek, IncompleteKeyFrameIsPassed) {
    Layout l = VideoFrames(12);
    l.packets[4][0].object_size = 2 * l.packets[4][0].data.size();  // its second half never comes
    Source src(Build(l));
    ASSERT_EQ(src.info_status, 0);
    uint32_t ms = 400;
    ASSERT_EQ(ReaderSeek(src.reader, &ms, 0), 1);
    EXPECT_EQ(ms, 800u);
    EXPECT_EQ(NextTime(src.reader, kTrackVideo), 800u);
}

TEST(AsfCraftedProtection, ProtectedContentIsRefused) {
    struct Case {
        const char* name;
        Bytes object;
        SdkStatus want;
    };
    auto part = [](const Bytes& b) { return Cat({Le32(static_cast<uint32_t>(b.size())), b}); };
    const Bytes drm = {'D', 'R', 'M', 0};
    const Case cases[] = {
        {"DRM", Object(kGuidContentEncryption, Cat({part(Fill(8, 1)), part(drm), part(Wide("key")), part(Wide("url"))})),
         kSdkErrEncrypted},
        {"other", Object(kGuidContentEncryption, Cat({part(Fill(8, 1)), part({'X', 'Y', 'Z', 0}), part({}), part({})})),
         kSdkErrEncrypted},
        {"extended", Object(kGuidExtendedContentEncryption, part(Fill(30, 2))), kSdkErrEncrypted},
        {"length past the object", Object(kGuidContentEncryption, Cat({Le32(0xFFFFFF00), Fill(8, 1)})),
         kSdkErrEncrypted},
        {"no secret data", Object(kGuidContentEncryption, Cat({part({}), part(drm), part({}), part({})})), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Layout l = VideoFrames(2);
        l.extra_objects = {c.object};
        Source src(Build(l));
        EXPECT_EQ(src.info_status, c.want);
    }
}

std::u16string Text(const MediaTagText& t) {
    return t.text ? std::u16string(static_cast<const char16_t*>(t.text)) : std::u16string();
}

TEST(AsfCraftedTags, DescriptionObjectsFillTheRecord) {
    const std::string long_title(200, 'T');  // 402 bytes: the first 256 are kept
    const Bytes title = Wide(long_title);
    const Bytes author = Wide("Driver", false);  // no terminator in the file
    const Bytes cd = Object(kGuidContentDescription,
                            Cat({Le16(static_cast<uint32_t>(title.size())), Le16(static_cast<uint32_t>(author.size())),
                                 Le16(2), Le16(0), Le16(0), title, author, Bytes{0, 0}}));
    auto descriptor = [](const std::string& name, uint32_t type, const Bytes& value) {
        const Bytes n = Wide(name);
        return Cat({Le16(static_cast<uint32_t>(n.size())), n, Le16(type), Le16(static_cast<uint32_t>(value.size())), value});
    };
    const Bytes ecd = Object(kGuidExtendedContentDescription,
                             Cat({Le16(6), descriptor("WM/AlbumTitle", 0, Wide("Trip")),
                                  descriptor("WM/Genre", 0, Wide("Road")), descriptor("WM/Composer", 0, Wide("No")),
                                  descriptor("WM/AlbumArtist", 0, Wide("Cam")), descriptor("WM/Track", 3, Le32(7)),
                                  descriptor("WM/Year", 0, Wide("2024"))}));
    Layout l = VideoFrames(1);
    l.extra_objects = {cd, ecd};
    const Bytes file = Build(l);

    Bytes block = mp4test::U32(static_cast<uint32_t>(file.size()));
    block.insert(block.end(), file.begin(), file.end());
    ReaderOpenParams params{};
    params.path = u"tags.asf";
    params.memory = block.data();
    params.memory_size = block.size();
    MediaTags tags{};
    MediaInfo info{};
    info.extra_data = &tags;
    ASSERT_EQ(ReaderProbeInfo(&params, &info), 0);
    EXPECT_EQ(Text(tags.title), std::u16string(128, u'T'));
    EXPECT_EQ(Text(tags.artist), u"Driver");
    EXPECT_EQ(Text(tags.album), u"Trip");
    EXPECT_EQ(Text(tags.genre), u"Road");
    EXPECT_EQ(Text(tags.composer), u"Cam");
    EXPECT_EQ(Text(tags.track), u"7");  // a number, as text
    EXPECT_EQ(tags.year.text, nullptr);
    EXPECT_EQ(tags.title.wide, 1u);
    MediaTagsClear(&tags);
}

// The Stream Bitrate Properties records give each video track its own bit rate.
TEST(AsfCraftedInfo, BitRatesByStreamNumber) {
    Layout l = VideoFrames(2);
    l.streams.push_back(Audio(2));
    l.streams.push_back(Video(3));
    l.extra_objects = {Object(kGuidStreamBitrate, Cat({Le16(3), Le16(1), Le32(500000), Le16(2), Le32(32000),
                                                       Le16(3), Le32(250000)}))};
    Source src(Build(l));
    ASSERT_EQ(src.info_status, 0);
    ASSERT_EQ(src.info.video_count, 2u);
    EXPECT_EQ(src.info.video[0].bit_rate, 500000u);
    EXPECT_EQ(src.info.video[1].bit_rate, 250000u);
    EXPECT_EQ(src.info.audio[0].bit_rate, 16000u);  // from its WAVEFORMATEX
}

// Eleven streams: two of each kind are described, the others are not read.
TEST(AsfCraftedLimits, ElevenStreams) {
    Layout l;
    for (uint32_t i = 1; i <= 11; i++) {
        Stream s = i % 2 ? Video(i) : Audio(i);
        s.other_type = i == 11;
        l.streams.push_back(s);
    }
    for (uint32_t i = 1; i <= 11; i++) {
        Payload p;
        p.stream = i;
        p.time = i * 10;
        p.data = Fill(20, static_cast<uint8_t>(i));
        l.packets.push_back({p});
    }
    Source src(Build(l));
    ASSERT_EQ(src.info_status, 0);
    EXPECT_EQ(src.info.video_count, 2u);
    EXPECT_EQ(src.info.audio_count, 2u);
    EXPECT_EQ(Times(ReadAll(src.reader, kTrackVideo)), (std::vector<uint32_t>{10}));
    EXPECT_EQ(Times(ReadAll(src.reader, kTrackAudio)), (std::vector<uint32_t>{20}));
    ASSERT_EQ(src.reader->ops.select_track(src.reader->handle, kTrackAudio, 1), 1);
    EXPECT_EQ(Times(ReadAll(src.reader, kTrackAudio)), (std::vector<uint32_t>{40}));
}

TEST(AsfCraftedDamage, HeaderFaultsGiveStreamSyntax) {
    Layout no_data = VideoFrames(2);
    no_data.data_object = false;
    Bytes small_object = Build(VideoFrames(2));
    small_object[30 + 16] = 10;  // the File Properties object's size below 24
    for (int i = 1; i < 8; i++)
        small_object[30 + 16 + i] = 0;
    Bytes past_end = Build(VideoFrames(2));
    past_end[30 + 16 + 4] = 0x10;  // File Properties size past the end of the file
    for (const Bytes& file : {Build(no_data), small_object, past_end}) {
        Source src(file);
        EXPECT_EQ(src.open_status, 0);
        EXPECT_EQ(src.info_status, kSdkErrStreamSyntax);
    }
}

// A damaged packet header fails that read; the next read goes on after it.
TEST(AsfCraftedDamage, BadPacketHeaderIsStepped) {
    Layout l = VideoFrames(4);
    Bytes file = Build(l);
    const size_t data_start = file.size() - 4 * l.packet_size;
    file[data_start + 2 * l.packet_size] = 0xC7;  // error correction byte neither 0x82 nor 0x90
    Source src(file);
    ASSERT_EQ(src.info_status, 0);
    SdkStatus end = 0;
    EXPECT_EQ(Times(ReadAll(src.reader, kTrackVideo, 0, &end)), (std::vector<uint32_t>{0, 100}));
    EXPECT_EQ(end, kSdkErrStreamSyntax);
    EXPECT_EQ(Times(ReadAll(src.reader, kTrackVideo, 0, &end)), (std::vector<uint32_t>{300}));
    EXPECT_EQ(end, kSdkErrEndOfTrack);
}

// Every sample of the kind, read on over failed reads until the end of the track; false
// when the end is not reached within a bound (each failed read must move on).
bool ReadToEnd(Reader* reader, uint32_t kind, std::vector<uint32_t>* times, int* failures) {
    *failures = 0;
    for (int round = 0; round < 200; round++) {
        SdkStatus end = 0;
        for (const Sample& sample : ReadAll(reader, kind, 0, &end))
            times->push_back(sample.time);
        if (end == kSdkErrEndOfTrack)
            return true;
        ++*failures;
    }
    return false;
}

// Zero bytes inserted in the middle of the file knock every later packet out of line
// with the fixed packet size: the reader finds the packets' new line after the bad
// header and reads on to the end of the track. What is lost is the packet the bytes went
// into (and, for a whole number of packets, the last one, which then lies beyond the
// data's end). A crafted file of one video object per packet, and the MPEG-4 + AAC one.
TEST(AsfCraftedDamage, InsertedBytesAreReadPast) {
    const Bytes crafted = Build(VideoFrames(16));
    const Bytes mpeg4 = mp4test::ReadFileBytes(rrtest::DataPath("asf/mpeg4_aac_MP4S.asf"));
    for (const Bytes* original : {&crafted, &mpeg4}) {
        for (uint32_t kind : {kTrackVideo, kTrackAudio}) {
            std::vector<uint32_t> whole;
            int failures = 0;
            {
                Source src(*original);
                ASSERT_EQ(src.info_status, 0);
                if (!src.reader->ops.read_sample || (kind == kTrackAudio && original == &crafted))
                    continue;
                ASSERT_TRUE(ReadToEnd(src.reader, kind, &whole, &failures));
                ASSERT_EQ(failures, 0);
            }
            for (const size_t inserted : {1, 7, 100, 511, 512, 1000, 3200, 5000}) {
                SCOPED_TRACE(testing::Message() << (original == &crafted ? "crafted" : "mpeg4") << " kind " << kind
                                                << " +" << inserted);
                Bytes file = *original;
                file.insert(file.begin() + static_cast<std::ptrdiff_t>(file.size() / 2), inserted, 0);
                Source src(file);
                ASSERT_EQ(src.info_status, 0);
                std::vector<uint32_t> times;
                ASSERT_TRUE(ReadToEnd(src.reader, kind, &times, &failures));
                // In order, each one of the undamaged file's.
                size_t at = 0;
                for (uint32_t t : times) {
                    while (at < whole.size() && whole[at] != t)
                        at++;
                    ASSERT_LT(at, whole.size()) << t;
                }
                // Only what the bytes went into is lost, the last sample is read, and no
                // more reads fail than the inserted bytes cover packets.
                EXPECT_GE(times.size() + 2, whole.size());
                ASSERT_FALSE(times.empty());
                EXPECT_EQ(times.back(), whole.back());
                const size_t packet_size = original == &crafted ? 512 : 3200;
                EXPECT_LE(static_cast<size_t>(failures), inserted / packet_size + 1);
            }
        }
    }
}

// An object size in the replicated data beyond the data asks for no huge buffer: the
// object is stepped over.
TEST(AsfCraftedDamage, ImpossibleObjectSizeIsStepped) {
    Layout l = VideoFrames(3);
    l.packets[1][0].object_size = 0x7FFFFFF0;
    Source src(Build(l));
    ASSERT_EQ(src.info_status, 0);
    EXPECT_EQ(Times(ReadAll(src.reader, kTrackVideo)), (std::vector<uint32_t>{0, 200}));
}

// Cut-off and bit-flipped files give a status, never a crash or hang, and never ask for
// a buffer larger than the file.
TEST(AsfCraftedDamage, CutAndFlippedFiles) {
    const Bytes whole = mp4test::ReadFileBytes(rrtest::DataPath("asf/h264_aac.asf"));
    std::mt19937 rng(21);
    std::vector<Bytes> files;
    for (size_t cut = 0; cut < whole.size(); cut += 97)
        files.emplace_back(whole.begin(), whole.begin() + cut);
    for (int i = 0; i < 300; i++) {
        Bytes f = whole;
        for (int k = 0; k < 4; k++)
            f[rng() % f.size()] ^= static_cast<uint8_t>(1u << (rng() % 8));
        files.push_back(f);
    }
    for (const Bytes& f : files) {
        if (f.size() < 4)
            continue;
        Source src(f);
        if (src.open_status || src.info_status)
            continue;
        for (uint32_t kind : {kTrackAudio, kTrackVideo}) {
            std::vector<uint8_t> buffer(16);
            for (int n = 0; n < 400; n++) {
                SampleRequest r{};
                r.buffer = buffer.data();
                r.capacity = static_cast<uint32_t>(buffer.size());
                r.kind = kind;
                const SdkStatus status = ReaderRead(src.reader, &r);
                if (status == kSdkErrBufferTooSmall) {
                    ASSERT_LE(r.capacity, f.size());
                    buffer.resize(r.capacity);
                    continue;
                }
                if (status == kSdkErrEndOfTrack || status == kSdkErrNoSuchTrack)
                    break;
            }
        }
        uint32_t ms = 700;
        ReaderSeek(src.reader, &ms, 0);
        ms = 300;
        ReaderSeek(src.reader, &ms, 1);
    }
}

}  // namespace
