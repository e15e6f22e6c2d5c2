// A camera's live stream (tests/tools/rtsp_camera.py, no range) played through the engine
// with the virtual sound device, which stalls three times for 0.8 s: the clock follows the
// device, so each stall leaves playback further behind the camera while the network keeps
// delivering, and the sound waiting in the reader grows by the stall. The delay is won
// back: when the camera has sent its last frame, no more than a second of sound waits.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

#include "engine/base/sdk_os.h"
#include "engine/player/player.h"
#include "platform/audio/audio_stream.h"
#include "platform/audio/audio_virtual.h"
#include "tests/support/headless_player.h"
#include "tests/support/script_peer.h"
#include "tests/support/test_data.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint32_t kStallMs = 800;
constexpr int kStalls = 3;

std::string ReadTextFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The number of sound frames once the camera's log says everything was sent, else 0.
unsigned SentFrames(const std::string& log) {
    const size_t at = log.find("\nSENT ");
    unsigned pictures = 0, frames = 0;
    if (at == std::string::npos || std::sscanf(log.c_str() + at, "\nSENT %u %u", &pictures, &frames) != 2)
        return 0;
    return frames;
}

uint32_t Position(PlayerContext* ctx) {
    PlayerStatus status{};
    PlayerExGetStatus(ctx, &status);
    return status.position_ms;
}

// The sound queued in the reader, in ms: the network reader's first progress word gives
// it as a percentage of 30 s at the track's announced 48 kbit/s (0.3 s a step).
uint32_t SoundQueuedMs(PlayerContext* ctx) {
    PlayerStatus status{};
    PlayerExGetStatus(ctx, &status);
    return status.progress[0] * 300;
}

class RtspLiveDelay : public testing::Test {
protected:
    void TearDown() override {
        audio::SetVirtualFaults({false, false});
        audio::ForceBackend(nullptr);
    }
};

TEST_F(RtspLiveDelay, StallsOfTheSoundDeviceAreWonBack) {
    audio::ForceBackend("virtual");
    const std::string log = "/tmp/rr_rtsp_live_delay_" + std::to_string(getpid()) + ".log";
    rrtest::ScriptPeer camera("rtsp_camera.py", {rrtest::DataPath("rtsp"), log});
    ASSERT_TRUE(camera.started());
    rrtest::HeadlessPlayer player;
    PlayerContext* ctx = player.ctx;
    ASSERT_NE(ctx, nullptr);
    // 9.6 s of media, sent at its pace.
    ASSERT_EQ(player.Open(camera.Url("rtspt", "live+repeat=6")), 1);
    PlayerExPlay(ctx);

    const auto end = Clock::now() + std::chrono::seconds(40);
    while (Position(ctx) < 1000 && Clock::now() < end)
        ThreadSleep(10);
    ASSERT_GE(Position(ctx), 1000u);
    for (int i = 0; i < kStalls; i++) {
        audio::SetVirtualFaults({false, true});
        ThreadSleep(kStallMs);
        audio::SetVirtualFaults({false, false});
        // Plays on for a moment before the next stall.
        const uint32_t from = Position(ctx);
        while (Position(ctx) < from + 300 && Clock::now() < end)
            ThreadSleep(10);
    }
    unsigned frames = 0;
    while ((frames = SentFrames(ReadTextFile(log))) == 0 && Clock::now() < end)
        ThreadSleep(10);
    ASSERT_GT(frames, 0u);
    const uint32_t queued = SoundQueuedMs(ctx);
    std::printf("sound queued after %d stalls of %u ms: %u ms\n", kStalls, kStallMs, queued);
    // Steady, about half a second of sound waits in the reader; the stalls alone would
    // add 2.4 s to that. After the catch-up at most a second is left.
    EXPECT_LE(queued, 1200u);
    PlayerExClose(ctx);
    unlink(log.c_str());
}

}  // namespace
