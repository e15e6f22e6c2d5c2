#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "engine/base/media_types.h"
#include "engine/streaming/net/socket.h"
#include "engine/streaming/rtsp/rtsp_reader.h"
#include "platform/os/os_time.h"
#include "tests/streaming/rtsp/rtsp_peer.h"
#include "tests/support/gst_clip_suite.h"
#include "tests/support/test_data.h"

namespace {

using Clock = std::chrono::steady_clock;

bool StartsWithStartCode(const std::vector<uint8_t>& b) {
    return b.size() > 4 && b[0] == 0 && b[1] == 0 && b[2] == 0 && b[3] == 1;
}

// Checks that the session holds one H.264 track of width x height and one stereo AAC
// track at 44.1 kHz.
void ExpectH264AndStereoAac(const MediaInfo& info, uint32_t width, uint32_t height) {
    ASSERT_EQ(info.video_count, 1u);
    ASSERT_EQ(info.audio_count, 1u);
    EXPECT_EQ(info.video[0].fourcc, FourccFromText("AVC1"));
    EXPECT_EQ(info.video[0].width, width);
    EXPECT_EQ(info.video[0].height, height);
    EXPECT_EQ(info.audio[0].sample_rate, 44100u);
    EXPECT_EQ(info.audio[0].channels, 2u);
}

class RtspReaderGst : public rrtest::GstClipSuite<rrtest::GstH264Clip> {};

TEST_F(RtspReaderGst, PlaysH264AndAacOverTcpAndUdp) {
    for (const char* scheme : {"rtspt", "rtsp"}) {
        for (const char* mount : {"live-latm", "live-generic"}) {
            SCOPED_TRACE(std::string(scheme) + " " + mount);
            rrtest::RtspOpened o(peer_->Url(scheme, mount));
            ASSERT_EQ(o.status, kSdkOk);
            MediaInfo info{};
            ASSERT_EQ(RtspGetInfo(o.handle, &info), kSdkOk);
            EXPECT_EQ(info.container_type, kContainerRtsp);
            EXPECT_EQ(info.duration, 0x7FFFFFFFu);  // live: no end
            ASSERT_NO_FATAL_FAILURE(ExpectH264AndStereoAac(info, 64, 48));
            ASSERT_GT(info.video[0].config_length, 8u);
            EXPECT_EQ(info.video[0].config[4] & 0x1F, 7);  // SPS after a start code
            EXPECT_EQ(info.audio[0].codec_id, 255u);
            uint32_t start = 0;
            ASSERT_EQ(RtspSetStartPosition(o.handle, &start), kSdkOk);
            const rrtest::RtspSamples video = rrtest::ReadRtspSamples(o.handle, kTrackVideo, 10);
            const rrtest::RtspSamples audio = rrtest::ReadRtspSamples(o.handle, kTrackAudio, 10);
            ASSERT_EQ(video.samples.size(), 10u);
            ASSERT_EQ(audio.samples.size(), 10u);
            for (const auto& s : video.samples)
                EXPECT_TRUE(StartsWithStartCode(s));
            for (size_t i = 1; i < video.times.size(); i++)
                EXPECT_GT(video.times[i], video.times[i - 1]);
            for (size_t i = 1; i < audio.times.size(); i++) {
                EXPECT_GE(audio.times[i], audio.times[i - 1]);
                EXPECT_LE(audio.times[i] - audio.times[i - 1], 100u);
            }
            EXPECT_LT(video.times[0], 5000u);  // starts near 0, not hours in
            // Pause and resume.
            EXPECT_EQ(RtspControl(o.handle, kReaderPause), 0);
            EXPECT_EQ(RtspControl(o.handle, kReaderPlay), 0);
            EXPECT_EQ(rrtest::ReadRtspSamples(o.handle, kTrackVideo, 5).samples.size(), 5u);
            const auto closing = Clock::now();
            RtspClose(o.handle);
            o.handle = nullptr;
            EXPECT_LT(Clock::now() - closing, std::chrono::seconds(1));
        }
    }
}

TEST_F(RtspReaderGst, SeeksInAFileMount) {
    for (const char* scheme : {"rtspt", "rtsp"}) {
        SCOPED_TRACE(scheme);
        rrtest::RtspOpened o(peer_->Url(scheme, "file"));
        ASSERT_EQ(o.status, kSdkOk);
        MediaInfo info{};
        ASSERT_EQ(RtspGetInfo(o.handle, &info), kSdkOk);
        ASSERT_EQ(info.video_count, 1u);
        ASSERT_EQ(info.audio_count, 1u);
        EXPECT_EQ(info.audio[0].sample_rate, 44100u);
        uint32_t start = 0;
        ASSERT_EQ(RtspSetStartPosition(o.handle, &start), kSdkOk);
        const rrtest::RtspSamples before = rrtest::ReadRtspSamples(o.handle, kTrackVideo, 3);
        ASSERT_EQ(before.samples.size(), 3u);
        EXPECT_LT(before.times[0], 200u);
        uint32_t at = 5000;
        ASSERT_EQ(RtspSeek(o.handle, &at, 0), 1);
        EXPECT_GE(at, 4000u);
        EXPECT_LE(at, 5000u);
        const rrtest::RtspSamples after = rrtest::ReadRtspSamples(o.handle, kTrackVideo, 3);
        ASSERT_EQ(after.samples.size(), 3u);
        EXPECT_GE(after.times[0], 4000u);
        EXPECT_LT(after.times[0], 5600u);
        const rrtest::RtspSamples sound = rrtest::ReadRtspSamples(o.handle, kTrackAudio, 3);
        ASSERT_EQ(sound.samples.size(), 3u);
        EXPECT_GE(sound.times[0], 4000u);
    }
}

TEST_F(RtspReaderGst, PlaysASessionDescriptionFile) {
    const std::string base = peer_->Url("rtsp", "live-generic");
    const std::string path = "/tmp/rr_rtsp_" + std::to_string(getpid()) + ".sdp";
    {
        std::ofstream out(path);
        out << "v=0\r\ns=camera\r\nt=0 0\r\na=control:" << base << "/\r\n"
            << "m=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\na=control:stream=0\r\n"
            << "m=audio 0 RTP/AVP 97\r\na=rtpmap:97 MPEG4-GENERIC/44100/2\r\n"
            << "a=fmtp:97 mode=AAC-hbr;sizelength=13;indexlength=3;indexdeltalength=3\r\na=control:stream=1\r\n";
    }
    rrtest::RtspOpened o(path);
    ASSERT_EQ(o.status, kSdkOk);
    MediaInfo info{};
    ASSERT_EQ(RtspGetInfo(o.handle, &info), kSdkOk);
    uint32_t start = 0;
    ASSERT_EQ(RtspSetStartPosition(o.handle, &start), kSdkOk);
    EXPECT_EQ(rrtest::ReadRtspSamples(o.handle, kTrackVideo, 5).samples.size(), 5u);
    EXPECT_EQ(rrtest::ReadRtspSamples(o.handle, kTrackAudio, 5).samples.size(), 5u);
    unlink(path.c_str());
}

// A description file without an RTSP control: the sender streams to the ports of its
// media lines and nothing is asked of it.
TEST(RtspReaderSdpFile, PlaysAPlainUdpSender) {
    if (!rrtest::GstRtspServerAvailable())
        GTEST_SKIP() << "GStreamer is not available";
    const std::string path = "/tmp/rr_rtp_sender_" + std::to_string(getpid()) + ".sdp";
    rrtest::ScriptPeer sender("rtp_udp_sender.py", {path, "--lifetime", "60"});
    ASSERT_TRUE(sender.started());
    {
        rrtest::RtspOpened o(path);
        ASSERT_EQ(o.status, kSdkOk);
        MediaInfo info{};
        ASSERT_EQ(RtspGetInfo(o.handle, &info), kSdkOk);
        ASSERT_EQ(info.video_count, 1u);
        ASSERT_EQ(info.audio_count, 1u);
        EXPECT_EQ(info.video[0].width, 64u);
        EXPECT_EQ(info.audio[0].sample_rate, 44100u);
        uint32_t start = 0;
        ASSERT_EQ(RtspSetStartPosition(o.handle, &start), kSdkOk);
        const rrtest::RtspSamples video = rrtest::ReadRtspSamples(o.handle, kTrackVideo, 10);
        const rrtest::RtspSamples audio = rrtest::ReadRtspSamples(o.handle, kTrackAudio, 10);
        ASSERT_EQ(video.samples.size(), 10u);
        ASSERT_EQ(audio.samples.size(), 10u);
        for (const auto& s : video.samples)
            EXPECT_TRUE(StartsWithStartCode(s));
        EXPECT_LT(video.times[0], 1000u);
        EXPECT_EQ(RtspControl(o.handle, kReaderPause), 0);
        uint32_t at = 1000;
        EXPECT_EQ(RtspSeek(o.handle, &at, 0), 0);  // a sender cannot be asked to seek
        EXPECT_EQ(rrtest::ReadRtspSamples(o.handle, kTrackVideo, 3).samples.size(), 3u);
    }
    unlink(path.c_str());
}

// Description files as FFmpeg writes them for its RTP output (-sdp_file): a media line
// per track with its port, no a=control, the connection address a host or a multicast
// group. Each media line is a track of its own: the pictures and the sound play, from the
// group when the description names one.
class RtspReaderFfmpegSdp : public testing::TestWithParam<bool> {};

TEST_P(RtspReaderFfmpegSdp, PlaysPicturesAndSound) {
    const bool multicast = GetParam();
    if (!rrtest::FfmpegAvailable())
        GTEST_SKIP() << "FFmpeg with its H.264 encoder is not available";
    if (multicast && !rrtest::MulticastLoopsBack())
        GTEST_SKIP() << "multicast sent with TTL 0 does not loop back on this host (it needs a route for "
                        "224.0.0.0/4 and an interface with the multicast flag): not tested";
    const std::string path =
        "/tmp/rr_ffmpeg_rtp_" + std::to_string(getpid()) + (multicast ? "_multicast" : "") + ".sdp";
    std::vector<std::string> args = {path, "--lifetime", "60"};
    if (multicast)
        args.push_back("--multicast");
    rrtest::ScriptPeer sender("ffmpeg_rtp_sender.py", args);
    ASSERT_TRUE(sender.started());
    const std::string sdp = rrtest::ReadTextFile(path);
    EXPECT_EQ(sdp.find("a=control"), std::string::npos) << sdp;
    EXPECT_EQ(sdp.find("c=IN IP4 239.255.") != std::string::npos, multicast) << sdp;
    {
        rrtest::RtspOpened o(path);
        ASSERT_EQ(o.status, kSdkOk);
        MediaInfo info{};
        ASSERT_EQ(RtspGetInfo(o.handle, &info), kSdkOk);
        ASSERT_NO_FATAL_FAILURE(ExpectH264AndStereoAac(info, 160, 96));
        uint32_t start = 0;
        ASSERT_EQ(RtspSetStartPosition(o.handle, &start), kSdkOk);
        const rrtest::RtspSamples video = rrtest::ReadRtspSamples(o.handle, kTrackVideo, 40);
        const rrtest::RtspSamples audio = rrtest::ReadRtspSamples(o.handle, kTrackAudio, 20);
        ASSERT_EQ(video.samples.size(), 40u);
        ASSERT_EQ(audio.samples.size(), 20u);
        // A key picture a second: the pictures after the first one decode.
        EXPECT_GE(rrtest::CountPictures(info.video[0], video), 10u);
        for (size_t i = 1; i < audio.times.size(); i++) {
            EXPECT_GE(audio.times[i], audio.times[i - 1]);
            EXPECT_LE(audio.times[i] - audio.times[i - 1], 100u);
            EXPECT_GT(audio.samples[i].size(), 10u);
        }
    }
    unlink(path.c_str());
}

INSTANTIATE_TEST_SUITE_P(Cases, RtspReaderFfmpegSdp, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& p) { return p.param ? "Multicast" : "Unicast"; });

