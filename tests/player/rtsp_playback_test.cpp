// A clip served by GStreamer's RTSP server against the same clip read from its file:
// the pictures and the sound decoded from RTP equal the local decode, frame for frame,
// over TCP and over UDP; and a player that plays an RTSP source leaves no thread behind
// once it is closed.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "engine/audio/audio_dec.h"
#include "engine/base/sdk_os.h"
#include "engine/player/player.h"
#include "engine/player/reader_host.h"
#include "engine/video/video_dec.h"
#include "platform/display/virtual_display.h"
#include "tests/support/gst_clip_suite.h"
#include "tests/support/headless_player.h"
#include "tests/support/md5.h"
#include "tests/support/process_threads.h"

namespace {

using Clock = std::chrono::steady_clock;

// What a source decodes to: one MD5 per picture and one per 1,024-sample frame of PCM.
struct Decoded {
    std::vector<std::string> pictures;
    std::vector<std::string> sound;
    uint32_t video_samples = 0;
    uint32_t audio_samples = 0;
};

class Decoder {
public:
    ~Decoder() {
        VideoDecDestroy(video_);
        AudioDecDestroy(audio_);
    }

    void Video(SampleRequest sample, VideoTrackInfo* track, Decoded* out) {
        packet_.assign(sample.buffer, sample.buffer + sample.length);
        packet_.resize(sample.length + 8, 0);
        sample.buffer = packet_.data();
        sample.capacity = sample.length;
        if (!video_ && VideoDecCreate(&video_, &sample, track, 1) != kSdkOk)
            return;
        if (VideoDecProbe(video_, &sample) == kSdkErrNoPicture)
            return;
        for (;;) {
            VideoPicture picture{};
            const SdkStatus status = VideoDecDecode(video_, &sample, &picture);
            if (picture.y) {
                rrtest::Md5 md5;
                const uint32_t w = video_->crop_width, h = video_->crop_height;
                for (uint32_t y = 0; y < h; y++)
                    md5.Update(picture.y + static_cast<size_t>(y) * picture.stride, w);
                for (const uint8_t* plane : {picture.u, picture.v})
                    for (uint32_t y = 0; y < (h + 1) / 2; y++)
                        md5.Update(plane + static_cast<size_t>(y) * (picture.stride / 2), (w + 1) / 2);
                out->pictures.push_back(md5.Finish());
            }
            if (status != kSdkErrOutputFullInputLeft)
                return;
        }
    }

