// The RTSP reader's other transports: the HTTP tunnel ("rtsph"), a description fetched by
// HTTP ("rtspr") and multicast ("rtspm"), each played end to end against real peers.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

#include "engine/base/media_types.h"
#include "engine/streaming/net/socket.h"
#include "engine/streaming/rtsp/rtsp_msg.h"
#include "engine/streaming/rtsp/rtsp_reader.h"
#include "engine/streaming/rtsp/rtsp_request.h"
#include "tests/streaming/rtsp/rtsp_peer.h"

namespace {

using Clock = std::chrono::steady_clock;

std::string TempLog(const std::string& name) {
    return "/tmp/rr_rtsp_" + name + "_" + std::to_string(getpid()) + ".log";
}

// Checks the description, plays, and reads pictures and sound.
void ChecksPicturesAndSound(void* handle) {
    MediaInfo info{};
    ASSERT_EQ(RtspGetInfo(handle, &info), kSdkOk);
    ASSERT_EQ(info.video_count, 1u);
    ASSERT_EQ(info.audio_count, 1u);
    EXPECT_EQ(info.video[0].fourcc, FourccFromText("AVC1"));
    EXPECT_EQ(info.audio[0].sample_rate, 44100u);
    EXPECT_EQ(info.audio[0].channels, 2u);
    uint32_t start = 0;
    ASSERT_EQ(RtspSetStartPosition(handle, &start), kSdkOk);
    const rrtest::RtspSamples video = rrtest::ReadRtspSamples(handle, kTrackVideo, 20);
    const rrtest::RtspSamples audio = rrtest::ReadRtspSamples(handle, kTrackAudio, 20);
    ASSERT_EQ(video.samples.size(), 20u);
    ASSERT_EQ(audio.samples.size(), 20u);
    // Key frames come every 10 pictures: at least the second run decodes whole.
    EXPECT_GE(rrtest::CountPictures(info.video[0], video), 10u);
    for (size_t i = 1; i < audio.times.size(); i++) {
        EXPECT_GE(audio.times[i], audio.times[i - 1]);
        EXPECT_LE(audio.times[i] - audio.times[i - 1], 100u);
        EXPECT_GT(audio.samples[i].size(), 10u);  // AAC frames of a sine, not empty units
    }
}

// Closes within a second, and the reader's threads are gone. A joined thread can stay
// listed under /proc for a moment after the join returns (the kernel clears the id the
// join waits on before it removes the task), so the count is given a second to settle;
// a thread left running never leaves.
void ClosesQuickly(rrtest::RtspOpened* o) {
    const auto closing = Clock::now();
    RtspClose(o->handle);
    o->handle = nullptr;
    EXPECT_LT(Clock::now() - closing, std::chrono::seconds(1));
    const auto closed = Clock::now();
    while (rrtest::RtspReaderThreadCount() > 0 && Clock::now() - closed < std::chrono::seconds(1))
        usleep(10 * 1000);
    EXPECT_EQ(rrtest::RtspReaderThreadCount(), 0u);
}

void PlaysPicturesAndSound(const std::string& url) {
    SCOPED_TRACE(url);
    rrtest::RtspOpened o(url);
    ASSERT_EQ(o.status, kSdkOk);
    ChecksPicturesAndSound(o.handle);
    EXPECT_GE(rrtest::RtspReaderThreadCount(), 2u);  // RTSP and RTCP at least
    ClosesQuickly(&o);
}

class RtspReaderTransports : public testing::Test {
protected:
    static void SetUpTestSuite() {
        if (rrtest::GstRtspServerAvailable())
            gst_ = new rrtest::RtspPeer("rtsp_test_server.py", {"--lifetime", "300"});
    }
    static void TearDownTestSuite() {
        delete gst_;
        gst_ = nullptr;
    }
    void SetUp() override {
        if (!gst_ || !gst_->started())
            GTEST_SKIP() << "GStreamer's RTSP server is not available";
    }
    static rrtest::RtspPeer* gst_;
};

rrtest::RtspPeer* RtspReaderTransports::gst_ = nullptr;

TEST_F(RtspReaderTransports, TunnelsThroughHttpInOneConnectionOrTwo) {
    // GStreamer answers the one-connection POST with 400 and closes: the reader falls back
    // to the two-connection form. The scripted peer speaks the one-connection form and
    // relays to the same server.
    // Another viewer's tunnel stands open under the cookie a tunnel GET carries by
    // default: ours must not be refused for it.
    RtspMsgConfig config{"rtsph://127.0.0.1/live-latm", nullptr, nullptr, 0, 1, 0};
    RtspMsgObject* other = nullptr;
    ASSERT_EQ(RtspMsgCreate(&other, &config), kSdkOk);
    char get[1000];
    ASSERT_EQ(RtspMsgTunnelGet(other, get, sizeof(get)), kSdkOk);
    RtspMsgDestroy(other);
    SdkSocket viewer = kSdkNoSocket;
    ASSERT_EQ(SocketOpenConnect(&viewer, "127.0.0.1", gst_->port(), 0, 5000), kSdkOk);
    ASSERT_GT(SocketSend(viewer, get, strlen(get)), 0);
    char reply[1000] = {};
    ASSERT_GT(SocketWaitRecv(viewer, 5000), 0);
    ASSERT_GT(SocketRecv(viewer, reply, sizeof(reply) - 1), 0);
    ASSERT_EQ(std::string(reply).rfind("HTTP/1.0 200", 0), 0u) << reply;
    PlaysPicturesAndSound(gst_->Url("rtsph", "live-latm"));
    SocketClose(viewer);
    const std::string log = TempLog("tunnel");
    {
        rrtest::RtspPeer peer("rtsp_transport_peers.py", {"tunnel", std::to_string(gst_->port()), log});
        ASSERT_TRUE(peer.started());
        PlaysPicturesAndSound(peer.Url("rtsph", "live-generic"));
        const std::string seen = rrtest::ReadTextFile(log);
        EXPECT_NE(seen.find("GET /live-generic cookie=yes\n"), std::string::npos) << seen;
        EXPECT_NE(seen.find("POST /live-generic DESCRIBE " + peer.Url("rtsp", "live-generic") + " RTSP/1.0\n"),
                  std::string::npos)
            << seen;
    }
    unlink(log.c_str());
}

// A one-connection tunnel whose server keeps the GET open without answering it: the
// DESCRIBE goes out behind the GET at once, and the tunnel opens on that one connection
// (no second GET of the two-connection form after a wait for the first one's answer).
TEST_F(RtspReaderTransports, TunnelWhoseGetIsNeverAnswered) {
    const std::string log = TempLog("tunnel_silent");
    {
        rrtest::RtspPeer peer("rtsp_transport_peers.py", {"tunnel-silent", std::to_string(gst_->port()), log});
        ASSERT_TRUE(peer.started());
        PlaysPicturesAndSound(peer.Url("rtsph", "live-generic"));
        const std::string seen = rrtest::ReadTextFile(log);
        EXPECT_EQ(seen.find("GET "), seen.rfind("GET ")) << seen;  // one GET
        EXPECT_NE(seen.find("POST /live-generic DESCRIBE "), std::string::npos) << seen;
    }
    unlink(log.c_str());
}

TEST_F(RtspReaderTransports, FetchesTheDescriptionByHttpThenPlaysOverUdp) {
    const std::string log = TempLog("rtspr");
    {
        rrtest::RtspPeer peer("rtsp_transport_peers.py", {"rtspr", std::to_string(gst_->port()), log});
        ASSERT_TRUE(peer.started());
        PlaysPicturesAndSound(peer.Url("rtspr", "cams/front.sdp"));
        const struct {
            std::string url;
            SdkStatus status;
        } refused[] = {
            {peer.Url("rtspr", "nocontrol.sdp"), kSdkErrUnsupportedUrl},  // nowhere to send SETUP
            {peer.Url("rtspr", "huge.sdp"), kSdkErrProtocolSyntax},  // not read through before the POST
            {"rtspr://127.0.0.1:1/front.sdp", kSdkErrNoConnection},
        };
        for (const auto& c : refused) {
            rrtest::RtspOpened o(c.url);
            EXPECT_EQ(o.status, c.status) << c.url;
            EXPECT_EQ(o.handle, nullptr);
        }
        const std::string seen = rrtest::ReadTextFile(log);
        EXPECT_NE(seen.find("GET /cams/front.sdp\nPOST /cams/front.sdp\n"), std::string::npos) << seen;
    }
    unlink(log.c_str());
}

TEST_F(RtspReaderTransports, MulticastRefusedByTheServerFailsTheOpen) {
    // This server offers no multicast for the mount: SETUP is refused (461), and the open
    // fails with that status at once instead of listening nowhere until its minute for a
    // reply has passed (RtspOpened).
    const auto start = Clock::now();
    rrtest::RtspOpened o(gst_->Url("rtspm", "live-latm"));
    EXPECT_EQ(o.status, kSdkErrInvalidRequest);
    EXPECT_EQ(o.handle, nullptr);
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(30));
}

