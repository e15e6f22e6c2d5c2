// The audio path end to end on the virtual sink: what is heard, and the media clock
// against what the device has played.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <thread>

#include "engine/player/player.h"
#include "platform/audio/audio_virtual.h"
#include "platform/os/os_time.h"
#include "tests/support/audio_rig.h"
#include "tests/support/test_data.h"
#include "tests/support/tone_plugin.h"

namespace {

using audiotest::AudioRig;
using audiotest::PlayedLog;
using audiotest::RigOptions;

// Checks that the left channel is silence, then the counter from `first` on without a
// gap or a repeat, then silence. Returns the number of counter frames heard.
uint64_t ExpectCounterRun(const std::vector<int16_t>& left, const std::vector<int16_t>& right, uint64_t first) {
    size_t i = 0;
    while (i < left.size() && left[i] == 0 && right[i] == 0)
        i++;
    uint64_t n = first;
    uint64_t heard = 0;
    for (; i < left.size(); i++, n++, heard++) {
        if (left[i] == 0 && right[i] == 0)
            break;
        if (left[i] != audiotest::CounterSample(n, 0) || right[i] != audiotest::CounterSample(n, 1)) {
            ADD_FAILURE() << "frame " << heard << " of the run: heard " << left[i] << " for counter " << n;
            return heard;
        }
    }
    for (; i < left.size(); i++) {
        if (left[i] != 0 || right[i] != 0) {
            ADD_FAILURE() << "sound after the run at frame " << i;
            break;
        }
    }
    return heard;
}

uint32_t ReadLe(const std::vector<uint8_t>& b, size_t at, int bytes) {
    uint32_t v = 0;
    for (int k = bytes - 1; k >= 0; k--)
        v = v << 8 | b[at + k];
    return v;
}

int16_t ToneGen(uint64_t n, uint32_t, void* arg) {
    return audiotest::ToneSample(n, 48000, *static_cast<double*>(arg));
}

std::atomic<uint32_t> g_tick{0};
uint32_t ManualTick() {
    return g_tick.load();
}

// Drives the hand-moved tick a step at a time: the sink plays up to each new tick, then
// the driver waits (in real time) until the device's thread is no more than a few blocks
// behind in its reports of what was heard and the writer keeps the device at least a
// quarter second ahead (or has handed over the whole source), as they would in real
// playback, where they are fast against a step. So what is heard does not depend on how
// this machine schedules the threads. After the source's end the reports stop at its
// last frame, so the device's silence cannot run ahead of its thread either (a looping
// buffer whose played stretches were not yet cleared would play them again).
class VirtualTimeDriver {
public:
    VirtualTimeDriver(AudioRig& rig, PlayedLog& log, uint64_t source_frames)
        : rig_(rig), log_(log), source_frames_(source_frames) {}

