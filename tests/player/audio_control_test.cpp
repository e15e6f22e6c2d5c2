// Controls while the audio path plays: pause, seek, volume, mute, a stalled device and
// closing. Each must keep the writer, the device's thread and the controlling thread
// free of deadlocks (these suites also run under ThreadSanitizer) and lose or repeat no
// sound except what a seek or a stall drops on purpose.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>

#include "engine/player/player.h"
#include "platform/audio/audio_virtual.h"
#include "tests/support/audio_rig.h"
#include "tests/support/tone_plugin.h"

namespace {

using audiotest::AudioRig;
using audiotest::PlayedLog;
using audiotest::RigOptions;
using Clock = std::chrono::steady_clock;

void SleepMs(uint32_t ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

template <typename F>
bool WaitFor(F cond, uint32_t ms) {
    for (uint32_t i = 0; i < ms; i += 2) {
        if (cond())
            return true;
        SleepMs(2);
    }
    return cond();
}

// The bound for a call that must not wait on the device: a stalled device would hold a
// waiting call for good, and the close's drain stops after a second; a machine whose
// cores are all busy may still take seconds to run the threads involved.
constexpr uint32_t kPromptMs = 5000;

uint32_t MsSince(Clock::time_point t) {
    return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count());
}

// The sound frames (silence skipped) continue the counter one by one from `first`;
// returns how many were checked. `from` skips the frames before an index of the log.
uint64_t ExpectCounterContinues(PlayedLog& log, uint64_t first, size_t from = 0) {
    const std::vector<int16_t> left = log.Left();
    const std::vector<int16_t> right = log.Right();
    uint64_t n = first;
    uint64_t checked = 0;
    for (size_t i = from; i < left.size(); i++) {
        if (left[i] == 0 && right[i] == 0)
            continue;
        if (left[i] != audiotest::CounterSample(n, 0) || right[i] != audiotest::CounterSample(n, 1)) {
            ADD_FAILURE() << "after " << checked << " frames: heard counter " << audiotest::CounterIndex(left[i])
                          << ", expected " << n % 30000;
            return checked;
        }
        n++;
        checked++;
    }
    return checked;
}

class AudioThreadsControl : public ::testing::TestWithParam<uint32_t> {
protected:
    void SetUp() override {
        log_.Clear();
        log_.Attach();
    }
    void TearDown() override {
        log_.Detach();
        audio::SetVirtualFaults({false, false});
    }
    // Waits until the device has played ms more of sound (48 kHz): what it plays next
    // is what the writer wrote after a change, however late a loaded machine runs it.
    bool PlayFor(uint32_t ms) {
        const uint64_t from = log_.Frames();
        return WaitFor([&] { return log_.Frames() >= from + 48 * ms; }, 10000);
    }
    PlayedLog log_;
};

TEST_P(AudioThreadsControl, PauseWhileTheWriterWaitsThenResume) {
    RigOptions o;
    o.device = GetParam();
    AudioRig rig(o);
    ASSERT_TRUE(rig.Start());
    // Let the device fill: the writer then waits for room.
    ASSERT_TRUE(WaitFor([&] { return rig.out()->writer_waiting.load() != 0; }, 3000));
    const auto t = Clock::now();
    rig.Pause();
    EXPECT_LT(MsSince(t), kPromptMs);  // the writer let go of the lock instead of waiting it out
    // The device has played what was due when the pause came (a loaded machine may run
    // its pump late), and nothing more in the 200 ms after.
    audio::VirtualAudioSync();
    const uint64_t heard = log_.SoundFrames();
    SleepMs(200);
    audio::VirtualAudioSync();
    EXPECT_LE(log_.SoundFrames(), heard + 48);  // silent while paused
    rig.Resume();
    ASSERT_TRUE(WaitFor([&] { return log_.SoundFrames() > heard + 48000 / 2; }, 3000));
    rig.StopTask();
    EXPECT_GT(ExpectCounterContinues(log_, 0), 48000u / 2);
}

TEST_P(AudioThreadsControl, SeekDropsTheOldSoundAndPlaysFromTheTarget) {
    RigOptions o;
    o.device = GetParam();
    AudioRig rig(o);
    ASSERT_TRUE(rig.Start());
    ASSERT_TRUE(WaitFor([&] { return log_.SoundFrames() > 48000 / 5; }, 3000));
    const uint64_t target = 480000;  // 10 s
    rig.SeekTo(target);
    const size_t seek_index = log_.Frames();
    ASSERT_TRUE(WaitFor([&] { return ClockGetTime(rig.clock()) > 10100; }, 3000));
    rig.StopTask();
    // After the seek the first sound is the target's, and it runs on from there.
    const std::vector<int16_t> left = log_.Left();
    size_t i = seek_index;
    while (i < left.size() && audiotest::CounterIndex(left[i]) != target % 30000)
        i++;
    ASSERT_LT(i, left.size());
    // Nothing from before the target plays after it.
    EXPECT_GT(ExpectCounterContinues(log_, target, i), 48000u / 20);
    const uint32_t clock_ms = ClockGetTime(rig.clock());
    EXPECT_GE(clock_ms, 10000u);
    EXPECT_LT(clock_ms, 12000u);
}

int16_t Tone(uint64_t n, uint32_t, void*) {
    return audiotest::ToneSample(n, 48000, 1000.0);
}

// Peak level of the most recent `frames` played.
double RecentPeak(PlayedLog& log, size_t frames) {
    const std::vector<int16_t> left = log.Left();
    double peak = 0;
    for (size_t i = left.size() > frames ? left.size() - frames : 0; i < left.size(); i++)
        peak = std::max(peak, std::fabs(static_cast<double>(left[i])));
    return peak;
}

TEST_P(AudioThreadsControl, VolumeFromSilenceToFullAndMute) {
    RigOptions o;
    o.device = GetParam();
    o.gen = Tone;
    AudioRig rig(o);
    ASSERT_TRUE(rig.Start());
    ASSERT_TRUE(WaitFor([&] { return log_.SoundFrames() > 48000 / 5; }, 3000));
    for (uint32_t level : {0u, 0x1000u, 0x4000u, 0x8000u, 0xC000u, 0xFFFFu}) {
        PlayerAudioConfig cfg{};
        cfg.flags = kAudioCfgVolume;
        cfg.volume = level << 16 | level;
        ASSERT_EQ(rig.Configure(cfg), 1);
        ASSERT_TRUE(PlayFor(150));
        // DirectSound: a logarithmic scale; waveOut: linear.
        const double gain = GetParam() == kAudioDeviceDirectSound
                                ? (level ? std::pow(10.0, DsVolumeToDecibels(level) / 2000.0) : 0.0)
                                : level / 65536.0;
        EXPECT_NEAR(RecentPeak(log_, 2400), 12000 * gain, 12000 * 0.01 + 2) << "level " << level;
    }
    PlayerAudioConfig mute{};
    mute.flags = kAudioCfgMute;
    mute.mute = 1;
    ASSERT_EQ(rig.Configure(mute), 1);
    ASSERT_TRUE(PlayFor(150));
    EXPECT_EQ(RecentPeak(log_, 2400), 0.0);
    mute.mute = 0;
    ASSERT_EQ(rig.Configure(mute), 1);
    ASSERT_TRUE(PlayFor(150));
    EXPECT_NEAR(RecentPeak(log_, 2400), 12000, 121);
    rig.StopTask();
}

// A device that stops consuming sound: the writer waits a second, takes it as stalled,
// resets it and drops the block; when the device plays again so does the sound.
TEST_P(AudioThreadsControl, StalledDeviceIsResetAndPlayingGoesOn) {
    RigOptions o;
    o.device = GetParam();
    AudioRig rig(o);
    ASSERT_TRUE(rig.Start());
    ASSERT_TRUE(WaitFor([&] { return rig.out()->writer_waiting.load() != 0; }, 3000));
    audio::SetVirtualFaults({false, true});
    ASSERT_TRUE(WaitFor([&] { return rig.longest_write_ms() >= 1000; }, 4000));
    EXPECT_LT(rig.longest_write_ms(), 1500u);
    audio::SetVirtualFaults({false, false});
    const uint64_t heard = log_.SoundFrames();
    ASSERT_TRUE(WaitFor([&] { return log_.SoundFrames() > heard + 48000 / 4; }, 3000));
    rig.StopTask();
}

// A flush (the first step of stopping) frees a writer that waits on a stalled device at
// once, and closing then does not hang on the stalled device.
TEST_P(AudioThreadsControl, FlushAndCloseWhileTheWriterWaitsOnAStalledDevice) {
    RigOptions o;
    o.device = GetParam();
    auto rig = std::make_unique<AudioRig>(o);
    ASSERT_TRUE(rig->Start());
    ASSERT_TRUE(WaitFor([&] { return rig->out()->writer_waiting.load() != 0; }, 3000));
    audio::SetVirtualFaults({false, true});
    SleepMs(50);
    auto t = Clock::now();
    AudioOutFlush(rig->out());
    rig->StopTask();
    EXPECT_LT(MsSince(t), kPromptMs);
    t = Clock::now();
    rig.reset();
    EXPECT_LT(MsSince(t), kPromptMs);
}

// Closing while sound is queued lets it play out for at most a second.
TEST_P(AudioThreadsControl, CloseWhilePlaying) {
    RigOptions o;
    o.device = GetParam();
    auto rig = std::make_unique<AudioRig>(o);
    ASSERT_TRUE(rig->Start());
    ASSERT_TRUE(WaitFor([&] { return log_.SoundFrames() > 48000 / 10; }, 3000));
    const auto t = Clock::now();
    rig.reset();
    EXPECT_LT(MsSince(t), kPromptMs);
    ExpectCounterContinues(log_, 0);
}

INSTANTIATE_TEST_SUITE_P(AudioThreads, AudioThreadsControl,
                         ::testing::Values(kAudioDeviceDirectSound, kAudioDeviceWaveOut),
                         [](const ::testing::TestParamInfo<uint32_t>& p) {
                             return p.param == kAudioDeviceDirectSound ? "DirectSound" : "WaveOut";
                         });

}  // namespace

