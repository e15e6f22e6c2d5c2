#include <gtest/gtest.h>

#include <vector>

#include "engine/streaming/rtcp/rtcp_session.h"
#include "platform/os/os_time.h"

namespace {

uint32_t g_now = 100000;
uint32_t FakeTick() {
    return g_now;
}

struct Session {
    RtcpSession* s = nullptr;
    explicit Session(uint32_t clock_rate = 90000) {
        os::SetTickSourceForTest(FakeTick);
        g_now = 100000;
        EXPECT_EQ(RtcpSessionCreate(&s, nullptr), kSdkOk);
        s->clock_rate = clock_rate;
    }
    ~Session() {
        RtcpSessionDestroy(s);
        os::SetTickSourceForTest(nullptr);
    }
    SdkStatus Rtp(uint16_t seq, uint32_t ts = 0, uint32_t ssrc = 0x11223344) {
        std::vector<uint8_t> p = Packet(seq, ts, ssrc);
        uint16_t got = 0;
        const SdkStatus status = RtcpOnRtpPacket(s, p.data(), static_cast<uint32_t>(p.size()), &got);
        EXPECT_EQ(got, static_cast<uint16_t>(p[2] << 8 | p[3]));
        last = p;
        return status;
    }
    std::vector<uint8_t> last;  // the packet as the session handed it on
    uint32_t Ms(uint32_t ts) { return RtpTimestampToMs(s, Packet(0, ts, 0).data()); }
    static std::vector<uint8_t> Packet(uint16_t seq, uint32_t ts, uint32_t ssrc) {
        return {0x80, 96, static_cast<uint8_t>(seq >> 8), static_cast<uint8_t>(seq), static_cast<uint8_t>(ts >> 24),
                static_cast<uint8_t>(ts >> 16), static_cast<uint8_t>(ts >> 8), static_cast<uint8_t>(ts),
                static_cast<uint8_t>(ssrc >> 24), static_cast<uint8_t>(ssrc >> 16), static_cast<uint8_t>(ssrc >> 8),
                static_cast<uint8_t>(ssrc), 0, 0};
    }
};

uint32_t Get32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 | p[3];
}

TEST(RtcpReport, LossFractionAndTiming) {
    Session t;
    uint8_t report[kRtcpReportBytes + 8];
    g_now += 3000;
    EXPECT_EQ(RtcpBuildReport(t.s, report, 0, 0), 0u);  // no sender known: never a report
    for (uint16_t seq = 10; seq <= 19; seq++)
        if (seq != 12) {
            EXPECT_EQ(t.Rtp(seq, seq * 3000u), kSdkOk);
        }
    ASSERT_EQ(RtcpBuildReport(t.s, report, 0, 0), kRtcpReportBytes);
    EXPECT_EQ(report[0], 0x81);
    EXPECT_EQ(report[1], 201);
    EXPECT_EQ(Get32(report + 4), t.s->own_ssrc);
    EXPECT_GE(t.s->own_ssrc, 0x10000000u);
    EXPECT_EQ(Get32(report + 8), 0x11223344u);
    EXPECT_EQ(report[12], 25);                          // one of ten, x 256 / 10
    EXPECT_EQ(Get32(report + 12) & 0xFFFFFF, 1u);      // cumulative
    EXPECT_EQ(Get32(report + 16), 19u);
    EXPECT_EQ(report[35], 1);                           // extension counter
    EXPECT_EQ(report[32] | report[33] << 8 | report[34] << 16, 20 << 6);
    // SDES: CNAME item ended by at least one zero byte, padded to a word.
    const uint8_t* sdes = report + 36;
    EXPECT_EQ(sdes[1], 202);
    const uint32_t sdes_bytes = (static_cast<uint32_t>(sdes[2] << 8 | sdes[3]) + 1) * 4;
    EXPECT_EQ(sdes_bytes % 4, 0u);
    EXPECT_EQ(sdes[8], 1);
    EXPECT_GT(sdes_bytes, 10u + sdes[9]);
    const uint8_t* app = sdes + sdes_bytes;
    EXPECT_EQ(app[1], 204);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(app + 8), 4), "bill");
    EXPECT_EQ(Get32(app + 12), 0u);
    EXPECT_EQ(Get32(app + 32), 9u);
    EXPECT_EQ(Get32(app + 28), 9u * 14);
    EXPECT_EQ(36 + sdes_bytes + 36, kRtcpReportBytes);
    g_now += 2000;
    EXPECT_EQ(RtcpBuildReport(t.s, report, 0, 0), 0u);  // not above the interval yet
    g_now += 1;
    EXPECT_EQ(RtcpBuildReport(t.s, report, 0, 0), kRtcpReportBytes);
    EXPECT_EQ(report[12], 0);
    EXPECT_EQ(report[35], 2);
}

