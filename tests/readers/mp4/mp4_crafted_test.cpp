// The MP4 reader on small crafted movies: the table layouts, time conversions, key
// frame seeking, H.264 length prefixes, the data track and the track model's rules.
#include <gtest/gtest.h>

#include <array>

#include "tests/support/mp4_test_util.h"

namespace {

using namespace mp4test;
using Bytes = std::vector<uint8_t>;

struct TrackSpec {
    uint32_t id = 1;
    const char* handler = "vide";
    Bytes handler_name = {0};
    const char* media_header = "vmhd";
    Bytes entry;  // the whole sample entry box
    uint32_t timescale = 600;
    std::vector<std::pair<uint32_t, uint32_t>> stts;  // (count, delta)
    std::vector<std::array<uint32_t, 2>> stsc = {{1, 1}};
    std::vector<Bytes> samples;
    std::vector<uint32_t> stss;
    uint32_t tkhd_version = 0;
};

Bytes Fill(size_t n, uint8_t v = 0) {
    return Bytes(n, v);
}

Bytes VisualEntry(const char* type, uint32_t w, uint32_t h, const Bytes& children) {
    return Box(type, Cat({Fill(6), U16(1), Fill(16), U16(w), U16(h), Fill(50), children}));
}

Bytes AudioEntry(const char* type, const Bytes& children, uint32_t version = 0) {
    return Box(type, Cat({Fill(6), U16(1), U16(version), Fill(6), U16(2), U16(16), Fill(4), U16(44100), Fill(2),
                          Fill(version == 1 ? 16 : 0), children}));
}

Bytes Descr(uint8_t tag, const Bytes& body) {
    return Cat({{tag, 0x80, 0x80, static_cast<uint8_t>(0x80 | (body.size() >> 7)),
                 static_cast<uint8_t>(body.size() & 0x7F)},
                body});
}

Bytes Esds(uint8_t object_type, uint32_t buffer_size, uint32_t avg_rate, const Bytes& dsi) {
    const Bytes size = U32(buffer_size);
    const Bytes dcd = Cat({{object_type, 0x15}, Bytes(size.begin() + 1, size.end()),
                           U32(avg_rate * 2), U32(avg_rate), Descr(5, dsi)});
    return FullBox("esds", 0, Descr(3, Cat({U16(1), {0}, Descr(4, dcd), Descr(6, {2})})));
}

Bytes AvcC(uint8_t profile, uint8_t length_size_minus1) {
    const Bytes sps = {0x67, profile, 0, 30, 0xF4, 0x0A, 0x0F, 0xD8};
    return Box("avcC", Cat({{1, profile, 0, 30, static_cast<uint8_t>(0xFC | length_size_minus1), 0xE1}, U16(8), sps,
                            {1}, U16(4), {0x68, 0xCE, 0x38, 0x80}}));
}

// Samples per chunk for each chunk, from the sample-to-chunk entries.
std::vector<uint32_t> ChunkCounts(const TrackSpec& t) {
    std::vector<uint32_t> counts;
    size_t left = t.samples.size();
    for (uint32_t chunk = 1; left > 0; chunk++) {
        uint32_t spc = 0;
        for (const auto& e : t.stsc)
            if (e[0] <= chunk)
                spc = e[1];
        const uint32_t n = std::min<uint32_t>(spc, static_cast<uint32_t>(left));
        counts.push_back(n);
        left -= n;
    }
    return counts;
}

Bytes Trak(const TrackSpec& t, const std::vector<uint32_t>& offsets) {
    Bytes stts, stsc, stsz, stco, stss;
    for (auto [count, delta] : t.stts)
        stts = Cat({stts, U32(count), U32(delta)});
    for (const auto& e : t.stsc)
        stsc = Cat({stsc, U32(e[0]), U32(e[1]), U32(1)});
    for (const Bytes& s : t.samples)
        stsz = Cat({stsz, U32(static_cast<uint32_t>(s.size()))});
    for (uint32_t o : offsets)
        stco = Cat({stco, U32(o)});
    for (uint32_t s : t.stss)
        stss = Cat({stss, U32(s)});
    uint64_t duration = 0;
    for (auto [count, delta] : t.stts)
        duration += uint64_t{count} * delta;
    Bytes stbl = Cat({FullBox("stsd", 0, Cat({U32(1), t.entry})),
                      FullBox("stts", 0, Cat({U32(static_cast<uint32_t>(t.stts.size())), stts})),
                      FullBox("stsc", 0, Cat({U32(static_cast<uint32_t>(t.stsc.size())), stsc})),
                      FullBox("stsz", 0, Cat({U32(0), U32(static_cast<uint32_t>(t.samples.size())), stsz})),
                      FullBox("stco", 0, Cat({U32(static_cast<uint32_t>(offsets.size())), stco}))});
    if (!t.stss.empty())
        stbl = Cat({stbl, FullBox("stss", 0, Cat({U32(static_cast<uint32_t>(t.stss.size())), stss}))});
    const Bytes minf = Box("minf", Cat({FullBox(t.media_header, 0, Fill(4)), Box("stbl", stbl)}));
    const Bytes hdlr = FullBox("hdlr", 0, Cat({U32(0), Bytes(t.handler, t.handler + 4), Fill(12), t.handler_name}));
    const Bytes mdhd = FullBox("mdhd", 0, Cat({U32(0), U32(0), U32(t.timescale), U32(static_cast<uint32_t>(duration)),
                                               U32(0)}));
    const Bytes tkhd = t.tkhd_version == 1
                           ? FullBox("tkhd", 0x01000000, Cat({Fill(16), U32(t.id), U32(0), Fill(4), U32(0)}))
                           : FullBox("tkhd", 0, Cat({U32(0), U32(0), U32(t.id), U32(0), U32(0)}));
    return Box("trak", Cat({tkhd, Box("mdia", Cat({mdhd, hdlr, minf}))}));
}

// ftyp, moov, then an mdat with every track's chunks (8 padding bytes between chunks,
// so that a reader ignoring the offsets would read the wrong bytes).
Bytes Movie(const std::vector<TrackSpec>& tracks, const Bytes& moov_extra = {}) {
    const Bytes ftyp = Box("ftyp", Cat({{'i', 's', 'o', 'm'}, U32(0)}));
    const Bytes mvhd = FullBox("mvhd", 0, Cat({U32(0), U32(0), U32(1000), U32(0), Fill(80)}));
    auto build = [&](uint32_t payload_start, Bytes* mdat) {
        Bytes traks;
        uint32_t at = payload_start;
        for (const TrackSpec& t : tracks) {
            std::vector<uint32_t> offsets;
            size_t s = 0;
            for (uint32_t n : ChunkCounts(t)) {
                *mdat = Cat({*mdat, Fill(8, 0xEE)});
                at += 8;
                offsets.push_back(at);
                for (uint32_t i = 0; i < n; i++, s++) {
                    *mdat = Cat({*mdat, t.samples[s]});
                    at += static_cast<uint32_t>(t.samples[s].size());
                }
            }
            traks = Cat({traks, Trak(t, offsets)});
        }
        return Box("moov", Cat({mvhd, traks, moov_extra}));
    };
    Bytes mdat;
    const uint32_t moov_size = static_cast<uint32_t>(build(0, &mdat).size());
    mdat.clear();
    const Bytes moov = build(static_cast<uint32_t>(ftyp.size()) + moov_size + 8, &mdat);
    return Cat({ftyp, moov, Box("mdat", mdat)});
}

std::vector<Bytes> NumberedSamples(size_t n, size_t size = 4) {
    std::vector<Bytes> out;
    for (size_t i = 0; i < n; i++)
        out.push_back(Bytes(size, static_cast<uint8_t>(i + 1)));
    return out;
}

TrackSpec Video(size_t n) {
    TrackSpec t;
    t.entry = VisualEntry("mp4v", 64, 48, {});
    t.samples = NumberedSamples(n);
    return t;
}

TEST(Mp4Crafted, ChunksAndTimes) {
    TrackSpec t = Video(6);
    t.stsc = {{{1, 2}}, {{3, 1}}};  // four chunks: 2, 2, 1, 1 samples
    t.stts = {{6, 20}};             // time scale 600: 33.3 ms per sample
    Source src(Movie({t}));
    ASSERT_EQ(src.info_status, 0);
    const auto got = ReadAll(src.reader, kTrackVideo);
    ASSERT_EQ(got.size(), 6u);
    const uint32_t times[6] = {0, 33, 66, 100, 133, 166};
    for (size_t i = 0; i < 6; i++) {
        EXPECT_EQ(got[i].bytes, Bytes(4, static_cast<uint8_t>(i + 1))) << i;
        EXPECT_EQ(got[i].time, times[i]);
        EXPECT_EQ(got[i].duration, 33u);
        EXPECT_EQ(got[i].key, 1u);  // no stss: every sample is a key
    }
    EXPECT_EQ(src.info.video[0].frame_rate, 30000u);  // 6 samples in 120 / 600 s
}

// The frame rate counts in media units: whole milliseconds per sample would turn
// 15 fps into 15,151 and 30 fps into 30,303.
TEST(Mp4Crafted, FrameRateInThousandths) {
    struct Case {
        uint32_t timescale, delta, frame_rate;
    };
    const Case cases[] = {{15360, 1024, 15000}, {90000, 3000, 30000}, {30000, 1001, 29970},
                          {1000, 40, 25000},    {600, 20, 30000}};
    for (const Case& c : cases) {
        TrackSpec t = Video(45);
        t.timescale = c.timescale;
        t.stts = {{45, c.delta}};
        Source src(Movie({t}));
        ASSERT_EQ(src.info_status, 0);
        EXPECT_EQ(src.info.video[0].frame_rate, c.frame_rate) << c.timescale << "/" << c.delta;
    }
}

TEST(Mp4Crafted, KeyFrameSeekModes) {
    TrackSpec t = Video(60);
    t.timescale = 3000;
    t.stts = {{60, 100}};  // 30 per second
    t.stss = {1, 31};
    Source src(Movie({t}));
    ASSERT_EQ(src.info_status, 0);
    struct Case {
        int slot;  // 0 SeekKeyFrame back, 1 SeekKeyFrame forward, 2 Seek flag 0 (nearest)
        uint32_t target, expect;
    } cases[] = {{0, 500, 0}, {1, 500, 1000}, {2, 600, 1000}, {2, 500, 0}, {0, 1000, 0}, {0, 1033, 1000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.slot) + " " + std::to_string(c.target));
        uint32_t ms = c.target;
        const int done = c.slot == 2 ? ReaderSeek(src.reader, &ms, 0) : ReaderSeekKeyFrame(src.reader, &ms, c.slot);
        ASSERT_EQ(done, 1);
        EXPECT_EQ(ms, c.expect);
        const auto next = ReadAll(src.reader, kTrackVideo, 0, nullptr, 2);
        ASSERT_EQ(next.size(), 2u);
        EXPECT_EQ(next[0].time, c.expect);
        EXPECT_EQ(next[0].key, 1u);
        EXPECT_EQ(next[1].key, 2u);
        EXPECT_EQ(next[0].bytes[0], c.expect == 0 ? 1 : 31);
    }
}

