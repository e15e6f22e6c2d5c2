// The media clock: the playback position in milliseconds.
//
// It runs from the tick counter scaled by the playback rate and follows the audio:
// while audio plays, the audio renderer reports the time of what it is playing and the
// clock re-bases itself on it (ClockSyncAudio); without audio it runs free. A running
// clock never steps back: when the audio lags, it holds at the last reported time until
// the audio has caught up with it.
//
// Every change of a running clock goes through a pending base that the next read takes
// over. Writers are the status thread, the host's thread (rate) and the audio thread;
// a small mutex keeps the pending base whole. Functions accept a null clock.
#pragma once

#include <cstdint>

struct MediaClock;

// Frozen at start_ms; rate in percent (100 normal).
MediaClock* ClockCreate(uint32_t start_ms, uint32_t rate);
void ClockDestroy(MediaClock* clock);
// resume set: run on from the base time now. Otherwise the clock stays frozen until
// the first audio report. 0 when the clock is not frozen.
int ClockStart(MediaClock* clock, int resume);
// Freezes the clock at its current time; 0 when already frozen.
int ClockPause(MediaClock* clock);
int ClockSetRate(MediaClock* clock, uint32_t percent);
int ClockSetTime(MediaClock* clock, uint32_t ms);
// The audio renderer's report of the time it is playing.
int ClockSyncAudio(MediaClock* clock, uint32_t audio_ms);
uint32_t ClockGetTime(MediaClock* clock);
