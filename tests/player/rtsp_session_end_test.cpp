// How playback of a network session ends when no more data can come, played through the
// engine against a scripted server with real media (tests/tools/rtsp_media_server.py,
// which acts once 2 s of media have been sent): a server that dies or resets the
// connection ends playback, once what had arrived has played, with the stopped callback
// and 0x80000047; a stream that goes quiet reports 0x80000049 and stays buffering,
// whatever the size of its last packet. The checks count status passes, not seconds;
// the quiet cases let the tick run fast once buffering has begun, so that the 30 s
// budget is spent in a few passes.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <unistd.h>
#include <vector>

#include "engine/player/player.h"
#include "platform/display/virtual_display.h"
#include "platform/os/os_time.h"
#include "tests/support/script_peer.h"

namespace {

using Clock = std::chrono::steady_clock;

// What the host sees through its callbacks: the status read on each pass, as the viewer
// reads it.
struct Host {
    PlayerContext* ctx = nullptr;
    std::mutex mutex;
    int ticks = 0;
    int opened = 0;
    int stopped = 0;
    uint32_t state = kStateIdle;
    uint32_t last_position = 0;
    std::vector<SdkStatus> errors;     // every failure reported, in order
    std::vector<uint32_t> states;      // the state of each pass, when it changed
    int no_data_ticks = 0;             // passes that reported 0x80000049

    static void OnOpened(void* user) {
        auto* h = static_cast<Host*>(user);
        std::lock_guard<std::mutex> lock(h->mutex);
        h->opened++;
    }
    static void OnStopped(void* user) {
        auto* h = static_cast<Host*>(user);
        std::lock_guard<std::mutex> lock(h->mutex);
        h->stopped++;
    }
    static void OnTick(void* user) {
        auto* h = static_cast<Host*>(user);
        PlayerStatus status{};
        PlayerExGetStatus(h->ctx, &status);
        std::lock_guard<std::mutex> lock(h->mutex);
        h->ticks++;
        h->state = status.state;
        if (h->states.empty() || h->states.back() != status.state)
            h->states.push_back(status.state);
        if (status.state == kStatePlaying || status.state == kStatePaused)
            h->last_position = status.position_ms;
        if (SdkFailed(status.last_error))
            h->errors.push_back(status.last_error);
        if (status.last_error == kSdkErrNoData)
            h->no_data_ticks++;
    }

    template <typename Pred>
    bool WaitFor(Pred pred, std::chrono::seconds bound) {
        const auto end = Clock::now() + bound;
        for (;;) {
            {
                std::lock_guard<std::mutex> lock(mutex);
                if (pred())
                    return true;
            }
            if (Clock::now() > end)
                return false;
            usleep(5000);
        }
    }
    int Ticks() {
        std::lock_guard<std::mutex> lock(mutex);
        return ticks;
    }
    bool Reported(SdkStatus error) {
        std::lock_guard<std::mutex> lock(mutex);
        for (SdkStatus e : errors)
            if (e == error)
                return true;
        return false;
    }
};

// A player on a headless display and the default sound device, opened on a URL.
class Playing {
public:
    explicit Playing(const std::string& url) {
        PlayerCallbacks callbacks{Host::OnOpened, Host::OnStopped, Host::OnTick, nullptr, &host};
        host.ctx = PlayerExCreate(&callbacks);
        window_ = VirtualWindowCreate(0, 0, 320, 240);
        PlayerVideoConfig video{};
        video.flags = kVideoCfgDevice | kVideoCfgWindow | kVideoCfgAspect;
        video.device = kVideoDeviceOem;
        video.window = window_;
        video.aspect_mode = 1;
        PlayerExSetVideoConfig(host.ctx, 0, &video);
        PlayerAudioConfig audio{};
        audio.flags = kAudioCfgDevice | kAudioCfgVolume;
        audio.device = kAudioDeviceDirectSound;
        audio.volume = 0xFFFF;
        PlayerExSetAudioConfig(host.ctx, &audio);
        const std::u16string path(url.begin(), url.end());
        PlayerOpenParams params{};
        params.path = path.c_str();
        opened = PlayerExOpen(host.ctx, &params) == 1;
    }
    ~Playing() {
        PlayerExClose(host.ctx);
        PlayerExDestroy(host.ctx);
        VirtualWindowDestroy(window_);
    }
    Playing(const Playing&) = delete;
    Playing& operator=(const Playing&) = delete;

