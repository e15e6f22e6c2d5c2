// Seeking: a byte position estimated from the time, moved back while the stream's first
// timed packet from there is already later than the time, then forward to the first
// timed packet of the stream at or after the time (for video, the first key picture
// at or after it, ps_keys.cpp).
#include <algorithm>

#include "engine/io/byte_stream.h"
#include "engine/readers/mpegps/ps_internal.h"
#include "engine/readers/two_track_seek.h"

namespace {

PsTrack* Selected(PsReader* reader, uint32_t kind) {
    if (kind == kTrackAudio)
        return reader->has_audio ? reader->tracks[reader->audio_track] : nullptr;
    if (kind == kTrackVideo)
        return reader->has_video ? reader->tracks[reader->video_track] : nullptr;
    return nullptr;
}

// The place of the track's first timed packet from position on, or kPsNoTime.
uint64_t FirstPlaceFrom(PsReader* reader, PsTrack* track, uint64_t position, PsPes* pes) {
    if (SdkFailed(PsFirstStampFrom(reader, track, position, pes)))
        return kPsNoTime;
    return PsStampPlace(reader, track, pes->position, pes->time);
}

// The track's seek position for time *ms, which becomes the time found; 0 when no timed
// packet lies at or after it. The search places the packets it passes as reading does,
// and reading from the seek position goes on with that clock.
int PsSeekTrackToTime(PsReader* reader, PsTrack* track, uint32_t* ms) {
    const uint64_t start = reader->data_start;
    const uint64_t span = reader->file_size - start;
    uint64_t position = start;
    if (track->duration) {
        const auto offset = static_cast<uint64_t>(static_cast<double>(*ms) * static_cast<double>(span) / track->duration);
        if (offset >= span)
            return 0;  // beyond the last packet's time
        position = start + offset;
    }
    PsPes pes{};
    for (uint64_t step = 16384; position > start; step *= 2) {
        const uint64_t first = FirstPlaceFrom(reader, track, position, &pes);
        if (first != kPsNoTime && StampPlaceToMs(first) <= *ms)
            break;
        position = position - start > step ? position - step : start;
    }
    StampFollower follower{};
    // The last timed packet before the time, where a key picture at or after it may begin.
    uint64_t last_position = kPsNoTime;
    StampFollower last_follower{};
    for (uint64_t from = position; !SdkFailed(PsFirstStampFrom(reader, track, from, &pes));
         from = StreamTell(reader->stream, reader->cursor)) {
        const StampFollower before = follower;
        const uint32_t t = StampPlaceToMs(PsFollow(reader, track, &follower, pes.position, pes.time, nullptr));
        if (t < *ms) {
            last_position = pes.position;
            last_follower = before;
            continue;
        }
        if (track->kind == kTrackVideo)
            return PsLandOnKey(reader, track, last_position != kPsNoTime ? last_position : pes.position,
                               last_position != kPsNoTime ? last_follower : before, ms);
        track->seek_drop = 0;
        track->seek_position = pes.position;
        track->seek_follower = before;
        *ms = t;
        return 1;
    }
    return 0;
}

// Puts the track where its last seek found its time, with the clock that seek left.
void RewindToSeek(PsTrack* track) {
    PsRewindTrack(track, track->seek_position);
    track->follower = track->seek_follower;
    track->drop = track->seek_drop;
}

// SeekOneTrack over the reader's selected tracks.
int SeekSelected(void* handle, uint32_t kind, uint32_t* ms) {
    auto* reader = static_cast<PsReader*>(handle);
    return PsSeekTrackToTime(reader, Selected(reader, kind), ms);
}

}  // namespace

int PsSeek(void* handle, uint32_t* ms, uint32_t flag) {
    auto* reader = static_cast<PsReader*>(handle);
    PsTrack* video = Selected(reader, kTrackVideo);
    PsTrack* audio = Selected(reader, kTrackAudio);
    if (!video && !audio)
        return 0;
    if (!SeekVideoAndAudio(reader, video != nullptr, audio != nullptr, ms, flag, SeekSelected))
        return 0;
    if (video)
        RewindToSeek(video);
    if (audio)
        RewindToSeek(audio);
    return 1;
}

int PsSeekTrack(void* handle, uint32_t* ms, uint32_t kind) {
    auto* reader = static_cast<PsReader*>(handle);
    if (kind != kTrackAudio && kind != kTrackVideo)
        return 1;
    PsTrack* track = Selected(reader, kind);
    if (!track || !PsSeekTrackToTime(reader, track, ms))
        return 0;
    RewindToSeek(track);
    return 1;
}

int PsSelectTrack(void* handle, uint32_t n, uint32_t ms, uint32_t kind) {
    auto* reader = static_cast<PsReader*>(handle);
    PsTrack* track = PsTrackOfKind(reader, kind, n);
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
    if (ms == 0) {
        // From the start: where the stream's first packet is.
        PsRewindTrack(track, track->first_position);
        return 1;
    }
    if (!PsSeekTrackToTime(reader, track, &ms))
        return 0;
    RewindToSeek(track);
    return 1;
}
