// The RTSP open against a scripted camera that holds it (tests/tools/rtsp_camera.py): the
// caller's stop ends each of its waits (a connect never answered, a reply of another
// CSeq or none, the tunnel's, the fetch of an "rtspr" description), the open's own time ends a fetch that trickles,
// a redirected fetch is named, and a tunnel whose server ignores the single-connection
// POST gets the two-connection form after a second. The replies are given a minute here:
// an open that ends within seconds of the stop heard it, however busy the machine.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <unistd.h>

#include "engine/streaming/http/http_client.h"
#include "engine/streaming/rtsp/rtsp_reader.h"
#include "tests/streaming/rtsp/rtsp_peer.h"
#include "tests/support/test_data.h"
#include "tests/support/unanswered_listener.h"

namespace {

using Clock = std::chrono::steady_clock;

// The camera and its log, with the reply waits of a minute and the open's of two.
struct Camera {
    std::string log;
    rrtest::RtspPeer peer;
    explicit Camera(const std::string& name)
        : log("/tmp/rr_rtsp_open_stop_" + name + "_" + std::to_string(getpid()) + ".log"),
          peer("rtsp_camera.py", {rrtest::DataPath("rtsp"), log}) {
        RtspSetTimeLimitsForTest(60000, 120000);
        HttpSetReplyWaitForTest(60000);
    }
    ~Camera() {
        RtspSetTimeLimitsForTest(0, 0);
        HttpSetReplyWaitForTest(0);
        unlink(log.c_str());
    }
    // Waits up to a minute for the log to hold text `times` times.
    bool WaitForLog(const std::string& text, size_t times) const {
        const auto end = Clock::now() + std::chrono::seconds(60);
        for (;;) {
            const std::string seen = rrtest::ReadTextFile(log);
            size_t count = 0;
            for (size_t at = seen.find(text); at != std::string::npos; at = seen.find(text, at + 1))
                count++;
            if (count >= times)
                return true;
            if (Clock::now() > end)
                return false;
            ThreadSleep(20);
        }
    }
};

// An open on its own thread whose stop test answers true once Stop() was called.
class StoppableOpen {
public:
    explicit StoppableOpen(const std::string& url) : path_(url.begin(), url.end()) {
        thread_ = std::thread([this] {
            ReaderOpenParams params{path_.c_str(), nullptr, 0, 0, 0};
            params.stop = [](void* arg) {
                auto* self = static_cast<StoppableOpen*>(arg);
                self->asked_++;
                return self->stop_.load();
            };
            params.stop_arg = this;
            status_ = RtspOpen(&handle_, &params);
            done_ = true;
        });
    }
    ~StoppableOpen() {
        stop_ = true;
        thread_.join();
        RtspClose(handle_);
    }
    // Asks the open to stop; the time it took to end from then on.
    Clock::duration StopAndJoin() {
        asked_at_stop_ = asked_.load();
        const auto start = Clock::now();
        stop_ = true;
        thread_.join();
        thread_ = std::thread([] {});
        return Clock::now() - start;
    }
    bool done() const { return done_.load(); }
    SdkStatus status() const { return status_; }
    int asked_at_stop() const { return asked_at_stop_; }

private:
    std::u16string path_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> done_{false};
    std::atomic<int> asked_{0};
    int asked_at_stop_ = 0;
    SdkStatus status_ = kSdkOk;
    void* handle_ = nullptr;
    std::thread thread_;
};

struct StopCase {
    const char* name;
    const char* scheme;
    const char* path;        // what the camera does (see the script)
    const char* waits_after;  // the line of the camera's log after which the open waits
    size_t times;             // ... once it holds the line this often
};

class RtspOpenStop : public testing::TestWithParam<StopCase> {};

TEST_P(RtspOpenStop, EndsSoonAfterTheStop) {
    const StopCase c = GetParam();
    Camera camera(c.name);
    ASSERT_TRUE(camera.peer.started());
    StoppableOpen open(camera.peer.Url(c.scheme, c.path));
    ASSERT_TRUE(camera.WaitForLog(c.waits_after, c.times));
    ThreadSleep(300);  // well into the wait
    ASSERT_FALSE(open.done()) << "the open ended before the stop";
    const Clock::duration took = open.StopAndJoin();
    EXPECT_TRUE(SdkFailed(open.status()));
    EXPECT_GT(open.asked_at_stop(), 0) << "the stop test was not asked while the open waited";
    // Asked every 100 ms: a minute's wait ends at once.
    EXPECT_LT(took, std::chrono::seconds(10)) << rrtest::ReadTextFile(camera.log);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RtspOpenStop,
    testing::Values(StopCase{"describe", "rtsp", "live+mute=DESCRIBE", "REQUEST DESCRIBE", 1},
                    StopCase{"other_cseq", "rtspt", "live+cseq=other", "REQUEST DESCRIBE", 1},
                    StopCase{"setup", "rtsp", "live+mute=SETUP", "REQUEST SETUP", 1},
                    // The single-connection POST, its GET unanswered...
                    StopCase{"tunnel_post", "rtsph", "live+tunnel=getmute", "TUNNEL POST one", 1},
                    // ... and the two-connection form's DESCRIBE.
                    StopCase{"tunnel_describe", "rtsph", "live+tunnel=two+mute=DESCRIBE", "TUNNEL POST two", 1},
                    StopCase{"rtspr_fetch", "rtspr", "live+http=trickle/front.sdp", "HTTP GET", 1}),
    [](const testing::TestParamInfo<StopCase>& p) { return std::string(p.param.name); });

// A server whose connect is never answered: the stop ends the connect's wait.
TEST(RtspOpenConnect, StopEndsAConnectThatIsNeverAnswered) {
    rrtest::UnansweredListener listener;
    ASSERT_NE(listener.port(), 0);
    RtspSetTimeLimitsForTest(60000, 120000);
    StoppableOpen open(listener.Url("rtspt", "cam"));
    ThreadSleep(500);
    ASSERT_FALSE(open.done()) << "the connect ended before the stop";
    const Clock::duration took = open.StopAndJoin();
    RtspSetTimeLimitsForTest(0, 0);
    EXPECT_EQ(open.status(), kSdkErrNoConnection);
    EXPECT_GT(open.asked_at_stop(), 0);
    EXPECT_LT(took, std::chrono::seconds(10));
}

// The description fetched for "rtspr": a server that trickles its answer is given the
// open's time, not a reply wait per byte (the open's time is 3 s here); a redirection is
// named.
TEST(RtspOpenFetch, KeepsToTheOpensTimeAndNamesARedirection) {
    Camera camera("fetch");
    ASSERT_TRUE(camera.peer.started());
    RtspSetTimeLimitsForTest(60000, 3000);
    const auto start = Clock::now();
    {
        rrtest::RtspOpened o(camera.peer.Url("rtspr", "live+http=trickle/front.sdp"));
        EXPECT_EQ(o.status, kSdkErrNoResponse);
    }
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(30));
    rrtest::RtspOpened moved(camera.peer.Url("rtspr", "live+http=redirect/front.sdp"));
    EXPECT_EQ(moved.status, kSdkErrUrlMoved);
    EXPECT_EQ(moved.handle, nullptr);
    // A fetch that is answered opens the session on the camera.
    rrtest::RtspOpened plays(camera.peer.Url("rtspr", "live/front.sdp"));
    ASSERT_EQ(plays.status, kSdkOk);
    MediaInfo info{};
    ASSERT_EQ(RtspGetInfo(plays.handle, &info), kSdkOk);
    EXPECT_EQ(info.video_count, 1u);
    EXPECT_EQ(info.audio_count, 1u);
}