// A 44.1 kHz AAC-style track: 1,024 samples a frame (0, 23, 46, 69, 92, 116, 139 ms ...),
// no sync-sample table.
TrackSpec Audio44k(size_t n) {
    TrackSpec t;
    t.id = 2;
    t.handler = "soun";
    t.media_header = "smhd";
    t.entry = AudioEntry("mp4a", Esds(0x40, 400, 64000, {0x12, 0x10}));
    t.timescale = 44100;
    t.stts = {{static_cast<uint32_t>(n), 1024}};
    t.samples = NumberedSamples(n);
    return t;
}

TEST(Mp4Crafted, AudioLedSeekLandsOnTheFirstAudioSampleAtOrAfterTheTarget) {
    TrackSpec video = Video(30);
    video.stts = {{30, 24}};  // 25 per second
    video.stss = {1, 26};     // 0 and 1000 ms
    Source src(Movie({video, Audio44k(60)}));
    ASSERT_EQ(src.info_status, 0);
    struct Case {
        uint32_t target, audio;
    } cases[] = {{0, 0}, {100, 116}, {116, 116}, {117, 139}, {1010, 1021}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        uint32_t ms = c.target;
        ASSERT_EQ(ReaderSeek(src.reader, &ms, 1), 1);
        EXPECT_EQ(ms, c.audio);
        const auto audio = ReadAll(src.reader, kTrackAudio, 0, nullptr, 1);
        ASSERT_EQ(audio.size(), 1u);
        EXPECT_EQ(audio[0].time, c.audio);
        // The video follows from the audio's time to its key frame at or before it.
        const auto next = ReadAll(src.reader, kTrackVideo, 0, nullptr, 1);
        ASSERT_EQ(next.size(), 1u);
        EXPECT_EQ(next[0].time, c.audio >= 1000 ? 1000u : 0u);
        EXPECT_EQ(next[0].key, 1u);
    }
}