// A description file that cannot play says why at the open, not as an end of track
// once the player has waited for it.
TEST(RtspReaderSdpFile, SaysWhyItCannotPlay) {
    // A UDP port that is free now, for a media line that is listened on.
    SdkSocket probe = kSdkNoSocket;
    uint16_t free_port = 0;
    ASSERT_EQ(SocketOpenBind(&probe, nullptr, nullptr, &free_port, 0), kSdkOk);
    SocketClose(probe);
    const std::string port = std::to_string(free_port);
    const std::string head = "v=0\r\no=- 0 0 IN IP4 127.0.0.1\r\ns=No Name\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n";
    const struct {
        const char* name;
        std::string text;  // null: no file
        SdkStatus status;
    } cases[] = {
        {"missing", "", kSdkErrFileNotFound},
        {"empty", "\n", kSdkErrStreamSyntax},
        {"VP8 without a port", head + "m=video 0 RTP/AVP 96\r\na=rtpmap:96 VP8/90000\r\n",
         kSdkErrUnsupportedVideoCodec},
        {"VP8 at a port", head + "m=video " + port + " RTP/AVP 96\r\na=rtpmap:96 VP8/90000\r\n",
         kSdkErrUnsupportedVideoCodec},
        {"Opus beside a media line without a port",
         head + "m=audio " + port + " RTP/AVP 111\r\na=rtpmap:111 opus/48000/2\r\nm=video 0 RTP/AVP 96\r\n"
                "a=rtpmap:96 H264/90000\r\n",
         kSdkErrUnsupportedAudioCodec},
        {"H.264 without a port", head + "m=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\n", kSdkErrNoData},
        {"no audio, video or text", head + "m=application " + port + " RTP/AVP 107\r\n", kSdkErrUnsupportedFile},
        {"RTSP control, two tracks without their own",
         head + "a=control:rtsp://127.0.0.1:1/cam\r\nm=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\n"
                "m=audio 0 RTP/AVP 97\r\na=rtpmap:97 MPEG4-GENERIC/44100/2\r\n",
         kSdkErrProtocolSyntax},  // nothing names the tracks to SETUP
    };
    const std::string path = "/tmp/rr_sdp_refused_" + std::to_string(getpid()) + ".sdp";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        unlink(path.c_str());
        if (!c.text.empty()) {
            std::ofstream out(path);
            out << (c.text == "\n" ? "" : c.text);
        }
        rrtest::RtspOpened o(path);
        EXPECT_EQ(o.status, c.status);
        EXPECT_EQ(o.handle, nullptr);
    }
    unlink(path.c_str());
}

