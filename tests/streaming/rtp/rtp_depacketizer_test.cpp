#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/base/mem.h"
#include "engine/streaming/rtp/rtp_depacketizer.h"
#include "engine/streaming/rtp/rtp_mpeg4_audio.h"
#include "platform/os/os_time.h"

namespace {

// A handler that appends every payload and records losses as "L<n>".
struct CopyHandler {
    RtpFrameBuffer* frame;
    std::vector<uint32_t>* losses;
};

const RtpPayloadHandler kCopy = {
    [](void* ctx) { delete static_cast<CopyHandler*>(ctx); },
    [](void* ctx, RtpFrameBuffer* frame) { static_cast<CopyHandler*>(ctx)->frame = frame; },
    [](void* ctx) { RtpFrameClear(static_cast<CopyHandler*>(ctx)->frame); },
    [](void* ctx, uint32_t* length) {
        RtpFrameBuffer* f = static_cast<CopyHandler*>(ctx)->frame;
        *length = f->length;
        return f->data;
    },
    [](void* ctx, uint32_t lost) { static_cast<CopyHandler*>(ctx)->losses->push_back(lost); },
    [](void* ctx, const uint8_t* p, uint32_t n, uint32_t, uint32_t) {
        return RtpFrameAppend(static_cast<CopyHandler*>(ctx)->frame, p, n);
    },
};

std::vector<uint8_t> Rtp(uint16_t seq, uint32_t ts, bool marker, const std::string& payload, uint8_t csrcs = 0) {
    std::vector<uint8_t> p = {static_cast<uint8_t>(0x80 | csrcs), static_cast<uint8_t>((marker ? 0x80 : 0) | 96),
                              static_cast<uint8_t>(seq >> 8), static_cast<uint8_t>(seq),
                              static_cast<uint8_t>(ts >> 24), static_cast<uint8_t>(ts >> 16),
                              static_cast<uint8_t>(ts >> 8), static_cast<uint8_t>(ts), 1, 2, 3, 4};
    p.resize(12 + 4u * csrcs, 0xCC);
    p.insert(p.end(), payload.begin(), payload.end());
    return p;
}

struct Fixture {
    std::vector<uint32_t> losses;
    RtpDepacketizer* d;
    explicit Fixture(SdpMediaType media) {
        d = RtpDepacketizerCreateWith(media, kPayloadH264, 90000, &kCopy, new CopyHandler{nullptr, &losses});
    }
    ~Fixture() { RtpDepacketizerDestroy(d); }
    // Pushes a packet with the given time; "" while no frame completes, else the frame
    // and its time as "bytes@time".
    std::string Push(const std::vector<uint8_t>& packet, uint32_t time) {
        if (!RtpDepacketizerPush(d, packet.data(), static_cast<uint32_t>(packet.size()), &time))
            return "";
        uint8_t buffer[256];
        uint32_t length = 0;
        uint32_t sample_time = 0;
        const SdkStatus small = RtpDepacketizerTakeSample(d, buffer, 1, &length, &sample_time);
        EXPECT_EQ(small, length > 1 ? kSdkErrBufferTooSmall : kSdkOk);
        if (length > 1) {
            EXPECT_EQ(RtpDepacketizerTakeSample(d, buffer, sizeof(buffer), &length, &sample_time), kSdkOk);
        }
        EXPECT_EQ(sample_time, time);
        return std::string(reinterpret_cast<char*>(buffer), length) + "@" + std::to_string(time);
    }
};

TEST(RtpDepacketizer, VideoFramesEndAtMarkerOrNewTimestamp) {
    Fixture f(kSdpMediaVideo);
    EXPECT_EQ(f.Push(Rtp(1, 900, false, "a"), 10), "");
    EXPECT_EQ(f.Push(Rtp(2, 900, true, "b"), 10), "ab@10");
    // Frame A without a marker, then B (new timestamp, marker): B is held.
    EXPECT_EQ(f.Push(Rtp(3, 1800, false, "A"), 20), "");
    EXPECT_EQ(f.Push(Rtp(4, 2700, true, "B"), 30), "");
    // C: A and B come out together with B's time, and C is held with its own time.
    EXPECT_EQ(f.Push(Rtp(5, 3600, false, "C"), 40), "AB@30");
    EXPECT_EQ(f.Push(Rtp(6, 3600, true, "c"), 40), "Cc@40");
    EXPECT_EQ(f.Push(Rtp(7, 4500, true, "D"), 50), "D@50");
}

TEST(RtpDepacketizer, LossDuplicatesAndWrap) {
    Fixture f(kSdpMediaAudio);
    EXPECT_EQ(f.Push(Rtp(100, 0, false, "x"), 0), "x@0");
    EXPECT_EQ(f.Push(Rtp(103, 1, false, "y"), 1), "y@1");
    EXPECT_EQ(f.losses, (std::vector<uint32_t>{2}));
    EXPECT_EQ(f.Push(Rtp(103, 2, false, "z"), 2), "");  // duplicate
    EXPECT_EQ(f.Push(Rtp(90, 2, false, "z"), 2), "");   // older
    Fixture w(kSdpMediaAudio);
    EXPECT_EQ(w.Push(Rtp(65535, 0, false, "p"), 0), "p@0");
    EXPECT_EQ(w.Push(Rtp(0, 1, false, "q"), 1), "q@1");
    EXPECT_TRUE(w.losses.empty());
    RtpDepacketizerReset(w.d);
    EXPECT_EQ(w.Push(Rtp(500, 2, false, "r"), 2), "r@2");  // first again: no gap
    EXPECT_TRUE(w.losses.empty());
}

TEST(RtpDepacketizer, HeaderFormsTable) {
    struct Case {
        std::vector<uint8_t> packet;
        const char* sample;
    };
    std::vector<uint8_t> extension = Rtp(1, 0, false, "");
    extension[0] |= 0x10;
    extension.insert(extension.end(), {0xBE, 0xDE, 0, 1, 9, 9, 9, 9, 'e'});
    std::vector<uint8_t> padded = Rtp(1, 0, false, "pad");
    padded[0] |= 0x20;
    padded.insert(padded.end(), {0, 0, 3});
    std::vector<uint8_t> bad_padding = Rtp(1, 0, false, "p");
    bad_padding[0] |= 0x20;
    bad_padding.back() = 9;
    std::vector<uint8_t> short_extension = Rtp(1, 0, false, "");
    short_extension[0] |= 0x10;
    short_extension.insert(short_extension.end(), {0xBE, 0xDE, 0, 5, 1});
    std::vector<uint8_t> short_csrcs = Rtp(1, 0, false, "", 3);
    short_csrcs.resize(20);  // three CSRCs announced, two present
    const Case cases[] = {
        {Rtp(1, 0, false, "cs", 2), "cs@0"},
        {extension, "e@0"},
        {padded, "pad@0"},
        {bad_padding, ""},
        {short_extension, ""},
        {short_csrcs, ""},
        {std::vector<uint8_t>(11, 0x80), ""},
        {Rtp(1, 0, false, "v1", 0), "v1@0"},
    };
    for (const Case& c : cases) {
        Fixture f(kSdpMediaAudio);
        EXPECT_EQ(f.Push(c.packet, 0), c.sample);
    }
    std::vector<uint8_t> version1 = Rtp(1, 0, false, "x");
    version1[0] = 0x40;
    Fixture f(kSdpMediaAudio);
    EXPECT_EQ(f.Push(version1, 0), "");
}

}  // namespace

