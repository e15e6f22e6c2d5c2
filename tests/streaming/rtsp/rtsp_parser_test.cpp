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

TEST(RtspParseMessage, RefusedAndIgnoredHeaders) {
    const char* const refused[] = {
        "RTSP/1.0 200 OK\r\nRTP-Info: url=rtsp://cam/live/stream=7;seq=1\r\n\r\n",  // no such track
        "RTSP/1.0 200 OK\r\nRTP-Info: url=rtsp://cam/live/stream=10;seq=1\r\n\r\n",  // not a whole control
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
