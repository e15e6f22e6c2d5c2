// The audio renderer and its two devices on the virtual sink: sizes, volume and mute,
// speed, and the chunk ring that re-bases the clock.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "engine/base/media_clock.h"
#include "engine/output/audio/audio_out_internal.h"
#include "engine/player/player.h"
#include "platform/audio/audio_virtual.h"
#include "platform/audio/wave_out.h"
#include "platform/os/os_time.h"
#include "tests/support/audio_rig.h"
#include "tests/support/tone_plugin.h"

namespace {

AudioTrackInfo Track(uint32_t rate, uint32_t channels, uint32_t pcm_block) {
    AudioTrackInfo t = audiotest::ToneTrack(rate, channels);
    t.samples_per_frame = 1024;
    t.pcm_block_size = pcm_block;
    return t;
}

struct OutHolder {
    AudioOut* out = nullptr;
    ~OutHolder() { AudioOutDestroy(out); }
};

struct DeviceCase {
    uint32_t type, rate, channels, pcm_block;
    uint32_t renderer_bytes;  // the renderer's buffer
    uint32_t device_bytes;    // what the device holds: whole 50 ms blocks
};

TEST(AudioOutDevice, BufferSizes) {
    const DeviceCase cases[] = {
        // 22 blocks of 1,024 (22,528 frames); ten 50 ms blocks of 8,820 bytes.
        {kAudioDeviceDirectSound, 44100, 2, 1024, 90112, 88200},
        // 12 blocks of 2,048 (24,576 frames).
        {kAudioDeviceDirectSound, 48000, 2, 2048, 98304, 96000},
        // 4 blocks of 1,024 (4,096 frames, 8,192 bytes).
        {kAudioDeviceWaveOut, 8000, 1, 1024, 8192, 8000},
        // 11 blocks of 1,024; ten 1,102-frame blocks (2,204 bytes).
        {kAudioDeviceWaveOut, 22050, 1, 1024, 22528, 22040},
    };
    for (const auto& c : cases) {
        OutHolder h;
        const AudioTrackInfo t = Track(c.rate, c.channels, c.pcm_block);
        ASSERT_EQ(AudioOutCreate(&h.out, &t, nullptr, 1), kSdkOk);
        ASSERT_EQ(AudioOutSelectDevice(h.out, c.type), kSdkOk);
        EXPECT_EQ(h.out->buffer_bytes, c.renderer_bytes) << c.rate;
        EXPECT_EQ(h.out->table.free_bytes(h.out), c.device_bytes) << c.rate;
        EXPECT_EQ(h.out->device_type, c.type);
    }
}

TEST(AudioOutDevice, DirectSoundVolumeMapping) {
    const struct {
        uint32_t linear;
        int32_t centibels;
    } cases[] = {{65535, 0}, {32768, -624}, {16384, -1249}, {256, -4999}, {2, -9374}, {1, -10000}, {0, -10000}};
    for (const auto& c : cases) {
        EXPECT_EQ(DsVolumeToDecibels(c.linear), c.centibels) << c.linear;
        if (c.linear > 1) {
            // The inverse lands within the truncation of one centibel.
            const uint32_t back = DsVolumeFromDecibels(c.centibels);
            EXPECT_NEAR(static_cast<double>(back), c.linear, c.linear * 0.0025 + 1) << c.linear;
        }
    }
    EXPECT_EQ(DsVolumeFromDecibels(0), 65535u);
    EXPECT_EQ(DsVolumeFromDecibels(-10000), 1u);
}

TEST(AudioOutDevice, MuteTwiceThenUnmuteRestoresTheLevel) {
    OutHolder h;
    const AudioTrackInfo t = Track(48000, 2, 2048);
    ASSERT_EQ(AudioOutCreate(&h.out, &t, nullptr, 1), kSdkOk);
    PlayerAudioConfig cfg{};
    cfg.flags = kAudioCfgDevice | kAudioCfgVolume;
    cfg.device = kAudioDeviceDirectSound;
    cfg.volume = 0x40004000;
    ASSERT_EQ(AudioOutConfig(h.out, &cfg), 1);
    EXPECT_NEAR(h.out->table.get_volume(h.out), 0x4000, 0x4000 * 0.003);
    cfg.flags = kAudioCfgMute;
    cfg.mute = 1;
    ASSERT_EQ(AudioOutConfig(h.out, &cfg), 1);
    ASSERT_EQ(AudioOutConfig(h.out, &cfg), 1);
    EXPECT_EQ(h.out->table.get_volume(h.out), 1u);  // silent
    EXPECT_EQ(h.out->mute.load(), 1u);
    cfg.mute = 0;
    ASSERT_EQ(AudioOutConfig(h.out, &cfg), 1);
    EXPECT_NEAR(h.out->table.get_volume(h.out), 0x4000, 0x4000 * 0.003);
}

TEST(AudioOutDevice, WaveOutVolumeAndMute) {
    OutHolder h;
    const AudioTrackInfo t = Track(44100, 2, 1024);
    ASSERT_EQ(AudioOutCreate(&h.out, &t, nullptr, 1), kSdkOk);
    PlayerAudioConfig cfg{};
    cfg.flags = kAudioCfgDevice | kAudioCfgVolume | kAudioCfgMute;
    cfg.device = kAudioDeviceWaveOut;
    cfg.volume = 0x1234FFFF;  // both channels get the low half
    cfg.mute = 1;
    ASSERT_EQ(AudioOutConfig(h.out, &cfg), 1);
    EXPECT_EQ(h.out->volume.load(), 0xFFFFFFFFu);
    EXPECT_EQ(h.out->table.get_volume(h.out), 0xFFFFu);
    EXPECT_EQ(h.out->table.get_mute(h.out), 1);
    EXPECT_TRUE(audio::MixerGetWaveMute());
    EXPECT_EQ(h.out->table.fits_block(h.out, 2205), 1);
    EXPECT_EQ(h.out->table.fits_block(h.out, 2206), 0);
    cfg.flags = kAudioCfgMute;
    cfg.mute = 0;
    ASSERT_EQ(AudioOutConfig(h.out, &cfg), 1);
    EXPECT_FALSE(audio::MixerGetWaveMute());
    EXPECT_GE(audio::WaveOutGetNumDevs(), 1u);
}

// The rate the virtual sink last played at.
std::atomic<uint32_t> g_tap_rate{0};
void RateTap(void*, const int16_t*, uint32_t, uint32_t, uint32_t rate) {
    g_tap_rate.store(rate);
}

TEST(AudioOutDevice, SpeedChangesTheDeviceRate) {
    audio::SetVirtualTap(RateTap, nullptr);
    const struct {
        uint32_t type, rate, speed, device_rate;
    } cases[] = {{kAudioDeviceDirectSound, 48000, 150, 72000}, {kAudioDeviceWaveOut, 44100, 200, 88200},
                 {kAudioDeviceDirectSound, 22050, 50, 11025}};
    for (const auto& c : cases) {
        OutHolder h;
        const AudioTrackInfo t = Track(c.rate, 2, 1024);
        ASSERT_EQ(AudioOutCreate(&h.out, &t, nullptr, 1), kSdkOk);
        ASSERT_EQ(AudioOutSelectDevice(h.out, c.type), kSdkOk);
        EXPECT_EQ(AudioOutSetRate(h.out, 100), 1);  // unchanged
        EXPECT_EQ(AudioOutSetRate(h.out, c.speed), 1);
        EXPECT_EQ(h.out->speed.load(), c.speed);
        g_tap_rate.store(0);
        for (int i = 0; i < 200 && g_tap_rate.load() != c.device_rate; i++)
            os::SleepMs(5);
        EXPECT_EQ(g_tap_rate.load(), c.device_rate);
        // The same format again is no change.
        EXPECT_EQ(AudioOutSetFormat(h.out, c.rate, 2), 0);
        EXPECT_EQ(AudioOutSetFormat(h.out, 0, 2), 0);
        EXPECT_EQ(h.out->converter, nullptr);
    }
    audio::SetVirtualTap(nullptr, nullptr);
}

TEST(AudioOutDevice, DeviceThatCannotOpenFailsTheConfiguration) {
    OutHolder h;
    const AudioTrackInfo t = Track(44100, 2, 1024);
    ASSERT_EQ(AudioOutCreate(&h.out, &t, nullptr, 1), kSdkOk);
    audio::SetVirtualFaults({true, false});
    PlayerAudioConfig cfg{};
    cfg.flags = kAudioCfgDevice | kAudioCfgVolume;
    cfg.device = kAudioDeviceDirectSound;
    cfg.volume = 0xFFFF;
    EXPECT_EQ(AudioOutConfig(h.out, &cfg), 0);
    audio::SetVirtualFaults({false, false});
    EXPECT_EQ(h.out->device, nullptr);
    // Writing without a device drops the block instead of waiting.
    int16_t s[4] = {};
    PcmBlock b{nullptr, {s, s}, 4, 4, 0};
    EXPECT_EQ(AudioOutWrite(h.out, &b), 1);
    EXPECT_EQ(b.filled, 0u);
    EXPECT_EQ(AudioOutSelectDevice(nullptr, 4), kSdkErrBadArgument);
}

// A device of endless room that plays nothing by itself: the test reports played bytes.
struct FakeDevice {
    uint32_t writes = 0;
};
uint32_t FakeFree(AudioOut*) {
    return 1u << 30;
}
int FakeWrite(AudioOut* out, const int16_t*, const int16_t*, uint32_t) {
    static_cast<FakeDevice*>(out->device)->writes++;
    return 1;
}
int FakeOk(AudioOut*) {
    return 1;
}

// Puts the fake device under the renderer, re-basing `clock`.
void UseFakeDevice(AudioOut* out, FakeDevice* dev, MediaClock* clock) {
    out->device = dev;
    out->resync_clock.store(clock);
    out->table = AudioDeviceTable{};
    out->table.free_bytes = FakeFree;
    out->table.write = FakeWrite;
    out->table.reset = FakeOk;
}

std::atomic<uint32_t> g_tick{1000};
uint32_t TestTick() {
    return g_tick.load();
}

TEST(AudioOutRing, PlayedBytesReBaseTheClockOnTheChunkReached) {
    os::SetTickSourceForTest(TestTick);
    MediaClock* clock = ClockCreate(0, 100);
    ClockStart(clock, 0);  // follows the audio: frozen until the first report
    OutHolder h;
    const AudioTrackInfo t = Track(48000, 2, 480);
    ASSERT_EQ(AudioOutCreate(&h.out, &t, clock, 1), kSdkOk);
    FakeDevice dev;
    UseFakeDevice(h.out, &dev, clock);
    std::vector<int16_t> l(480), r(480);
    for (uint32_t i = 0; i < 5; i++) {
        PcmBlock b{nullptr, {l.data(), r.data()}, 480, 480, 10000 + i * 10};  // 10 ms chunks
        ASSERT_EQ(AudioOutWrite(h.out, &b), 1);
    }
    EXPECT_EQ(dev.writes, 5u);
    EXPECT_EQ(ClockGetTime(clock), 0u);
    // 2.5 chunks played: the clock jumps to chunk 2's stamp plus the half of it played.
    AudioOutPlayed(h.out, 1200 * 4);
    EXPECT_EQ(ClockGetTime(clock), 10025u);
    EXPECT_FALSE(AudioOutIsDrained(h.out));
    g_tick += 10;
    EXPECT_EQ(ClockGetTime(clock), 10035u);
    // Reports 5 ms off the running clock (10,030 and 10,040 at 10,035) change nothing.
    AudioOutPlayed(h.out, 240 * 4);
    AudioOutPlayed(h.out, 480 * 4);
    EXPECT_EQ(ClockGetTime(clock), 10035u);
    AudioOutPlayed(h.out, 0);  // the whole head chunk, the last one: the clock is at its end
    EXPECT_TRUE(AudioOutIsDrained(h.out));
    EXPECT_EQ(ClockGetTime(clock), 10050u);
    AudioOutPlayed(h.out, 4800);  // nothing left: no effect
    EXPECT_EQ(ClockGetTime(clock), 10050u);
    h.out->device = nullptr;
    ClockDestroy(clock);
    os::SetTickSourceForTest(nullptr);
}

// Sound that fits one chunk crosses no chunk boundary while it plays: the clock that
// waits for the audio starts at the chunk's end once it has played out, and runs on.
TEST(AudioOutRing, OneChunkPlayedOutStartsTheWaitingClockAtItsEnd) {
    os::SetTickSourceForTest(TestTick);
    MediaClock* clock = ClockCreate(0, 100);
    ClockStart(clock, 0);
    OutHolder h;
    const AudioTrackInfo t = Track(16000, 1, 1024);
    ASSERT_EQ(AudioOutCreate(&h.out, &t, clock, 0), kSdkOk);
    FakeDevice dev;
    UseFakeDevice(h.out, &dev, clock);
    std::vector<int16_t> l(1024);
    PcmBlock b{nullptr, {l.data(), nullptr}, 1024, 1024, 64};  // 64 ms from 64 ms
    ASSERT_EQ(AudioOutWrite(h.out, &b), 1);
    AudioOutPlayed(h.out, 512 * 2);
    EXPECT_EQ(ClockGetTime(clock), 0u);
    AudioOutPlayed(h.out, 512 * 2);
    EXPECT_EQ(ClockGetTime(clock), 128u);
    g_tick += 100;
    EXPECT_EQ(ClockGetTime(clock), 228u);
    h.out->device = nullptr;
    ClockDestroy(clock);
    os::SetTickSourceForTest(nullptr);
}

TEST(AudioThreadsRing, FullRingMakesTheWriterWaitForPlayedChunks) {
    OutHolder h;
    const AudioTrackInfo t = Track(48000, 1, 64);
    ASSERT_EQ(AudioOutCreate(&h.out, &t, nullptr, 1), kSdkOk);
    FakeDevice dev;
    h.out->device = &dev;
    h.out->table = AudioDeviceTable{};
    h.out->table.free_bytes = FakeFree;
    h.out->table.write = FakeWrite;
    h.out->table.reset = FakeOk;
    std::vector<int16_t> s(64);
    for (uint32_t i = 0; i < kAudioRingEntries; i++) {
        PcmBlock b{nullptr, {s.data(), nullptr}, 64, 64, i};
        ASSERT_EQ(AudioOutWrite(h.out, &b), 1);
    }
    std::thread player([&] {
        while (!h.out->writer_waiting.load())
            std::this_thread::yield();
        AudioOutPlayed(h.out, 64 * 2);
        AudioOutWake(h.out);
    });
    PcmBlock b{nullptr, {s.data(), nullptr}, 64, 64, 500};
    EXPECT_EQ(AudioOutWrite(h.out, &b), 1);
    player.join();
    EXPECT_EQ(dev.writes, kAudioRingEntries + 1);  // written after the wait, not dropped
    h.out->device = nullptr;
}

}  // namespace