namespace {

TEST(RtpDepacketizerCreate, HandlerByKindAndAccessUnitsAsSamples) {
    const std::string text =
        "v=0\r\nm=audio 0 RTP/AVP 96\r\na=rtpmap:96 MPEG4-GENERIC/48000/2\r\n"
        "a=fmtp:96 mode=AAC-hbr;sizelength=13;indexlength=3;indexdeltalength=3\r\na=control:a\r\n"
        "m=video 0 RTP/AVP 97\r\na=rtpmap:97 X-UNKNOWN/90000\r\na=control:b\r\n"
        "m=audio 0 RTP/AVP 98\r\na=rtpmap:98 MPEG4-GENERIC/0\r\na=fmtp:98 mode=AAC-hbr;sizelength=13\r\na=control:c\r\n";
    SdpSession* session = nullptr;
    ASSERT_EQ(SdpSessionCreate(&session, text.data(), text.size()), kSdkOk);
    EXPECT_EQ(RtpDepacketizerCreate(SdpGetTrack(session, 1)), nullptr);  // no handler for the kind
    RtpDepacketizer* d = RtpDepacketizerCreate(SdpGetTrack(session, 0));
    ASSERT_NE(d, nullptr);
    // Two AUs of 2 and 3 bytes: two samples, the second 1,024 samples (21 ms) later.
    const std::vector<uint8_t> packet = Rtp(7, 0, true, std::string("\x00\x20\x00\x10\x00\x18" "abcde", 11));
    uint32_t time = 1000;
    ASSERT_EQ(RtpDepacketizerPush(d, packet.data(), static_cast<uint32_t>(packet.size()), &time), 5u);
    EXPECT_EQ(RtpDepacketizerPush(d, packet.data(), static_cast<uint32_t>(packet.size()), &time), 0u);  // pending
    uint8_t out[8];
    uint32_t length = 0;
    uint32_t at = 0;
    ASSERT_EQ(RtpDepacketizerTakeSample(d, out, sizeof(out), &length, &at), kSdkOk);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), length), "ab");
    EXPECT_EQ(at, 1000u);
    ASSERT_EQ(RtpDepacketizerTakeSample(d, out, 2, &length, &at), kSdkErrBufferTooSmall);
    EXPECT_EQ(length, 3u);
    ASSERT_EQ(RtpDepacketizerTakeSample(d, out, sizeof(out), &length, &at), kSdkOk);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), length), "cde");
    EXPECT_EQ(at, 1021u);
    EXPECT_EQ(RtpDepacketizerTakeSample(d, out, sizeof(out), &length, &at), kSdkErrNotYetAvailable);
    RtpDepacketizerDestroy(d);
    // A clock rate of 0 gives every unit the packet's time instead of dividing by it.
    d = RtpDepacketizerCreate(SdpGetTrack(session, 2));
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(RtpDepacketizerPush(d, packet.data(), static_cast<uint32_t>(packet.size()), &time), 5u);
    RtpDepacketizerTakeSample(d, out, sizeof(out), &length, &at);
    RtpDepacketizerTakeSample(d, out, sizeof(out), &length, &at);
    EXPECT_EQ(at, 1000u);
    RtpDepacketizerDestroy(d);
    SdpSessionDestroy(session);
}