TEST(RtspReaderMulticast, PlaysFromTheGroupAndReportsToItsRtcpPorts) {
    const std::string log = TempLog("multicast");
    {
        rrtest::RtspPeer peer("rtsp_transport_peers.py", {"multicast", log});
        ASSERT_TRUE(peer.started());
            rrtest::RtspOpened o(peer.Url("rtspm", "mc"));
        if (o.status != kSdkOk && rrtest::ReadTextFile(log).find("NO-MULTICAST") != std::string::npos)
            GTEST_SKIP() << "multicast sent with TTL 0 does not loop back on this host: not tested";
        ASSERT_EQ(o.status, kSdkOk);
        ChecksPicturesAndSound(o.handle);
        // The video reply names its port pair; the audio reply names nothing, so its group
        // and ports, RTCP through a=rtcp, come from the description.
        const std::string head = rrtest::ReadTextFile(log);
        unsigned video_rtcp = 0, audio_rtcp = 0;
        ASSERT_EQ(sscanf(head.c_str(), "PORTS %u %u", &video_rtcp, &audio_rtcp), 2) << head;
        const std::string video_rr = "RTCP " + std::to_string(video_rtcp) + " RR";
        const std::string audio_rr = "RTCP " + std::to_string(audio_rtcp) + " RR";
        rrtest::WaitForText(log, video_rr, 5000);
        const std::string seen = rrtest::WaitForText(log, audio_rr, 5000);
        EXPECT_NE(seen.find(video_rr), std::string::npos) << seen;
        EXPECT_NE(seen.find(audio_rr), std::string::npos) << seen;
        EXPECT_NE(seen.find("SETUP rtsp://127.0.0.1/mc/trackID=0 RTSP/1.0 transport=RTP/AVP;multicast\n"),
                  std::string::npos)
            << seen;
        ClosesQuickly(&o);
    }
    unlink(log.c_str());
}

}  // namespace
