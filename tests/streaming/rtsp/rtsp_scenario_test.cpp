// The RTSP reader against a scripted server (tests/tools/rtsp_scenario_server.py): the
// responses to the server's own requests byte for byte, redirections and their bound,
// the flow control's PAUSE and PLAY, and servers that misbehave.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "engine/streaming/rtsp/rtsp_reader.h"
#include "tests/streaming/rtsp/rtsp_peer.h"
#include "tests/support/process_threads.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Scenario {
    std::string log;
    rrtest::RtspPeer peer;
    explicit Scenario(const std::string& name)
        : log("/tmp/rr_rtsp_" + name + "_" + std::to_string(getpid()) + ".log"),
          peer("rtsp_scenario_server.py", {name, log}) {}
    ~Scenario() { unlink(log.c_str()); }
    std::string Url(const char* scheme) const { return peer.Url(scheme, "cam"); }
    std::string Log() const { return rrtest::ReadTextFile(log); }
    // Waits up to ms for the log to hold text.
    bool WaitForLog(const std::string& text, uint32_t ms) const {
        return rrtest::WaitForText(log, text, ms).find(text) != std::string::npos;
    }
};

void* Open(const std::string& url, SdkStatus* status) {
    const std::u16string path(url.begin(), url.end());
    ReaderOpenParams params{path.c_str(), nullptr, 0, 0, 0};
    void* handle = nullptr;
    *status = RtspOpen(&handle, &params);
    return handle;
}

struct Reading {
    std::vector<uint32_t> sizes;
    SdkStatus last = kSdkOk;
};

// Reads video samples until want arrived, a failure other than "no data yet", or ms passed.
Reading ReadVideo(void* handle, size_t want, uint32_t ms) {
    Reading out;
    std::vector<uint8_t> buffer(4096);
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    while (out.sizes.size() < want && Clock::now() < end) {
        SampleRequest request{buffer.data(), 0, static_cast<uint32_t>(buffer.size()), 0, 0, 0, kTrackVideo, 0};
        out.last = RtspReadSample(handle, &request);
        if (out.last == kSdkOk) {
            out.sizes.push_back(request.length);
        } else if (out.last == kSdkErrBufferTooSmall) {
            buffer.resize(request.capacity);
        } else if (out.last == kSdkErrNotYetAvailable) {
            ThreadSleep(5);
        } else {
            break;
        }
    }
    return out;
}

std::string Hex(const std::string& bytes) {
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += kDigits[c >> 4];
        out += kDigits[c & 15];
    }
    return out;
}

std::string Unhex(const std::string& hex) {
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return out;
}

// "RESPONSE <cseq> <hex|none>" lines of the log.
std::map<int, std::string> Responses(const std::string& log) {
    std::map<int, std::string> out;
    std::istringstream lines(log);
    std::string word, hex;
    int cseq = 0;
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        if (fields >> word >> cseq >> hex && word == "RESPONSE")
            out[cseq] = hex == "none" ? "none" : Unhex(hex);
    }
    return out;
}

const std::string kOk = "RTSP/1.0 200 OK\r\nCSeq: ";
const std::string kBanner = "Server: LumoServer/1.0.0 (Win32)\r\n";
const std::string kSession = "Session: ab+c$d_9\r\n";
const std::string kPublic = "Public: OPTIONS, DESCRIBE, SETUP, TEARDOWN, PLAY, PAUSE\r\n";

