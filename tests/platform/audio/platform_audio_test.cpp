// The platform's sound output: backend selection, the SDL2 backend (on SDL's dummy
// driver, which needs no sound card), the virtual sink's faults and WAV capture, and the
// waveOut and DirectSound stand-ins built on them.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <thread>
#include <vector>

#include "platform/audio/audio_stream.h"
#include "platform/audio/audio_virtual.h"
#include "platform/audio/output_mixer.h"
#include "platform/audio/sound_buffer.h"
#include "platform/audio/wave_out.h"
#include "platform/os/os_sync.h"
#include "platform/os/os_time.h"
#include "tests/support/test_data.h"

namespace {

struct PullCount {
    std::atomic<uint64_t> bytes{0};
    uint8_t fill = 0;
};

void CountingPull(void* user, uint8_t* dst, uint32_t bytes) {
    auto* c = static_cast<PullCount*>(user);
    std::memset(dst, c->fill, bytes);
    c->bytes += bytes;
}

template <typename F>
bool WaitFor(F cond, uint32_t ms) {
    for (uint32_t i = 0; i < ms; i += 2) {
        if (cond())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return cond();
}

class PlatformAudio : public ::testing::Test {
protected:
    void TearDown() override {
        audio::ForceBackend("virtual");
        audio::SetVirtualFaults({false, false});
    }
};

TEST_F(PlatformAudio, SdlBackendPlaysOnTheDummyDriver) {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    audio::ForceBackend("sdl");
    PullCount count;
    audio::Stream* s = audio::OpenStream({44100, 2}, CountingPull, &count);
    ASSERT_NE(s, nullptr);
    EXPECT_STREQ(audio::StreamBackendName(s), "sdl");
    EXPECT_TRUE(WaitFor([&] { return count.bytes.load() > 4 * 4410; }, 3000));
    EXPECT_TRUE(audio::SetStreamRate(s, 88200));
    const uint64_t before = count.bytes.load();
    EXPECT_TRUE(WaitFor([&] { return count.bytes.load() > before + 4 * 4410; }, 3000));
    audio::CloseStream(s);
    const uint64_t after_close = count.bytes.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(count.bytes.load(), after_close);  // no pull after the close
    unsetenv("SDL_AUDIODRIVER");
}

TEST_F(PlatformAudio, SelectionFaultsAndDeviceCount) {
    audio::ForceBackend("virtual");
    EXPECT_EQ(audio::OutputDeviceCount(), 1u);
    EXPECT_EQ(audio::WaveOutGetNumDevs(), 1u);
    PullCount count;
    EXPECT_EQ(audio::OpenStream({0, 2}, CountingPull, &count), nullptr);
    EXPECT_EQ(audio::OpenStream({48000, 3}, CountingPull, &count), nullptr);
    audio::SetVirtualFaults({true, false});
    EXPECT_EQ(audio::OpenStream({48000, 2}, CountingPull, &count), nullptr);
    audio::WaveOut* w = nullptr;
    EXPECT_NE(audio::WaveOutOpen(&w, 48000, 2, nullptr, nullptr), audio::kWaveOk);
    EXPECT_EQ(audio::SoundBufferCreate(48000, 2, 9600), nullptr);
    audio::SetVirtualFaults({false, false});
    // The virtual sink plays at the stream's rate: after a pump pass begun at `before`
    // it has played everything due then, and by `after` nothing beyond what is due then,
    // however late a loaded machine runs its pump (a late pass plays what it could not
    // pull in time as a gap).
    const uint32_t opening = os::TickMs();
    const uint64_t gaps = audio::VirtualGapFrames();
    audio::Stream* s = audio::OpenStream({8000, 1}, CountingPull, &count);
    ASSERT_NE(s, nullptr);
    const uint32_t opened = os::TickMs();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const uint32_t before = os::TickMs();
    audio::VirtualAudioSync();
    const uint64_t frames = count.bytes.load() / 2 + audio::VirtualGapFrames() - gaps;
    const uint32_t after = os::TickMs();
    EXPECT_GE(frames + 8, static_cast<uint64_t>(before - opened) * 8);
    EXPECT_LE(frames, static_cast<uint64_t>(after - opening) * 8 + 8);
    audio::CloseStream(s);
    // Without a choice, the default order still ends at the virtual sink here.
    audio::ForceBackend(nullptr);
    setenv("RR_AUDIO", "no-such-backend", 1);
    EXPECT_GE(audio::OutputDeviceCount(), 1u);
    unsetenv("RR_AUDIO");
}

TEST_F(PlatformAudio, CaptureWritesAWavOfWhatWasPlayed) {
    audio::ForceBackend("virtual");
    const std::string path = rrtest::TempDir() + "/capture.wav";
    ASSERT_TRUE(audio::SetCaptureFile(path.c_str()));
    PullCount count;
    count.fill = 0x11;
    audio::Stream* s = audio::OpenStream({16000, 2}, CountingPull, &count);
    ASSERT_NE(s, nullptr);
    // 100 ms of sound, however long a loaded machine takes to run the pump.
    EXPECT_TRUE(WaitFor([&] { return count.bytes.load() >= 1600 * 4; }, 20000));
    audio::CloseStream(s);
    ASSERT_TRUE(audio::SetCaptureFile(nullptr));
    std::ifstream f(path, std::ios::binary);
    std::vector<uint8_t> b((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    ASSERT_GE(b.size(), 44u);
    auto u32 = [&](size_t at) { return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24; };
    EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "RIFF");
    EXPECT_EQ(u32(4), b.size() - 8);
    EXPECT_EQ(u32(24), 16000u);
    EXPECT_EQ(u32(28), 64000u);
    EXPECT_EQ(u32(40), b.size() - 44);
    // What it pulled, and the silence of any gap a loaded machine made it play.
    const std::vector<audio::CaptureGap> gaps = audio::CaptureGaps();
    uint64_t gap_frames = 0;
    for (const audio::CaptureGap& gap : gaps)
        gap_frames += gap.frames;
    EXPECT_EQ(u32(40), count.bytes.load() + gap_frames * 4);
    if (gaps.empty() || gaps[0].frame > 0) {
        EXPECT_EQ(b[44], 0x11);
    }
}

std::atomic<uint32_t> g_manual_tick{5000};
uint32_t ManualTick() {
    return g_manual_tick.load();
}

// A pass later than the sound the device holds (100 ms) finds it run dry: it plays
// silence for what was due before that, without pulling it from the stream (a burst
// would play the stream's looping buffer faster than its owner refills it), names that
// gap in the capture and plays on from the stream.
TEST_F(PlatformAudio, LatePassPlaysAGapInsteadOfABurst) {
    audio::ForceBackend("virtual");
    os::SetTickSourceForTest(ManualTick);
    const std::string path = rrtest::TempDir() + "/gap.wav";
    ASSERT_TRUE(audio::SetCaptureFile(path.c_str()));
    PullCount count;
    count.fill = 0x11;
    const uint64_t gaps = audio::VirtualGapFrames();
    audio::Stream* s = audio::OpenStream({8000, 1}, CountingPull, &count);
    ASSERT_NE(s, nullptr);
    const auto pulled = [&] { return count.bytes.load() / 2; };
    g_manual_tick += 100;  // on time: everything due is pulled
    audio::VirtualAudioSync();
    EXPECT_EQ(pulled(), 800u);
    g_manual_tick += 1000;  // a second late: 900 ms of silence, the last 100 ms pulled
    audio::VirtualAudioSync();
    EXPECT_EQ(pulled(), 1600u);
    EXPECT_EQ(audio::VirtualGapFrames() - gaps, 7200u);
    g_manual_tick += 20;
    audio::VirtualAudioSync();
    EXPECT_EQ(pulled(), 1760u);
    audio::CloseStream(s);
    ASSERT_TRUE(audio::SetCaptureFile(nullptr));
    os::SetTickSourceForTest(nullptr);
    const std::vector<audio::CaptureGap> found = audio::CaptureGaps();
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].frame, 800u);
    EXPECT_EQ(found[0].frames, 7200u);
    std::ifstream f(path, std::ios::binary);
    std::vector<uint8_t> b((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    ASSERT_EQ(b.size(), 44u + 2 * (1760 + 7200));
    for (size_t frame = 0; frame < 1760 + 7200; frame++) {
        const bool silent = frame >= 800 && frame < 8000;
        ASSERT_EQ(b[44 + 2 * frame], silent ? 0 : 0x11) << frame;
    }
}

struct DoneLog {
    std::vector<audio::WaveHeader*> done;
};

void WaveDone(audio::WaveOut*, uint32_t message, void* instance, audio::WaveHeader* h) {
    if (message == audio::kWomDone)
        static_cast<DoneLog*>(instance)->done.push_back(h);
}

TEST_F(PlatformAudio, WaveOutHandsBlocksBackInOrderAndOnReset) {
    audio::ForceBackend("virtual");
    DoneLog log;
    audio::WaveOut* w = nullptr;
    ASSERT_EQ(audio::WaveOutOpen(&w, 48000, 2, WaveDone, &log), audio::kWaveOk);
    std::vector<uint8_t> data(4 * 4800, 1);  // 100 ms per block
    audio::WaveHeader h[4]{};
    for (auto& hdr : h) {
        hdr.data = data.data();
        hdr.length = static_cast<uint32_t>(data.size());
        EXPECT_EQ(audio::WaveOutWrite(w, &hdr), audio::kWaveErrUnprepared);
        ASSERT_EQ(audio::WaveOutPrepareHeader(w, &hdr), audio::kWaveOk);
        ASSERT_EQ(audio::WaveOutWrite(w, &hdr), audio::kWaveOk);
    }
    EXPECT_EQ(audio::WaveOutUnprepareHeader(w, &h[3]), audio::kWaveErrStillPlaying);
    EXPECT_EQ(audio::WaveOutPause(w), audio::kWaveOk);
    EXPECT_EQ(audio::WaveOutRestart(w), audio::kWaveOk);
    // The callback runs on the stream's thread; read the log once the output is reset.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    ASSERT_EQ(audio::WaveOutReset(w), audio::kWaveOk);
    ASSERT_EQ(log.done.size(), 4u);
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(log.done[i], &h[i]);
        EXPECT_TRUE(h[i].flags & audio::kWaveHdrDone);
    }
    EXPECT_EQ(audio::WaveOutClose(w), audio::kWaveOk);
}

TEST_F(PlatformAudio, SoundBufferSignalsEveryPositionItPasses) {
    audio::ForceBackend("virtual");
    const uint32_t block = 4 * 480;  // 10 ms at 48 kHz stereo
    audio::SoundBuffer* b = audio::SoundBufferCreate(48000, 2, 4 * block);
    ASSERT_NE(b, nullptr);
    os::Event e0(true), e3(true), stop(true);
    const audio::SoundNotify positions[] = {{block - 1, &e0}, {4 * block - 1, &e3}, {audio::kSoundNotifyStop, &stop}};
    ASSERT_TRUE(audio::SoundBufferSetNotifications(b, positions, 3));
    EXPECT_FALSE(e0.Wait(30));  // stopped: the cursor does not move
    ASSERT_TRUE(audio::SoundBufferPlay(b, true));
    EXPECT_TRUE(e0.Wait(1000));
    EXPECT_TRUE(e3.Wait(1000));
    uint32_t cursor = 99;
    EXPECT_TRUE(audio::SoundBufferGetPosition(b, &cursor));
    EXPECT_LT(cursor, 4 * block);
    EXPECT_TRUE(audio::SoundBufferSetFrequency(b, 96000));
    EXPECT_EQ(audio::SoundBufferGetFrequency(b), 96000u);
    EXPECT_FALSE(audio::SoundBufferSetVolume(b, 1));
    EXPECT_TRUE(audio::SoundBufferSetVolume(b, -600));
    ASSERT_TRUE(audio::SoundBufferStop(b));
    EXPECT_TRUE(stop.Wait(100));
    EXPECT_GE(audio::SoundBufferPlayedBytes(b), 4u * block);
    audio::SoundBufferRelease(b);
}

// The largest sample magnitude of the last stretch the virtual sink played.
std::atomic<int> g_tap_peak{-1};
void PeakTap(void*, const int16_t* samples, uint32_t frames, uint32_t channels, uint32_t) {
    int peak = 0;
    for (uint32_t i = 0; i < frames * channels; ++i)
        peak = std::max(peak, std::abs(static_cast<int>(samples[i])));
    g_tap_peak.store(peak);
}

struct NoticeLog {
    std::atomic<int> count{0};
    std::atomic<uint32_t> control{0};
};
void CountNotice(void* user, audio::Mixer*, uint32_t control_id) {
    auto* log = static_cast<NoticeLog*>(user);
    log->control.store(control_id);
    log->count++;
}

TEST_F(PlatformAudio, MuteAndMasterVolumeReachWhatTheVirtualSinkPlays) {
    audio::ForceBackend("virtual");
    audio::SetVirtualTap(PeakTap, nullptr);
    PullCount count;
    count.fill = 0x11;  // every sample 0x1111 = 4369
    audio::Stream* s = audio::OpenStream({16000, 2}, CountingPull, &count);
    ASSERT_NE(s, nullptr);
    auto peak_becomes = [](int want) { return WaitFor([want] { return g_tap_peak.load() == want; }, 2000); };
    EXPECT_TRUE(peak_becomes(4369));
    ASSERT_EQ(audio::WaveOutSetDeviceVolume(0, 0x7FFF7FFF), audio::kMixerOk);
    EXPECT_TRUE(peak_becomes(4369 * 0x7FFF / 0x10000));
    audio::OutputMixerSetMute(true);
    EXPECT_TRUE(peak_becomes(0));
    audio::OutputMixerSetMute(false);
    ASSERT_EQ(audio::WaveOutSetDeviceVolume(0, 0xFFFFFFFF), audio::kMixerOk);
    EXPECT_TRUE(peak_becomes(4369));
    audio::CloseStream(s);
    audio::SetVirtualTap(nullptr, nullptr);
    uint32_t volume = 0;
    EXPECT_EQ(audio::WaveOutGetDeviceVolume(1, &volume), audio::kMixerErrBadDevice);
}

TEST_F(PlatformAudio, MixerHandlesAreToldOfEveryMuteChangeUntilClosed) {
    NoticeLog log;
    audio::Mixer* mixer = nullptr;
    ASSERT_EQ(audio::MixerGetNumDevs(), 1u);
    EXPECT_EQ(audio::MixerOpen(&mixer, 1, CountNotice, &log), audio::kMixerErrBadDevice);
    ASSERT_EQ(audio::MixerOpen(&mixer, 0, CountNotice, &log), audio::kMixerOk);
    uint32_t control = 0;
    ASSERT_EQ(audio::MixerGetMuteControl(mixer, &control), audio::kMixerOk);
    ASSERT_EQ(audio::MixerSetMute(mixer, control, 1), audio::kMixerOk);
    uint32_t muted = 0;
    ASSERT_EQ(audio::MixerGetMute(mixer, control, &muted), audio::kMixerOk);
    EXPECT_EQ(muted, 1u);
    EXPECT_EQ(log.count.load(), 1);
    EXPECT_EQ(log.control.load(), control);
    // A change made elsewhere (the engine's waveOut device) is noticed too; setting the
    // same state again is no change.
    audio::MixerSetWaveMute(true);
    EXPECT_EQ(log.count.load(), 1);
    audio::MixerSetWaveMute(false);
    EXPECT_EQ(log.count.load(), 2);
    EXPECT_EQ(audio::MixerGetMute(mixer, control + 1, &muted), audio::kMixerErrInvalid);
    ASSERT_EQ(audio::MixerClose(mixer), audio::kMixerOk);
    audio::OutputMixerSetMute(true);
    audio::OutputMixerSetMute(false);
    EXPECT_EQ(log.count.load(), 2);
    EXPECT_EQ(audio::MixerGetMute(mixer, control, &muted), audio::kMixerErrInvalid);
}

}  // namespace