    void Audio(SampleRequest sample, AudioTrackInfo* track, Decoded* out) {
        packet_.assign(sample.buffer, sample.buffer + sample.length);
        packet_.resize(sample.length + 8, 0);
        sample.buffer = packet_.data();
        sample.capacity = sample.length;
        if (!audio_) {
            if (AudioDecCreate(&audio_, &sample, track) != kSdkOk)
                return;
            const uint32_t capacity = std::max<uint32_t>(track->pcm_block_size, 4096);
            planes_[0].assign(capacity, 0);
            planes_[1].assign(capacity, 0);
            block_.plane[0] = planes_[0].data();
            block_.plane[1] = planes_[1].data();
            block_.capacity = capacity;
        }
        for (;;) {
            const SdkStatus status = AudioDecDecode(audio_, &sample, &block_);
            for (uint32_t i = 0; i < block_.filled; i++) {
                pcm_.push_back(block_.plane[0][i]);
                pcm_.push_back(block_.plane[1][i]);
            }
            block_.filled = 0;
            while (pcm_.size() >= 2048) {
                rrtest::Md5 md5;
                md5.Update(reinterpret_cast<const uint8_t*>(pcm_.data()), 2048 * sizeof(int16_t));
                out->sound.push_back(md5.Finish());
                pcm_.erase(pcm_.begin(), pcm_.begin() + 2048);
            }
            if (status != kSdkErrOutputFullInputLeft)
                return;
        }
    }

private:
    VideoDec* video_ = nullptr;
    AudioDec* audio_ = nullptr;
    std::vector<uint8_t> packet_;
    std::vector<int16_t> planes_[2];
    std::vector<int16_t> pcm_;
    PcmBlock block_{};
};

// Reads both kinds in turn until each has ended (a network source also waits for data).
Decoded Decode(const std::string& source, bool network) {
    Decoded out;
    const std::u16string path(source.begin(), source.end());
    ReaderOpenParams params{};
    params.path = path.c_str();
    Reader* reader = nullptr;
    EXPECT_EQ(ReaderOpen(&reader, &params), kSdkOk) << source;
    if (!reader)
        return out;
    MediaInfo info{};
    EXPECT_EQ(ReaderGetInfo(reader, &info), kSdkOk);
    uint32_t start = 0;
    if (network) {
        EXPECT_EQ(ReaderSetStartPosition(reader, &start), kSdkOk);
    }
    Decoder decoder;
    std::vector<uint8_t> buffer(64 * 1024);
    bool ended[2] = {info.video_count == 0, info.audio_count == 0};
    const auto deadline = Clock::now() + std::chrono::seconds(40);
    while (!(ended[0] && ended[1]) && Clock::now() < deadline) {
        bool waiting = true;
        for (int k = 0; k < 2; k++) {
            if (ended[k])
                continue;
            SampleRequest request{};
            request.buffer = buffer.data();
            request.capacity = static_cast<uint32_t>(buffer.size());
            request.kind = k == 0 ? kTrackVideo : kTrackAudio;
            const SdkStatus status = ReaderRead(reader, &request);
            if (status == kSdkErrNotYetAvailable)
                continue;
            waiting = false;
            if (status == kSdkErrBufferTooSmall) {
                buffer.resize(request.capacity);
                continue;
            }
            if (status != kSdkOk) {
                EXPECT_EQ(status, kSdkErrEndOfTrack) << source;
                ended[k] = true;
                continue;
            }
            if (k == 0) {
                out.video_samples++;
                decoder.Video(request, &info.video[0], &out);
            } else {
                out.audio_samples++;
                decoder.Audio(request, &info.audio[0], &out);
            }
        }
        if (waiting)
            ThreadSleep(2);
    }
    EXPECT_TRUE(ended[0] && ended[1]) << source << ": the tracks did not end";
    ReaderClose(reader);
    return out;
}

class RtspPlayback : public rrtest::GstClipSuite<rrtest::GstH264Clip> {};

// The AAC frames come out of the MP4 file and out of MPEG4-GENERIC RTP whole and in the
// same order, so the PCM of every frame matches; RTP has no place for the file's edit
// list, so nothing is trimmed on either side.
TEST_F(RtspPlayback, DecodesEqualTheLocalClipFrameForFrame) {
    const Decoded local = Decode(clip_, false);
    ASSERT_EQ(local.pictures.size(), 200u);
    ASSERT_GT(local.sound.size(), 300u);
    for (const char* scheme : {"rtspt", "rtsp"}) {
        SCOPED_TRACE(scheme);
        const Decoded remote = Decode(peer_->Url(scheme, "file"), true);
        EXPECT_EQ(remote.video_samples, local.video_samples);
        EXPECT_EQ(remote.audio_samples, local.audio_samples);
        ASSERT_EQ(remote.pictures.size(), local.pictures.size());
        for (size_t i = 0; i < local.pictures.size(); i++)
            ASSERT_EQ(remote.pictures[i], local.pictures[i]) << "picture " << i;
        ASSERT_EQ(remote.sound.size(), local.sound.size());
        for (size_t i = 0; i < local.sound.size(); i++)
            ASSERT_EQ(remote.sound[i], local.sound[i]) << "sound frame " << i;
    }
}

// The engine's threads (reader tasks, player threads) end with the close.
TEST_F(RtspPlayback, PlayerLeavesNoThreadBehind) {
    for (const char* scheme : {"rtspt", "rtsp"}) {
        SCOPED_TRACE(scheme);
        const size_t before = rrtest::ProcessThreadCount();
        PlayerContext* ctx = PlayerExCreate(nullptr);
        ASSERT_NE(ctx, nullptr);
        DisplayWindow* window = VirtualWindowCreate(0, 0, 320, 240);
        rrtest::ConfigureHeadlessOutputs(ctx, window);
        const std::string url = peer_->Url(scheme, "live-generic");
        const std::u16string path(url.begin(), url.end());
        PlayerOpenParams params{};
        params.path = path.c_str();
        ASSERT_EQ(PlayerExOpen(ctx, &params), 1);
        PlayerStatus status{};
        const auto deadline = Clock::now() + std::chrono::seconds(15);
        while (Clock::now() < deadline) {
            PlayerExGetStatus(ctx, &status);
            if (status.state == kStatePlaying && status.position_ms >= 600)
                break;
            ThreadSleep(20);
        }
        EXPECT_EQ(status.state, kStatePlaying);
        EXPECT_GE(status.position_ms, 600u);
        EXPECT_GT(rrtest::ProcessThreadCount(), before + 4);  // RTSP, RTCP, two RTP tasks or more
        PlayerExClose(ctx);
        PlayerExDestroy(ctx);
        // The close joins every thread, but a joined thread can stay listed under /proc
        // for a moment after its join returns (on a busy machine, longer): the count is
        // given a second from the end of the close to settle. A thread left running never
        // leaves.
        const auto closed = Clock::now();
        while (rrtest::ProcessThreadCount() > before && Clock::now() - closed < std::chrono::seconds(1))
            ThreadSleep(5);
        EXPECT_LE(rrtest::ProcessThreadCount(), before) << "threads left 1 s after the close";
        VirtualWindowDestroy(window);
    }
}

}  // namespace
