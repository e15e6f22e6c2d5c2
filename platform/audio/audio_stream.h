// Audio output streams: the platform's sound output, on which the engine's waveOut and
// DirectSound stand-ins (wave_out.h, sound_buffer.h) are built.
//
// A stream plays 16-bit signed native-endian PCM at a sample rate and channel count. It
// pulls its sound: the backend calls the stream's pull function on its own thread
// whenever it needs more bytes, and what was pulled counts as played. The pull function
// must fill every byte it is asked for (silence when it has nothing) and must not block.
//
// Backends are operation tables (audio_backend.h); which one a stream gets is decided in
// audio_select.cpp: the RR_AUDIO environment variable ("sdl" or "virtual") or
// ForceBackend() picks one, otherwise the real device (SDL2) is tried first and the
// virtual sink, paced by the monotonic tick, takes over when no device opens.
//
// Threads: OpenStream, SetStreamRate and CloseStream are called by the owner's threads,
// one at a time per stream. After CloseStream returns the pull function is not called
// again.
#pragma once

#include <cstdint>

namespace audio {

struct StreamFormat {
    uint32_t rate;      // samples per second per channel
    uint32_t channels;  // 1 or 2
};

// Fills exactly `bytes` bytes (whole frames) at dst.
using PullFn = void (*)(void* user, uint8_t* dst, uint32_t bytes);

struct Stream;

// A started stream, or null when no backend can play the format.
Stream* OpenStream(const StreamFormat& format, PullFn pull, void* user);
void CloseStream(Stream* stream);
// Plays on at another sample rate (the sound's speed and pitch change with it).
bool SetStreamRate(Stream* stream, uint32_t rate);
// The name of the backend the stream plays on ("sdl", "virtual").
const char* StreamBackendName(const Stream* stream);

// Number of output devices: the real devices the sound system reports plus the virtual
// sink, which is always there, so playback works on machines without sound.
uint32_t OutputDeviceCount();

// Makes every later OpenStream use the named backend only (null: the normal order).
// Tests use it; RR_AUDIO does the same from the environment.
void ForceBackend(const char* name);

}  // namespace audio