TEST(Mp4Crafted, NearestKeyFrameIsCountedInSamplesFromTheFirstSampleAtOrAfterTheTarget) {
    struct Case {
        const char* what;
        std::vector<std::pair<uint32_t, uint32_t>> stts;  // time scale 1000
        uint32_t second_key;                              // 1-based sample number at 1000 ms
        uint32_t target, expect;
    } cases[] = {
        // 15 per second (the last sample before the key frame at 1000 ms a little longer):
        // 468 ms is nearer 0 in time, but its first sample at or after (528 ms, the ninth)
        // is 8 samples after the key frame at 0 and 7 before the one at 1000.
        {"15 fps", {{14, 66}, {1, 76}, {15, 66}}, 16, 468, 1000},
        {"15 fps, back", {{14, 66}, {1, 76}, {15, 66}}, 16, 400, 0},
        // 25 per second: 483 ms goes on to 520 ms, 13 samples after the first key frame
        // and 12 before the second; 480 ms is 12 after and 13 before.
        {"25 fps", {{50, 40}}, 26, 483, 1000},
        {"25 fps, back", {{50, 40}}, 26, 480, 0},
        // Key frames 24 samples apart: 470 ms goes on to 480 ms, the middle: ties go back.
        {"tie", {{50, 40}}, 25, 470, 0},
        // Dense samples before the target and sparse after it: counted in samples the
        // key frame at 1000 ms is nearer, whatever the times say.
        {"dense then sparse", {{25, 20}, {4, 125}, {10, 40}}, 30, 470, 1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        uint32_t samples = 0;
        for (auto [count, delta] : c.stts)
            samples += count;
        TrackSpec t = Video(samples);
        t.timescale = 1000;
        t.stts = c.stts;
        t.stss = {1, c.second_key};
        Source src(Movie({t}));
        ASSERT_EQ(src.info_status, 0);
        uint32_t ms = c.target;
        ASSERT_EQ(ReaderSeek(src.reader, &ms, 0), 1);
        EXPECT_EQ(ms, c.expect);
        const auto next = ReadAll(src.reader, kTrackVideo, 0, nullptr, 1);
        ASSERT_EQ(next.size(), 1u);
        EXPECT_EQ(next[0].time, c.expect);
        EXPECT_EQ(next[0].key, 1u);
    }
}

// A movie fragment for the track: one run of `count` samples of the given duration and
// size (the "tfhd" defaults), stored in an "mdat" right after the "moof".
Bytes Fragment(uint32_t track_id, uint32_t count, uint32_t duration, uint32_t size, uint8_t fill) {
    const Bytes tfhd = FullBox("tfhd", 0x000018, Cat({U32(track_id), U32(duration), U32(size)}));
    auto moof = [&](uint32_t data_offset) {
        const Bytes trun = FullBox("trun", 0x000001, Cat({U32(count), U32(data_offset)}));
        return Box("moof", Cat({FullBox("mfhd", 0, U32(1)), Box("traf", Cat({tfhd, trun}))}));
    };
    const auto moof_size = static_cast<uint32_t>(moof(0).size());
    return Cat({moof(moof_size + 8), Box("mdat", Bytes(size_t{count} * size, fill))});
}

TEST(Mp4Crafted, SeekPastShortTablesGoesOnInTheFragments) {
    // The time-to-sample table declares 8 samples of 100 ms (the track lasts 800 ms) but
    // the tables hold 2; the samples after them come from a fragment, which starts at the
    // track's duration.
    TrackSpec t = Video(2);
    t.timescale = 1000;
    t.stts = {{8, 100}};
    Source src(Cat({Movie({t}), Fragment(1, 4, 100, 4, 0x77)}));
    ASSERT_EQ(src.info_status, 0);
    std::vector<uint32_t> times;
    for (const Sample& s : ReadAll(src.reader, kTrackVideo))
        times.push_back(s.time);
    EXPECT_EQ(times, (std::vector<uint32_t>{0, 100, 800, 900, 1000, 1100}));
    struct Case {
        uint32_t target, expect;
    } cases[] = {{50, 100}, {150, 800}, {500, 800}, {799, 800}, {850, 900}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        uint32_t ms = c.target;
        ASSERT_EQ(ReaderSeek(src.reader, &ms, 0), 1);
        EXPECT_EQ(ms, c.expect);
        const auto next = ReadAll(src.reader, kTrackVideo, 0, nullptr, 1);
        ASSERT_EQ(next.size(), 1u);
        EXPECT_EQ(next[0].time, c.expect);
        EXPECT_EQ(next[0].bytes[0], c.expect >= 800 ? 0x77 : 2);
    }
}

TEST(Mp4Crafted, H264LengthPrefixesBecomeStartCodes) {
    for (uint8_t length_size : {uint8_t{2}, uint8_t{4}}) {
        SCOPED_TRACE(static_cast<int>(length_size));
        auto prefix = [&](uint32_t n) {
            return length_size == 4 ? U32(n) : U16(n);
        };
        TrackSpec t;
        t.entry = VisualEntry("avc1", 64, 48, AvcC(66, static_cast<uint8_t>(length_size - 1)));
        t.stts = {{2, 20}};
        t.samples = {Cat({prefix(3), {0x65, 1, 2}, prefix(5), {0x41, 3, 4, 5, 6}}),
                     Cat({prefix(0), {0x41}})};  // a zero-length unit
        Source src(Movie({t}));
        ASSERT_EQ(src.info_status, 0);
        EXPECT_EQ(src.info.video[0].fourcc, FourccFromText("AVC1"));
        const Bytes expect = {0, 0, 0, 1, 0x65, 1, 2, 0, 0, 0, 1, 0x41, 3, 4, 5, 6};
        Bytes buffer(64);
        SampleRequest r{};
        r.buffer = buffer.data();
        r.kind = kTrackVideo;
        r.capacity = 15;
        if (length_size == 2) {
            // The stored sample fits but the rewritten one does not: the needed size comes
            // back and nothing is consumed.
            ASSERT_EQ(ReaderRead(src.reader, &r), kSdkErrBufferTooSmall);
            EXPECT_EQ(r.capacity, 16u);
        }
        r.capacity = 16;
        ASSERT_EQ(ReaderRead(src.reader, &r), 0);
        EXPECT_EQ(r.length, 16u);
        EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 16), expect);
        EXPECT_EQ(ReaderRead(src.reader, &r), kSdkErrEndOfTrack);
        // The configuration reaches the decoder in start-code form.
        const VideoTrackInfo& v = src.info.video[0];
        EXPECT_EQ(v.config_length, 4u + 8 + 4 + 4);
        EXPECT_EQ(Bytes(v.config, v.config + 5), (Bytes{0, 0, 0, 1, 0x67}));
    }
    TrackSpec main;
    main.entry = VisualEntry("avc1", 64, 48, AvcC(77, 3));
    main.stts = {{1, 20}};
    main.samples = {Cat({U32(1), {0x65}})};
    Source src(Movie({main}));
    EXPECT_EQ(src.info.video[0].fourcc, FourccFromText("H264"));
}