// The access units a gap of lost packets took, from the timestamps around it.
TEST(RtpLostUnits, CountsFromSequenceAndTimestamps) {
    struct Case {
        uint32_t last, last_units, timestamp, gap, unit_ticks, clock;
        uint32_t lost;
    };
    const Case cases[] = {
        {1000, 1, 1000 + 2 * 1024, 1, 1024, 44100, 1},      // one packet of one unit
        {1000, 2, 1000 + 5 * 1024, 1, 1024, 44100, 3},      // the lost packet held three
        {1000, 1, 1000 + 3 * 2048, 2, 2048, 48000, 2},      // HE-AAC at its output rate
        {0xFFFFFC00u, 1, 0x400, 1, 1024, 44100, 1},         // the timestamps wrap
        {1000, 1, 1000 + 1024 + 1500, 1, 1024, 44100, 1},   // a unit and a half: one
        {1000, 1, 1000 + 1024 + 500, 1, 1024, 44100, 0},    // less than half a unit
        {1000, 1, 1000 + 2 * 1024, 0, 1024, 44100, 0},      // no packet missing
        {1000, 1, 1000 + 1024, 1, 1024, 44100, 0},          // no time missing
        {1000, 1, 900, 1, 1024, 44100, 0},                  // time going back
        {0, 0, 43 * 1024, 43, 1024, 44100, 43},             // 998 ms: filled
        {0, 0, 44 * 1024, 44, 1024, 44100, 0},              // 1,022 ms: an outage, not filled
        {0, 0, 65 * 256, 1, 256, 48000, 0},                 // more than a packet can hold
        {0, 1, 0x7FFFFFFFu, 1, 1024, 44100, 0},             // a hostile jump
        {0, 1, 0x80000400u, 1, 1024, 44100, 0},             // half the clock away: back
        {0, 1, 3 * 1024, 1, 1024, 0, 0},                    // no clock rate
    };
    for (const Case& c : cases)
        EXPECT_EQ(RtpLostUnits(c.last, c.last_units, c.timestamp, c.gap, c.unit_ticks, c.clock), c.lost)
            << c.last << " " << c.timestamp << " gap " << c.gap;
}

// An MPEG4-GENERIC (AAC-hbr) track: every lost access unit comes out as a sample of length
// 0 at its own time, before the units of the packet after the gap.
struct AacTrack {
    RtpDepacketizer* d;
    explicit AacTrack(SdpMediaType media = kSdpMediaAudio, PayloadKind kind = kPayloadMpeg4Generic) {
        RtpGenericContext* ctx = RtpGenericCreate();
        RtpGenericInit(ctx, 3, 13, 3, 3);
        d = RtpDepacketizerCreateWith(media, kind, 44100, &kRtpGenericHandler, ctx);
    }
    ~AacTrack() { RtpDepacketizerDestroy(d); }
    // Pushes a packet of `units` one-byte access units; returns its samples as
    // "<length>@<time>" (a lost unit has length 0).
    std::string Push(uint16_t seq, uint32_t ts, uint32_t time, uint32_t units = 1) {
        std::string payload = {0, static_cast<char>(16 * units)};
        for (uint32_t i = 0; i < units; i++)
            payload += std::string{0, 8};  // size 1, index 0
        payload += std::string(units, 'u');
        const std::vector<uint8_t> packet = Rtp(seq, ts, true, payload);
        RtpDepacketizerPush(d, packet.data(), static_cast<uint32_t>(packet.size()), &time);
        std::string out;
        uint8_t buffer[16];
        uint32_t length = 0, at = 0;
        // Bounded: a frame holds at most 64 units and a gap adds at most a second's worth.
        for (int i = 0; i < 200 && RtpDepacketizerTakeSample(d, buffer, sizeof(buffer), &length, &at) == kSdkOk; i++)
            out += (out.empty() ? "" : " ") + std::to_string(length) + "@" + std::to_string(at);
        return out;
    }
};