TEST(RtspScenario, AnswersTheServersRequestsByteForByte) {
    Scenario s("requests");
    ASSERT_TRUE(s.peer.started());
    SdkStatus status;
    void* handle = Open(s.Url("rtspt"), &status);
    ASSERT_EQ(status, kSdkOk);
    MediaInfo info{};
    ASSERT_EQ(RtspGetInfo(handle, &info), kSdkOk);
    uint32_t start = 0;
    ASSERT_EQ(RtspSetStartPosition(handle, &start), kSdkOk);
    EXPECT_TRUE(s.WaitForLog("REQUESTS DONE", 20000));
    // The session goes on after the server's requests.
    const Reading after = ReadVideo(handle, 5, 3000);
    EXPECT_EQ(after.sizes.size(), 5u);
    RtspClose(handle);

    const std::string body = "current_viewing_time: 20261212T223344.500Z\r\n";
    const std::map<int, std::string> expected = {
        {101, kOk + "101\r\n" + kPublic + kSession + "\r\n"},
        {102, kOk + "102\r\n" + kBanner + kSession + "Content-Type: text/parameters\r\nContent-Length: " +
                  std::to_string(body.size()) + "\r\n\r\n" + body},
        {103, kOk + "103\r\n" + kSession + "\r\n"},
        {104, kOk + "104\r\n" + kBanner + "\r\n"},
        {105, "RTSP/1.0 454 Session Not Found\r\nCSeq: 105\r\n" + kBanner + "\r\n"},
        {106, "none"},  // an unknown method gets no response
        {107, kOk + "107\r\n" + kPublic + kSession + "\r\n"},
        // Requests only a server would get: the client's own values, and nothing for
        // what it never has (a source address).
        {108, kOk + "108\r\n" + kBanner + kSession + "Transport: RTP/AVP/TCP;unicast;interleaved=0-1;ssrc=1234\r\n\r\n"},
        {110, kOk + "110\r\n" + kBanner + kSession +
                  "Range: npt=now-\r\nRTP-Info: url=trackID=1;seq=0;rtptime=0;ssrc=1234\r\n\r\n"},
    };
    const std::map<int, std::string> got = Responses(s.Log());
    for (const auto& [cseq, text] : expected) {
        ASSERT_TRUE(got.count(cseq)) << cseq;
        EXPECT_EQ(Hex(got.at(cseq)), Hex(text)) << "CSeq " << cseq << ":\n" << got.at(cseq);
    }
    // DESCRIBE: the description the client holds, with its length.
    ASSERT_TRUE(got.count(109));
    const std::string describe = got.at(109);
    const std::string head = kOk + "109\r\n" + kBanner +
                             "Content-Type: application/sdp\r\nContent-Base: rtsp://127.0.0.1/cam/\r\nContent-Length: ";
    ASSERT_EQ(describe.substr(0, head.size()), head) << describe;
    const size_t end = describe.find("\r\n\r\n");
    ASSERT_NE(end, std::string::npos);
    EXPECT_EQ(std::stoul(describe.substr(head.size())), describe.size() - end - 4);
    EXPECT_EQ(describe.substr(end + 4, 4), "v=0\r");
}

TEST(RtspScenario, FollowsRedirectionsAndEndsALoop) {
    {
        Scenario s("redirect");
        ASSERT_TRUE(s.peer.started());
        SdkStatus status;
        void* handle = Open(s.Url("rtspt"), &status);
        ASSERT_EQ(status, kSdkOk);
        uint32_t start = 0;
        EXPECT_EQ(RtspSetStartPosition(handle, &start), kSdkOk);
        EXPECT_EQ(ReadVideo(handle, 3, 3000).sizes.size(), 3u);
        RtspClose(handle);
        const std::string log = s.Log();
        const std::string port = std::to_string(s.peer.port());
        for (const std::string& line :
             {"REQUEST DESCRIBE rtsp://127.0.0.1:" + port + "/cam RTSP/1.0", "REQUEST DESCRIBE rtsp://127.0.0.1:" + port + "/hop RTSP/1.0",
              "REQUEST DESCRIBE rtsp://127.0.0.1:" + port + "/final RTSP/1.0",
              std::string("REQUEST SETUP rtsp://127.0.0.1/final/trackID=1 RTSP/1.0")})
            EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
    }
    {
        Scenario s("loop");
        ASSERT_TRUE(s.peer.started());
        const auto begin = Clock::now();
        SdkStatus status;
        void* handle = Open(s.Url("rtsp"), &status);
        EXPECT_EQ(status, kSdkErrUrlMoved);
        EXPECT_EQ(handle, nullptr);
        EXPECT_LT(Clock::now() - begin, std::chrono::seconds(5));
        const std::string log = s.Log();
        size_t describes = 0;
        for (size_t at = log.find("DESCRIBE"); at != std::string::npos; at = log.find("DESCRIBE", at + 1))
            describes++;
        EXPECT_EQ(describes, 6u);  // the first request and five redirections
    }
}

