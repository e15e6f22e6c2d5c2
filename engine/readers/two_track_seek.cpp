#include "engine/readers/two_track_seek.h"

#include <algorithm>

#include "engine/base/media_types.h"

int SeekVideoAndAudio(void* reader, bool has_video, bool has_audio, uint32_t* ms, uint32_t flag, SeekOneTrack seek) {
    uint32_t video_ms = *ms, audio_ms = *ms;
    if (flag == 0) {
        if ((has_video && !seek(reader, kTrackVideo, &video_ms)) || (has_audio && !seek(reader, kTrackAudio, &audio_ms)))
            return 0;
        if (has_video && has_audio)
            *ms = std::min(video_ms, audio_ms);
        else
            *ms = has_video ? video_ms : audio_ms;
    } else {
        if ((has_audio && !seek(reader, kTrackAudio, &audio_ms)) || (has_video && !seek(reader, kTrackVideo, &video_ms)))
            return 0;
        *ms = has_audio ? audio_ms : video_ms;
    }
    return 1;
}
