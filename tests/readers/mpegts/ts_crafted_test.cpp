// The transport stream reader on small crafted streams: program tables with several
// programs (some without a map, some with nothing to play), tables over several packets,
// later versions of a map, too many streams or lengths that do not add up, units without
// time stamps, and streams whose codec never shows.
#include <gtest/gtest.h>

#include "tests/support/mp4_test_util.h"

namespace {

using Bytes = std::vector<uint8_t>;
using mp4test::Source;

// One packet; a payload below 184 bytes is preceded by adaptation-field stuffing.
Bytes Packet(uint32_t pid, bool start, const Bytes& payload) {
    Bytes p = {0x47, static_cast<uint8_t>((start ? 0x40 : 0) | (pid >> 8)), static_cast<uint8_t>(pid), 0x10};
    if (payload.size() < 184) {
        p[3] = 0x30;
        const size_t field = 183 - payload.size();
        p.push_back(static_cast<uint8_t>(field));
        if (field > 0) {
            p.push_back(0x00);
            p.insert(p.end(), field - 1, 0xFF);
        }
    }
    p.insert(p.end(), payload.begin(), payload.end());
    return p;
}

// A section in one packet: pointer field, table id, section length (from the body and
// a CRC that is not checked, unless given), body.
Bytes Section(uint32_t pid, uint8_t table_id, const Bytes& body, int length = -1) {
    const uint32_t n = length >= 0 ? static_cast<uint32_t>(length) : static_cast<uint32_t>(body.size() + 4);
    Bytes s = {0x00, table_id, static_cast<uint8_t>(0xB0 | (n >> 8)), static_cast<uint8_t>(n)};
    s.insert(s.end(), body.begin(), body.end());
    s.insert(s.end(), 4, 0x00);
    return Packet(pid, true, s);
}

Bytes PatBody(std::initializer_list<std::pair<uint32_t, uint32_t>> programs) {
    Bytes body = {0x00, 0x01, 0xC1, 0x00, 0x00};
    for (auto [number, pid] : programs) {
        body.push_back(static_cast<uint8_t>(number >> 8));
        body.push_back(static_cast<uint8_t>(number));
        body.push_back(static_cast<uint8_t>(0xE0 | (pid >> 8)));
        body.push_back(static_cast<uint8_t>(pid));
    }
    return body;
}

Bytes Pat(std::initializer_list<std::pair<uint32_t, uint32_t>> programs, int length = -1) {
    return Section(0, 0x00, PatBody(programs), length);
}

struct Es {
    uint8_t type;
    uint32_t pid;
    uint32_t info_length = 0;
    bool descriptors = false;  // info_length bytes of descriptors follow (else the length alone)
};

// The map of program 1 in the given version.
Bytes PmtBody(const std::vector<Es>& streams, uint32_t version = 0) {
    Bytes body = {0x00, 0x01, static_cast<uint8_t>(0xC1 | version << 1), 0x00, 0x00, 0xE1, 0x00, 0xF0, 0x00};
    for (const Es& e : streams) {
        body.insert(body.end(), {e.type, static_cast<uint8_t>(0xE0 | (e.pid >> 8)), static_cast<uint8_t>(e.pid),
                                 static_cast<uint8_t>(0xF0 | (e.info_length >> 8)), static_cast<uint8_t>(e.info_length)});
        if (e.descriptors) {
            for (uint32_t left = e.info_length; left > 0;) {
                const uint32_t n = std::min<uint32_t>(left - 2, 255);  // a private descriptor (tag 0x80) of n bytes
                body.insert(body.end(), {0x80, static_cast<uint8_t>(n)});
                body.insert(body.end(), n, 0x5A);
                left -= n + 2;
            }
        }
    }
    return body;
}

Bytes Pmt(uint32_t pid, const std::vector<Es>& streams, int length = -1) {
    return Section(pid, 0x02, PmtBody(streams), length);
}

// A section over as many packets as it spans, its continuity counters counting from 0:
// the first packet's pointer field passes over `lead` bytes (the end of an earlier
// section) before it begins.
std::vector<Bytes> SectionPackets(uint32_t pid, uint8_t table_id, const Bytes& body, size_t lead = 0) {
    const size_t n = body.size() + 4;
    Bytes payload = {static_cast<uint8_t>(lead)};
    payload.insert(payload.end(), lead, 0x77);
    payload.insert(payload.end(), {table_id, static_cast<uint8_t>(0xB0 | (n >> 8)), static_cast<uint8_t>(n)});
    payload.insert(payload.end(), body.begin(), body.end());
    payload.insert(payload.end(), 4, 0x00);
    std::vector<Bytes> packets;
    for (size_t at = 0; at < payload.size(); at += 184) {
        const size_t take = std::min<size_t>(184, payload.size() - at);
        Bytes p = Packet(pid, at == 0, Bytes(payload.begin() + at, payload.begin() + at + take));
        p[3] |= static_cast<uint8_t>(packets.size() & 0x0F);
        packets.push_back(p);
    }
    return packets;
}

Bytes Cat(const std::vector<Bytes>& packets) {
    Bytes out;
    for (const Bytes& p : packets)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

constexpr uint64_t kNoPts = ~0ull;

// A PES unit split over packets of the PID.
Bytes Unit(uint32_t pid, uint8_t stream_id, uint64_t pts, const Bytes& data) {
    Bytes pes = {0x00, 0x00, 0x01, stream_id, 0x00, 0x00, 0x80, 0x00, 0x00};
    if (pts != kNoPts) {
        pes[7] = 0x80;
        pes[8] = 5;
        pes.insert(pes.end(), {static_cast<uint8_t>(0x21 | ((pts >> 29) & 0x0E)), static_cast<uint8_t>(pts >> 22),
                               static_cast<uint8_t>(((pts >> 14) & 0xFE) | 1), static_cast<uint8_t>(pts >> 7),
                               static_cast<uint8_t>(((pts << 1) & 0xFE) | 1)});
    }
    pes.insert(pes.end(), data.begin(), data.end());
    Bytes out;
    for (size_t at = 0; at < pes.size(); at += 184) {
        const size_t n = std::min<size_t>(184, pes.size() - at);
        const Bytes p = Packet(pid, at == 0, Bytes(pes.begin() + at, pes.begin() + at + n));
        out.insert(out.end(), p.begin(), p.end());
    }
    return out;
}

// An MPEG-2 intra picture of 32x32 behind a sequence header, padded to `size` bytes.
Bytes Picture(size_t size) {
    Bytes b = {0x00, 0x00, 0x01, 0xB3, 0x02, 0x00, 0x20, 0x13, 0xFF, 0xFF, 0xE0, 0x18,
               0x00, 0x00, 0x01, 0x00, 0x00, 0x08, 0xFF, 0xF8};
    b.resize(std::max(size, b.size()), 0x55);
    return b;
}

Bytes Join(std::initializer_list<Bytes> parts) {
    return mp4test::Cat(parts);
}

// With two programs the map of the last one is read.
TEST(TsCrafted, TwoProgramsTakeTheLast) {
    const Bytes file = Join({Pat({{1, 0x20}, {2, 0x30}}), Pmt(0x20, {{0x02, 0x41}}), Pmt(0x30, {{0x02, 0x42}}),
                             Unit(0x41, 0xE0, 90000, Picture(100)), Unit(0x42, 0xE0, 90000, Picture(300)),
                             Unit(0x42, 0xE0, 93600, Picture(300))});
    Source src(file);
    ASSERT_EQ(src.info_status, 0);
    ASSERT_EQ(src.info.video_count, 1u);
    EXPECT_EQ(src.info.video[0].width, 32u);
    EXPECT_EQ(src.info.video[0].frame_rate, 25000u);
    const auto samples = mp4test::ReadAll(src.reader, kTrackVideo);
    ASSERT_EQ(samples.size(), 2u);
    EXPECT_EQ(samples[0].size, 300u);
    EXPECT_EQ(samples[1].time, 40u);
    EXPECT_EQ(samples[1].duration, 40u);
}

// The last program whose map the file holds is played: a program listed after it
// whose map is missing (a recorder that lost it) is passed over, and so is a packet of
// the map's PID that holds another table.
TEST(TsCrafted, ProgramWithoutMapIsPassedOver) {
    const Bytes first = Unit(0x41, 0xE0, 90000, Picture(100));
    const Bytes second = Unit(0x42, 0xE0, 90000, Picture(300));
    struct Case {
        const char* name;
        Bytes file;
        uint32_t size;
    };
    const Case cases[] = {
        {"last map missing", Join({Pat({{1, 0x20}, {2, 0x30}}), Pmt(0x20, {{0x02, 0x41}}), first, second}), 100},
        {"first map missing", Join({Pat({{1, 0x20}, {2, 0x30}}), Pmt(0x30, {{0x02, 0x42}}), first, second}), 300},
        {"last map after another table on its PID",
         Join({Pat({{1, 0x20}, {2, 0x30}}), Section(0x30, 0x42, {0, 1, 0xC1, 0, 0}), Pmt(0x20, {{0x02, 0x41}}),
               first, Pmt(0x30, {{0x02, 0x42}}), second}),
         300},
        {"three programs, the middle one's map", Join({Pat({{1, 0x20}, {2, 0x30}, {3, 0x40}}), Pmt(0x30, {{0x02, 0x42}}),
                                                       Pmt(0x20, {{0x02, 0x41}}), first, second}),
         300},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Source src(c.file);
        ASSERT_EQ(src.info_status, 0);
        ASSERT_EQ(src.info.video_count, 1u);
        const auto samples = mp4test::ReadAll(src.reader, kTrackVideo);
        ASSERT_EQ(samples.size(), 1u);
        EXPECT_EQ(samples[0].size, c.size);
    }
}

// A program that has nothing to play is passed over for the one listed before it: a
// last program of data alone, or of a stream that never shows (more in the habit table,
// ts_habits_test.cpp).
TEST(TsCrafted, ProgramWithNothingToPlayIsPassedOver) {
    const Bytes units = Join({Unit(0x41, 0xE0, 90000, Picture(100)), Unit(0x41, 0xE0, 93600, Picture(100))});
    struct Case {
        const char* name;
        Bytes file;
        SdkStatus info;
    };
    const Case cases[] = {
        {"last program of data", Join({Pat({{1, 0x20}, {2, 0x30}}), Pmt(0x20, {{0x02, 0x41}}), Pmt(0x30, {{0x15, 0x51}}), units}),
         0},
        {"last program of private data that holds no ADTS frames",
         Join({Pat({{1, 0x20}, {2, 0x30}}), Pmt(0x20, {{0x02, 0x41}}), Pmt(0x30, {{0x06, 0x51}}),
               Unit(0x51, 0xBD, 90000, Bytes(40, 0x24)), Unit(0x51, 0xBD, 180000, Bytes(40, 0x24)), units}),
         0},
        {"first program's map after the last one's",
         Join({Pat({{1, 0x20}, {2, 0x30}}), Pmt(0x30, {{0x0F, 0x51}}), Pmt(0x20, {{0x02, 0x41}}), units}), 0},
        {"no program to play",
         Join({Pat({{1, 0x20}, {2, 0x30}}), Pmt(0x20, {{0x15, 0x41}}), Pmt(0x30, {{0x0F, 0x51}}), units}),
         kSdkErrUnsupportedFile},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Source src(c.file);
        ASSERT_EQ(src.info_status, c.info);
        if (c.info != 0)
            continue;
        EXPECT_EQ(src.info.video_count, 1u);
        EXPECT_EQ(src.info.audio_count, 0u);
        EXPECT_EQ(mp4test::ReadAll(src.reader, kTrackVideo).size(), 2u);
    }
}

// Program association and map sections are gathered over as many packets as they span:
// the streams listed in a map's later packets play too. A packet sent twice is passed
// over; after a lost packet the section holds what came before it.
TEST(TsCrafted, TablesOverSeveralPackets) {
    const Bytes units =
        Join({Unit(0x41, 0xE0, 90000, Picture(100)), Unit(0x42, 0xE0, 90000, Picture(200)),
              Unit(0x43, 0xC0, 90000, Bytes(40, 1))});
    const Bytes pat = Pat({{1, 0x20}});
    const std::vector<Es> two_packets = {{0x02, 0x41, 170, true}, {0x02, 0x42}, {0x83, 0x43}};
    const std::vector<Es> three_packets = {{0x02, 0x41, 200, true}, {0x02, 0x42, 200, true}, {0x83, 0x43}};
    const auto map2 = SectionPackets(0x20, 0x02, PmtBody(two_packets));
    const auto map3 = SectionPackets(0x20, 0x02, PmtBody(three_packets));
    // A map whose last bytes come in the packet that starts the next section.
    Bytes packed = map2[1];
    {
        const size_t tail = 188 - 4 - (packed[3] & 0x20 ? 1 + packed[4] : 0);
        Bytes payload(packed.end() - static_cast<long>(tail), packed.end());
        payload.insert(payload.begin(), static_cast<uint8_t>(tail));
        const Bytes next = {0x42, 0xB0, 0x05, 0, 1, 0xC1, 0, 0};  // another table's section
        payload.insert(payload.end(), next.begin(), next.end());
        packed = Packet(0x20, true, payload);
        packed[3] |= 1;
    }
    struct Case {
        const char* name;
        Bytes file;
        uint32_t video_count, audio_count;
    };
    const Case cases[] = {
        {"map over three packets", Join({pat, Cat(map3), units}), 2, 1},
        {"map over two packets with another PID's packet between",
         Join({pat, map2[0], Unit(0x41, 0xE0, 90000, Picture(100)), map2[1], Unit(0x42, 0xE0, 90000, Picture(200)),
               Unit(0x43, 0xC0, 90000, Bytes(40, 1))}),
         2, 1},
        {"map begun at the end of its packet",
         Join({pat, Cat(SectionPackets(0x20, 0x02, PmtBody({{0x02, 0x41}, {0x02, 0x42}, {0x83, 0x43}}), 170)), units}),
         2, 1},
        {"map ending in the packet that starts the next section", Join({pat, map2[0], packed, units}), 2, 1},
        {"PAT begun at the end of its packet",
         Join({Cat(SectionPackets(0, 0x00, PatBody({{1, 0x20}}), 175)), Cat(map2), units}), 2, 1},
        {"map's second packet sent twice", Join({pat, map2[0], map2[1], map2[1], units}), 2, 1},
        {"map's second packet lost", Join({pat, map3[0], map3[2], units}), 1, 0},
        {"map's last packet missing at the end of the file", Join({pat, units, map3[0], map3[1]}), 2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Source src(c.file);
        ASSERT_EQ(src.info_status, 0);
        EXPECT_EQ(src.info.video_count, c.video_count);
        EXPECT_EQ(src.info.audio_count, c.audio_count);
        if (c.video_count == 2) {
            ASSERT_EQ(src.reader->ops.select_track(src.reader->handle, kTrackVideo, 1), 1);
            EXPECT_EQ(mp4test::ReadAll(src.reader, kTrackVideo).at(0).size, 200u);
        }
    }
}

// A later version of the map that lists a stream of a kind the program had none of
// (sound a recorder began later) adds it; one that moves a stream to another PID is
// not followed: the first PIDs play on; one too short to read (its rest lost) changes
// nothing.
TEST(TsCrafted, LaterMapVersions) {
    const Bytes head = Join({Pat({{1, 0x20}}), Pmt(0x20, {{0x02, 0x41}}), Unit(0x41, 0xE0, 90000, Picture(100)),
                             Unit(0x41, 0xE0, 93600, Picture(100))});
    const Bytes later_units = Join({Unit(0x44, 0xC0, 97200, Bytes(40, 1)), Unit(0x51, 0xE0, 97200, Picture(300)),
                                    Unit(0x41, 0xE0, 97200, Picture(100)), Unit(0x44, 0xC0, 100800, Bytes(40, 2))});
    auto later = [](const std::vector<Es>& streams, uint32_t version) {
        return Cat(SectionPackets(0x20, 0x02, PmtBody(streams, version)));
    };
    struct Case {
        const char* name;
        Bytes file;
        uint32_t audio_samples, video_samples;
    };
    const Case cases[] = {
        {"version 1 adds sound, its map over two packets",
         Join({head, later({{0x02, 0x41, 200, true}, {0x83, 0x44}}, 1), later_units}), 2, 3},
        {"version 1 moves the video", Join({head, later({{0x02, 0x51}}, 1), later_units}), 0, 3},
        {"version 1 moves the video and adds sound", Join({head, later({{0x02, 0x51}, {0x83, 0x44}}, 1), later_units}), 2,
         3},
        {"the same version again", Join({head, later({{0x02, 0x41}, {0x83, 0x44}}, 0), later_units}), 0, 3},
        {"version 1 cut after its header, its second packet lost",
         Join({head, SectionPackets(0x20, 0x02, PmtBody({{0x02, 0x41}, {0x83, 0x44}}, 1), 175)[0], later_units}), 0, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Source src(c.file);
        ASSERT_EQ(src.info_status, 0);
        ASSERT_EQ(src.info.video_count, 1u);
        ASSERT_EQ(src.info.audio_count, c.audio_samples ? 1u : 0u);
        const auto video = mp4test::ReadAll(src.reader, kTrackVideo);
        ASSERT_EQ(video.size(), c.video_samples);
        EXPECT_EQ(video.back().size, 100u);
        if (c.audio_samples) {
            const auto audio = mp4test::ReadAll(src.reader, kTrackAudio);
            ASSERT_EQ(audio.size(), c.audio_samples);
            EXPECT_EQ(audio[0].time, 80u);
            EXPECT_EQ(audio[1].time, 120u);
        }
    }
}

// Eleven video streams: the first two are described, each can be selected and read.
TEST(TsCrafted, ElevenStreamsKeepTwoOfAKind) {
    std::vector<Es> streams;
    Bytes units;
    for (uint32_t i = 0; i < 11; i++) {
        streams.push_back({0x02, 0x41 + i});
        const Bytes u = Unit(0x41 + i, 0xE0, 90000, Picture(50 + i));
        units.insert(units.end(), u.begin(), u.end());
    }
    Source src(Join({Pat({{1, 0x20}}), Pmt(0x20, streams), units}));
    ASSERT_EQ(src.info_status, 0);
    EXPECT_EQ(src.info.video_count, 2u);
    EXPECT_EQ(src.info.audio_count, 0u);
    EXPECT_EQ(mp4test::ReadAll(src.reader, kTrackVideo).at(0).size, 50u);
    ASSERT_EQ(src.reader->ops.select_track(src.reader->handle, kTrackVideo, 1), 1);
    EXPECT_EQ(mp4test::ReadAll(src.reader, kTrackVideo).at(0).size, 51u);
}

// Tables that are missing, of the wrong kind or whose lengths do not add up give a
// clear status; walks stop at the bytes at hand.
TEST(TsCrafted, DamagedTables) {
    const Bytes video = Unit(0x41, 0xE0, 90000, Picture(100));
    struct Case {
        const char* name;
        Bytes file;
        SdkStatus info;
        uint32_t video_count;
    };
    const Case cases[] = {
        {"no PAT", Join({Pmt(0x20, {{0x02, 0x41}}), video}), kSdkErrStreamSyntax, 0},
        {"PAT with the table id of a PMT", Join({Section(0, 0x02, {0, 1, 0xC1, 0, 0, 0, 1, 0xE0, 0x20}), video}),
         kSdkErrStreamSyntax, 0},
        {"PAT without a program", Join({Pat({{0, 0x10}}), Pmt(0x20, {{0x02, 0x41}}), video}), kSdkErrStreamSyntax, 0},
        {"no PMT", Join({Pat({{1, 0x20}}), video}), kSdkErrStreamSyntax, 0},
        {"section lengths of 4,095", Join({Pat({{1, 0x20}}, 0xFFF), Pmt(0x20, {{0x02, 0x41}}, 0xFFF), video}), 0, 1},
        {"ES info running past the section", Join({Pat({{1, 0x20}}), Pmt(0x20, {{0x02, 0x41, 0xFFF}, {0x02, 0x42}}), video}),
         0, 1},
        {"PMT entry area shorter than an entry", Join({Pat({{1, 0x20}}), Pmt(0x20, {{0x02, 0x41}}, 12), video}),
         kSdkErrUnsupportedFile, 0},
        {"only unknown stream types", Join({Pat({{1, 0x20}}), Pmt(0x20, {{0x06, 0x41}, {0x0F + 0x80, 0x42}}), video}),
         kSdkErrUnsupportedFile, 0},
        {"a file of one sync byte", Bytes{0x47}, kSdkErrStreamSyntax, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Source src(c.file);
        ASSERT_EQ(src.open_status, 0);
        EXPECT_EQ(src.info_status, c.info);
        if (src.info_status == 0) {
            EXPECT_EQ(src.info.video_count, c.video_count);
        }
    }
}

// Times count from the earliest first time stamp of the tracks, so a track that starts
// earlier than the first one listed does not wrap; a unit without a time stamp takes
// the one before it. A stream whose codec never shows is left out and the rest plays.
TEST(TsCrafted, TimeStamps) {
    const Bytes garbage(64, 0x11);
    const Bytes file = Join({Pat({{1, 0x20}}), Pmt(0x20, {{0x02, 0x41}, {0x83, 0x43}, {0x10, 0x44}}),
                             Unit(0x41, 0xE0, 2 * 90000, Picture(100)), Unit(0x43, 0xC0, 90000, Bytes(40, 1)),
                             Unit(0x44, 0xE1, 90000, garbage), Unit(0x41, 0xE0, kNoPts, Picture(100)),
                             Unit(0x43, 0xC0, 90000 + 9000, Bytes(40, 2)), Unit(0x41, 0xE0, 2 * 90000 + 7200, Picture(100)),
                             Unit(0x44, 0xE1, 90000, garbage)});
    Source src(file);
    ASSERT_EQ(src.info_status, 0);
    ASSERT_EQ(src.info.video_count, 1u);  // the MPEG-4 stream has no VOL
    ASSERT_EQ(src.info.audio_count, 1u);
    EXPECT_EQ(src.info.audio[0].codec_id, 0u);
    EXPECT_EQ(src.info.duration, 1080u);
    const auto video = mp4test::ReadAll(src.reader, kTrackVideo);
    ASSERT_EQ(video.size(), 3u);
    EXPECT_EQ(video[0].time, 1000u);
    EXPECT_EQ(video[1].time, 1040u);  // no stamp: a frame (25 fps) after the one before
    EXPECT_EQ(video[2].time, 1080u);
    const auto audio = mp4test::ReadAll(src.reader, kTrackAudio);
    ASSERT_EQ(audio.size(), 2u);
    EXPECT_EQ(audio[0].time, 0u);
    EXPECT_EQ(audio[1].time, 100u);
    EXPECT_EQ(audio[1].duration, 0u);  // no bit rate known
}

}  // namespace

namespace {

// A PES header alone in its packet (the adaptation field fills the rest), the picture in
// the packets after it: the header adds nothing to the unit, which has no buffer yet.
TEST(TsCrafted, HeaderFillingItsPacket) {
    const Bytes pes = Unit(0x41, 0xE0, 90000, {});
    ASSERT_EQ(pes.size(), 188u);
    const Bytes body = Picture(300);
    Bytes file = Join({Pat({{1, 0x20}}), Pmt(0x20, {{0x02, 0x41}}), pes});
    for (size_t at = 0; at < body.size(); at += 184) {
        const Bytes p = Packet(0x41, false, Bytes(body.begin() + static_cast<long>(at),
                                                  body.begin() + static_cast<long>(std::min(body.size(), at + 184))));
        file.insert(file.end(), p.begin(), p.end());
    }
    const Bytes next = Unit(0x41, 0xE0, 93600, Picture(100));
    file.insert(file.end(), next.begin(), next.end());
    Source src(file);
    ASSERT_EQ(src.info_status, 0);
    const auto samples = mp4test::ReadAll(src.reader, kTrackVideo);
    ASSERT_EQ(samples.size(), 2u);
    EXPECT_EQ(samples[0].bytes, body);
    EXPECT_EQ(samples[1].time, 40u);
}

}  // namespace
