// The virtual sink: an ideal sound device without hardware, for tests and machines
// without sound.
//
// It plays by the monotonic tick (os::TickMs, which tests may replace): a pump thread
// wakes every 2 ms and pulls exactly as many frames as the elapsed ticks cover at the
// stream's current rate. Like a real device it holds a little sound of its own (100 ms):
// a pass that comes later than that (the process was not scheduled) finds the device
// run dry, as a real one underruns: it plays silence for what it could not have pulled
// in time, without pulling it, and counts those frames as a gap. What it plays can be
// captured to a WAV file and watched by a tap. Fault switches simulate a device that
// fails to open or stops consuming sound.
#pragma once

#include <cstdint>
#include <vector>

namespace audio {

// Captures everything the virtual sink plays from now on into a 16-bit PCM WAV file,
// created at the first sound with that stream's format; later streams append (a rate
// change keeps the header's rate). Null finishes the file (its sizes are written) and
// stops capturing. Returns false when the previous file could not be written whole or
// finished (a full disk); *error (when given) is then the system's error number.
bool SetCaptureFile(const char* path, int* error = nullptr);
// True when the capture file set last has been given sound (also after it was finished),
// so that the caller need not read the file back (it may be a pipe).
bool CaptureHadSound();

// A stretch the virtual sink played as silence for want of sound: its pump came too late
// to pull it. `frame` counts the frames captured before it (the capture file set last).
struct CaptureGap {
    uint64_t frame;
    uint64_t frames;
};
std::vector<CaptureGap> CaptureGaps();
// Frames every virtual stream played as such gaps since the process started.
uint64_t VirtualGapFrames();

struct VirtualFaults {
    bool fail_open;  // opening a virtual stream fails
    bool stall;      // open streams stop pulling sound (no played bytes are reported)
};
void SetVirtualFaults(const VirtualFaults& faults);

// Called on the pump thread with every stretch of sound played (interleaved frames).
using TapFn = void (*)(void* user, const int16_t* samples, uint32_t frames, uint32_t channels, uint32_t rate);
void SetVirtualTap(TapFn tap, void* user);

// Runs one pump pass of every open virtual stream and returns when they have finished;
// a test that moves the tick by hand uses it to play up to the new tick.
void VirtualAudioSync();

}  // namespace audio
