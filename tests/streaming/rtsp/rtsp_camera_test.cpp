// The RTSP reader against a scripted loopback camera (tests/tools/rtsp_camera.py) that
// departs from the textbook: large RTP packets, SSRCs that differ from SETUP's or change,
// PAUSE honoured, ignored or refused, a short session timeout, logins, a restarted encoder
// (SSRC 0 too), Motion JPEG, a flood faster than real time (and one that makes no
// frame). Every case checks
// what would be shown: the pictures (each access unit byte for byte against what the
// camera packetised) and the number of sound frames.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "engine/streaming/rtsp/rtsp_reader.h"
#include "tests/streaming/rtsp/rtsp_peer.h"
#include "tests/support/test_data.h"

namespace {

using Clock = std::chrono::steady_clock;

struct CameraCase {
    const char* name;
    const char* scheme;
    const char* login;  // "user:password@" before the host, or ""
    const char* path;   // what the camera does (see the script)
    SdkStatus open;
    uint32_t may_lose = 0;  // pictures and sound frames that may be missing (a dropped packet)
    uint32_t hold_ms = 0;   // nothing is read for this long after PLAY (the queues fill)
    int pauses = -1;        // PAUSE requests the camera must have seen (-1: any number)
    bool video_only = false;  // the camera sets up no sound track
};

uint32_t Fnv(const uint8_t* p, size_t n) {
    uint32_t h = 0x811C9DC5u;
    for (size_t i = 0; i < n; i++)
        h = (h ^ p[i]) * 0x01000193u;
    return h;
}

struct Shown {
    std::vector<uint32_t> pictures;  // FNV-1a of each video sample
    size_t frames = 0;               // sound samples
};

// Reads both kinds until the camera's whole stream arrived or 12 s passed. With last, the
// pictures are read until that one (the camera's last) came, however many came before it:
// a picture cut by a lost packet arrives as a picture that matches none sent.
Shown ReadAll(void* handle, size_t pictures, size_t frames, std::optional<uint32_t> last = std::nullopt) {
    Shown out;
    std::vector<uint8_t> buffer(4096);
    const auto end = Clock::now() + std::chrono::seconds(12);
    bool ended[2] = {false, false};
    const auto pictures_done = [&] {
        if (last)
            return std::find(out.pictures.begin(), out.pictures.end(), *last) != out.pictures.end();
        return out.pictures.size() >= pictures;
    };
    while ((!pictures_done() || out.frames < frames) && !(ended[0] && ended[1]) && Clock::now() < end) {
        bool got = false;
        for (uint32_t kind : {kTrackVideo, kTrackAudio}) {
            SampleRequest request{buffer.data(), 0, static_cast<uint32_t>(buffer.size()), 0, 0, 0, kind, 0};
            const SdkStatus status = RtspReadSample(handle, &request);
            if (status == kSdkErrBufferTooSmall) {
                buffer.resize(request.capacity);
                got = true;
            } else if (status == kSdkOk) {
                got = true;
                if (kind == kTrackVideo)
                    out.pictures.push_back(Fnv(buffer.data(), request.length));
                else
                    out.frames++;
            } else if (status != kSdkErrNotYetAvailable) {
                ended[kind == kTrackAudio] = true;
            }
        }
        if (!got)
            ThreadSleep(5);
    }
    return out;
}

// "AU <i> <fnv>" and "AUDIO <n>" of the camera's log.
void Expected(const std::string& log, std::vector<uint32_t>* pictures, size_t* frames) {
    std::istringstream in(log);
    std::string line;
    while (std::getline(in, line)) {
        unsigned index = 0, hash = 0, n = 0;
        if (std::sscanf(line.c_str(), "AU %u %x", &index, &hash) == 2)
            pictures->push_back(hash);
        else if (std::sscanf(line.c_str(), "AUDIO %u", &n) == 1)
            *frames = n;
    }
}

// Describes the opened session and starts it at 0, as the player does.
void DescribeAndStart(void* handle, MediaInfo* described = nullptr) {
    MediaInfo info{};
    ASSERT_EQ(RtspGetInfo(handle, &info), kSdkOk);
    uint32_t start = 0;
    ASSERT_EQ(RtspSetStartPosition(handle, &start), kSdkOk);
    if (described)
        *described = info;
}

// DescribeAndStart, then what the camera's log says it sends: the pictures' checksums
// and the count of sound frames.
void StartAndExpect(void* handle, const std::string& log, std::vector<uint32_t>* sent, size_t* frames) {
    ASSERT_NO_FATAL_FAILURE(DescribeAndStart(handle));
    Expected(rrtest::ReadTextFile(log), sent, frames);
}

// Reads video only until `count` pictures came or `seconds` passed: the FNV-1a of each
// and its time. Any answer but a picture or "not yet" fails the test.
void ReadPictures(void* handle, size_t count, int seconds, std::vector<uint32_t>* shown,
                  std::vector<uint32_t>* times) {
    std::vector<uint8_t> buffer(256 * 1024);
    const auto end = Clock::now() + std::chrono::seconds(seconds);
    while (shown->size() < count && Clock::now() < end) {
        SampleRequest request{buffer.data(), 0, static_cast<uint32_t>(buffer.size()), 0, 0, 0, kTrackVideo, 0};
        const SdkStatus status = RtspReadSample(handle, &request);
        if (status == kSdkOk) {
            shown->push_back(Fnv(buffer.data(), request.length));
            times->push_back(request.time);
        } else {
            ASSERT_EQ(status, kSdkErrNotYetAvailable);
            ThreadSleep(5);
        }
    }
}

// The monotonic times of the requests of a method in the camera's log.
std::vector<double> RequestTimes(const std::string& log, const std::string& method) {
    std::vector<double> times;
    std::istringstream in(log);
    std::string line;
    const std::string head = "REQUEST " + method + " ";
    while (std::getline(in, line)) {
        const size_t t = line.find(" t=");
        if (line.compare(0, head.size(), head) == 0 && t != std::string::npos)
            times.push_back(std::stod(line.substr(t + 3)));
    }
    return times;
}

class RtspCamera : public testing::TestWithParam<CameraCase> {};

TEST_P(RtspCamera, ShowsWhatTheCameraSends) {
    const CameraCase c = GetParam();
    const std::string log = "/tmp/rr_rtsp_camera_" + std::string(c.name) + "_" + std::to_string(getpid()) + ".log";
    rrtest::RtspPeer camera("rtsp_camera.py", {rrtest::DataPath("rtsp"), log});
    ASSERT_TRUE(camera.started());
    const std::string url =
        std::string(c.scheme) + "://" + c.login + "127.0.0.1:" + std::to_string(camera.port()) + "/" + c.path;
    rrtest::RtspOpened o(url);
    ASSERT_EQ(o.status, c.open);
    std::vector<uint32_t> sent;
    size_t frames = 0;
    Expected(rrtest::ReadTextFile(log), &sent, &frames);
    ASSERT_EQ(sent.size(), 40u);
    if (c.video_only)
        frames = 0;
    if (c.open == kSdkOk) {
        ASSERT_NO_FATAL_FAILURE(DescribeAndStart(o.handle));
        if (c.hold_ms)
            ThreadSleep(c.hold_ms);
        // Where packets may be lost, the pictures are read up to the camera's last one: the
        // picture that lost a packet may come cut or not at all.
        const Shown shown = c.may_lose ? ReadAll(o.handle, sent.size(), frames - c.may_lose, sent.back())
                                       : ReadAll(o.handle, sent.size(), frames);
        if (c.may_lose == 0) {
            EXPECT_EQ(shown.pictures, sent);
            EXPECT_EQ(shown.frames, frames);
        } else {
            // Every picture that arrives is whole and in order; at most may_lose are not.
            size_t at = 0, matched = 0;
            for (uint32_t hash : shown.pictures) {
                size_t found = at;
                while (found < sent.size() && sent[found] != hash)
                    found++;
                if (found < sent.size()) {
                    matched++;
                    at = found + 1;
                }
            }
            EXPECT_GE(matched, sent.size() - c.may_lose) << shown.pictures.size() << " pictures, " << shown.frames << " frames";
            EXPECT_GE(shown.frames, frames - c.may_lose);
        }
    }
    const std::string seen = rrtest::ReadTextFile(log);
    if (c.pauses >= 0) {
        EXPECT_EQ(RequestTimes(seen, "PAUSE").size(), static_cast<size_t>(c.pauses)) << seen;
    }
    if (*c.login) {
        // The login goes in an Authorization header (when asked for), never in a URL.
        EXPECT_EQ(seen.find(c.login), std::string::npos) << seen;
        if (std::string(c.path).find("auth=basic") != std::string::npos && c.open == kSdkOk) {
            EXPECT_NE(seen.find("auth=Basic YWRtaW46MTIzNDU="), std::string::npos) << seen;
        }
    }
    unlink(log.c_str());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RtspCamera,
    testing::Values(
        // Packet sizes over TCP (interleaved frames up to 65,535 bytes) and UDP.
        CameraCase{"tcp1400", "rtspt", "", "size=1400", kSdkOk},
        CameraCase{"tcp9000", "rtspt", "", "size=9000", kSdkOk},
        CameraCase{"tcp12000", "rtspt", "", "size=12000", kSdkOk},
        CameraCase{"tcp65000", "rtspt", "", "size=65000", kSdkOk},
        CameraCase{"udp9000", "rtsp", "", "size=9000", kSdkOk},
        // The SSRC SETUP names, and a new one mid-stream (its first packet is dropped).
        CameraCase{"ssrc_same", "rtspt", "", "ssrc=same", kSdkOk},
        CameraCase{"ssrc_other", "rtspt", "", "ssrc=other", kSdkOk},
        CameraCase{"ssrc_none", "rtspt", "", "ssrc=none", kSdkOk},
        CameraCase{"ssrc_change", "rtspt", "", "ssrcchange", kSdkOk, 1},
        // The flow control's PAUSE (a 90,000-byte budget, passed by the first key picture):
        // honoured, ignored or refused by a recording's server, and a live camera.
        CameraCase{"pause_honoured", "rtspt", "", "bw=16+abw=8+pause=honour", kSdkOk, 0, 1000, 1},
        CameraCase{"pause_ignored", "rtspt", "", "bw=16+abw=8+pause=ignore", kSdkOk, 0, 1000, 1},
        CameraCase{"pause_refused", "rtspt", "", "bw=16+abw=8+pause=refuse", kSdkOk, 0, 1000, 1},
        CameraCase{"pause_live", "rtspt", "", "bw=16+abw=8+live", kSdkOk, 0, 1000, 0},
        // Logins.
        CameraCase{"login_unasked", "rtspt", "admin:12345@", "size=1400", kSdkOk},
        CameraCase{"login_basic", "rtspt", "admin:12345@", "auth=basic", kSdkOk},
        CameraCase{"login_missing", "rtspt", "", "auth=basic", kSdkErrAuthorization},
        CameraCase{"login_digest", "rtspt", "admin:12345@", "auth=digest", kSdkErrAuthorization}),
    [](const testing::TestParamInfo<CameraCase>& p) { return std::string(p.param.name); });

// Servers that depart from the textbook in their replies: RTP-Info naming tracks by
// another host (NAT), relatively, by the aggregate URL or naming a track not set up;
// interleaved channels other than those asked for; a single media line without a
// control; lines ending in a bare LF; no CSeq; a login holding a zero byte.
INSTANTIATE_TEST_SUITE_P(
    Servers, RtspCamera,
    testing::Values(
        CameraCase{"rtpinfo_nat", "rtspt", "", "rtpinfo=nat", kSdkOk},
        CameraCase{"rtpinfo_nat_udp", "rtsp", "", "rtpinfo=nat", kSdkOk},
        CameraCase{"rtpinfo_relative", "rtspt", "", "rtpinfo=relative", kSdkOk},
        CameraCase{"rtpinfo_aggregate", "rtspt", "", "rtpinfo=aggregate", kSdkOk},
        CameraCase{"rtpinfo_extra", "rtspt", "", "rtpinfo=extra", kSdkOk},
        CameraCase{"channels_shifted", "rtspt", "", "channels=shifted", kSdkOk},
        CameraCase{"channels_swapped", "rtspt", "", "channels=swapped", kSdkOk},
        CameraCase{"no_control", "rtspt", "", "nocontrol", kSdkOk, 0, 0, -1, true},
        CameraCase{"no_control_udp", "rtsp", "", "nocontrol", kSdkOk, 0, 0, -1, true},
        CameraCase{"bare_lf", "rtspt", "", "lf", kSdkOk},
        CameraCase{"bare_lf_udp", "rtsp", "", "lf", kSdkOk},
        CameraCase{"no_cseq", "rtspt", "", "nocseq", kSdkOk},
        CameraCase{"login_nul", "rtspt", "admin:12%0045@", "auth=nulbasic", kSdkOk}),
    [](const testing::TestParamInfo<CameraCase>& p) { return std::string(p.param.name); });

// A camera that answers DESCRIBE only after twice the time a reply may take (a camera
// waking up, a recorder reaching its camera): the open waits for it within its own time.
TEST(RtspCameraSlow, DescribeAnsweredAfterTheReplyTime) {
    const std::string log = "/tmp/rr_rtsp_camera_slow_" + std::to_string(getpid()) + ".log";
    rrtest::RtspPeer camera("rtsp_camera.py", {rrtest::DataPath("rtsp"), log});
    ASSERT_TRUE(camera.started());
    RtspSetTimeLimitsForTest(3000, 30000);
    rrtest::RtspOpened o(camera.Url("rtspt", "describedelay=6"));
    RtspSetTimeLimitsForTest(0, 0);
    ASSERT_EQ(o.status, kSdkOk);
    std::vector<uint32_t> sent;
    size_t frames = 0;
    ASSERT_NO_FATAL_FAILURE(StartAndExpect(o.handle, log, &sent, &frames));
    const Shown shown = ReadAll(o.handle, sent.size(), frames);
    EXPECT_EQ(shown.pictures, sent);
    EXPECT_EQ(shown.frames, frames);
    unlink(log.c_str());
}

struct RefusedCase {
    const char* name;
    const char* refused;  // the methods the camera answers 405
    const char* method;   // what keeps the session alive then
};

class RtspCameraKeepAliveRefused : public testing::TestWithParam<RefusedCase> {};

// A camera that refuses OPTIONS (405) is kept alive by GET_PARAMETER, and by
// SET_PARAMETER when it refuses that too; once found, that method is used from then on.
TEST_P(RtspCameraKeepAliveRefused, FallsBackToAMethodTheCameraTakes) {
    const RefusedCase c = GetParam();
    const std::string log = "/tmp/rr_rtsp_camera_refused_" + std::string(c.name) + "_" + std::to_string(getpid()) + ".log";
    rrtest::RtspPeer camera("rtsp_camera.py", {rrtest::DataPath("rtsp"), log});
    ASSERT_TRUE(camera.started());
    rrtest::RtspOpened o(camera.Url("rtspt", std::string("timeout=2+live+refuse=") + c.refused));
    ASSERT_EQ(o.status, kSdkOk);
    std::vector<uint32_t> sent;
    size_t frames = 0;
    ASSERT_NO_FATAL_FAILURE(StartAndExpect(o.handle, log, &sent, &frames));
    const Shown shown = ReadAll(o.handle, sent.size(), frames);
    EXPECT_EQ(shown.pictures, sent);
    // Two keep-alives of the method the camera takes (bounded: a loaded machine may run
    // the task late).
    std::string seen;
    for (int waited = 0; waited < 15000 && RequestTimes(seen, c.method).size() < 2; waited += 50) {
        ThreadSleep(50);
        seen = rrtest::ReadTextFile(log);
    }
    EXPECT_GE(RequestTimes(seen, c.method).size(), 2u) << seen;
    // Each refused method was tried once, after PLAY.
    const std::vector<double> play = RequestTimes(seen, "PLAY");
    ASSERT_EQ(play.size(), 1u) << seen;
    for (const char* refused : {"OPTIONS", "GET_PARAMETER"}) {
        if (std::string(c.refused).find(refused) == std::string::npos)
            continue;
        const std::vector<double> times = RequestTimes(seen, refused);
        ASSERT_EQ(times.size(), 1u) << refused << "\n" << seen;
        EXPECT_GT(times[0], play[0]);
    }
    unlink(log.c_str());
}

INSTANTIATE_TEST_SUITE_P(Cases, RtspCameraKeepAliveRefused,
                         testing::Values(RefusedCase{"options", "OPTIONS", "GET_PARAMETER"},
                                         RefusedCase{"options_get", "OPTIONS.GET_PARAMETER", "SET_PARAMETER"}),
                         [](const testing::TestParamInfo<RefusedCase>& p) { return std::string(p.param.name); });

// A camera that never answers the keep-alive: closing while the keep-alive waits for its
// reply sends TEARDOWN at once (the wait does not hold it back).
TEST(RtspCameraKeepAlive, UnansweredDoesNotHoldTheClose) {
    const std::string log = "/tmp/rr_rtsp_camera_mute_" + std::to_string(getpid()) + ".log";
    rrtest::RtspPeer camera("rtsp_camera.py", {rrtest::DataPath("rtsp"), log});
    ASSERT_TRUE(camera.started());
    auto* o = new rrtest::RtspOpened(camera.Url("rtspt", "timeout=2+live+mute=OPTIONS"));
    ASSERT_EQ(o->status, kSdkOk);
    std::vector<uint32_t> sent;
    size_t frames = 0;
    ASSERT_NO_FATAL_FAILURE(StartAndExpect(o->handle, log, &sent, &frames));
    EXPECT_EQ(ReadAll(o->handle, sent.size(), frames).pictures, sent);
    const std::string asked = rrtest::WaitForText(log, "REQUEST OPTIONS", 15000);
    ASSERT_NE(asked.find("REQUEST OPTIONS"), std::string::npos) << asked;
    const auto closing = Clock::now();
    delete o;
    EXPECT_LT(Clock::now() - closing, std::chrono::seconds(2));
    const std::string seen = rrtest::WaitForText(log, "REQUEST TEARDOWN", 5000);
    EXPECT_NE(seen.find("REQUEST TEARDOWN"), std::string::npos) << seen;
    unlink(log.c_str());
}

// The keep-alive interval: half the announced session timeout, at most 30 s, for every
// timeout a server may name.
TEST(RtspCameraKeepAlive, IntervalForAnyTimeout) {
    const struct {
        uint32_t timeout_s;
        uint32_t ms;
    } cases[] = {{0, 30000},       {1, 500},         {3, 1500},        {59, 29500},
                 {60, 30000},      {8589935, 30000}, {8589934, 30000}, {4294967, 30000},
                 {4294968, 30000}, {UINT32_MAX, 30000}};
    for (const auto& c : cases)
        EXPECT_EQ(RtspKeepAliveMs(c.timeout_s), c.ms) << c.timeout_s;
}

// A restarted encoder (a new SSRC from picture 20 on, its sequence numbers and time
// stamps elsewhere; its SSRC may be 0): the pictures come whole and in order but for one
// (the packet dropped at the change), on a time line that goes on at the camera's pace
// (40 ms a picture) across the change.
TEST(RtspCameraNewSender, PlaysOnAtItsPace) {
    for (const char* scheme : {"rtspt", "rtsp"}) {
        for (const char* path : {"ssrcchange+videoonly", "ssrcchange=zero+videoonly"}) {
            SCOPED_TRACE(std::string(scheme) + " " + path);
            const std::string log = "/tmp/rr_rtsp_camera_sender_" + std::to_string(getpid()) + ".log";
            rrtest::RtspPeer camera("rtsp_camera.py", {rrtest::DataPath("rtsp"), log});
            ASSERT_TRUE(camera.started());
            rrtest::RtspOpened o(camera.Url(scheme, path));
            ASSERT_EQ(o.status, kSdkOk);
            std::vector<uint32_t> sent;
            size_t frames = 0;
            ASSERT_NO_FATAL_FAILURE(StartAndExpect(o.handle, log, &sent, &frames));
            std::vector<uint32_t> shown, times;
            ASSERT_NO_FATAL_FAILURE(ReadPictures(o.handle, sent.size(), 12, &shown, &times));
            ASSERT_GE(shown.size(), sent.size() - 1);
            // The camera's pictures in order; the one whose head went with the change
            // missing or cut.
            for (size_t i = 0, at = 0; i < shown.size(); i++, at++) {
                if (at == 20 && shown[i] != sent[20]) {
                    if (shown[i] != sent[21])
                        continue;  // cut
                    at++;          // missing
                }
                ASSERT_LT(at, sent.size());
                ASSERT_EQ(shown[i], sent[at]) << "picture " << i;
            }
            for (size_t i = 1; i < times.size(); i++)
                EXPECT_LE(times[i] - times[i - 1], 120u) << "picture " << i << ": " << times[i - 1] << " ms, then " << times[i];
            EXPECT_LT(times.back(), 40u * 40);
            unlink(log.c_str());
        }
    }
}

// A live stream that its server starts again (as GStreamer's server restarts a shared
// stream for a new viewer): from the third round of the camera's 40 pictures on, the time
// stamps start again from the first, the sequence numbers jump or go on, the SSRC stays.
// Every picture comes, in order (the restart's is a key picture), on a time line that
// goes on at the camera's pace across the restart instead of stepping back 3.2 s.
TEST(RtspCameraRestart, PlaysOnFromTheKeyPicture) {
    for (const char* scheme : {"rtspt", "rtsp"}) {
        for (const char* path : {"live+repeat=4+restart=2+videoonly", "live+repeat=4+restart=2.same+videoonly"}) {
            SCOPED_TRACE(std::string(scheme) + " " + path);
            const std::string log = "/tmp/rr_rtsp_camera_restart_" + std::to_string(getpid()) + ".log";
            rrtest::RtspPeer camera("rtsp_camera.py", {rrtest::DataPath("rtsp"), log});
            ASSERT_TRUE(camera.started());
            rrtest::RtspOpened o(camera.Url(scheme, path));
            ASSERT_EQ(o.status, kSdkOk);
            std::vector<uint32_t> sent;
            size_t frames = 0;
            ASSERT_NO_FATAL_FAILURE(StartAndExpect(o.handle, log, &sent, &frames));
            ASSERT_EQ(sent.size(), 40u);
            std::vector<uint32_t> shown, times;
            ASSERT_NO_FATAL_FAILURE(ReadPictures(o.handle, 4 * sent.size(), 20, &shown, &times));
            ASSERT_EQ(shown.size(), 4 * sent.size());
            for (size_t i = 0; i < shown.size(); i++)
                ASSERT_EQ(shown[i], sent[i % sent.size()]) << "picture " << i;
            for (size_t i = 1; i < times.size(); i++) {
                EXPECT_GT(times[i], times[i - 1]) << "picture " << i;
                EXPECT_LE(times[i] - times[i - 1], 120u) << "picture " << i << ": " << times[i - 1] << " ms, then "
                                                         << times[i];
            }
            unlink(log.c_str());
        }
    }
}

// Motion JPEG (payload type 26) is described, so that the player can name it as a codec
// it cannot play, but not read: its packets' payloads are handed on as they come, only
// the newest is held, and the sound beside it plays whole.
TEST(RtspCameraMotionJpeg, DescribedNotRead) {
    for (const char* path : {"mjpeg", "mjpeg+videoonly", "mjpeg+live"}) {
        SCOPED_TRACE(path);
        const std::string log = "/tmp/rr_rtsp_camera_mjpeg_" + std::to_string(getpid()) + ".log";
        rrtest::RtspPeer camera("rtsp_camera.py", {rrtest::DataPath("rtsp"), log});
        ASSERT_TRUE(camera.started());
        rrtest::RtspOpened o(camera.Url("rtsp", path));
        ASSERT_EQ(o.status, kSdkOk);
        MediaInfo info{};
        ASSERT_EQ(RtspGetInfo(o.handle, &info), kSdkOk);
        ASSERT_EQ(info.video_count, 1u);
        EXPECT_EQ(info.video[0].fourcc, kRtpJpegFourcc);
        const bool sound = std::string(path).find("videoonly") == std::string::npos;
        EXPECT_EQ(info.audio_count, sound ? 1u : 0u);
        uint32_t start = 0;
        ASSERT_EQ(RtspSetStartPosition(o.handle, &start), kSdkOk);
        std::vector<uint32_t> sent;
        size_t frames = 0;
        Expected(rrtest::ReadTextFile(log), &sent, &frames);
        std::vector<uint8_t> buffer(2000);
        SdkStatus status = kSdkErrNotYetAvailable;
        const auto end = Clock::now() + std::chrono::seconds(10);
        while (status == kSdkErrNotYetAvailable && Clock::now() < end) {
            SampleRequest request{buffer.data(), 0, static_cast<uint32_t>(buffer.size()), 0, 0, 0, kTrackVideo, 0};
            status = RtspReadSample(o.handle, &request);
            if (status == kSdkOk)
                EXPECT_GT(request.length, 0u);
            else
                ThreadSleep(5);
        }
        EXPECT_EQ(status, kSdkOk);
        if (sound) {
            const Shown shown = ReadAll(o.handle, 0, frames);
            EXPECT_EQ(shown.frames, frames);
        }
        rrtest::WaitForText(log, "\nSENT ", 10000);
        ThreadSleep(100);
        const auto* r = static_cast<const RtspReader*>(o.handle);
        EXPECT_LE(RtpReorderBytesQueued(r->tracks[0]->reorder), 2 * 1400u);  // the one read and the newest
        unlink(log.c_str());
    }
}

// A session timeout of 3 s: the keep-alive comes at half of it, well within it.
TEST(RtspCameraKeepAlive, WithinTheAnnouncedTimeout) {
    const std::string log = "/tmp/rr_rtsp_camera_keepalive_" + std::to_string(getpid()) + ".log";
    rrtest::RtspPeer camera("rtsp_camera.py", {rrtest::DataPath("rtsp"), log});
    ASSERT_TRUE(camera.started());
    rrtest::RtspOpened o(camera.Url("rtspt", "timeout=3+live"));
    ASSERT_EQ(o.status, kSdkOk);
    std::vector<uint32_t> sent;
    size_t frames = 0;
    ASSERT_NO_FATAL_FAILURE(StartAndExpect(o.handle, log, &sent, &frames));
    const Shown shown = ReadAll(o.handle, sent.size(), frames);
    EXPECT_EQ(shown.pictures, sent);
    // Two keep-alives after PLAY (bounded: a loaded machine may run the task late).
    std::vector<double> options;
    for (int waited = 0; waited < 15000 && options.size() < 2; waited += 50) {
        const std::string seen = rrtest::ReadTextFile(log);
        const std::vector<double> play = RequestTimes(seen, "PLAY");
        options.clear();
        for (double t : RequestTimes(seen, "OPTIONS"))
            if (!play.empty() && t > play[0])
                options.push_back(t);
        if (options.size() < 2)
            ThreadSleep(50);
    }
    const std::string seen = rrtest::ReadTextFile(log);
    const std::vector<double> play = RequestTimes(seen, "PLAY");
    ASSERT_EQ(play.size(), 1u) << seen;
    ASSERT_GE(options.size(), 2u) << seen;
    EXPECT_GT(options[0] - play[0], 1.0) << seen;  // not more often than needed
    EXPECT_LT(options[0] - play[0], 3.0) << seen;
    EXPECT_LT(options[1] - options[0], 3.0) << seen;
    unlink(log.c_str());
}

// A video-only camera that announces no bit rate: buffering ends once a second of
// pictures (by their time stamps) is queued, not at the first packet.
TEST(RtspCameraBuffering, WithoutBitRateWaitsForASecondOfPictures) {
    const std::string log = "/tmp/rr_rtsp_camera_buffering_" + std::to_string(getpid()) + ".log";
    rrtest::RtspPeer camera("rtsp_camera.py", {rrtest::DataPath("rtsp"), log});
    ASSERT_TRUE(camera.started());
    rrtest::RtspOpened o(camera.Url("rtspt", "bw=none+videoonly+live"));
    ASSERT_EQ(o.status, kSdkOk);
    MediaInfo info{};
    ASSERT_EQ(RtspGetInfo(o.handle, &info), kSdkOk);
    ASSERT_EQ(info.audio_count, 0u);
    uint32_t start = 0;
    ASSERT_EQ(RtspSetStartPosition(o.handle, &start), kSdkOk);
    uint32_t state[5] = {};
    const auto end = Clock::now() + std::chrono::seconds(10);
    for (RtspGetBufferState(o.handle, state); state[0] < 100 && Clock::now() < end; RtspGetBufferState(o.handle, state))
        ThreadSleep(5);
    ASSERT_EQ(state[0], 100u);
    // What is queued then: pictures spanning a second (26 at 25 a second), read at once.
    std::vector<uint8_t> buffer(256 * 1024);
    size_t queued = 0;
    for (;;) {
        SampleRequest request{buffer.data(), 0, static_cast<uint32_t>(buffer.size()), 0, 0, 0, kTrackVideo, 0};
        if (RtspReadSample(o.handle, &request) != kSdkOk)
            break;
        queued++;
    }
    EXPECT_GE(queued, 25u);
    unlink(log.c_str());
}

// The "SENT <pictures> <frames>" line of the camera's log: 1 once everything was sent.
int SentFrames(const std::string& log, size_t* frames) {
    const size_t at = log.find("\nSENT ");
    unsigned pictures = 0, n = 0;
    if (at == std::string::npos || std::sscanf(log.c_str() + at, "\nSENT %u %u", &pictures, &n) != 2)
        return 0;
    *frames = n;
    return 1;
}

struct LiveCase {
    const char* name;
    const char* path;
    bool stall;  // nothing is read until the camera has sent everything
};

class RtspCameraLive : public testing::TestWithParam<LiveCase> {};

// A camera's live sound (44.1 kHz AAC, 23.2 ms a frame). Read by a consumer that stalls
// (a sound device that was not scheduled) the queue grows by the stall; it is won back by
// dropping whole frames, once, after a second of sound was read while more than a second
// was queued: then the sound read is at most half a second behind the newest. Read
// without a stall, every frame comes.
TEST_P(RtspCameraLive, WinsBackTheDelayOfAStall) {
    const LiveCase c = GetParam();
    const std::string log = "/tmp/rr_rtsp_camera_live_" + std::string(c.name) + "_" + std::to_string(getpid()) + ".log";
    rrtest::RtspPeer camera("rtsp_camera.py", {rrtest::DataPath("rtsp"), log});
    ASSERT_TRUE(camera.started());
    rrtest::RtspOpened o(camera.Url("rtspt", c.path));
    ASSERT_EQ(o.status, kSdkOk);
    ASSERT_NO_FATAL_FAILURE(DescribeAndStart(o.handle));
    size_t sent = 0;
    const auto end = Clock::now() + std::chrono::seconds(30);
    if (c.stall) {
        while (!SentFrames(rrtest::ReadTextFile(log), &sent) && Clock::now() < end)
            ThreadSleep(20);
        ASSERT_GT(sent, 0u);
    }
    // The sound read, up to the camera's last frame.
    std::vector<uint32_t> times;
    std::vector<uint8_t> buffer(4096);
    uint32_t last_ms = UINT32_MAX;
    while (Clock::now() < end && (times.empty() || times.back() < last_ms)) {
        SampleRequest request{buffer.data(), 0, static_cast<uint32_t>(buffer.size()), 0, 0, 0, kTrackAudio, 0};
        const SdkStatus status = RtspReadSample(o.handle, &request);
        if (status == kSdkOk) {
            times.push_back(request.time);
            continue;
        }
        ASSERT_EQ(status, kSdkErrNotYetAvailable);
        if (last_ms == UINT32_MAX && SentFrames(rrtest::ReadTextFile(log), &sent))
            last_ms = static_cast<uint32_t>((sent - 1) * 1024 * 1000 / 44100);
        ThreadSleep(5);
    }
    ASSERT_GT(sent, 0u);
    ASSERT_FALSE(times.empty());
    EXPECT_GE(times.back() + 1, last_ms);
    // The steps between the frames read: one frame each, but for the catch-up's jump.
    size_t jumps = 0, after = 0;
    for (size_t i = 1; i < times.size(); i++) {
        if (times[i] - times[i - 1] > 30) {
            jumps++;
            after = i;
        }
    }
    if (!c.stall) {
        EXPECT_EQ(times.size(), sent);
        EXPECT_EQ(jumps, 0u);
    } else {
        const uint32_t stalled_ms = times.back() - times.front();
        ASSERT_EQ(jumps, 1u) << times.size() << " of " << sent << " frames read";
        // Read while over the limit: a second (the frame that reaches it is the first
        // dropped); behind the newest after the jump: half a second, and a frame or two
        // that arrived meanwhile.
        EXPECT_GE(times[after - 1] - times.front(), kRtspLiveHoldMs - 30);
        EXPECT_LT(times[after - 1] - times.front(), kRtspLiveHoldMs + 100);
        EXPECT_LE(times.back() - times[after], kRtspLiveCatchUpMs + 50);
        std::printf("stalled %u ms behind: %u ms behind after the catch-up, %zu of %zu frames read\n", stalled_ms,
                    times.back() - times[after], times.size(), sent);
    }
    unlink(log.c_str());
}

INSTANTIATE_TEST_SUITE_P(Cases, RtspCameraLive,
                         testing::Values(LiveCase{"steady", "live+repeat=2", false},
                                         LiveCase{"stalled", "live+repeat=3+speed=4", true}),
                         [](const testing::TestParamInfo<LiveCase>& p) { return std::string(p.param.name); });

struct FloodCase {
    const char* name;
    const char* scheme;
    const char* path;
    uint32_t held_bytes;  // the byte bound set for the session (0: the default)
};

class RtspCameraFlood : public testing::TestWithParam<FloodCase> {};

// A live camera that sends 80 s of pictures as fast as the connection takes them, while
// nothing is read: the queue holds at most 6 s of them by their time stamps (or the
// byte bound), by the reader's own count of queued bytes, all the while. What is left
// to read then is the newest pictures, whole and in the camera's order (over TCP, where
// nothing is lost on the way, up to the last one sent).
TEST_P(RtspCameraFlood, HoldsABoundedQueue) {
    const FloodCase c = GetParam();
    const std::string log = "/tmp/rr_rtsp_camera_flood_" + std::string(c.name) + "_" + std::to_string(getpid()) + ".log";
    rrtest::RtspPeer camera("rtsp_camera.py", {rrtest::DataPath("rtsp"), log});
    ASSERT_TRUE(camera.started());
    RtspSetHeldBytesForTest(c.held_bytes);
    rrtest::RtspOpened o(camera.Url(c.scheme, c.path));
    RtspSetHeldBytesForTest(0);
    ASSERT_EQ(o.status, kSdkOk);
    std::vector<uint32_t> sent;
    size_t frames = 0;
    ASSERT_NO_FATAL_FAILURE(StartAndExpect(o.handle, log, &sent, &frames));
    ASSERT_EQ(sent.size(), 40u);
    const auto* r = static_cast<const RtspReader*>(o.handle);
    RtpReorderBuffer* queue = r->tracks[0]->reorder;
    const uint32_t bound = c.held_bytes ? c.held_bytes : kRtspHeldBytes;
    uint32_t most_bytes = 0, most_span = 0;
    size_t sent_all = 0;
    const auto end = Clock::now() + std::chrono::seconds(60);
    while (!SentFrames(rrtest::ReadTextFile(log), &sent_all) && Clock::now() < end) {
        most_bytes = std::max(most_bytes, RtpReorderBytesQueued(queue));
        most_span = std::max(most_span, RtpReorderTimeSpan(queue, 0));
        ThreadSleep(2);
    }
    ASSERT_TRUE(SentFrames(rrtest::ReadTextFile(log), &sent_all));
    ThreadSleep(200);  // the last packets on their way
    most_bytes = std::max(most_bytes, RtpReorderBytesQueued(queue));
    most_span = std::max(most_span, RtpReorderTimeSpan(queue, 0));
    std::printf("held at most %u bytes, %u ms; %u packets dropped\n", most_bytes, most_span / 90,
                r->tracks[0]->dropped.load());
    // The bound is applied as each packet is queued, in the same hold of the queue's lock,
    // so no look finds it over, not even after a run of datagrams lost on the way (the
    // next packet then comes far later). The bytes also count the packet the reader
    // holds (at most 1,400 bytes).
    EXPECT_LE(most_bytes, bound + 1400);
    EXPECT_LE(most_span, kRtspLiveHeldMs * 90);
    EXPECT_GT(r->tracks[0]->dropped.load(), 0u);
    // What is queued, read until nothing more comes for a second.
    std::vector<uint32_t> shown;
    std::vector<uint8_t> buffer(256 * 1024);
    for (auto quiet = Clock::now() + std::chrono::seconds(1); Clock::now() < quiet;) {
        SampleRequest request{buffer.data(), 0, static_cast<uint32_t>(buffer.size()), 0, 0, 0, kTrackVideo, 0};
        const SdkStatus status = RtspReadSample(o.handle, &request);
        if (status == kSdkOk) {
            shown.push_back(Fnv(buffer.data(), request.length));
            quiet = Clock::now() + std::chrono::seconds(1);
        } else {
            ASSERT_EQ(status, kSdkErrNotYetAvailable);
            ThreadSleep(5);
        }
    }
    ASSERT_GT(shown.size(), 2u);
    if (std::string(c.scheme) == "rtspt") {
        // The newest pictures: a run in the camera's order up to the last one sent, each
        // whole but for the first (its head may have been dropped).
        size_t at = 0;
        while (at < sent.size() && sent[at] != shown[1])
            at++;
        ASSERT_LT(at, sent.size()) << "not a picture the camera sent";
        for (size_t i = 1; i < shown.size(); i++, at = (at + 1) % sent.size())
            ASSERT_EQ(shown[i], sent[at]) << "picture " << i << " of " << shown.size();
        EXPECT_EQ(shown.back(), sent.back());
        if (!c.held_bytes) {
            EXPECT_GE(shown.size(), 140u);  // most of the 6 s (150 pictures)
        }
    } else {
        // Datagrams the socket could not take are lost on the way: most pictures are whole.
        size_t whole = 0;
        for (uint32_t hash : shown)
            whole += std::find(sent.begin(), sent.end(), hash) != sent.end();
        EXPECT_GE(whole * 2, shown.size()) << whole << " of " << shown.size();
    }
    unlink(log.c_str());
}

INSTANTIATE_TEST_SUITE_P(Cases, RtspCameraFlood,
                         testing::Values(FloodCase{"tcp", "rtspt", "live+videoonly+speed=1000+repeat=50", 0},
                                         FloodCase{"tcp_bytes", "rtspt", "live+videoonly+speed=1000+repeat=50", 200000},
                                         FloodCase{"udp", "rtsp", "live+videoonly+speed=1000+repeat=50", 0}),
                         [](const testing::TestParamInfo<FloodCase>& p) { return std::string(p.param.name); });

// A camera whose pictures never end (the fragments of one NAL unit, as fast as the
// connection takes them): once the session dropped what it may not hold and none of
// what it read made a frame, the read fails with 0x80000001, not "not yet available"
// (with which a player would take the stream for a slow one).
TEST(RtspCameraEndless, ReadFailsOnceMoreThanTheBoundCameWithoutAFrame) {
    const std::string log = "/tmp/rr_rtsp_camera_endless_" + std::to_string(getpid()) + ".log";
    rrtest::RtspPeer camera("rtsp_camera.py", {rrtest::DataPath("rtsp"), log});
    ASSERT_TRUE(camera.started());
    RtspSetHeldBytesForTest(200000);
    rrtest::RtspOpened o(camera.Url("rtspt", "live+videoonly+endless"));
    RtspSetHeldBytesForTest(0);
    ASSERT_EQ(o.status, kSdkOk);
    ASSERT_NO_FATAL_FAILURE(DescribeAndStart(o.handle));
    std::vector<uint8_t> buffer(256 * 1024);
    SdkStatus status = kSdkErrNotYetAvailable;
    const auto end = Clock::now() + std::chrono::seconds(60);
    while (status == kSdkErrNotYetAvailable && Clock::now() < end) {
        ThreadSleep(5);
        SampleRequest request{buffer.data(), 0, static_cast<uint32_t>(buffer.size()), 0, 0, 0, kTrackVideo, 0};
        status = RtspReadSample(o.handle, &request);
    }
    EXPECT_EQ(status, kSdkErrNoMemory);
    EXPECT_GT(static_cast<const RtspReader*>(o.handle)->tracks[0]->dropped.load(), 0u);
    unlink(log.c_str());
}

}  // namespace
