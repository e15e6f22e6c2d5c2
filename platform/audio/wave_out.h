// A waveOut-style output on an audio stream: the caller queues prepared blocks of
// 16-bit PCM (WaveHeader), the stream plays them in order, and each finished block is
// handed back to the caller's procedure with kWomDone. Reset hands back every queued
// block at once (also with kWomDone). The mute switch is the process's output mixer's
// (output_mixer.h), which silences every stream, not only these outputs.
//
// Threads: the procedure runs on the stream's thread (and, for Reset, on the thread that
// resets), never on two threads at once and always in queue order, with no lock of the
// output held, so it may call back into the owner but not into this output. The other
// calls may come from any thread.
#pragma once

#include <cstdint>

namespace audio {

inline constexpr uint32_t kWomDone = 0x3BD;

inline constexpr uint32_t kWaveHdrDone = 0x1;
inline constexpr uint32_t kWaveHdrPrepared = 0x2;
inline constexpr uint32_t kWaveHdrInQueue = 0x10;

// Results (0 is success).
inline constexpr int kWaveOk = 0;
inline constexpr int kWaveErrNoDevice = 2;
inline constexpr int kWaveErrInvalid = 11;
inline constexpr int kWaveErrStillPlaying = 33;
inline constexpr int kWaveErrUnprepared = 34;

struct WaveHeader {
    uint8_t* data;
    uint32_t length;  // bytes
    uint32_t flags;
    // Private to the output.
    WaveHeader* next;
    uint32_t offset;  // bytes of data already played
};

struct WaveOut;
using WaveOutProc = void (*)(WaveOut* out, uint32_t message, void* instance, WaveHeader* header);

int WaveOutOpen(WaveOut** out, uint32_t rate, uint32_t channels, WaveOutProc proc, void* instance);
// Resets, then closes; queued blocks are handed back first.
int WaveOutClose(WaveOut* out);
int WaveOutPrepareHeader(WaveOut* out, WaveHeader* header);
int WaveOutUnprepareHeader(WaveOut* out, WaveHeader* header);
int WaveOutWrite(WaveOut* out, WaveHeader* header);
int WaveOutPause(WaveOut* out);
int WaveOutRestart(WaveOut* out);
int WaveOutReset(WaveOut* out);
// Low 16 bits: left channel level, high 16 bits: right (0 to 0xFFFF, linear).
int WaveOutSetVolume(WaveOut* out, uint32_t volume);
int WaveOutGetVolume(WaveOut* out, uint32_t* volume);
// Plays on at another sample rate; queued blocks stay queued.
int WaveOutSetRate(WaveOut* out, uint32_t rate);

// Output devices present (at least 1: the virtual sink).
uint32_t WaveOutGetNumDevs();

void MixerSetWaveMute(bool on);
bool MixerGetWaveMute();

}  // namespace audio
