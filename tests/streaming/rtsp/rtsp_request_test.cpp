#include <gtest/gtest.h>

#include <string>

#include "engine/base/text_util.h"
#include "engine/streaming/rtsp/rtsp_msg.h"
#include "engine/streaming/rtsp/rtsp_request.h"

namespace {

struct Msg {
    RtspMsgObject* msg = nullptr;
    char buffer[10000] = {};
    Msg(const char* url, uint32_t udp, uint32_t tracks) {
        RtspMsgConfig config{url, nullptr, nullptr, udp, 0, 0};
        EXPECT_EQ(RtspMsgCreate(&msg, &config), kSdkOk);
        if (tracks) {
            EXPECT_EQ(RtspMsgAllocTracks(msg, tracks), kSdkOk);
        }
    }
    ~Msg() { RtspMsgDestroy(msg); }
};

TEST(RtspWrite, DescribeAndCSeqCounter) {
    Msg m("rtspt://cam/live", 0, 0);
    ASSERT_EQ(RtspMsgDescribe(m.msg, m.buffer, sizeof(m.buffer)), kSdkOk);
    EXPECT_STREQ(m.buffer, "DESCRIBE rtsp://cam/live RTSP/1.0\r\nCSeq: 0\r\nAccept: application/sdp\r\n\r\n");
    for (int i = 1; i < 255; i++)
        RtspWriteOptions(m.msg, m.buffer, sizeof(m.buffer));
    ASSERT_EQ(RtspWriteOptions(m.msg, m.buffer, sizeof(m.buffer)), 1);
    EXPECT_STREQ(m.buffer, "OPTIONS rtsp://cam/live RTSP/1.0\r\nCSeq: 255\r\n\r\n");
    EXPECT_EQ(m.msg->last_sent_cseq, 255u);
    RtspWriteOptions(m.msg, m.buffer, sizeof(m.buffer));
    EXPECT_NE(std::string(m.buffer).find("CSeq: 0\r\n"), std::string::npos);
}

TEST(RtspWrite, SetupUrlsAndTransports) {
    struct Case {
        const char* session_control;
        const char* base;
        const char* control;
        uint32_t udp;
        const char* text;
    };
    const Case cases[] = {
        {"*", "rtsp://cam/live/", "stream=0", 0,
         "SETUP rtsp://cam/live/stream=0 RTSP/1.0\r\nCSeq: 0\r\nSupported:x-server-playlist\r\n"
         "Transport: RTP/AVP/TCP;unicast;interleaved=0-1;ssrc=0\r\n\r\n"},
        {nullptr, "rtsp://cam/live", "stream=0", 1,
         "SETUP rtsp://cam/live/stream=0 RTSP/1.0\r\nCSeq: 0\r\nSupported:x-server-playlist\r\n"
         "Transport: RTP/AVP;unicast;client_port=16000-16001;ssrc=0\r\n\r\n"},
        {"rtsp://agg/x", "rtsp://cam/live", "t1", 1,
         "SETUP rtsp://agg/x/t1 RTSP/1.0\r\nCSeq: 0\r\nSupported:x-server-playlist\r\n"
         "Transport: RTP/AVP;unicast;client_port=16000-16001;ssrc=0\r\n\r\n"},
        {nullptr, nullptr, "rtsp://other/t9", 0,
         "SETUP rtsp://other/t9 RTSP/1.0\r\nCSeq: 0\r\nSupported:x-server-playlist\r\n"
         "Transport: RTP/AVP/TCP;unicast;interleaved=0-1;ssrc=0\r\n\r\n"},
    };
    for (const Case& c : cases) {
        Msg m("rtsp://cam/live", c.udp, 2);
        RtspMsgSetSessionControl(m.msg, c.session_control);
        if (c.base)
            m.msg->base_url = StrDup(c.base);
        RtspMsgSetTrackControl(m.msg, 0, c.control);
        RtspMsgSetTrackClientPorts(m.msg, 0, c.udp ? 16000 : 0, c.udp ? 16001 : 1);
        ASSERT_EQ(RtspMsgSetup(m.msg, m.buffer, sizeof(m.buffer), 0), kSdkOk);
        EXPECT_STREQ(m.buffer, c.text);
    }
    // Two tracks and no control: no URL can be composed.
    Msg m("rtsp://cam/live", 0, 2);
    EXPECT_EQ(RtspMsgSetup(m.msg, m.buffer, sizeof(m.buffer), 1), kSdkErrProtocolSyntax);
    Msg none("rtsp://cam/live", 0, 0);
    EXPECT_EQ(RtspMsgPlay(none.msg, none.buffer, sizeof(none.buffer), 0, 0), kSdkErrBadArgument);
}

TEST(RtspWrite, PlayPauseTeardownAndBounds) {
    Msg m("rtsp://cam/live", 0, 1);
    m.msg->session = StrDup("ab+c$1");
    ASSERT_EQ(RtspMsgPlay(m.msg, m.buffer, sizeof(m.buffer), 0, 83005), kSdkOk);
    EXPECT_STREQ(m.buffer, "PLAY rtsp://cam/live RTSP/1.0\r\nCSeq: 0\r\nSession: ab+c$1\r\nRange: npt=83.005-\r\n\r\n");
    ASSERT_EQ(RtspMsgPlay(m.msg, m.buffer, sizeof(m.buffer), 1, 0), kSdkOk);
    EXPECT_STREQ(m.buffer, "PLAY rtsp://cam/live RTSP/1.0\r\nCSeq: 1\r\nSession: ab+c$1\r\n\r\n");
    ASSERT_EQ(RtspMsgPause(m.msg, m.buffer, sizeof(m.buffer)), kSdkOk);
    EXPECT_STREQ(m.buffer, "PAUSE rtsp://cam/live RTSP/1.0\r\nCSeq: 2\r\nSession: ab+c$1\r\n\r\n");
    ASSERT_EQ(RtspMsgTeardown(m.msg, m.buffer, sizeof(m.buffer)), kSdkOk);
    EXPECT_STREQ(m.buffer,
                 "TEARDOWN rtsp://cam/live RTSP/1.0\r\nCSeq: 3\r\nSession: ab+c$1\r\nConnection: close\r\n\r\n");
    // A request longer than the buffer is not written at all.
    const std::string long_control(20000, 'x');
    RtspMsgSetTrackControl(m.msg, 0, long_control.c_str());
    EXPECT_EQ(RtspMsgSetup(m.msg, m.buffer, sizeof(m.buffer), 0), kSdkErrProtocolSyntax);
    EXPECT_STREQ(m.buffer, "");
}

TEST(RtspWrite, TunnelledDescribeIsThePostBody) {
    RtspMsgConfig config{"rtsph://cam/live/clip.mp4", "Agent/1", nullptr, 0, 1, 0};
    RtspMsgObject* msg = nullptr;
    ASSERT_EQ(RtspMsgCreate(&msg, &config), kSdkOk);
    char buffer[10000];
    ASSERT_EQ(RtspMsgTunnelGet(msg, buffer, sizeof(buffer)), kSdkOk);
    EXPECT_EQ(std::string(buffer).rfind("GET /live/clip.mp4 HTTP/1.0\r\nx-sessioncookie: ", 0), 0u);
    ASSERT_EQ(RtspMsgDescribe(msg, buffer, sizeof(buffer)), kSdkOk);
    const std::string describe =
        "DESCRIBE rtsp://cam/live/clip.mp4 RTSP/1.0\r\nCSeq: 0\r\nAccept: application/sdp\r\nUser-Agent: Agent/1\r\n\r\n";
    EXPECT_EQ(std::string(buffer), "POST /live/clip.mp4 HTTP/1.0\r\nUser-Agent: Agent/1\r\n"
                                   "Content-type: application/x-rtsp-tunnelled\r\nPragma: no-cache\r\n"
                                   "Cache-Control: no-cache\r\nContent-Length: " +
                                       std::to_string(describe.size()) + "\r\n\r\n" + describe);
    RtspMsgDestroy(msg);
}

}  // namespace
