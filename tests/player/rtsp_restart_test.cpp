// A live stream that its server starts again (tests/tools/rtsp_camera.py, restart: as
// GStreamer's RTSP server restarts a shared stream for a new viewer, the time stamps of
// both tracks start again from their first values, the sequence numbers jump or go on,
// the SSRCs stay), played through the engine: pictures and sound go on across the
// restart and the position with them, instead of the position standing still (the
// sound's time behind the clock) while the restarted pictures, all late, are drawn as
// fast as they come. And the same with GStreamer's RTSP server restarting a shared
// multicast stream for a second viewer.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

#include "engine/base/sdk_os.h"
#include "engine/player/player.h"
#include "platform/display/virtual_display.h"
#include "tests/support/headless_player.h"
#include "tests/support/script_peer.h"
#include "tests/support/test_data.h"

namespace {

using Clock = std::chrono::steady_clock;

uint32_t Position(PlayerContext* ctx) {
    PlayerStatus status{};
    PlayerExGetStatus(ctx, &status);
    return status.position_ms;
}

// Whether the camera's log says everything was sent.
bool Sent(const std::string& log) {
    std::ifstream in(log, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return text.find("\nSENT ") != std::string::npos;
}

// A player on a headless display, opened on a URL and playing; closed at the end of the
// scope whatever the test's assertions did.
class Playing {
public:
    explicit Playing(const std::string& url) : path_(url.begin(), url.end()) {
        ctx = PlayerExCreate(nullptr);
        window = VirtualWindowCreate(0, 0, 320, 240);
        rrtest::ConfigureHeadlessOutputs(ctx, window);
        PlayerOpenParams params{};
        params.path = path_.c_str();
        opened = PlayerExOpen(ctx, &params) == 1;
        PlayerExPlay(ctx);
    }
    ~Playing() {
        PlayerExClose(ctx);
        PlayerExDestroy(ctx);
        VirtualWindowDestroy(window);
    }
    Playing(const Playing&) = delete;
    Playing& operator=(const Playing&) = delete;

    PlayerContext* ctx = nullptr;
    DisplayWindow* window = nullptr;
    bool opened = false;

private:
    std::u16string path_;
};

class RtspRestart : public testing::TestWithParam<const char*> {};

TEST_P(RtspRestart, PicturesAndPositionGoOn) {
    const std::string log = "/tmp/rr_rtsp_restart_" + std::to_string(getpid()) + ".log";
    rrtest::ScriptPeer camera("rtsp_camera.py", {rrtest::DataPath("rtsp"), log});
    ASSERT_TRUE(camera.started());
    // 240 pictures (9.6 s) sent at their pace; the stream starts again 3.2 s in.
    Playing player(camera.Url("rtspt", GetParam()));
    ASSERT_TRUE(player.opened);
    PlayerContext* ctx = player.ctx;
    const auto end = Clock::now() + std::chrono::seconds(60);
    while (!Sent(log) && Clock::now() < end)
        ThreadSleep(20);
    ASSERT_TRUE(Sent(log));
    // What had arrived plays out: the position goes on to near the end of the 9.6 s the
    // camera sent. Held at the restart, it would stop 3.2 s short of that.
    uint32_t reached = 0;
    const auto played_out = Clock::now() + std::chrono::seconds(10);
    while (reached < 8500 && Clock::now() < played_out) {
        reached = std::max(reached, Position(ctx));
        ThreadSleep(20);
    }
    EXPECT_GE(reached, 8500u);
    // Pictures came through the whole time: nearly all of the 212 up to that position.
    EXPECT_GE(VirtualWindowFrameCount(player.window), 200u);
    unlink(log.c_str());
}

// GStreamer's RTSP server restarts a shared multicast stream when a second viewer plays
// it (tests/tools/rtsp_shared_multicast_server.py, run with the loopback preload library
// so that it can be received on this host); it also moves the stream to new SSRCs and
// says goodbye for the old ones. The first viewer's pictures and position go on.
TEST(RtspRestartGst, SharedMulticastStreamRestartedForASecondViewer) {
    if (!rrtest::GstRtspServerAvailable())
        GTEST_SKIP() << "GStreamer's RTSP server is not available";
    if (!rrtest::MulticastLoopsBack())
        GTEST_SKIP() << "multicast does not loop back on this host (it needs a route for 224.0.0.0/4 and an "
                        "interface with the multicast flag): not tested";
    rrtest::ScriptPeer server("rtsp_shared_multicast_server.py", {"--shim", RR_MULTICAST_SHIM, "--lifetime", "120"});
    ASSERT_TRUE(server.started());
    const std::string url = server.Url("rtspm", "shared");
    Playing first(url);
    ASSERT_TRUE(first.opened);
    const auto end = Clock::now() + std::chrono::seconds(90);
    while (Position(first.ctx) < 2000 && Clock::now() < end)
        ThreadSleep(20);
    ASSERT_GE(Position(first.ctx), 2000u);
    // The second viewer's PLAY restarts the stream.
    Playing second(url);
    ASSERT_TRUE(second.opened);
    while (Position(second.ctx) < 500 && Clock::now() < end)
        ThreadSleep(20);
    ASSERT_GE(Position(second.ctx), 500u);
    const size_t pictures = VirtualWindowFrameCount(first.window);
    const uint32_t position = Position(first.ctx);
    // Three seconds' worth of pictures and of position after the restart (they stopped a
    // second after it, for good).
    while ((VirtualWindowFrameCount(first.window) < pictures + 75 || Position(first.ctx) < position + 3000) &&
           Clock::now() < end)
        ThreadSleep(20);
    EXPECT_GE(VirtualWindowFrameCount(first.window), pictures + 75);
    EXPECT_GE(Position(first.ctx), position + 3000);
}

INSTANTIATE_TEST_SUITE_P(Cases, RtspRestart,
                         testing::Values("live+repeat=6+restart=2", "live+repeat=6+restart=2.same"));

}  // namespace