    // Returns the frames with sound heard so far.
    uint64_t Step(uint32_t tick_step) {
        const uint64_t block = 48000 / 20;  // the device reports every 50 ms block
        g_tick += tick_step;
        audio::VirtualAudioSync();
        const uint64_t sound = log_.SoundFrames();
        if (lead_in_ == kUnknown && sound > 0)
            lead_in_ = log_.Frames() - sound;  // the device's silence before the first sound
        const uint64_t heard = lead_in_ == kUnknown ? 0 : log_.Frames() - lead_in_;
        for (int wait = 0; wait < 1000; wait++) {
            const uint64_t written = rig_.written_frames();
            const uint64_t reported = written - rig_.unreported_frames();
            if (reported + 4 * block >= heard && written >= std::min(heard + 48000 / 4, source_frames_))
                break;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        return sound;
    }

private:
    static constexpr uint64_t kUnknown = ~0ull;
    AudioRig& rig_;
    PlayedLog& log_;
    const uint64_t source_frames_;
    uint64_t lead_in_ = kUnknown;
};

// 100 %: the WAV the virtual sink captured holds the whole tone, sample for sample,
// after the device's initial silence: nothing lost, nothing repeated. Played in virtual
// time, so that a thread this machine leaves unscheduled is not heard as a gap.
TEST(AudioPath, CapturedWavHoldsTheToneExactly) {
    for (uint32_t device : {kAudioDeviceDirectSound, kAudioDeviceWaveOut}) {
        const std::string wav = rrtest::TempDir() + "/tone" + std::to_string(device) + ".wav";
        ASSERT_TRUE(audio::SetCaptureFile(wav.c_str()));
        double hz = 997;
        RigOptions o;
        o.device = device;
        o.gen = ToneGen;
        o.gen_arg = &hz;
        o.total_frames = 48 * 1024;  // about 1 s
        g_tick.store(100000);
        os::SetTickSourceForTest(ManualTick);
        PlayedLog log;
        log.Attach();
        bool drained = false;
        {
            AudioRig rig(o);
            EXPECT_TRUE(rig.Start());
            // 8 ms steps, up to 10 s of virtual time for the tone, its start and its drain.
            VirtualTimeDriver driver(rig, log, o.total_frames);
            for (int step = 0; step < 1250 && !drained; step++) {
                driver.Step(8);
                drained = rig.source_done() && AudioOutIsDrained(rig.out());
            }
            rig.StopTask();
        }
        log.Detach();
        os::SetTickSourceForTest(nullptr);
        ASSERT_TRUE(audio::SetCaptureFile(nullptr));
        ASSERT_TRUE(drained) << "device " << device;

        std::ifstream f(wav, std::ios::binary);
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        ASSERT_GT(bytes.size(), 44u);
        EXPECT_EQ(ReadLe(bytes, 22, 2), 2u);
        EXPECT_EQ(ReadLe(bytes, 24, 4), 48000u);
        const uint32_t data = ReadLe(bytes, 40, 4);
        ASSERT_EQ(data, bytes.size() - 44);
        const auto* s = reinterpret_cast<const int16_t*>(bytes.data() + 44);
        const size_t frames = data / 4;
        size_t i = 0;
        while (i < frames && s[2 * i] == 0)
            i++;
        // The tone starts at its sample 1 (sample 0 is 0).
        uint64_t n = 1;
        for (; i < frames && n < o.total_frames; i++, n++) {
            const int16_t want = audiotest::ToneSample(n, 48000, hz);
            if (s[2 * i] != want || s[2 * i + 1] != want) {
                ADD_FAILURE() << "device " << device << ": frame " << n << " of the tone differs";
                break;
            }
        }
        EXPECT_EQ(n, o.total_frames) << "device " << device;
        for (; i < frames; i++)
            ASSERT_EQ(s[2 * i], 0) << "sound after the tone, device " << device;
    }
}

// Plays `media_ms` of the counter at a speed in virtual time and returns the largest
// difference between the media clock and the device's played position.
//
// The tick moves only by hand, a step at a time (`VirtualTimeDriver`), so the comparison
// does not depend on how this machine schedules the threads.
double PlayInVirtualTime(uint32_t speed, uint32_t media_ms, PlayedLog& log) {
    g_tick.store(100000);
    os::SetTickSourceForTest(ManualTick);
    log.Clear();
    log.Attach();
    double worst = 0;
    {
        RigOptions o;
        AudioRig rig(o);
        EXPECT_TRUE(rig.Start());
        EXPECT_EQ(AudioOutSetRate(rig.out(), speed), 1);
        ClockSetRate(rig.clock(), speed);
        // Steps of 8 ms of media: a report that the device's thread makes while the tick
        // moves on is late by at most one step.
        const uint32_t tick_step = 8 * 100 / speed;
        const uint32_t steps = media_ms * 100 / speed / tick_step;
        VirtualTimeDriver driver(rig, log, o.total_frames);
        for (uint32_t step = 0; step < steps; step++) {
            const uint64_t heard = driver.Step(tick_step);
            const uint32_t clock_ms = ClockGetTime(rig.clock());
            if (clock_ms == 0)
                continue;  // the start: the clock waits for the first played chunk
            const double device_ms = heard * 1000.0 / 48000;
            worst = std::max(worst, std::fabs(clock_ms - device_ms));
        }
        rig.StopTask();
    }
    log.Detach();
    os::SetTickSourceForTest(nullptr);
    return worst;
}

// At 50 % and 200 % the device plays every sample, slower or faster (its rate changes
// with the speed), and the clock keeps to the device's position.
TEST(AudioPath, SpeedKeepsClockAndDeviceTogether) {
    for (uint32_t speed : {50u, 200u}) {
        PlayedLog log;
        const double worst = PlayInVirtualTime(speed, 5000, log);
        EXPECT_LT(worst, 20.0) << "speed " << speed;
        EXPECT_EQ(log.LastRate(), 48000u * speed / 100);
        EXPECT_GT(log.SoundFrames(), 48000u * 4);
        ExpectCounterRun(log.Left(), log.Right(), 0);
    }
}

// Sixty seconds of playback: the clock stays within 20 ms of the device's played
// position from the first report on.
TEST(AudioPath, ClockFollowsTheDeviceForSixtySeconds) {
    PlayedLog log;
    const double worst = PlayInVirtualTime(100, 60000, log);
    EXPECT_LT(worst, 20.0);
    EXPECT_GT(log.SoundFrames(), 48000u * 59);
    ExpectCounterRun(log.Left(), log.Right(), 0);
}

}  // namespace
