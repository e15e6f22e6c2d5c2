// The audio renderer (AudioOut): plays decoded 16-bit PCM blocks on an output device and
// re-bases the media clock on the time of the sound now playing.
//
// Blocks pass through the effect settings and, when the output format or a software
// speed differs from the source, through the rate converter; the writer then waits for
// room in the device (at most 1,000 ms at a time: a device that reports nothing for that
// long is taken as stalled, reset, and the block dropped) and records each written chunk
// with its time stamp in a ring. The device's thread reports played bytes; crossing into
// a new chunk re-bases the clock on the time of the sound playing there, and playing the
// last chunk written out re-bases it on that chunk's end. A device that has been playing
// and reports nothing through a tenth of a second of the room wait stands still: the
// clock is told the time of the sound where it stopped, so that it waits for the sound.
//
// Devices: type 2 the waveOut device, type 4 the DirectSound device (the viewer's).
//
// Threads: the audio task writes; the status thread pauses, resumes, flushes and polls
// AudioOutIsDrained; the host's thread sets the rate and configures. The renderer lock
// serialises all of these, and the writer holds it while it waits for room: pause,
// resume, flush, rate, format and device changes first wake the writer, which then lets
// go of the lock (a flush makes it drop its block, the others make it keep the block for
// its next pass). AudioOutPlayed and AudioOutWake run on the device's thread without the
// renderer lock; the chunk ring has its own small lock.
#pragma once

#include "engine/base/media_types.h"
#include "engine/base/sdk_status.h"

struct AudioOut;
struct MediaClock;
struct PlayerAudioConfig;

// No device is selected yet. kSdkErrNoMemory when memory runs out.
SdkStatus AudioOutCreate(AudioOut** out, const AudioTrackInfo* track, MediaClock* clock, int no_video);
// Closes the device (a waiting writer is woken and drops its block) and frees everything.
void AudioOutDestroy(AudioOut* out);
// Applies the flagged fields of the record; 1 when every applied step succeeded.
int AudioOutConfig(AudioOut* out, const PlayerAudioConfig* config);
// Closes the current device and opens the one of the type; the device's Open result.
SdkStatus AudioOutSelectDevice(AudioOut* out, uint32_t type);
// 1 when the block was consumed (written or dropped; its count becomes 0); 0 when out is
// null, the block is empty, or a control call needed the lock while the writer waited
// (the block is kept for the next pass).
int AudioOutWrite(AudioOut* out, PcmBlock* block);
int AudioOutPause(AudioOut* out);
int AudioOutResume(AudioOut* out);
// Drops everything written (and a block a writer is waiting with).
int AudioOutFlush(AudioOut* out);
// True when everything written has been reported played. While sound is still queued it
// also asks the device to play out what it holds (a stream may end before the device
// would have started, or inside a device block).
bool AudioOutIsDrained(AudioOut* out);
// 1 on success (also when unchanged), 0 when neither the device nor the rate converter
// can play at that speed.
int AudioOutSetRate(AudioOut* out, uint32_t percent);
// 1 when the output format changed; 0 when a value is 0 or the format is unchanged.
int AudioOutSetFormat(AudioOut* out, uint32_t rate, uint32_t channels);

// Called by the devices, on their threads.
void AudioOutPlayed(AudioOut* out, uint32_t bytes);
void AudioOutWake(AudioOut* out);