// b=AS:8 gives a 30 s budget of 30,000 bytes: PAUSE above 28,500 queued, PLAY below 24,000.
TEST(RtspScenario, FlowControlPausesAt95AndPlaysAt80Percent) {
    Scenario s("flow");
    ASSERT_TRUE(s.peer.started());
    SdkStatus status;
    void* handle = Open(s.Url("rtspt"), &status);
    ASSERT_EQ(status, kSdkOk);
    auto* r = static_cast<RtspReader*>(handle);
    ASSERT_EQ(r->budget_30s, 30000u);
    MediaInfo info{};
    ASSERT_EQ(RtspGetInfo(handle, &info), kSdkOk);
    uint32_t start = 0;
    ASSERT_EQ(RtspSetStartPosition(handle, &start), kSdkOk);
    RtpReorderBuffer* queue = r->tracks[0]->reorder;
    // Nothing is read: the queue fills until the RTCP task pauses the server.
    const auto pause_by = Clock::now() + std::chrono::seconds(6);
    while (!r->paused && Clock::now() < pause_by)
        ThreadSleep(5);
    ASSERT_TRUE(r->paused);
    const uint32_t at_pause = RtpReorderBytesQueued(queue);
    EXPECT_GT(at_pause, 28500u);
    EXPECT_LT(at_pause, 28500u + 16000u);  // a 200 ms pass at 20 KB/s, the packets on the way, a slow machine
    ASSERT_TRUE(s.WaitForLog("PAUSE queued=", 1000));
    // Reading drains it to just below 80 %; the server must not be asked to play while the
    // queue is above that, and must be once it stays below it.
    std::vector<uint8_t> buffer(4096);
    const auto drain_by = Clock::now() + std::chrono::seconds(6);
    while (RtpReorderBytesQueued(queue) >= 24000u && Clock::now() < drain_by) {
        ASSERT_TRUE(r->paused) << "PLAY sent with " << RtpReorderBytesQueued(queue) << " bytes queued";
        SampleRequest request{buffer.data(), 0, static_cast<uint32_t>(buffer.size()), 0, 0, 0, kTrackVideo, 0};
        RtspReadSample(handle, &request);
    }
    const uint32_t at_play = RtpReorderBytesQueued(queue);
    const auto play_by = Clock::now() + std::chrono::seconds(6);
    while (r->paused && Clock::now() < play_by)
        ThreadSleep(5);
    ASSERT_FALSE(r->paused);
    EXPECT_LT(at_play, 24000u);
    EXPECT_GT(at_play, 24000u - 4096u - 1500u);  // one read below the line
    EXPECT_TRUE(s.WaitForLog("PLAY\n", 1000));
    RtspClose(handle);
}

// The buffering level once every packet has been read: nothing is left to wait for when
// the server went quiet, whatever the size of its last packet (the packet read last is
// still held, and the larger ones here are over 1 % of a second's worth at the announced
// 800 kbit/s); a session whose server has gone holds all it ever will.
TEST(RtspScenario, BufferLevelOnceEverythingHasBeenRead) {
    for (const uint32_t last : {209u, 938u, 1037u, 1109u, 1400u}) {
        for (const char* scheme : {"rtsp", "rtspt"}) {
            SCOPED_TRACE(std::to_string(last) + " " + scheme);
            Scenario s("quiet" + std::to_string(last));
            ASSERT_TRUE(s.peer.started());
            SdkStatus status;
            void* handle = Open(s.Url(scheme), &status);
            ASSERT_EQ(status, kSdkOk);
            MediaInfo info{};
            ASSERT_EQ(RtspGetInfo(handle, &info), kSdkOk);
            uint32_t start = 0;
            ASSERT_EQ(RtspSetStartPosition(handle, &start), kSdkOk);
            ASSERT_TRUE(s.WaitForLog("QUIET", 20000));
            // 50 samples, then the last packet's: a start code and its unit.
            const Reading reading = ReadVideo(handle, 51, 10000);
            ASSERT_EQ(reading.sizes.size(), 51u);
            EXPECT_EQ(reading.sizes.back(), last - 12 + 4);
            const Reading after = ReadVideo(handle, 1, 300);
            EXPECT_EQ(after.sizes.size(), 0u);
            EXPECT_EQ(after.last, kSdkErrNotYetAvailable);
            uint32_t level[5];
            RtspGetBufferState(handle, level);
            EXPECT_EQ(level[0], 0u);
            RtspClose(handle);
        }
    }
    Scenario s("close3");
    ASSERT_TRUE(s.peer.started());
    SdkStatus status;
    void* handle = Open(s.Url("rtspt"), &status);
    ASSERT_EQ(status, kSdkOk);
    MediaInfo info{};
    ASSERT_EQ(RtspGetInfo(handle, &info), kSdkOk);
    uint32_t start = 0;
    ASSERT_EQ(RtspSetStartPosition(handle, &start), kSdkOk);
    EXPECT_EQ(ReadVideo(handle, 1000, 10000).last, kSdkErrDisconnected);
    uint32_t level[5];
    RtspGetBufferState(handle, level);
    EXPECT_EQ(level[0], 100u);
    RtspClose(handle);
}