TEST(RtcpReport, LossCountsPastTheSequenceWrap) {
    Session t;
    // 70,000 packets, every hundredth lost: the sequence number wraps once.
    uint32_t sent = 0;
    for (uint32_t i = 0; i < 70000; i++) {
        if (i % 100 == 50)
            continue;
        t.Rtp(static_cast<uint16_t>(1000 + i));
        sent++;
    }
    t.Rtp(static_cast<uint16_t>(1000 + 69990));  // a late duplicate does not move the highest
    uint8_t report[kRtcpReportBytes];
    g_now += 3000;
    ASSERT_EQ(RtcpBuildReport(t.s, report, 0, 0), kRtcpReportBytes);
    EXPECT_EQ(Get32(report + 12) & 0xFFFFFF, 700u - 1);  // the duplicate counts as received
    EXPECT_EQ(Get32(report + 16), 1u << 16 | ((1000 + 69999) & 0xFFFF));
    EXPECT_EQ(report[12], 2);  // 700 of 70,000 x 256
    (void)sent;
}

// The SSRC SETUP named is no filter; a new sender takes over after one dropped packet,
// and its numbers continue the old sender's; a sender mixed in never takes over. SSRC 0
// is an SSRC like any other: as the new sender, and as the only one (reported on).
TEST(RtcpSession, NewSenderTakesOverAndContinues) {
    for (const uint32_t next : {0x22222222u, 0u}) {
        SCOPED_TRACE(next);
        Session t;
        RtcpSetSenderSsrc(t.s, 0xAABBCCDD);
        EXPECT_EQ(t.Rtp(5, 9000, 0x11111111), kSdkOk);  // the sender is who sends
        EXPECT_EQ(t.Rtp(6, 12000, 0x11111111), kSdkOk);
        g_now += 1000;
        EXPECT_EQ(t.Rtp(40000, 777, next), kSdkErrOtherSsrc);  // dropped
        EXPECT_EQ(t.Rtp(40001, 3777, next), kSdkOk);           // taken over
        EXPECT_EQ(t.s->sender_ssrc.load(), next);
        EXPECT_EQ(t.last[2] << 8 | t.last[3], 8);  // 7 went with the dropped packet
        EXPECT_EQ(Get32(t.last.data() + 4), 12000u + 90000 + 3000);  // one second later
        EXPECT_EQ(t.s->packets.load(), 2u);  // counts restart with the new sender
        EXPECT_EQ(t.Rtp(40002, 6777, next), kSdkOk);
        EXPECT_EQ(t.last[2] << 8 | t.last[3], 9);
        // Back to the first sender (its encoder restarted again): it takes over the same way.
        EXPECT_EQ(t.Rtp(100, 0, 0x11111111), kSdkErrOtherSsrc);
        EXPECT_EQ(t.Rtp(101, 3000, 0x11111111), kSdkOk);
        EXPECT_EQ(t.s->sender_ssrc.load(), 0x11111111u);
        EXPECT_EQ(t.last[2] << 8 | t.last[3], 11);
    }
    Session mixed;
    for (uint16_t seq = 1; seq < 6; seq++) {
        EXPECT_EQ(mixed.Rtp(seq, 0, 7), kSdkOk);
        EXPECT_EQ(mixed.Rtp(static_cast<uint16_t>(seq + 500), 0, 8), kSdkErrOtherSsrc);
    }
    EXPECT_EQ(mixed.s->sender_ssrc.load(), 7u);
    uint16_t seq;
    EXPECT_EQ(RtcpOnRtpPacket(mixed.s, Session::Packet(1, 0, 7).data(), 11, &seq), kSdkErrProtocolSyntax);
    Session zero;
    EXPECT_EQ(zero.Rtp(1, 0, 0), kSdkOk);
    EXPECT_EQ(zero.Rtp(2, 3000, 0), kSdkOk);
    g_now += 3000;
    uint8_t report[kRtcpReportBytes];
    ASSERT_EQ(RtcpBuildReport(zero.s, report, 0, 0), kRtcpReportBytes);
    EXPECT_EQ(Get32(report + 8), 0u);
}

