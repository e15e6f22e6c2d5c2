#include <gtest/gtest.h>

#include <string>

#include "engine/streaming/rtsp/rtsp_sdp_ports.h"

namespace {

TEST(SdpMediaPorts, PortOfEachMediaLine) {
    const std::string sdp =
        "v=0\r\nc=IN IP4 127.0.0.1\r\nm=video 5004 RTP/AVP 96\r\na=x:m=audio 9\r\n"
        "m=audio 5006/2 RTP/AVP 97\nm=text RTP/AVP 98\r\nm=application 70000 RTP/AVP 99\r\nm=audio 6000";
    uint16_t ports[8] = {};
    ASSERT_EQ(SdpMediaPorts(sdp.data(), sdp.size(), ports, 8), 5u);
    EXPECT_EQ(ports[0], 5004);
    EXPECT_EQ(ports[1], 5006);  // a port count after '/' is not part of it
    EXPECT_EQ(ports[2], 0);     // no port
    EXPECT_EQ(ports[3], 0);     // out of range
    EXPECT_EQ(ports[4], 6000);  // the last line without its end
    // Only the bytes given are read, and no more lines than asked for.
    EXPECT_EQ(SdpMediaPorts(sdp.data(), sdp.find("m=audio 5006"), ports, 8), 1u);
    EXPECT_EQ(SdpMediaPorts(sdp.data(), sdp.size(), ports, 2), 2u);
}

}  // namespace
