// The seek of a source that plays one selected video and one selected audio track, each
// of which the reader can seek on its own (MPEG program and transport streams).
//
// Flag 0 leads with the video: the video, then the audio track is sought, and *ms
// becomes the earlier of the two times found (a source with one of the two gives that
// track's time). Any other flag leads with the audio: the
// audio, then the video track is sought and *ms becomes the audio's time (the video's
// without audio), where the audio's reading goes on. A missing track is passed over.
// The answer is 1 when every track present was sought, 0 at the first that was not.
// Only the seek of each track is done here: moving the tracks' reading to what was found
// is left to the caller, after a 1.
#pragma once

#include <cstdint>

// Seeks the selected track of the kind to *ms, which becomes the time found; 1 or 0.
using SeekOneTrack = int (*)(void* reader, uint32_t kind, uint32_t* ms);

int SeekVideoAndAudio(void* reader, bool has_video, bool has_audio, uint32_t* ms, uint32_t flag, SeekOneTrack seek);
