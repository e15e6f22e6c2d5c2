// The track limits every reader applies (track_limits.h).
#include "engine/readers/track_limits.h"

bool ReaderTrackFits(const MediaInfo& info, uint32_t kind, uint32_t kept_tracks) {
    if (kept_tracks >= kReaderMaxTracks)
        return false;
    switch (kind) {
    case kTrackAudio:
        return info.audio_count < static_cast<uint32_t>(kMaxAudioTracks);
    case kTrackVideo:
        return info.video_count < static_cast<uint32_t>(kMaxVideoTracks);
    case kTrackText:
        return info.text_count < static_cast<uint32_t>(kMaxTextTracks);
    default:
        return false;
    }
}
