// The engine end to end with audio only: the status thread, the audio task and the
// renderer's device thread play a fake source of the tone codec through the engine's
// interface.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "engine/base/media_clock.h"
#include "engine/base/sdk_os.h"
#include "engine/player/player.h"
#include "engine/player/player_context.h"
#include "platform/audio/audio_virtual.h"
#include "tests/support/audio_rig.h"
#include "tests/support/test_data.h"
#include "tests/support/tone_plugin.h"
#include "tests/support/tone_reader.h"

namespace {

using audiotest::PlayedLog;
using audiotest::ToneSource;
using Clock = std::chrono::steady_clock;

struct Events {
    std::atomic<int> opened{0};
    std::atomic<int> stopped{0};
};

void OnOpened(void* user) {
    static_cast<Events*>(user)->opened++;
}
void OnStopped(void* user) {
    static_cast<Events*>(user)->stopped++;
}

template <typename F>
bool WaitFor(F cond, uint32_t ms) {
    for (uint32_t i = 0; i < ms; i += 5) {
        if (cond())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return cond();
}

uint32_t State(PlayerContext* ctx) {
    PlayerStatus st{};
    PlayerExGetStatus(ctx, &st);
    return st.state;
}

class AudioThreadsEngine : public ::testing::Test {
protected:
    void SetUp() override {
        log_.Attach();
        PlayerCallbacks cb{OnOpened, OnStopped, nullptr, nullptr, &events_};
        ctx_ = PlayerExCreate(&cb);
        ASSERT_NE(ctx_, nullptr);
        PlayerSetParts(ctx_, audiotest::ToneParts(&source_));
        PlayerAudioConfig cfg{};
        cfg.flags = kAudioCfgDevice | kAudioCfgVolume | kAudioCfgMute;
        cfg.device = kAudioDeviceDirectSound;
        cfg.volume = 0xFFFFFFFF;
        PlayerExSetAudioConfig(ctx_, &cfg);
    }
    void TearDown() override {
        PlayerExDestroy(ctx_);
        log_.Detach();
    }
    void PlayCompleteSource();
    bool Open(bool pause_at_end = false) {
        PlayerOpenParams params{};
        params.path = u"tone.fake";
        params.pause_at_end = pause_at_end;
        return PlayerExOpen(ctx_, &params) == 1;
    }

    ToneSource source_;
    Events events_;
    PlayedLog log_;
    PlayerContext* ctx_ = nullptr;
};

// Every frame of the source is heard once, in order, and playback ends with the
// stopped callback once the device has played it all. Packets of five frames fill the
// PCM buffer (three frames) before they are used up: the rest goes back to the queue
// and is decoded first next time. A decoder that gives each frame out one frame later
// is drained at the end of the track: its last frame is heard too.
TEST_F(AudioThreadsEngine, PlaysTheWholeSourceThenStops) {
    for (uint32_t codec : {0u, audiotest::kToneDelayCodec}) {
        for (uint32_t frames_per_packet : {1u, 5u}) {
            SCOPED_TRACE(testing::Message() << "codec " << codec << ", frames per packet " << frames_per_packet);
            source_.codec = codec;
            source_.frames_per_packet = frames_per_packet;
            log_.Clear();
            events_.opened.store(0);
            events_.stopped.store(0);
            PlayCompleteSource();
        }
    }
}

void AudioThreadsEngine::PlayCompleteSource() {
    source_.duration_ms = 1500;
    ASSERT_TRUE(Open());
    ASSERT_TRUE(WaitFor([&] { return events_.stopped.load() == 1; }, 6000));
    EXPECT_EQ(events_.opened.load(), 1);
    const std::vector<int16_t> left = log_.Left();
    const std::vector<int16_t> right = log_.Right();
    uint64_t n = 0;
    for (size_t i = 0; i < left.size(); i++) {
        if (left[i] == 0 && right[i] == 0)
            continue;
        ASSERT_EQ(left[i], audiotest::CounterSample(n, 0)) << "frame " << n;
        ASSERT_EQ(right[i], audiotest::CounterSample(n, 1)) << "frame " << n;
        n++;
    }
    const uint32_t packet = audiotest::kToneFrame * source_.frames_per_packet;
    EXPECT_EQ(n, (1500u * 48 + packet - 1) / packet * packet);  // whole packets
}

// One packet stamped an hour past the end of a track whose every packet's time counts:
// its sound can never come due and is dropped, the clock never follows it past the end,
// and the rest of the sound is heard in order before playback stops.
TEST_F(AudioThreadsEngine, SoundStampedFarBeyondTheEndIsDropped) {
    source_.duration_ms = 1500;
    source_.per_packet_time = 1;
    source_.jumped_packet = 20;
    ASSERT_TRUE(Open());
    uint32_t latest = 0;
    ASSERT_TRUE(WaitFor(
        [&] {
            // Read under the context lock, as the host's status read does: the status
            // thread frees the clock under it when playback stops.
            LockEnter(ctx_->lock);
            if (MediaClock* clock = ctx_->clock.load())
                latest = std::max(latest, ClockGetTime(clock));
            LockLeave(ctx_->lock);
            return events_.stopped.load() == 1;
        },
        6000));
    EXPECT_LT(latest, 1500u + 1000u);
    const std::vector<int16_t> left = log_.Left();
    const std::vector<int16_t> right = log_.Right();
    std::vector<int16_t> heard;
    for (size_t i = 0; i < left.size(); i++)
        if (left[i] != 0 || right[i] != 0)
            heard.push_back(left[i]);
    const uint32_t skip_from = 20 * audiotest::kToneFrame, skip_to = skip_from + audiotest::kToneFrame;
    const uint64_t total = (1500u * 48 + audiotest::kToneFrame - 1) / audiotest::kToneFrame * audiotest::kToneFrame;
    ASSERT_EQ(heard.size(), total - audiotest::kToneFrame);
    for (uint64_t i = 0, n = 0; i < heard.size(); i++, n++) {
        if (n == skip_from)
            n = skip_to;
        ASSERT_EQ(heard[i], audiotest::CounterSample(n, 0)) << "frame " << n;
    }
}

// A raw audio stream's sound ends a second past the stream's described end, however
// much more its packets decode into (a damaged file of another kind taken for raw
// audio); sound in a container plays to its last packet whatever its duration says.
TEST_F(AudioThreadsEngine, RawAudioSoundEndsAtTheStreamsEnd) {
    struct Case {
        uint32_t container;
        uint64_t heard_ms;
    };
    for (const Case& c : {Case{kContainerRawAac, 2000}, Case{kContainerRawMpegAudio, 2000}, Case{kContainerMp4, 3000}}) {
        SCOPED_TRACE(c.container);
        source_.container = c.container;
        source_.duration_ms = 3000;
        source_.described_ms = 1000;
        log_.Clear();
        events_.stopped.store(0);
        ASSERT_TRUE(Open());
        ASSERT_TRUE(WaitFor([&] { return events_.stopped.load() == 1; }, 8000));
        PlayerStatus st{};
        PlayerExGetStatus(ctx_, &st);
        EXPECT_FALSE(SdkFailed(st.last_error));
        const uint64_t frames = c.heard_ms * 48;
        EXPECT_LE(log_.SoundFrames(), frames + audiotest::kToneFrame);
        EXPECT_GE(log_.SoundFrames(), frames - audiotest::kToneFrame);
    }
}

// Pause, seek, speed and volume while playing, then close: the engine's threads keep
// answering, and after the seek the sound continues from the target.
TEST_F(AudioThreadsEngine, ControlsWhilePlayingThenClose) {
    source_.duration_ms = 60000;
    ASSERT_TRUE(Open());
    ASSERT_TRUE(WaitFor([&] { return State(ctx_) == kStatePlaying && log_.SoundFrames() > 4800; }, 4000));
    ASSERT_EQ(PlayerExPause(ctx_), 1);
    ASSERT_TRUE(WaitFor([&] { return State(ctx_) == kStatePaused; }, 2000));
    const uint64_t heard = log_.SoundFrames();
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    EXPECT_LE(log_.SoundFrames(), heard + 100);
    ASSERT_EQ(PlayerExSeek(ctx_, 20000, 0), 1);
    ASSERT_TRUE(WaitFor([&] { return State(ctx_) == kStatePaused && source_.seeks.load() == 1; }, 3000));
    PlayerStatus st{};
    PlayerExGetStatus(ctx_, &st);
    EXPECT_GE(st.position_ms, 19900u);
    EXPECT_LE(st.position_ms, 20000u);
    const size_t seek_index = log_.Frames();
    ASSERT_EQ(PlayerExPlay(ctx_), 1);
    ASSERT_EQ(PlayerExSetSpeed(ctx_, 200), 1);
    PlayerAudioConfig vol{};
    vol.flags = kAudioCfgVolume;
    vol.volume = 0xFFFFFFFF;
    EXPECT_EQ(PlayerExSetAudioConfig(ctx_, &vol), 1);
    ASSERT_TRUE(WaitFor([&] { return log_.SoundFrames() > heard + 48000 / 2; }, 4000));
    // The first sound after the seek is the target's frame (20 s into the counter).
    const std::vector<int16_t> left = log_.Left();
    size_t i = seek_index;
    while (i < left.size() && left[i] == 0)
        i++;
    ASSERT_LT(i, left.size());
    const uint64_t target_frame = 20000ull * 48 / audiotest::kToneFrame * audiotest::kToneFrame;
    EXPECT_EQ(left[i], audiotest::CounterSample(target_frame, 0));
    PlayerExGetStatus(ctx_, &st);
    EXPECT_GT(st.position_ms, 20000u);
    const auto t = Clock::now();
    EXPECT_EQ(PlayerExClose(ctx_), 1);
    // The close does not wait on the sound still queued beyond the device's one-second
    // drain; the bound leaves a machine with every core busy room to run the threads.
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count(), 5000);
    EXPECT_EQ(events_.stopped.load(), 0);  // a close makes no stopped callback
}

// A source whose audio the engine cannot decode, and nothing else: the prepare fails
// with "unsupported audio codec" and playback ends with the stopped callback.
TEST_F(AudioThreadsEngine, UndecodableAudioEndsTheOpen) {
    source_.codec = 0x55;  // MP3
    ASSERT_TRUE(Open());
    ASSERT_TRUE(WaitFor([&] { return events_.stopped.load() == 1; }, 3000));
    EXPECT_EQ(events_.opened.load(), 0);
    PlayerStatus st{};
    PlayerExGetStatus(ctx_, &st);
    EXPECT_EQ(st.last_error, kSdkErrUnsupportedAudioCodec);
}

}  // namespace