TEST(RtpDepacketizer, LostAacUnitsComeOutAtTheirTimes) {
    AacTrack t;
    // Sequence numbers and timestamps wrap across the gap: 0 is lost.
    EXPECT_EQ(t.Push(65534, 0xFFFFF800u, 1000), "1@1000");
    EXPECT_EQ(t.Push(65535, 0xFFFFFC00u, 1023), "1@1023");
    EXPECT_EQ(t.Push(1, 0x400, 1069), "0@1046 1@1069");
    // Two packets of two units each are lost.
    EXPECT_EQ(t.Push(2, 0x800, 1092, 2), "1@1092 1@1115");
    EXPECT_EQ(t.Push(5, 0x2000, 1185), "0@1093 0@1116 0@1139 0@1162 1@1185");
    // A hostile jump after a loss is not filled; the next loss is counted afresh.
    EXPECT_EQ(t.Push(7, 0x70000000u, 5000), "1@5000");
    EXPECT_EQ(t.Push(9, 0x70000800u, 5046), "0@5023 1@5046");
    // After a seek the first packet has no gap to fill.
    RtpDepacketizerReset(t.d);
    EXPECT_EQ(t.Push(100, 0x90000000u, 9000), "1@9000");
}

TEST(RtpDepacketizer, LostUnitsFollowTheSpacingTheStreamShows) {
    // HE-AAC whose RTP clock runs at the output rate: units 2,048 ticks apart, taken as
    // the spacing once seen twice; one odd spacing (a skipped silence) does not count.
    AacTrack t;
    EXPECT_EQ(t.Push(1, 0, 0), "1@0");
    EXPECT_EQ(t.Push(2, 2048, 46), "1@46");
    EXPECT_EQ(t.Push(3, 4096, 93), "1@93");
    EXPECT_EQ(t.Push(5, 8192, 186), "0@140 1@186");
    EXPECT_EQ(t.Push(6, 14650, 336), "1@336");
    EXPECT_EQ(t.Push(8, 18746, 429), "0@383 1@429");
    // Other tracks keep their own loss handling.
    AacTrack video(kSdpMediaVideo);
    EXPECT_EQ(video.Push(1, 0, 0), "1@0");
    EXPECT_EQ(video.Push(3, 2048, 46), "1@46");
}

uint32_t g_tick = 0;
uint32_t TestTick() {
    return g_tick;
}

// The filled sound in all is bounded by the time that passed: a sender that skips a
// sequence number and adds a second of time stamps on every packet gets about a second of
// made-up sound in all, while real losses of a sender that keeps time are all filled.
TEST(RtpDepacketizer, FilledSoundIsBoundedByTheTimeThatPassed) {
    os::SetTickSourceForTest(TestTick);
    struct Case {
        uint32_t seq_step;
        uint32_t ts_step;   // RTP ticks (44.1 kHz) from packet to packet
        uint32_t ms_step;   // of the reading's clock
        size_t at_least, at_most;  // samples of 100 packets, filled units included
    };
    for (const Case& c : {Case{2, 44100, 23, 100, 100 + 44}, Case{2, 2048, 46, 199, 199}}) {
        AacTrack t;
        g_tick = 5000;
        size_t samples = 0;
        for (uint32_t i = 0; i < 100; i++) {
            const std::string out = t.Push(static_cast<uint16_t>(i * c.seq_step), i * c.ts_step, i * c.ms_step);
            samples += static_cast<size_t>(std::count(out.begin(), out.end(), '@'));
            g_tick += c.ms_step;
        }
        EXPECT_GE(samples, c.at_least) << c.ts_step;
        EXPECT_LE(samples, c.at_most) << c.ts_step;
    }
    os::SetTickSourceForTest(nullptr);
}

}  // namespace
