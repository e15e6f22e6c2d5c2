#include <gtest/gtest.h>

#include <string>

#include "engine/base/mem.h"
#include "engine/streaming/rtsp/rtsp_msg.h"
#include "engine/streaming/rtsp/rtsp_parser.h"

namespace {

struct Msg {
    RtspMsgObject* msg = nullptr;
    Msg() {
        RtspMsgConfig config{"rtsp://cam/live", nullptr, nullptr, 0, 0, 0};
        EXPECT_EQ(RtspMsgCreate(&msg, &config), kSdkOk);
        EXPECT_EQ(RtspMsgAllocTracks(msg, 2), kSdkOk);
        RtspMsgSetTrackControl(msg, 0, "stream=0");
        RtspMsgSetTrackControl(msg, 1, "stream=1");
    }
    ~Msg() { RtspMsgDestroy(msg); }
    // Parses text; the bytes consumed, or -1 for a refused message.
    long Parse(const std::string& text) {
        size_t length = text.size();
        const char* end = RtspParseMessage(msg, text.data(), &length);
        if (!end)
            return -1;
        EXPECT_EQ(static_cast<size_t>(end - text.data()), text.size() - length);
        return end - text.data();
    }
};

TEST(RtspParseMessage, ReplyWithSdpBody) {
    Msg m;
    const std::string sdp = "v=0\r\nm=video 0 RTP/AVP 96\r\n";
    const std::string reply = "\r\nRTSP/1.0 200 OK\r\nCSeq: 3\r\nContent-Type: application/sdp\r\n"
                              "Content-Base: rtsp://cam/live/\r\nContent-Length: " +
                              std::to_string(sdp.size()) + "\r\n\r\n" + sdp;
    // Every cut short of the whole message waits for more.
    for (size_t cut = 2; cut < reply.size(); cut++)
        EXPECT_EQ(m.Parse(reply.substr(0, cut)), 2) << cut;
    ASSERT_EQ(m.Parse(reply + "RTSP/1.0"), static_cast<long>(reply.size()));
    EXPECT_EQ(m.msg->status, 200u);
    EXPECT_EQ(m.msg->method, kRtspResponse);
    EXPECT_EQ(m.msg->answered, 1u);
    EXPECT_EQ(m.msg->cseq, 3u);
    EXPECT_EQ(std::string(m.msg->sdp, m.msg->sdp_length), sdp);
    EXPECT_STREQ(m.msg->base_url, "rtsp://cam/live/");
    EXPECT_EQ(m.msg->has_body, 0u);
}

TEST(RtspParseMessage, SessionKeepsTheWholeIdentifier) {
    Msg m;
    ASSERT_GT(m.Parse("RTSP/1.0 200 OK\r\nCSeq: 1\r\nSession: 7a+$Xb_.-;timeout=60\r\n\r\n"), 0);
    EXPECT_STREQ(m.msg->session, "7a+$Xb_.-");
    ASSERT_GT(m.Parse("RTSP/1.0 200 OK\r\nSession: other\r\n\r\n"), 0);
    EXPECT_STREQ(m.msg->session, "7a+$Xb_.-");  // the first one stays
    // A server's request naming another session is answered 454.
    ASSERT_GT(m.Parse("OPTIONS * RTSP/1.0\r\nCSeq: 9\r\nSession: 7a+\r\n\r\n"), 0);
    EXPECT_EQ(m.msg->method, kRtspOptions);
    EXPECT_EQ(m.msg->answered, 0u);
    EXPECT_EQ(m.msg->status, 454u);
}

TEST(RtspParseMessage, TransportRangeAndRtpInfo) {
    Msg m;
    m.msg->current_track = m.msg->tracks[1];
    ASSERT_GT(m.Parse("RTSP/1.0 200 OK\r\nCSeq: 2\r\nTransport: RTP/AVP;unicast;client_port=16000-16001;"
                      "server_port=5000-5001;ssrc=1A2B3C4D;mode=\"PLAY\"\r\n\r\n"),
              0);
    EXPECT_EQ(m.msg->tracks[1]->server_rtp, 5000);
    EXPECT_EQ(m.msg->tracks[1]->server_rtcp, 5001);
    EXPECT_EQ(m.msg->tracks[1]->ssrc, 0x1A2B3C4Du);
    ASSERT_GT(m.Parse("RTSP/1.0 200 OK\r\nTransport: RTP/AVP/TCP;unicast;interleaved=2-3\r\n\r\n"), 0);
    EXPECT_EQ(m.msg->tracks[1]->server_rtp, 2);

    ASSERT_GT(m.Parse("RTSP/1.0 200 OK\r\nCSeq: 4\r\nRange: npt=00:01:02.5-\r\n"
                      "RTP-Info: url=rtsp://cam/live/stream=0;seq=100;rtptime=9000,"
                      "url=rtsp://cam/live/stream=1;seq=7\r\n\r\n"),
              0);
    EXPECT_EQ(m.msg->range_start, 62500u);
    EXPECT_EQ(m.msg->range_end, 0u);
    EXPECT_EQ(m.msg->rtp_info_present, 1u);
    EXPECT_EQ(m.msg->tracks[0]->rtp_info_seq, 100);
    EXPECT_EQ(m.msg->tracks[0]->rtp_info_time, 9000u);
    EXPECT_EQ(m.msg->tracks[1]->rtp_info_seq, 7);
    EXPECT_EQ(m.msg->tracks[1]->rtp_info_time, 9000u);  // kept from the entry before
    ASSERT_GT(m.Parse("RTSP/1.0 200 OK\r\nRange: npt=0.000-\r\n\r\n"), 0);
    EXPECT_EQ(m.msg->range_start, 0u);
    EXPECT_EQ(m.msg->rtp_info_present, 0u);
    ASSERT_GT(m.Parse("RTSP/1.0 200 OK\r\nRange: npt=10.5-20\r\n\r\n"), 0);
    EXPECT_EQ(m.msg->range_start, 10500u);
    EXPECT_EQ(m.msg->range_end, 20000u);
}

// RTP-Info entries find their track by the control within the url, else by the url's
// path tail (another host or port behind NAT, a relative url); an entry naming no track
// (the aggregate URL, a track not set up, a longer control) is passed over and the reply
// stands.
TEST(RtspParseMessage, RtpInfoUrlsMatchByPathTail) {
    const struct {
        const char* name;
        const char* controls[2];
        const char* rtp_info;
        int seq[2];  // the RTP-Info seq taken per track, -1: none
    } cases[] = {
        {"relative controls", {"stream=0", "stream=1"}, "url=rtsp://cam/live/stream=1;seq=5", {-1, 5}},
        {"other host and port", {"rtsp://cam/live/trackID=0", "rtsp://cam/live/trackID=1"},
         "url=rtsp://203.0.113.9:8554/live/trackID=0;seq=3,url=rtsp://203.0.113.9:8554/live/trackID=1;seq=4", {3, 4}},
        {"relative url", {"rtsp://cam/live/trackID=0", "rtsp://cam/live/trackID=1"}, "url=trackID=1;seq=8,url=trackID=0;seq=9",
         {9, 8}},
        {"shorter path", {"rtsp://cam/a/b/trackID=0", "rtsp://cam/a/b/trackID=1"}, "url=rtsp://nat/b/trackID=1;seq=2",
         {-1, 2}},
        {"aggregate url", {"rtsp://cam/live/trackID=0", "rtsp://cam/live/trackID=1"}, "url=rtsp://cam/live/;seq=6", {-1, -1}},
        {"no such track", {"stream=0", "stream=1"}, "url=rtsp://cam/live/stream=7;seq=1,url=rtsp://cam/live/stream=0;seq=2",
         {2, -1}},
        {"not a whole control", {"stream=0", "stream=1"}, "url=rtsp://cam/live/stream=10;seq=1", {-1, -1}},
        {"no url", {"stream=0", "stream=1"}, "seq=1;rtptime=5,url=stream=1;seq=4", {-1, 4}},
        {"unreadable rest", {"stream=0", "stream=1"}, "url=stream=0;seq=4;@@@", {4, -1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Msg m;
        RtspMsgSetTrackControl(m.msg, 0, c.controls[0]);
        RtspMsgSetTrackControl(m.msg, 1, c.controls[1]);
        ASSERT_GT(m.Parse(std::string("RTSP/1.0 200 OK\r\nCSeq: 4\r\nRTP-Info: ") + c.rtp_info + "\r\n\r\n"), 0);
        for (int i = 0; i < 2; i++) {
            EXPECT_EQ(m.msg->tracks[i]->rtp_info_present, c.seq[i] >= 0 ? 1u : 0u) << i;
            if (c.seq[i] >= 0) {
                EXPECT_EQ(m.msg->tracks[i]->rtp_info_seq, c.seq[i]) << i;
            }
        }
        EXPECT_EQ(m.msg->rtp_info_present, c.seq[0] >= 0 || c.seq[1] >= 0 ? 1u : 0u);
    }
    // A single track without a control is what the description's URL names.
    RtspMsgConfig config{"rtsp://cam/live", nullptr, nullptr, 0, 0, 0};
    RtspMsgObject* msg = nullptr;
    ASSERT_EQ(RtspMsgCreate(&msg, &config), kSdkOk);
    ASSERT_EQ(RtspMsgAllocTracks(msg, 1), kSdkOk);
    const std::string reply = "RTSP/1.0 200 OK\r\nRTP-Info: url=rtsp://cam/live;seq=11;rtptime=1\r\n\r\n";
    size_t length = reply.size();
    EXPECT_NE(RtspParseMessage(msg, reply.data(), &length), nullptr);
    EXPECT_EQ(msg->tracks[0]->rtp_info_present, 1u);
    EXPECT_EQ(msg->tracks[0]->rtp_info_seq, 11);
    RtspMsgDestroy(msg);
}

// Old embedded servers end lines in a bare LF (or mix the two); the header block ends at
// the first empty line either way.
TEST(RtspParseMessage, BareLineFeeds) {
    const std::string sdp = "v=0\nm=video 0 RTP/AVP 96\n";
    for (const std::string& reply :
         {"\nRTSP/1.0 200 OK\nCSeq: 3\nContent-Type: application/sdp\nContent-Length: " + std::to_string(sdp.size()) +
              "\n\n" + sdp,
          "RTSP/1.0 200 OK\r\nCSeq: 3\nContent-Type: application/sdp\r\nContent-Length: " + std::to_string(sdp.size()) +
              "\n\r\n" + sdp}) {
        Msg m;
        for (size_t cut = 1; cut + 1 < reply.size(); cut++) {
            const long got = m.Parse(reply.substr(0, cut));
            EXPECT_TRUE(got == 0 || got == 1) << cut;
        }
        ASSERT_EQ(m.Parse(reply), static_cast<long>(reply.size()));
        EXPECT_EQ(m.msg->cseq, 3u);
        EXPECT_EQ(m.msg->status, 200u);
        EXPECT_EQ(std::string(m.msg->sdp, m.msg->sdp_length), sdp);
    }
}

// The interleaved channels a SETUP reply confirms replace those asked for; one channel
// alone is RTP's, RTCP takes the next.
TEST(RtspParseMessage, InterleavedChannelsTheServerChose) {
    const struct {
        const char* transport;
        uint16_t rtp, rtcp;
    } cases[] = {
        {"RTP/AVP/TCP;unicast;interleaved=10-11", 10, 11},
        {"RTP/AVP/TCP;unicast;interleaved=3-2;ssrc=1", 3, 2},
        {"RTP/AVP/TCP;unicast;interleaved=6", 6, 7},
        {"RTP/AVP/TCP;unicast", 0, 1},  // not said: what was asked stays
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.transport);
        Msg m;
        m.msg->current_track = m.msg->tracks[0];
        m.msg->tracks[0]->server_rtp = 0;
        m.msg->tracks[0]->server_rtcp = 1;
        ASSERT_GT(m.Parse(std::string("RTSP/1.0 200 OK\r\nCSeq: 1\r\nTransport: ") + c.transport + "\r\n\r\n"), 0);
        EXPECT_EQ(m.msg->tracks[0]->server_rtp, c.rtp);
        EXPECT_EQ(m.msg->tracks[0]->server_rtcp, c.rtcp);
    }
}

TEST(RtspParseMessage, RefusedAndIgnoredHeaders) {
    const char* const refused[] = {
        "RTSP/1.0 200 OK\r\nCSeq: x\r\n\r\n",
        "RTSP/1.0 200 OK\r\nContent-Type: application\r\n\r\n",
        "RTSP/1.0 200 OK\r\nSession: ;\r\n\r\n",
        "SETUP rtsp://cam/live/stream=9 RTSP/1.0\r\nCSeq: 1\r\n\r\n",
        "RTSP/1.0 200 OK\r\nRange: clock=19961108-\r\n\r\n",
    };
    for (const char* text : refused) {
        Msg m;
        EXPECT_EQ(m.Parse(text), -1) << text;
    }
    Msg m;
    ASSERT_GT(m.Parse("RTSP/1.0 200 OK\r\nCSeqX: 5\r\nCSeq: 6\r\nX-Other: 1\r\n\r\n"), 0);
    EXPECT_EQ(m.msg->cseq, 6u);
    // A body larger than anything received keeps waiting, without reading past the bytes.
    EXPECT_EQ(m.Parse("RTSP/1.0 200 OK\r\nContent-Length: 4000000000\r\n\r\nabc"), 0);
    ASSERT_GT(m.Parse("RTSP/1.0 302 Moved\r\nLocation: rtsp://other:554/x\r\nContent-Length: 2\r\n\r\nhi"), 0);
    EXPECT_STREQ(RtspMsgGetRedirectUrl(m.msg), "rtsp://other:554/x");
    EXPECT_EQ(m.msg->has_body, 1u);
    EXPECT_EQ(std::string(m.msg->body, m.msg->body_length), "hi");
}

}  // namespace

namespace {

// Within a 200-byte buffer: a body that cannot fit is dropped by its length (and a
// description read before is forgotten), and a message whose headers do not parse is
// passed over with its body.
TEST(RtspParseMessageWithin, BodiesTooLargeAndUnparsableMessages) {
    const struct {
        const char* name;
        std::string text;
        int parsed;
        size_t consumed;
        size_t skip;
        bool sdp_kept;
    } cases[] = {
        {"body too large", "RTSP/1.0 200 OK\r\nCSeq: 4\r\nContent-Type: application/sdp\r\nContent-Length: 1000000000\r\n\r\nv=0",
         1, 87, 1000000000, false},
        {"fits", "RTSP/1.0 200 OK\r\nCSeq: 4\r\nContent-Length: 3\r\n\r\nabc", 1, 50, 0, true},
        {"waits for its body", "RTSP/1.0 200 OK\r\nCSeq: 4\r\nContent-Length: 150\r\n\r\nabc", 0, 0, 0, true},
        {"CSeq without a number", "RTSP/1.0 200 OK\r\nCSeq: x\r\nContent-Length: 7\r\n\r\nabc", -1, 47, 7, true},
        {"SETUP of no track", "SETUP rtsp://cam/live/stream=9 RTSP/1.0\r\nCSeq: 2\r\n\r\n", -1, 52, 0, true},
    };
    for (const auto& c : cases) {
        Msg m;
        m.msg->sdp = static_cast<char*>(MemAlloc(4, "test"));
        m.msg->sdp_length = 3;
        size_t length = c.text.size();
        int parsed = 9;
        size_t skip = 9;
        const char* end = RtspParseMessageWithin(m.msg, c.text.data(), &length, 200, &parsed, &skip);
        EXPECT_EQ(parsed, c.parsed) << c.name;
        EXPECT_EQ(static_cast<size_t>(end - c.text.data()), c.consumed) << c.name;
        EXPECT_EQ(length, c.text.size() - c.consumed) << c.name;
        EXPECT_EQ(skip, c.skip) << c.name;
        EXPECT_EQ(m.msg->sdp != nullptr, c.sdp_kept) << c.name;
    }
}

}  // namespace