namespace {

// A real recording through the whole engine: the MP4 reader, the AAC decoder, the PCM
// buffer and the DirectSound device. What the device plays is the reference decoder's
// output sample for sample, to its last AAC frame (drained from the decoder at the end
// of the track), and nothing after it.
TEST(AudioEngineAac, PlaysAnAacRecordingLikeTheReferenceDecoder) {
    PlayedLog log;
    log.Attach();
    Events events;
    PlayerCallbacks cb{OnOpened, OnStopped, nullptr, nullptr, &events};
    PlayerContext* ctx = PlayerExCreate(&cb);
    ASSERT_NE(ctx, nullptr);
    PlayerAudioConfig cfg{};
    cfg.flags = kAudioCfgDevice | kAudioCfgVolume | kAudioCfgMute;
    cfg.device = kAudioDeviceDirectSound;
    cfg.volume = 0xFFFFFFFF;
    PlayerExSetAudioConfig(ctx, &cfg);
    const std::string file = rrtest::DataPath("mp4/fixture.m4a");
    const std::u16string path(file.begin(), file.end());
    PlayerOpenParams params{};
    params.path = path.c_str();
    ASSERT_EQ(PlayerExOpen(ctx, &params), 1);
    ASSERT_TRUE(WaitFor([&] { return events.stopped.load() == 1; }, 8000));
    EXPECT_EQ(events.opened.load(), 1);
    PlayerExDestroy(ctx);
    log.Detach();

    std::ifstream f(rrtest::DataPath("audio/fixture_m4a.s16"), std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    ASSERT_EQ(bytes.size(), 36800u * 4);
    const auto* ref = reinterpret_cast<const int16_t*>(bytes.data());
    const size_t ref_frames = bytes.size() / 4;
    const std::vector<int16_t> left = log.Left();
    const std::vector<int16_t> right = log.Right();
    // Both begin with the same decoded silence: align on the first sound.
    size_t ref_at = 0;
    while (ref_at < ref_frames && ref[2 * ref_at] == 0 && ref[2 * ref_at + 1] == 0)
        ref_at++;
    size_t at = 0;
    while (at < left.size() && left[at] == 0 && right[at] == 0)
        at++;
    ASSERT_LT(at, left.size());
    size_t matched = 0;
    int worst = 0;
    for (; ref_at < ref_frames && at < left.size(); ref_at++, at++, matched++) {
        if (left[at] == 0 && right[at] == 0 && (ref[2 * ref_at] != 0 || ref[2 * ref_at + 1] != 0))
            break;  // our sound ended
        worst = std::max({worst, std::abs(left[at] - ref[2 * ref_at]), std::abs(right[at] - ref[2 * ref_at + 1])});
    }
    EXPECT_LE(worst, 2);
    EXPECT_EQ(ref_at, ref_frames);  // the whole reference, last frame included
    EXPECT_GT(matched, 30000u);
    for (; at < left.size(); at++)
        ASSERT_TRUE(left[at] == 0 && right[at] == 0) << "sound after the end at frame " << at;
}

}  // namespace
