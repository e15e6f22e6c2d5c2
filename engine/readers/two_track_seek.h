// The seek of a source that plays one selected video and one selected audio track, each
// of which the reader can seek on its own (MPEG program and transport streams).
//
// Flag 0 leads with the video: the video, then the audio track is sought, and *ms
// becomes the earlier of the two times found (a source with one of the two gives that
// track's time); video that lands before the time (on the last key frame, when none
// follows the time) has the audio sought from the video's time. Any other flag leads with the audio: the audio, then the video track
// is sought and *ms becomes the audio's time (the video's without audio), where the
// audio's reading goes on. A missing track is passed over. A track that has nothing at
// or after the time (its stamps ended before it, as when a microphone was unplugged)
// is left out of the time and stays ended, and the other track lands at the time.
// The answer is 1 when every track present was sought or has ended before the time and
// one of them landed, 0 otherwise. Only the seek of each track is done here: moving the
// tracks' reading to what was found, or to their end, is left to the caller after a 1,
// by what each track's seek answered (video in results[0], audio in results[1]).
#pragma once

#include <cstdint>

// What seeking one track answers: found, failed, or nothing at or after the time.
inline constexpr int kSeekFound = 1;
inline constexpr int kSeekFailed = 0;
inline constexpr int kSeekPastEnd = -1;

// Seeks the selected track of the kind to *ms, which becomes the time found when the
// answer is kSeekFound.
using SeekOneTrack = int (*)(void* reader, uint32_t kind, uint32_t* ms);

int SeekVideoAndAudio(void* reader, bool has_video, bool has_audio, uint32_t* ms, uint32_t flag, SeekOneTrack seek,
                      int results[2]);