namespace {

// waveOut queues whole 50 ms blocks only once more than a block is waiting: exactly one
// block's worth stays pending, the next write sends it. At the end of a stream the
// drain check sends what is left, so that the renderer can see everything played.
TEST(AudioThreadsWaveOut, WholeBlocksGoOutAndTheDrainSendsTheRest) {
    audiotest::PlayedLog log;
    log.Attach();
    OutHolder h;
    const AudioTrackInfo t = Track(8000, 1, 1024);
    ASSERT_EQ(AudioOutCreate(&h.out, &t, nullptr, 1), kSdkOk);
    ASSERT_EQ(AudioOutSelectDevice(h.out, kAudioDeviceWaveOut), kSdkOk);
    std::vector<int16_t> s(400, 1000);  // one 50 ms block at 8 kHz
    PcmBlock b{nullptr, {s.data(), nullptr}, 400, 400, 0};
    ASSERT_EQ(AudioOutWrite(h.out, &b), 1);
    os::SleepMs(150);
    EXPECT_EQ(log.SoundFrames(), 0u);
    PcmBlock one{nullptr, {s.data(), nullptr}, 1, 1, 50};
    ASSERT_EQ(AudioOutWrite(h.out, &one), 1);
    for (int i = 0; i < 100 && log.SoundFrames() < 400; i++)
        os::SleepMs(5);
    os::SleepMs(100);
    EXPECT_EQ(log.SoundFrames(), 400u);  // the block, not the one sample after it
    EXPECT_FALSE(AudioOutIsDrained(h.out));
    bool drained = false;
    for (int i = 0; i < 200 && !drained; i++) {
        drained = AudioOutIsDrained(h.out);
        os::SleepMs(5);
    }
    EXPECT_TRUE(drained);
    EXPECT_EQ(log.SoundFrames(), 401u);
    log.Detach();
}

}  // namespace