TEST(RtpClock, TimestampsToMilliseconds) {
    Session t;
    RtpClockSetBase(t.s, 0xFFFFFF00u);
    EXPECT_EQ(t.Ms(256), 5u);         // 512 ticks across the 32-bit wrap
    EXPECT_EQ(t.Ms(90256), 1005u);
    EXPECT_EQ(t.Ms(90256 - 3003), 972u);  // a B-frame: earlier, not a wrap
    EXPECT_EQ(t.Ms(180256), 2005u);
    // Without RTP-Info the first packet's timestamp is the base.
    Session live;
    EXPECT_EQ(live.Ms(3000000000u), 0u);
    EXPECT_EQ(live.Ms(3000090000u), 1000u);
    // A packet older than the base, before any other, becomes the base.
    Session early;
    RtpClockSetBase(early.s, 9000);
    EXPECT_EQ(early.Ms(0), 0u);
    EXPECT_EQ(early.Ms(90000), 1000u);
    Session zero(0);
    EXPECT_EQ(zero.Ms(1), 0u);
    EXPECT_EQ(zero.Ms(90000), 0u);
}

TEST(RtcpParse, SenderReportByeAndBadLengths) {
    Session t;
    g_now = 100001;  // odd, as the arrival tick is kept odd (0 means none)
    // SR: NTP seconds 0x11223344, fraction 0x55667788.
    const uint8_t sr[28] = {0x80, 200, 0, 6, 0, 0, 0, 1, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
    RtcpParse(t.s, sr, sizeof(sr));
    EXPECT_EQ(t.s->lsr.load(), 0x33445566u);
    t.Rtp(1);
    g_now += 3000;
    uint8_t report[kRtcpReportBytes];
    ASSERT_EQ(RtcpBuildReport(t.s, report, 0, 0), kRtcpReportBytes);
    EXPECT_EQ(Get32(report + 24), 0x33445566u);
    EXPECT_EQ(Get32(report + 28), 3000u * 65536 / 1000);
    EXPECT_EQ(RtcpSessionByeReceived(t.s), 0u);
    const uint8_t truncated[8] = {0x81, 203, 0, 5, 0, 0, 0, 1};  // says 24 bytes, has 8
    RtcpParse(t.s, truncated, sizeof(truncated));
    EXPECT_EQ(RtcpSessionByeReceived(t.s), 0u);
    const uint8_t compound[16] = {0x80, 201, 0, 1, 0, 0, 0, 9, 0x81, 203, 0, 1, 0x11, 0x22, 0x33, 0x44};
    RtcpParse(t.s, compound, sizeof(compound));
    EXPECT_EQ(RtcpSessionByeReceived(t.s), 1u);
}

// A live stream that its sender starts again (same SSRC, time stamps back to their first
// values): followed, its numbers go on from those handed on, one sequence number left out
// and the time by what passed; a step back of a few pictures (B-pictures) is no restart,
// and without following nothing is moved. RTP-Info numbers are moved alike.
TEST(RtcpSession, StreamThatStartsAgainGoesOn) {
    for (const bool follow : {true, false}) {
        SCOPED_TRACE(follow ? "followed" : "not followed");
        Session t;
        RtcpFollowRestarts(t.s, follow ? 1 : 0);
        ASSERT_EQ(t.Rtp(100, 900000), kSdkOk);
        g_now += 40;
        ASSERT_EQ(t.Rtp(101, 903600), kSdkOk);
        g_now += 40;
        ASSERT_EQ(t.Rtp(102, 903600 - 3 * 3600), kSdkOk);  // a B-picture: handed on as it is
        EXPECT_EQ(Get32(t.last.data() + 4), 903600u - 3 * 3600);
        g_now += 40;
        // 4 s of stamps back, the sequence numbers elsewhere.
        ASSERT_EQ(t.Rtp(5000, 900000 - 4 * 90000 + 7200), kSdkOk);
        const uint16_t seq = static_cast<uint16_t>(t.last[2] << 8 | t.last[3]);
        const uint32_t ts = Get32(t.last.data() + 4);
        if (follow) {
            EXPECT_EQ(seq, 104);                      // 103 left out
            EXPECT_EQ(ts, 903600u - 3 * 3600 + 40 * 90);  // 40 ms after the last one handed on
        } else {
            EXPECT_EQ(seq, 5000);
            EXPECT_EQ(ts, 900000u - 4 * 90000 + 7200);
        }
        g_now += 40;
        ASSERT_EQ(t.Rtp(5001, 900000 - 4 * 90000 + 10800), kSdkOk);
        EXPECT_EQ(t.last[2] << 8 | t.last[3], follow ? 105 : 5001);
        uint16_t info_seq = 5002;
        uint32_t info_ts = 900000 - 4 * 90000 + 14400;
        RtcpMapAnnounced(t.s, &info_seq, &info_ts);
        EXPECT_EQ(info_seq, follow ? 106 : 5002);
        EXPECT_EQ(info_ts, follow ? ts + 7200 : 900000u - 4 * 90000 + 14400);
    }
}

// A BYE ends the track only when it names the track's sender: in a multicast group the
// other receivers' goodbyes arrive too, and a server that moves a stream to a new SSRC
// says goodbye for the old one.
TEST(RtcpParse, ByeOnlyFromTheSender) {
    // BYE listing the given sources (version 2, SC = count).
    auto bye = [](std::vector<uint32_t> sources) {
        std::vector<uint8_t> p = {static_cast<uint8_t>(0x80 | sources.size()), 203, 0,
                                  static_cast<uint8_t>(sources.size())};
        for (uint32_t ssrc : sources)
            for (int shift = 24; shift >= 0; shift -= 8)
                p.push_back(static_cast<uint8_t>(ssrc >> shift));
        return p;
    };
    const uint32_t sender = 0x11223344, other = 0x55667788, announced = 0x0A0B0C0D;
    {
        Session t;
        std::vector<uint8_t> p = bye({sender});
        RtcpParse(t.s, p.data(), static_cast<uint32_t>(p.size()));
        EXPECT_EQ(RtcpSessionByeReceived(t.s), 0u);  // before any RTP: nobody's sender
        t.Rtp(1, 0, sender);
        p = bye({other});
        RtcpParse(t.s, p.data(), static_cast<uint32_t>(p.size()));
        EXPECT_EQ(RtcpSessionByeReceived(t.s), 0u);  // another receiver of the group
        p = bye({other, sender});
        RtcpParse(t.s, p.data(), static_cast<uint32_t>(p.size()));
        EXPECT_EQ(RtcpSessionByeReceived(t.s), 1u);
        // The sender moves to a new SSRC (two packets in a row): its goodbye was the old one's.
        EXPECT_EQ(t.Rtp(2, 3000, other), kSdkErrOtherSsrc);
        EXPECT_EQ(t.Rtp(3, 6000, other), kSdkOk);
        EXPECT_EQ(RtcpSessionByeReceived(t.s), 0u);
        p = bye({sender});
        RtcpParse(t.s, p.data(), static_cast<uint32_t>(p.size()));
        EXPECT_EQ(RtcpSessionByeReceived(t.s), 0u);
        p = bye({other});
        RtcpParse(t.s, p.data(), static_cast<uint32_t>(p.size()));
        EXPECT_EQ(RtcpSessionByeReceived(t.s), 1u);
    }
    {
        // A server whose packets carry another SSRC than SETUP announced may say
        // goodbye under either.
        Session t;
        RtcpSetSenderSsrc(t.s, announced);
        t.Rtp(1, 0, sender);
        std::vector<uint8_t> p = bye({announced});
        RtcpParse(t.s, p.data(), static_cast<uint32_t>(p.size()));
        EXPECT_EQ(RtcpSessionByeReceived(t.s), 1u);
    }
}

}  // namespace