    Host host;
    bool opened = false;

private:
    DisplayWindow* window_ = nullptr;
};

std::string ReadTextFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

uint32_t FastTick() {
    // 200 times the real pace: a 1 s buffering step passes within one status pass.
    static const auto start = Clock::now();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
    return static_cast<uint32_t>(ms.count() * 200);
}

class RtspSessionEnd : public testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!rrtest::GstRtspServerAvailable())
            return;
        log_ = "/tmp/rr_rtsp_media_" + std::to_string(getpid()) + ".log";
        peer_ = new rrtest::ScriptPeer("rtsp_media_server.py", {log_});
    }
    static void TearDownTestSuite() {
        delete peer_;
        peer_ = nullptr;
        unlink(log_.c_str());
    }
    void SetUp() override {
        if (!peer_ || !peer_->started())
            GTEST_SKIP() << "GStreamer is not available for the media server";
    }
    void TearDown() override { os::SetTickSourceForTest(nullptr); }

    // Waits up to 30 s for the log, from offset on, to note "<scenario> <event> "; the
    // media time that follows the event (-1 when it did not come).
    static long WaitForEvent(size_t offset, const std::string& scenario, const std::string& event) {
        const std::string key = scenario + " " + event + " ";
        const auto end = Clock::now() + std::chrono::seconds(30);
        while (Clock::now() < end) {
            const std::string log = ReadTextFile(log_);
            const size_t at = log.size() > offset ? log.find(key, offset) : std::string::npos;
            if (at != std::string::npos && log.find('\n', at) != std::string::npos)
                return std::stol(log.substr(at + key.size()));
            usleep(10000);
        }
        return -1;
    }
    static size_t LogSize() { return ReadTextFile(log_).size(); }

    static inline rrtest::ScriptPeer* peer_ = nullptr;
    static inline std::string log_;
};

// Killed or reset, over UDP and interleaved: what had arrived plays out (up to about the
// 2 s the server sent), then playback ends with the stopped callback and the error,
// instead of running on in state 7.
TEST_F(RtspSessionEnd, ServerGoneEndsPlaybackWithItsError) {
    for (const char* scenario : {"die", "reset"}) {
        for (const char* scheme : {"rtsp", "rtspt"}) {
            SCOPED_TRACE(std::string(scenario) + " " + scheme);
            const size_t offset = LogSize();
            Playing p(peer_->Url(scheme, scenario));
            ASSERT_TRUE(p.opened);
            const long gone_ms = WaitForEvent(offset, scenario, "GONE");
            ASSERT_GE(gone_ms, 2000);
            EXPECT_TRUE(p.host.WaitFor([&] { return p.host.stopped > 0; }, std::chrono::seconds(30)))
                << "still in state " << p.host.state << " at " << p.host.last_position << " ms";
            EXPECT_TRUE(p.host.WaitFor([&] { return p.host.state == kStateIdle || p.host.stopped > 0; },
                                       std::chrono::seconds(5)));
            std::lock_guard<std::mutex> lock(p.host.mutex);
            EXPECT_EQ(p.host.opened, 1);
            EXPECT_EQ(p.host.stopped, 1);
            bool disconnected = false;
            for (SdkStatus e : p.host.errors)
                disconnected |= e == kSdkErrDisconnected;
            EXPECT_TRUE(disconnected);
            // Played out, and not beyond what came.
            EXPECT_GE(p.host.last_position, static_cast<uint32_t>(gone_ms) - 700);
            EXPECT_LE(p.host.last_position, static_cast<uint32_t>(gone_ms) + 500);
        }
    }
}

// The stream stops after a last video packet of each size, the session stays: once
// buffering has begun, "No data" comes within the budget and the player stays in state 4
// (the larger packets are over 1 % of a second's worth at the announced 800 kbit/s).
TEST_F(RtspSessionEnd, QuietStreamReportsNoDataWhateverItsLastPacket) {
    struct Case {
        const char* scheme;
        uint32_t last;
    };
    for (const Case c : {Case{"rtsp", 209}, Case{"rtsp", 938}, Case{"rtsp", 1037}, Case{"rtsp", 1109},
                         Case{"rtsp", 1400}, Case{"rtspt", 1109}}) {
        const std::string scenario = "quiet-" + std::to_string(c.last);
        SCOPED_TRACE(scenario + " " + c.scheme);
        os::SetTickSourceForTest(nullptr);
        const size_t offset = LogSize();
        Playing p(peer_->Url(c.scheme, scenario));
        ASSERT_TRUE(p.opened);
        ASSERT_GE(WaitForEvent(offset, scenario, "QUIET"), 2000);
        // Played what came, then buffering.
        ASSERT_TRUE(p.host.WaitFor([&] { return p.host.opened && p.host.state == kStateBuffering; },
                                   std::chrono::seconds(30)));
        os::SetTickSourceForTest(FastTick);
        const int from = p.host.Ticks();
        // About 30 passes spend the budget; a level that never drops to 0 starts it
        // anew on every step and never gets there.
        EXPECT_TRUE(p.host.WaitFor([&] { return p.host.no_data_ticks > 0 || p.host.ticks > from + 200; },
                                   std::chrono::seconds(120)));
        std::lock_guard<std::mutex> lock(p.host.mutex);
        EXPECT_GT(p.host.no_data_ticks, 0) << "no report in " << p.host.ticks - from << " passes";
        EXPECT_EQ(p.host.state, uint32_t{kStateBuffering});
        EXPECT_EQ(p.host.stopped, 0);
    }
}

}  // namespace