namespace {

// DirectSound starts its buffer once half of it is filled; a stream shorter than that
// is started by the drain check, so its end is still reached.
TEST(AudioThreadsDirectSound, ShortStreamIsPlayedOutByTheDrainCheck) {
    audiotest::PlayedLog log;
    log.Attach();
    OutHolder h;
    const AudioTrackInfo t = Track(8000, 1, 1024);
    ASSERT_EQ(AudioOutCreate(&h.out, &t, nullptr, 1), kSdkOk);
    ASSERT_EQ(AudioOutSelectDevice(h.out, kAudioDeviceDirectSound), kSdkOk);
    std::vector<int16_t> s(800, 1000);  // 100 ms
    PcmBlock b{nullptr, {s.data(), nullptr}, 800, 800, 0};
    ASSERT_EQ(AudioOutWrite(h.out, &b), 1);
    os::SleepMs(150);
    EXPECT_EQ(log.SoundFrames(), 0u);  // below the start threshold
    bool drained = false;
    for (int i = 0; i < 200 && !drained; i++) {
        drained = AudioOutIsDrained(h.out);
        os::SleepMs(5);
    }
    EXPECT_TRUE(drained);
    EXPECT_EQ(log.SoundFrames(), 800u);
    log.Detach();
}

}  // namespace