// The whole open has a time limit of its own, below the wait for one reply.
TEST(RtspScenario, OpenEndsWithinItsTimeLimit) {
    Scenario s("late");
    ASSERT_TRUE(s.peer.started());
    RtspSetTimeLimitsForTest(5000, 1500);
    const auto begin = Clock::now();
    SdkStatus status;
    void* handle = Open(s.Url("rtspt"), &status);
    const auto took = Clock::now() - begin;
    RtspSetTimeLimitsForTest(0, 0);
    EXPECT_EQ(status, kSdkErrNoResponse);
    EXPECT_EQ(handle, nullptr);
    EXPECT_GE(took, std::chrono::milliseconds(1400));
    // Well below the 5 s wait for one reply, with room for a machine whose cores are busy.
    EXPECT_LT(took, std::chrono::milliseconds(4500));
}

struct HostileCase {
    const char* scenario;
    const char* scheme;
    SdkStatus open;  // kSdkOk: then samples are read
    size_t samples;  // at least these many arrive
    SdkStatus read;  // how reading ends; kSdkOk: with no failure (data flows, or stops)
    size_t at_most = 1000;
};

class RtspHostile : public testing::TestWithParam<HostileCase> {
protected:
    void SetUp() override { RtspSetTimeLimitsForTest(1000, 6000); }
    void TearDown() override { RtspSetTimeLimitsForTest(0, 0); }
};

// Every case ends with its status within its time, and leaves no thread behind.
TEST_P(RtspHostile, EndsWithAStatusInTime) {
    const HostileCase c = GetParam();
    Scenario s(c.scenario);
    ASSERT_TRUE(s.peer.started());
    const size_t threads = rrtest::ProcessThreadCount();
    const auto begin = Clock::now();
    SdkStatus status;
    void* handle = Open(s.Url(c.scheme), &status);
    EXPECT_EQ(status, c.open);
    if (handle) {
        MediaInfo info{};
        EXPECT_EQ(RtspGetInfo(handle, &info), kSdkOk);
        uint32_t start = 0;
        ASSERT_EQ(RtspSetStartPosition(handle, &start), kSdkOk);
        const Reading reading = ReadVideo(handle, c.read == kSdkOk ? c.samples + 5 : 1000, 2500);
        EXPECT_GE(reading.sizes.size(), c.samples);
        EXPECT_LE(reading.sizes.size(), c.at_most);
        if (c.read == kSdkOk)
            EXPECT_TRUE(reading.last == kSdkOk || reading.last == kSdkErrNotYetAvailable) << reading.last;
        else
            EXPECT_EQ(reading.last, c.read);
        for (uint32_t size : reading.sizes)
            EXPECT_EQ(size, 4u + 6u);  // a start code and the whole unit
        const auto closing = Clock::now();
        RtspClose(handle);
        EXPECT_LT(Clock::now() - closing, std::chrono::seconds(1));
    }
    EXPECT_LT(Clock::now() - begin, std::chrono::seconds(8));
    const auto gone_by = Clock::now() + std::chrono::seconds(1);
    while (rrtest::ProcessThreadCount() > threads && Clock::now() < gone_by)
        ThreadSleep(5);
    EXPECT_LE(rrtest::ProcessThreadCount(), threads);
}

INSTANTIATE_TEST_SUITE_P(
    Servers, RtspHostile,
    testing::Values(HostileCase{"bigframe", "rtspt", kSdkOk, 15, kSdkOk},
                    HostileCase{"hugebody", "rtspt", kSdkErrStreamSyntax, 0, kSdkOk},
                    HostileCase{"late", "rtspt", kSdkErrNoResponse, 0, kSdkOk},
                    HostileCase{"clock0", "rtspt", kSdkOk, 0, kSdkOk},
                    HostileCase{"sprop", "rtspt", kSdkOk, 15, kSdkOk},
                    HostileCase{"ssrc", "rtspt", kSdkOk, 15, kSdkOk},  // the new sender plays on
                    HostileCase{"split", "rtspt", kSdkOk, 5, kSdkOk},
                    HostileCase{"close0", "rtspt", kSdkErrDisconnected, 0, kSdkOk},
                    HostileCase{"close1", "rtspt", kSdkErrDisconnected, 0, kSdkOk},
                    HostileCase{"close2", "rtsp", kSdkErrDisconnected, 0, kSdkOk},
                    HostileCase{"close3", "rtspt", kSdkOk, 0, kSdkErrDisconnected},
                    HostileCase{"udpjunk", "rtsp", kSdkOk, 15, kSdkOk}),
    [](const testing::TestParamInfo<HostileCase>& p) { return std::string(p.param.scenario); });

}  // namespace