TrackSpec DataTrack(size_t records, size_t size, const char* name = "XBLB") {
    TrackSpec t;
    t.id = 3;
    t.handler = "sdsm";
    t.handler_name = Cat({Bytes(name, name + 4), {0}});
    t.media_header = "nmhd";
    t.entry = VisualEntry("mp4v", 0, 0, Esds(0xD3, static_cast<uint32_t>(size), 800, {}));
    t.timescale = 1000;
    t.stts = {{static_cast<uint32_t>(records), 100}};
    t.stsc = {{{1, 10}}};
    for (size_t i = 0; i < records; i++) {
        Bytes r(size, static_cast<uint8_t>(i));
        r[0] = 'M';
        t.samples.push_back(r);
    }
    return t;
}

TEST(Mp4Crafted, DataTrack) {
    Source src(Movie({Video(3), DataTrack(300, 7)}));
    ASSERT_EQ(src.info_status, 0);
    ASSERT_EQ(src.info.text_count, 1u);
    EXPECT_EQ(src.info.text[0].fourcc, FourccFromText("BLBX"));
    EXPECT_EQ(src.info.text[0].bit_rate, 800u);
    EXPECT_EQ(src.info.text[0].max_sample_size, 7u);
    SdkStatus end = 0;
    const auto got = ReadAll(src.reader, kTrackText, 0, &end);
    ASSERT_EQ(got.size(), 300u);
    EXPECT_EQ(end, kSdkErrEndOfTrack);
    for (size_t i = 0; i < got.size(); i++) {
        EXPECT_EQ(got[i].time, 100 * i);
        EXPECT_EQ(got[i].key, 1u);
        EXPECT_EQ(got[i].bytes[1], static_cast<uint8_t>(i));
    }

    Source big(Movie({DataTrack(2, 1100)}));
    Bytes buffer(1024);
    SampleRequest r{};
    r.buffer = buffer.data();
    r.capacity = 1024;
    r.kind = kTrackText;
    EXPECT_EQ(ReaderRead(big.reader, &r), kSdkErrBufferTooSmall);
    EXPECT_EQ(r.capacity, 1100u);

    // Any other name, or another handler, drops the track.
    Source other(Movie({Video(3), DataTrack(5, 7, "XBLC")}));
    ASSERT_EQ(other.info_status, 0);
    EXPECT_EQ(other.info.text_count, 0u);
    r.capacity = 1024;
    EXPECT_EQ(ReaderRead(other.reader, &r), kSdkErrNoSuchTrack);
}