// A tunnel server that answers the GET and leaves the single-connection POST unanswered
// (a server of the two-connection form only): the two-connection form is tried a second
// later, not after the reply wait (a minute here), and plays.
TEST(RtspOpenTunnel, IgnoredPostFallsBackToTwoConnectionsAfterASecond) {
    Camera camera("nopost");
    ASSERT_TRUE(camera.peer.started());
    rrtest::RtspOpened o(camera.peer.Url("rtsph", "live+repeat=3+tunnel=nopost"));
    ASSERT_EQ(o.status, kSdkOk);
    MediaInfo info{};
    ASSERT_EQ(RtspGetInfo(o.handle, &info), kSdkOk);
    uint32_t start = 0;
    ASSERT_EQ(RtspSetStartPosition(o.handle, &start), kSdkOk);
    EXPECT_GE(rrtest::ReadRtspSamples(o.handle, kTrackVideo, 5).samples.size(), 5u);
    // "TUNNEL POST one t=<s>" and the second "TUNNEL GET ... t=<s>" of the log.
    const std::string log = rrtest::ReadTextFile(camera.log);
    const size_t post = log.find("TUNNEL POST one t=");
    const size_t second_get = log.find("TUNNEL GET ", log.find("TUNNEL GET ") + 1);
    ASSERT_NE(post, std::string::npos) << log;
    ASSERT_NE(second_get, std::string::npos) << log;
    EXPECT_NE(log.find("TUNNEL POST two"), std::string::npos) << log;
    const double posted = std::stod(log.substr(post + 18));
    const double fell_back = std::stod(log.substr(log.find(" t=", second_get) + 3));
    EXPECT_GE(fell_back - posted, 0.9);
    EXPECT_LT(fell_back - posted, 4.0);
}

}  // namespace
