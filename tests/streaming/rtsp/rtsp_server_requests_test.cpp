#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/streaming/rtsp/rtsp_msg.h"
#include "engine/streaming/rtsp/rtsp_parser.h"
#include "engine/streaming/rtsp/rtsp_server_requests.h"

namespace {

// Responses the scripted server's session does not reach: UDP SETUP (no source address
// is printed), PLAY from a position, REDIRECT, PAUSE and TEARDOWN; replies and requests
// already answered get none.
TEST(RtspServerRequests, ResponsesByMethod) {
    const std::string banner = "Server: LumoServer/1.0.0 (Win32)\r\n";
    const struct {
        const char* request;
        const char* response;  // null: none
    } cases[] = {
        {"SETUP rtsp://cam/live/stream=1 RTSP/1.0\r\nCSeq: 5\r\nSession: s1\r\n\r\n",
         "RTSP/1.0 200 OK\r\nCSeq: 5\r\n%sSession: s1\r\n"
         "Transport: RTP/AVP;unicast;client_port=16002-16003;server_port=7000-7001\r\n\r\n"},
        {"PLAY rtsp://cam/live RTSP/1.0\r\nCSeq: 6\r\nSession: s1\r\nRange: npt=83.5-\r\n\r\n",
         "RTSP/1.0 200 OK\r\nCSeq: 6\r\n%sSession: s1\r\nRange: npt=83.50-\r\n"
         "RTP-Info: url=stream=0;seq=0;rtptime=0;ssrc=0,url=stream=1;seq=0;rtptime=0;ssrc=0\r\n\r\n"},
        {"REDIRECT rtsp://cam/live RTSP/1.0\r\nCSeq: 7\r\n\r\n", "RTSP/1.0 200 OK\r\nCSeq: 7\r\n%s\r\n"},
        {"PAUSE rtsp://cam/live RTSP/1.0\r\nCSeq: 8\r\nSession: s1\r\n\r\n",
         "RTSP/1.0 200 OK\r\nCSeq: 8\r\n%sSession: s1\r\n\r\n"},
        {"TEARDOWN rtsp://cam/live RTSP/1.0\r\nCSeq: 9\r\n\r\n", "RTSP/1.0 200 OK\r\nCSeq: 9\r\n%sSession: s1\r\n\r\n"},
        {"RTSP/1.0 200 OK\r\nCSeq: 10\r\n\r\n", nullptr},
    };
    RtspMsgObject* msg = nullptr;
    RtspMsgConfig config{"rtsp://cam/live", nullptr, nullptr, 1, 0, 0};
    ASSERT_EQ(RtspMsgCreate(&msg, &config), kSdkOk);
    ASSERT_EQ(RtspMsgAllocTracks(msg, 2), kSdkOk);
    RtspMsgSetTrackControl(msg, 0, "stream=0");
    RtspMsgSetTrackControl(msg, 1, "stream=1");
    RtspMsgSetTrackClientPorts(msg, 1, 16002, 16003);
    msg->tracks[1]->server_rtp = 7000;
    msg->tracks[1]->server_rtcp = 7001;
    size_t length = 0;
    const std::string reply = "RTSP/1.0 200 OK\r\nCSeq: 1\r\nSession: s1;timeout=60\r\n\r\n";
    length = reply.size();
    ASSERT_NE(RtspParseMessage(msg, reply.data(), &length), nullptr);
    for (const auto& c : cases) {
        length = strlen(c.request);
        ASSERT_NE(RtspParseMessage(msg, c.request, &length), nullptr) << c.request;
        char buffer[1000];
        const int written = RtspMsgBuildResponse(msg, buffer, sizeof(buffer));
        if (!c.response) {
            EXPECT_EQ(written, 0) << c.request;
            continue;
        }
        ASSERT_EQ(written, 1) << c.request;
        std::string expected = c.response;
        expected.replace(expected.find("%s"), 2, banner);
        EXPECT_EQ(std::string(buffer), expected);
        EXPECT_EQ(RtspMsgBuildResponse(msg, buffer, sizeof(buffer)), 0) << "answered once";
    }
    // Too small a buffer: no response, and nothing half-written.
    length = strlen(cases[3].request);
    ASSERT_NE(RtspParseMessage(msg, cases[3].request, &length), nullptr);
    char small[20];
    EXPECT_EQ(RtspMsgBuildResponse(msg, small, sizeof(small)), 0);
    EXPECT_STREQ(small, "");
    EXPECT_STREQ(RtspStatusText(301), "Moved Permanetly");
    EXPECT_EQ(RtspStatusText(299), nullptr);
    RtspMsgDestroy(msg);
}

}  // namespace
