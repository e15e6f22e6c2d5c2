// Seeking: a byte position estimated from the time, then forward to the first unit of
// the track at or after the time (for video one that begins a key frame).
#include <algorithm>

#include "engine/readers/mpegts/ts_internal.h"
#include "engine/readers/parse/video_key.h"
#include "engine/readers/two_track_seek.h"

namespace {

TsTrack* Selected(TsReader* reader, uint32_t kind) {
    if (kind == kTrackAudio)
        return reader->has_audio ? reader->tracks[reader->audio_track] : nullptr;
    if (kind == kTrackVideo)
        return reader->has_video ? reader->tracks[reader->video_track] : nullptr;
    return nullptr;
}

// The track's seek position for time *ms, which becomes the time found; 0 when no unit
// lies at or after it. The byte position estimated from the time moves back while the
// track's first unit from there is already later than the time, so that the forward
// search cannot pass over the unit wanted. The search places the units it passes as
// reading does, and reading from the seek position goes on with that clock.
int TsSeekTrackToTime(TsReader* reader, TsTrack* track, uint32_t* ms) {
    const uint64_t size = reader->file_size;
    uint64_t position = 0;
    if (track->duration) {
        position = static_cast<uint64_t>(static_cast<double>(*ms) * static_cast<double>(size) / track->duration);
        position = position / kTsPacketSize * kTsPacketSize;
        if (position >= size)
            return 0;  // beyond the last unit's time
    }
    for (uint64_t step = 64 * kTsPacketSize; position > 0; step *= 2) {
        uint64_t at = 0;
        const uint64_t first = TsFirstStampFrom(reader, track, position, &at);
        if (first != kTsNoTime && StampPlaceToMs(TsStampPlace(reader, track, at, first)) <= *ms)
            break;
        position = position > step ? position - step : 0;
    }
    int found = 0;
    StampFollower follower{};
    if (!SdkFailed(TsScannerSync(reader, &reader->scanner, position))) {
        uint64_t time = 0, at = 0;
        uint32_t random_access = 0, payload_size = 0;
        const uint8_t* payload = nullptr;
        while (!SdkFailed(TsNextUnitStart(reader, &reader->scanner, track->pid, &time, &at, &random_access, &payload,
                                          &payload_size))) {
            if (time == kTsNoTime)
                continue;
            const StampFollower before = follower;
            const uint32_t t = StampPlaceToMs(TsFollow(reader, track, &follower, at, time, nullptr));
            if (t < *ms)
                continue;
            if (track->kind == kTrackVideo && !random_access &&
                VideoGuessKey(track->fourcc, payload, payload_size) != 1)
                continue;
            track->seek_position = at;
            track->seek_follower = before;
            *ms = t;
            found = 1;
            break;
        }
    }
    TsScannerStart(&reader->scanner, 0);
    return found;
}

// SeekOneTrack over the reader's selected tracks.
int SeekSelected(void* handle, uint32_t kind, uint32_t* ms) {
    auto* reader = static_cast<TsReader*>(handle);
    return TsSeekTrackToTime(reader, Selected(reader, kind), ms);
}

}  // namespace

void TsResetTrack(TsTrack* track) {
    TsScannerStart(&track->scanner, track->seek_position);
    track->unit_ready = 0;
    track->follower = track->seek_follower;
}

int TsSeek(void* handle, uint32_t* ms, uint32_t flag) {
    auto* reader = static_cast<TsReader*>(handle);
    TsTrack* video = Selected(reader, kTrackVideo);
    TsTrack* audio = Selected(reader, kTrackAudio);
    if (!video && !audio)
        return 0;
    if (!SeekVideoAndAudio(reader, video != nullptr, audio != nullptr, ms, flag, SeekSelected))
        return 0;
    if (video)
        TsResetTrack(video);
    if (audio)
        TsResetTrack(audio);
    return 1;
}

int TsSeekTrack(void* handle, uint32_t* ms, uint32_t kind) {
    auto* reader = static_cast<TsReader*>(handle);
    if (kind != kTrackAudio && kind != kTrackVideo)
        return 1;
    TsTrack* track = Selected(reader, kind);
    if (!track || !TsSeekTrackToTime(reader, track, ms))
        return 0;
    TsResetTrack(track);
    return 1;
}

int TsSelectTrack(void* handle, uint32_t n, uint32_t ms, uint32_t kind) {
    auto* reader = static_cast<TsReader*>(handle);
    TsTrack* track = TsTrackOfKind(reader, kind, n);
    if (!track || Selected(reader, kind) == track)
        return 0;
    for (uint32_t i = 0; i < reader->track_count; i++) {
        if (reader->tracks[i] != track)
            continue;
        if (kind == kTrackAudio)
            reader->audio_track = i;
        else
            reader->video_track = i;
    }
    if (!TsSeekTrackToTime(reader, track, &ms))
        return 0;
    TsResetTrack(track);
    return 1;
}
