// The RTSP reader with the payload formats beyond H.264 and AAC, against GStreamer's RTSP
// server: MPEG-4 Part 2 video decoded to the same pictures as the file it is served
// from, H.263+ pictures, and AMR frames that the audio path then refuses.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "engine/audio/audio_dec.h"
#include "engine/base/media_types.h"
#include "engine/streaming/rtp/rtp_amr.h"
#include "engine/streaming/rtsp/rtsp_reader.h"
#include "engine/video/video_dec.h"
#include "platform/os/os_time.h"
#include "tests/streaming/rtsp/rtsp_peer.h"
#include "tests/support/gst_clip_suite.h"
#include "tests/support/md5.h"
#include "tests/support/mp4_test_util.h"

namespace {

using Clock = std::chrono::steady_clock;
using Bytes = std::vector<uint8_t>;

bool GstHasElements(const std::string& names) {
    const std::string command =
        "/usr/bin/python3 -c \"import gi, sys; gi.require_version('Gst', '1.0'); from gi.repository import Gst; "
        "Gst.init(None); sys.exit(0 if all(Gst.ElementFactory.find(n) for n in '" +
        names + "'.split()) else 1)\" >/dev/null 2>&1";
    return system(command.c_str()) == 0;
}

// The reader opened, its information read and its start set: status is the first failure.
struct Opened : rrtest::RtspOpened {
    MediaInfo info{};
    explicit Opened(const std::string& url) : RtspOpened(url) {
        if (status == kSdkOk)
            status = RtspGetInfo(handle, &info);
        uint32_t start = 0;
        if (status == kSdkOk)
            status = RtspSetStartPosition(handle, &start);
    }
};

// Reads until `want` samples of the kind arrived, the track ended, or 10 s passed.
std::vector<Bytes> ReadSamples(void* handle, uint32_t kind, size_t want) {
    std::vector<Bytes> out;
    Bytes buffer(64);
    const auto end = Clock::now() + std::chrono::seconds(10);
    while (out.size() < want && Clock::now() < end) {
        SampleRequest request{buffer.data(), 0, static_cast<uint32_t>(buffer.size()), 0, 0, 0, kind, 0};
        const SdkStatus status = RtspReadSample(handle, &request);
        if (status == kSdkErrBufferTooSmall) {
            buffer.resize(request.capacity);
            continue;
        }
        if (status == kSdkErrNotYetAvailable) {
            ThreadSleep(5);
            continue;
        }
        if (status != kSdkOk)
            break;
        out.emplace_back(buffer.begin(), buffer.begin() + request.length);
    }
    return out;
}

// Decodes the samples with the engine's video decoder; the MD5 of every picture shown.
std::vector<std::string> DecodePictures(VideoTrackInfo track, std::vector<Bytes> samples) {
    std::vector<std::string> hashes;
    if (samples.empty())
        return hashes;
    SampleRequest first{samples[0].data(), static_cast<uint32_t>(samples[0].size()), 0, 0, 0, 0, kTrackVideo, 1};
    VideoDec* dec = nullptr;
    EXPECT_EQ(VideoDecCreate(&dec, &first, &track, 1), kSdkOk);
    if (!dec)
        return hashes;
    auto hash = [&](const VideoPicture& picture) {
        rrtest::Md5 md5;
        for (uint32_t row = 0; row < track.height; row++)
            md5.Update(picture.y + row * picture.stride, track.width);
        for (uint8_t* plane : {picture.u, picture.v})
            for (uint32_t row = 0; row < track.height / 2; row++)
                md5.Update(plane + row * (picture.stride / 2), track.width / 2);
        hashes.push_back(md5.Finish());
    };
    uint32_t time = 0;
    for (Bytes& s : samples) {
        SampleRequest packet{s.data(), static_cast<uint32_t>(s.size()), 0, time += 40, 40, 0, kTrackVideo, 0};
        if (VideoDecProbe(dec, &packet) != kSdkOk)
            continue;
        SdkStatus status;
        do {
            VideoPicture picture{};
            status = VideoDecDecode(dec, &packet, &picture);
            if (picture.y)
                hash(picture);
        } while (status == kSdkErrOutputFullInputLeft);
    }
    VideoPicture last{};
    VideoDecDrain(dec, &last);
    if (last.y)
        hash(last);
    VideoDecDestroy(dec);
    return hashes;
}

// MPEG-4 Part 2 video in AVI, and the encoders and payloaders of the live mounts.
struct Mp4vClip {
    static bool Ready() { return GstHasElements("avenc_mpeg4 rtpmp4vpay avenc_h263 rtph263ppay"); }
    static constexpr const char* kName = "rr_rtsp_mp4v";
    static constexpr const char* kExtension = ".avi";
    static constexpr const char* kMakeOption = "--make-mp4v-clip";
    static constexpr const char* kFileOption = "--mp4v-file";
    static constexpr const char* kSkip = "GStreamer's RTSP server or its MPEG-4 and H.263 elements are not available";
};

class RtspPayloadsGst : public rrtest::GstClipSuite<Mp4vClip> {};

TEST_F(RtspPayloadsGst, Mpeg4VideoDecodesToTheFilesPictures) {
    mp4test::Source file(clip_);
    ASSERT_EQ(file.info_status, kSdkOk);
    ASSERT_EQ(file.info.video_count, 1u);
    const std::vector<mp4test::Sample> local = mp4test::ReadAll(file.reader, kTrackVideo);
    ASSERT_EQ(local.size(), 125u);
    std::vector<Bytes> local_samples;
    for (const auto& s : local)
        local_samples.push_back(s.bytes);
    const std::vector<std::string> expected = DecodePictures(file.info.video[0], local_samples);
    ASSERT_EQ(expected.size(), 125u);

    for (const char* scheme : {"rtspt", "rtsp"}) {
        SCOPED_TRACE(scheme);
        Opened o(peer_->Url(scheme, "file-mp4v"));
        ASSERT_EQ(o.status, kSdkOk);
        ASSERT_EQ(o.info.video_count, 1u);
        const VideoTrackInfo& v = o.info.video[0];
        EXPECT_EQ(v.fourcc, FourccFromText("MP4V"));
        EXPECT_EQ(v.width, 128u);
        EXPECT_EQ(v.height, 96u);
        // The reader ends a served track 2 s before its end: some 3 s of the 5 s clip.
        const std::vector<Bytes> samples = ReadSamples(o.handle, kTrackVideo, 125);
        ASSERT_GE(samples.size(), 4u);
        // The server sends the file's VOS and VOL headers as the description's "config"
        // (and a GOV header in their place at later key pictures), and packs the small
        // VOPs between key pictures into one packet: the first key picture, then the next
        // eleven VOPs, are the file's bytes.
        ASSERT_GT(v.config_length, 0u);
        Bytes head(v.config, v.config + v.config_length);
        head.insert(head.end(), samples[0].begin(), samples[0].end());
        EXPECT_EQ(head, local_samples[0]);
        Bytes vops;
        for (size_t i = 1; i < 12; i++)
            vops.insert(vops.end(), local_samples[i].begin(), local_samples[i].end());
        EXPECT_EQ(samples[1], vops);
        // The same pictures as the file's, every one of those sent.
        const std::vector<std::string> pictures = DecodePictures(v, samples);
        ASSERT_GE(pictures.size(), 60u);
        EXPECT_TRUE(std::equal(pictures.begin(), pictures.end(), expected.begin()));
    }
}

TEST_F(RtspPayloadsGst, H263FramesStartWithAPictureStartCodeAndDecode) {
    Opened o(peer_->Url("rtspt", "live-h263p"));
    ASSERT_EQ(o.status, kSdkOk);
    ASSERT_EQ(o.info.video_count, 1u);
    EXPECT_EQ(o.info.video[0].fourcc, FourccFromText("H263"));
    const std::vector<Bytes> samples = ReadSamples(o.handle, kTrackVideo, 10);
    ASSERT_EQ(samples.size(), 10u);
    for (const Bytes& s : samples) {
        ASSERT_GT(s.size(), 4u);
        // Picture start code: 22 bits 0000 0000 0000 0000 1000 00.
        EXPECT_EQ(s[0], 0);
        EXPECT_EQ(s[1], 0);
        EXPECT_EQ(s[2] & 0xFC, 0x80);
    }
    // The description names no picture size (no "framesize"); the stream's is QCIF.
    VideoTrackInfo track = o.info.video[0];
    EXPECT_EQ(track.width, 0u);
    track.width = 176;
    track.height = 144;
    EXPECT_EQ(DecodePictures(track, samples).size(), samples.size());
}

TEST_F(RtspPayloadsGst, AmrFramesArriveAndTheAudioPathRefusesThem) {
    if (!GstHasElements("amrnbenc rtpamrpay"))
        GTEST_SKIP() << "no AMR encoder";
    Opened o(peer_->Url("rtspt", "live-amr"));
    ASSERT_EQ(o.status, kSdkOk);
    ASSERT_EQ(o.info.audio_count, 1u);
    AudioTrackInfo track = o.info.audio[0];
    EXPECT_EQ(track.codec_id, 310u);
    EXPECT_EQ(track.sample_rate, 8000u);
    const std::vector<Bytes> samples = ReadSamples(o.handle, kTrackAudio, 20);
    ASSERT_EQ(samples.size(), 20u);
    // Every sample is whole storage-format frames: a header byte, then its frame type's bytes.
    for (const Bytes& s : samples) {
        size_t at = 0;
        uint32_t frames = 0;
        while (at < s.size()) {
            EXPECT_EQ(s[at] & 0x83, 0) << "F and padding bits are clear";
            at += 1 + RtpAmrFrameBytes(0, (s[at] >> 3) & 15);
            frames++;
        }
        EXPECT_EQ(at, s.size());
        EXPECT_GE(frames, 1u);
    }
    Bytes first_bytes = samples[0];
    SampleRequest first{first_bytes.data(), static_cast<uint32_t>(first_bytes.size()), 0, 0, 20, 0, kTrackAudio, 0};
    AudioDec* dec = nullptr;
    EXPECT_EQ(AudioDecCreate(&dec, &first, &track), kSdkErrUnsupportedAudioCodec);
    EXPECT_EQ(dec, nullptr);
}

// T.140 text with redundancy over the RTSP connection: one sample per packet, and the
// text of the packet the server left out comes back from the next one's redundant block.
TEST(RtspPayloadsScripted, TextWithRedundancyRecoversALostPacket) {
    rrtest::RtspPeer peer("rtsp_text_server.py", {});
    ASSERT_TRUE(peer.started());
    Opened o(peer.Url("rtspt", "text"));
    ASSERT_EQ(o.status, kSdkOk);
    ASSERT_EQ(o.info.text_count, 1u);
    EXPECT_EQ(o.info.text[0].fourcc, FourccFromText("T140"));
    std::string text;
    for (const Bytes& s : ReadSamples(o.handle, kTrackText, 5))
        text += std::string(s.begin(), s.end()) + "|";
    EXPECT_EQ(text, "h|e|l|lo|!|");
}

}  // namespace
