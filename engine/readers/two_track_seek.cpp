#include "engine/readers/two_track_seek.h"

#include <algorithm>

#include "engine/base/media_types.h"

int SeekVideoAndAudio(void* reader, bool has_video, bool has_audio, uint32_t* ms, uint32_t flag, SeekOneTrack seek,
                      int results[2]) {
    uint32_t video_ms = *ms, audio_ms = *ms;
    int& video = results[0];
    int& audio = results[1];
    video = has_video ? kSeekFailed : kSeekPastEnd;
    audio = has_audio ? kSeekFailed : kSeekPastEnd;
    if (flag == 0) {
        if (has_video && (video = seek(reader, kTrackVideo, &video_ms)) == kSeekFailed)
            return 0;
        // Video that landed before the time (on its last key frame) takes the sound along.
        if (video == kSeekFound && video_ms < audio_ms)
            audio_ms = video_ms;
        if (has_audio && (audio = seek(reader, kTrackAudio, &audio_ms)) == kSeekFailed)
            return 0;
        if (video == kSeekFound && audio == kSeekFound)
            *ms = std::min(video_ms, audio_ms);
        else if (video == kSeekFound || audio == kSeekFound)
            *ms = video == kSeekFound ? video_ms : audio_ms;
        else
            return 0;
    } else {
        if (has_audio && (audio = seek(reader, kTrackAudio, &audio_ms)) == kSeekFailed)
            return 0;
        if (has_video && (video = seek(reader, kTrackVideo, &video_ms)) == kSeekFailed)
            return 0;
        if (audio == kSeekFound)
            *ms = audio_ms;
        else if (video == kSeekFound)
            *ms = video_ms;
        else
            return 0;
    }
    return 1;
}