namespace {

// An output format other than the source's: the device is opened again at the new
// format and the renderer converts every block on the way (here 48 kHz stereo to
// 44.1 kHz mono); the tone keeps its pitch and level.
TEST(AudioOutFormat, ConvertsToTheConfiguredOutputFormat) {
    PlayedLog log;
    log.Attach();
    RigOptions o;
    o.gen = Tone;
    AudioRig rig(o);
    ASSERT_TRUE(rig.Start());
    PlayerAudioConfig cfg{};
    cfg.flags = kAudioCfgFormat;
    cfg.sample_rate = 44100;
    cfg.channels = 1;
    ASSERT_EQ(rig.Configure(cfg), 1);
    ASSERT_NE(rig.out()->converter, nullptr);
    ASSERT_TRUE(WaitFor([&] { return log.LastRate() == 44100 && log.SoundFrames() > 44100 / 2; }, 4000));
    log.Clear();
    ASSERT_TRUE(WaitFor([&] { return log.SoundFrames() > 44100 / 2; }, 4000));
    rig.StopTask();
    log.Detach();
    // The tone without the silence a loaded machine may put in it (the device ran dry
    // or the writer came late): runs of zeros that a tone never has.
    const std::vector<int16_t> played = log.Left();
    std::vector<int16_t> left;
    for (size_t i = 0; i < played.size();) {
        size_t end = i;
        while (end < played.size() && played[end] == 0)
            end++;
        if (end - i < 8)
            left.insert(left.end(), played.begin() + static_cast<std::ptrdiff_t>(i),
                        played.begin() + static_cast<std::ptrdiff_t>(end));
        i = end;
        if (i < played.size())
            left.push_back(played[i++]);
    }
    // Rising zero crossings over the sound: 1,000 per second of output at 44.1 kHz.
    size_t first = 0, last = 0, crossings = 0;
    double peak = 0;
    for (size_t i = 1; i < left.size(); i++) {
        peak = std::max(peak, std::fabs(static_cast<double>(left[i])));
        if (left[i - 1] < 0 && left[i] >= 0) {
            if (!crossings)
                first = i;
            last = i;
            crossings++;
        }
    }
    ASSERT_GT(crossings, 100u);
    const double hz = (crossings - 1) * 44100.0 / (last - first);
    EXPECT_NEAR(hz, 1000.0, 2.0);
    EXPECT_NEAR(peak, 12000, 150);
}

}  // namespace