TEST(Mp4Crafted, TrackModelRules) {
    // A hint track is dropped, but its duration still counts.
    TrackSpec hint = Video(2);
    hint.id = 7;
    hint.media_header = "hmhd";
    hint.stts = {{2, 6000}};  // 20 s
    TrackSpec video = Video(3);
    video.stts = {{3, 20}};
    // An "esds" inside "wave" inside "mp4a": object type 0x69 is MPEG audio; a
    // 600-byte DecoderSpecificInfo keeps its first 512 bytes.
    TrackSpec audio;
    audio.id = 2;
    audio.handler = "soun";
    audio.media_header = "smhd";
    audio.entry = AudioEntry("mp4a", Box("wave", Esds(0x69, 4000, 128000, Bytes(600, 0x5A))), 1);
    audio.timescale = 44100;
    audio.stts = {{3, 1152}};
    audio.samples = NumberedSamples(3);
    audio.tkhd_version = 1;
    Source src(Movie({video, hint, audio}));
    ASSERT_EQ(src.info_status, 0);
    EXPECT_EQ(src.info.video_count, 1u);
    ASSERT_EQ(src.info.audio_count, 1u);
    EXPECT_EQ(src.info.duration, 20000u);
    const AudioTrackInfo& a = src.info.audio[0];
    EXPECT_EQ(a.codec_id, kCodecMpegAudio);
    EXPECT_EQ(a.bit_rate, 128000u);
    EXPECT_EQ(a.max_sample_size, 4000u);
    EXPECT_EQ(a.config_length, 512u);
    EXPECT_EQ(a.sample_rate, 44100u);
    EXPECT_EQ(a.duration, 78u);
    EXPECT_EQ(ReadAll(src.reader, kTrackAudio).size(), 3u);
}

TEST(Mp4Crafted, FragmentDurationAndManyTracks) {
    // "mehd" gives every track the fragment duration.
    const Bytes mvex = Box("mvex", FullBox("mehd", 0, U32(4500)));
    Source src(Movie({Video(3)}, mvex));
    ASSERT_EQ(src.info_status, 0);
    EXPECT_EQ(src.info.video[0].duration, 4500u);
    EXPECT_EQ(src.info.duration, 4500u);
    // Twelve tracks: the description holds two video tracks, the rest is ignored.
    std::vector<TrackSpec> many;
    for (uint32_t i = 0; i < 12; i++) {
        TrackSpec t = Video(2);
        t.id = i + 1;
        t.stts = {{2, 20}};
        many.push_back(t);
    }
    Source crowd(Movie(many));
    ASSERT_EQ(crowd.info_status, 0);
    EXPECT_EQ(crowd.info.video_count, 2u);
    EXPECT_EQ(ReadAll(crowd.reader, kTrackVideo, 1).size(), 2u);
}

}  // namespace
