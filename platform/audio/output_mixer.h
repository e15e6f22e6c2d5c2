// The process's output mixer: one master volume and one mute switch for everything the
// process plays.
//
// Every audio stream (audio_stream.h) passes through it, whichever backend plays it and
// whichever device of the engine feeds it (the waveOut-style output, the sound buffer):
// while muted the stream plays silence, otherwise its samples are scaled by the master
// volume. The virtual sink captures what comes out of the mixer, so tests hear it too.
//
// The master volume is one waveOut-style volume word: low 16 bits the left channel's
// level, high 16 bits the right's, each 0 to 0xFFFF (linear, 0xFFFF = unchanged); a
// mono stream uses the left level. It stands for the volume of waveOut device 0.
//
// The mute switch is the MUTE control of the speaker line of the one mixer device
// (device 0). A mixer handle opened with MixerOpen gets a notice, on the thread that
// made the change, each time the switch changes (whoever changed it). Notices run with
// the mixer's notice lock held: a notice must not call back into this mixer (it may
// post a message); after MixerClose returns, its notice is not called again.
//
// Threads: every call may come from any thread.
#pragma once

#include <cstdint>

namespace audio {

// Results (0 is success), as the waveOut-style calls give them.
inline constexpr int kMixerOk = 0;
inline constexpr int kMixerErrBadDevice = 2;
inline constexpr int kMixerErrInvalid = 11;

// The master volume of waveOut device 0 (the only device id accepted).
int WaveOutSetDeviceVolume(uint32_t device, uint32_t volume);
int WaveOutGetDeviceVolume(uint32_t device, uint32_t* volume);

struct Mixer;
using MixerNotice = void (*)(void* user, Mixer* mixer, uint32_t control_id);

// Mixer devices present: 1.
uint32_t MixerGetNumDevs();
int MixerOpen(Mixer** mixer, uint32_t device, MixerNotice notice, void* user);
int MixerClose(Mixer* mixer);
// The id of the speaker line's MUTE control.
int MixerGetMuteControl(Mixer* mixer, uint32_t* control_id);
int MixerGetMute(Mixer* mixer, uint32_t control_id, uint32_t* muted);
int MixerSetMute(Mixer* mixer, uint32_t control_id, uint32_t muted);

// The mute switch itself, without a mixer handle (the engine's waveOut device and
// tests); changing it notifies the open mixers the same way.
void OutputMixerSetMute(bool muted);
bool OutputMixerMuted();

// Applies the switch and the master volume to `bytes` bytes of 16-bit PCM in place
// (the stream selection calls it after every pull).
void OutputMixerApply(uint8_t* samples, uint32_t bytes, uint32_t channels);

}  // namespace audio