TEST_F(RtspReaderGst, RefusesWhatItDoesNotOffer) {
    const struct {
        std::string url;
        SdkStatus status;
    } cases[] = {
        {"C:/clips/x.mp4", kSdkErrUnsupportedUrl},
        {peer_->Url("rtspt", "no-such-mount"), kSdkErrFileNotFound},
        {"rtspt://127.0.0.1:1/live", kSdkErrNoConnection},
    };
    for (const auto& c : cases) {
        rrtest::RtspOpened o(c.url);
        EXPECT_EQ(o.status, c.status) << c.url;
        EXPECT_EQ(o.handle, nullptr);
    }
}

// The process clock moved ahead by g_shift ms, so that 30 s of keep-alive pass at once.
std::atomic<uint32_t> g_shift{0};
uint32_t ShiftedTick() {
    return static_cast<uint32_t>(
               std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count()) +
           g_shift;
}

TEST(RtspReaderScripted, SessionIdsLateRepliesKeepAliveAndReports) {
    const std::string log = "/tmp/rr_rtsp_scripted_" + std::to_string(getpid()) + ".log";
    {
        rrtest::RtspPeer peer("rtsp_scripted_server.py", {log});
        ASSERT_TRUE(peer.started());
        os::SetTickSourceForTest(ShiftedTick);
        rrtest::RtspOpened o(peer.Url("rtspt", "cam"));
        ASSERT_EQ(o.status, kSdkOk);  // the reply of another CSeq before DESCRIBE's is passed over
        MediaInfo info{};
        ASSERT_EQ(RtspGetInfo(o.handle, &info), kSdkOk);
        EXPECT_EQ(info.duration, 0x7FFFFFFFu);  // no range: live
        ASSERT_EQ(info.video_count, 1u);
        uint32_t start = 0;
        ASSERT_EQ(RtspSetStartPosition(o.handle, &start), kSdkOk);  // Session sent whole, '+' and '$' kept
        const rrtest::RtspSamples video = rrtest::ReadRtspSamples(o.handle, kTrackVideo, 5);
        ASSERT_EQ(video.samples.size(), 5u);
        // No RTP-Info: the first packet is time 0, not 3,000,000,000 / 90 kHz.
        EXPECT_EQ(video.times[0], 0u);
        EXPECT_EQ(video.times[4], 400u);
        for (const auto& sample : video.samples)
            EXPECT_EQ(sample.size(), 10u);  // the second sender's packets are dropped
        // The first PAUSE is answered only after the wait: a time-out, and its late reply
        // is not taken for the next PAUSE's.
        EXPECT_EQ(RtspControl(o.handle, kReaderPause), kSdkErrNoResponse);
        ThreadSleep(800);
        EXPECT_EQ(RtspControl(o.handle, kReaderPause), kSdkOk);
        g_shift += 31000;  // keep-alive and a receiver report are due
        // Until the server has noted both (a loaded machine may run the reader's task late).
        for (int waited = 0; waited < 30000; waited += 50) {
            const std::string noted = rrtest::ReadTextFile(log);
            if (noted.find("OPTIONS ") != std::string::npos && noted.find("RTCP ") != std::string::npos)
                break;
            ThreadSleep(50);
        }
        const auto closing = Clock::now();
        RtspClose(o.handle);
        o.handle = nullptr;
        EXPECT_LT(Clock::now() - closing, std::chrono::seconds(1));
        os::SetTickSourceForTest(nullptr);
    }
    const std::string seen = rrtest::ReadTextFile(log);
    EXPECT_NE(seen.find("PLAY rtsp://127.0.0.1/cam/ RTSP/1.0 session=ab+c$d_9"), std::string::npos) << seen;
    // The keep-alive names the session, or a server that times sessions out drops it.
    const size_t options = seen.find("OPTIONS ");
    ASSERT_NE(options, std::string::npos) << seen;
    const std::string line = seen.substr(options, seen.find('\n', options) - options);
    const std::string named = " session=ab+c$d_9";
    ASSERT_GT(line.size(), named.size());
    EXPECT_EQ(line.substr(line.size() - named.size()), named) << seen;
    EXPECT_NE(seen.find("RTCP 201,202,204 ok"), std::string::npos) << seen;
    EXPECT_EQ(seen.find(" bad"), std::string::npos) << seen;
    EXPECT_NE(seen.find("TEARDOWN rtsp://127.0.0.1/cam/ RTSP/1.0 session=ab+c$d_9"), std::string::npos) << seen;
    unlink(log.c_str());
}

}  // namespace
