// The player's close while its RTSP open waits on a camera that keeps silent (the
// viewer's Stop on a mistyped camera address): the close ends the open in any of its
// waits, long before the open's own 20 s (tests/tools/rtsp_camera.py holds the open).
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

#include "engine/base/sdk_os.h"
#include "engine/player/player.h"
#include "tests/support/headless_player.h"
#include "tests/support/script_peer.h"
#include "tests/support/test_data.h"

namespace {

using Clock = std::chrono::steady_clock;

// Waits up to a minute for the file to hold text.
bool WaitForLine(const std::string& path, const std::string& text) {
    const auto end = Clock::now() + std::chrono::seconds(60);
    for (;;) {
        std::ifstream in(path);
        const std::string seen((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (seen.find(text) != std::string::npos)
            return true;
        if (Clock::now() > end)
            return false;
        ThreadSleep(20);
    }
}

TEST(RtspOpenClose, CloseEndsAnOpenThatWaitsForTheCamera) {
    const struct {
        const char* scheme;
        const char* path;
        const char* waits_after;  // the camera's log line after which the open waits
    } cases[] = {
        {"rtsp", "live+mute=DESCRIBE", "REQUEST DESCRIBE"},
        {"rtsph", "live+tunnel=getmute", "TUNNEL POST one"},
        {"rtspr", "live+http=trickle/front.sdp", "HTTP GET"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scheme);
        const std::string log = "/tmp/rr_rtsp_open_close_" + std::to_string(getpid()) + ".log";
        rrtest::ScriptPeer camera("rtsp_camera.py", {rrtest::DataPath("rtsp"), log});
        ASSERT_TRUE(camera.started());
        rrtest::HeadlessPlayer player;
        PlayerContext* ctx = player.ctx;
        ASSERT_NE(ctx, nullptr);
        ASSERT_EQ(player.Open(camera.Url(c.scheme, c.path)), 1);
        EXPECT_TRUE(WaitForLine(log, c.waits_after));
        ThreadSleep(300);  // well into the wait
        PlayerStatus status{};
        PlayerExGetStatus(ctx, &status);
        EXPECT_EQ(status.state, kStateOpening);
        const auto start = Clock::now();
        PlayerExClose(ctx);
        EXPECT_LT(Clock::now() - start, std::chrono::seconds(10));
        unlink(log.c_str());
    }
}

}  // namespace
