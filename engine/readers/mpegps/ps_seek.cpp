// Seeking: from the track's time line forward to the first timed packet of the stream
// at or after the time (for video, the first key picture at or after it, ps_keys.cpp);
// a track that ends before the time stays ended while the other lands.
#include <algorithm>

#include "engine/io/byte_stream.h"
#include "engine/io/file_stream.h"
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

// The place of the track's first timed packet from position on, within kStampLineLook
// bytes (the seek's look, stamp_line.h).
struct Look {
    PsReader* reader;
    PsTrack* track;
};

void LookJumping(void* context, bool jumping) {
    FileStreamAdviseRandom(static_cast<Look*>(context)->reader->stream, jumping);
}

bool LookFirst(void* context, uint64_t position, uint64_t* place, uint64_t* at) {
    PsReader* reader = static_cast<Look*>(context)->reader;
    PsTrack* track = static_cast<Look*>(context)->track;
    PsPes pes{};
    if (SdkFailed(PsFirstStampFrom(reader, track, position, &pes, position + kStampLineLook)))
        return false;
    *at = pes.position;
    *place = PsStampPlace(reader, track, pes.position, pes.time);
    return true;
}

// How far before the time a seek looks for the last key picture when none follows it.
constexpr uint64_t kLastKeyLook = 64 * 90000;

// The track's seek position for time *ms, which becomes the time found (kSeekFound);
// kSeekPastEnd when the track's last timed packet lies before the time; kSeekFailed
// when none is found at or after it. The search starts a little before the time, where
// looks between the track's known packets put it (StampLineSeekFrom), and places the
// packets it passes as reading does; reading from the seek position goes on with that
// clock. A time inside the video's last key-picture interval (no key picture follows
// it) lands on the last key picture: looked for from ever further back (2, 4, 8 ... 64 s
// before the time) until one shows.
int PsSeekTrackToTime(PsReader* reader, PsTrack* track, uint32_t* ms) {
    const uint64_t target = kStampOrigin + static_cast<uint64_t>(*ms) * 90;
    if (track->line.last_place == kPsNoTime || track->line.last_place < target)
        return kSeekPastEnd;
    PsPes pes{};
    StampFollower follower{};
    // The last timed packet before the time, where a key picture at or after it may begin.
    uint64_t last_position = kPsNoTime;
    StampFollower last_follower{};
    Look context{reader, track};
    const StampLook look = {&context, LookFirst, LookJumping};
    auto seek_from = [&](uint64_t place) {
        return StampLineSeekFrom(&track->line, place, reader->data_start, reader->file_size, reader->pace, &look);
    };
    for (uint64_t from = seek_from(target); !SdkFailed(PsFirstStampFrom(reader, track, from, &pes));
         from = StreamTell(reader->stream, reader->cursor)) {
        const StampFollower before = follower;
        const uint32_t t = StampPlaceToMs(PsFollow(reader, track, &follower, pes.position, pes.time, nullptr));
        if (t < *ms) {
            last_position = pes.position;
            last_follower = before;
            continue;
        }
        if (track->kind == kTrackVideo) {
            const int landed = PsLandOnKey(reader, track, last_position != kPsNoTime ? last_position : pes.position,
                                           last_position != kPsNoTime ? last_follower : before, ms);
            if (landed != 0)
                return landed > 0 ? kSeekFound : kSeekFailed;
            break;
        }
        track->seek_drop = 0;
        track->seek_position = pes.position;
        track->seek_follower = before;
        *ms = t;
        return kSeekFound;
    }
    if (track->kind != kTrackVideo)
        return kSeekFailed;
    for (uint64_t back = 2 * 90000; back <= kLastKeyLook; back *= 2) {
        const uint64_t from = seek_from(target - std::min(back, target - kStampOrigin));
        const bool timed = !SdkFailed(PsFirstStampFrom(reader, track, from, &pes));
        const int landed = timed ? PsLandOnLastKey(reader, track, pes.position, ms) : 0;
        if (landed != 0)
            return landed > 0 ? kSeekFound : kSeekFailed;
        if (from <= reader->data_start)
            break;
    }
    return kSeekFailed;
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
    int results[2];
    if (!SeekVideoAndAudio(reader, video != nullptr, audio != nullptr, ms, flag, SeekSelected, results))
        return 0;
    PsTrack* tracks[2] = {video, audio};
    for (int i = 0; i < 2; i++) {
        if (!tracks[i])
            continue;
        if (results[i] != kSeekFound) {
            // Nothing at or after the time: the track stays at its end.
            tracks[i]->seek_position = reader->file_size;
            tracks[i]->seek_follower = StampFollower{};
        }
        RewindToSeek(tracks[i]);
    }
    return 1;
}

int PsSeekTrack(void* handle, uint32_t* ms, uint32_t kind) {
    auto* reader = static_cast<PsReader*>(handle);
    if (kind != kTrackAudio && kind != kTrackVideo)
        return 1;
    PsTrack* track = Selected(reader, kind);
    if (!track || PsSeekTrackToTime(reader, track, ms) != kSeekFound)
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
    if (PsSeekTrackToTime(reader, track, &ms) != kSeekFound)
        return 0;
    RewindToSeek(track);
    return 1;
}
