#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "engine/streaming/rtsp/rtsp_reader.h"

namespace {

struct Hint {
    uint16_t rtp;
    uint16_t rtcp;
    const char* group;
};

TEST(RtspMulticastReadSdp, GroupAndPortsOfEachTrack) {
    const struct {
        const char* name;
        std::string sdp;
        Hint first, second;
    } cases[] = {
        {"session-level group, a=rtcp on one track",
         "v=0\r\nc=IN IP4 239.1.2.3/0\r\nm=video 5000 RTP/AVP 96\r\nm=audio 5002 RTP/AVP 97\r\na=rtcp:5007\r\n",
         {5000, 0, "239.1.2.3"}, {5002, 5007, "239.1.2.3"}},
        {"a media-level group replaces the session's for its track only",
         "v=0\nc=IN IP4 239.1.2.3/1\nm=video 5000 RTP/AVP 96\nc=IN IP4 239.9.9.9/4\nm=audio 6000/2 RTP/AVP 97\n",
         {5000, 0, "239.9.9.9"}, {6000, 0, "239.1.2.3"}},
        {"ports that are no ports, and an address too long to be one",
         "m=video 70000 RTP/AVP 96\r\nc=IN IP4 " + std::string(80, '9') + "\r\na=rtcp:x\r\nm=audio - RTP/AVP 97\r\n",
         {0, 0, ""}, {0, 0, ""}},
        {"no media lines", "v=0\r\nc=IN IP4 239.1.2.3\r\n", {0, 0, ""}, {0, 0, ""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto reader = std::make_unique<RtspReader>();
        RtspMulticastReadSdp(reader.get(), c.sdp.data(), c.sdp.size());
        const Hint* want[2] = {&c.first, &c.second};
        for (int i = 0; i < 2; i++) {
            EXPECT_EQ(reader->multicast_hints[i].rtp_port, want[i]->rtp);
            EXPECT_EQ(reader->multicast_hints[i].rtcp_port, want[i]->rtcp);
            EXPECT_STREQ(reader->multicast_hints[i].group, want[i]->group);
        }
    }
}

TEST(RtspMulticastReadSdp, MediaLinesBeyondTheTrackTableAreIgnored) {
    std::string sdp;
    for (int i = 0; i < 14; i++)
        sdp += "m=audio " + std::to_string(7000 + 2 * i) + " RTP/AVP 97\r\n";
    auto reader = std::make_unique<RtspReader>();
    // Without the zero byte: nothing past the length is read.
    RtspMulticastReadSdp(reader.get(), sdp.data(), sdp.size() - 3);
    EXPECT_EQ(reader->multicast_hints[0].rtp_port, 7000);
    EXPECT_EQ(reader->multicast_hints[kSdpMaxTracks - 1].rtp_port, 7000 + 2 * (kSdpMaxTracks - 1));
}

TEST(RtspIsMulticastGroup, TheIpv4MulticastRangeOnly) {
    for (const char* group : {"224.0.0.1", "239.255.255.255", "239.1.2.3"})
        EXPECT_TRUE(RtspIsMulticastGroup(group)) << group;
    for (const char* other : {"223.255.255.255", "240.0.0.1", "127.0.0.1", "", "239.1.2",
                              "camera.local", "ff0e::1"})
        EXPECT_FALSE(RtspIsMulticastGroup(other)) << other;
    EXPECT_FALSE(RtspIsMulticastGroup(nullptr));
}

}  // namespace
