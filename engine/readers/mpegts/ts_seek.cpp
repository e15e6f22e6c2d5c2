// Seeking: from the track's time line to the first unit of the track at or after the
// time (for video one that begins a key frame); a track that ends before the time
// stays ended while the other lands.
#include <algorithm>

#include "engine/io/file_stream.h"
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

// The place of the track's first timed unit from position on, within kStampLineLook
// bytes (the seek's look, stamp_line.h).
struct Look {
    TsReader* reader;
    TsTrack* track;
};

void LookJumping(void* context, bool jumping) {
    FileStreamAdviseRandom(static_cast<Look*>(context)->reader->stream, jumping);
}

bool LookFirst(void* context, uint64_t position, uint64_t* place, uint64_t* at) {
    TsReader* reader = static_cast<Look*>(context)->reader;
    TsTrack* track = static_cast<Look*>(context)->track;
    TsScannerStartNear(reader, &reader->scanner, position);
    uint64_t time = 0;
    uint32_t random_access = 0, payload_size = 0;
    const uint8_t* payload = nullptr;
    while (!SdkFailed(TsNextUnitStart(reader, &reader->scanner, kTsAnyPid, &time, at, &random_access, &payload,
                                      &payload_size)) &&
           *at < position + kStampLineLook) {
        // A piece of a picture under the picture's stamp is no place to start from.
        if (reader->scanner.packet.pid == track->pid && time != kTsNoTime &&
            !TsUnitIsPiece(track, payload, payload_size)) {
            *place = TsStampPlace(reader, track, *at, time);
            return true;
        }
    }
    return false;
}

// How far before the time a seek looks for the last key frame when none follows it.
constexpr uint64_t kLastKeyLook = 64 * 90000;
constexpr uint32_t kNoKey = ~0u;

// Where a search lands: the unit's position, the access units of it passed over, the
// clock that places it, the time of the access unit landed on.
struct Landing {
    uint64_t position;
    uint32_t skip;
    StampFollower follower;
    uint32_t ms;
};

// From position on (up to limit), the track's first unit at or after ms (for video one
// that begins a key frame): true. Else, for video, the last key unit passed before ms
// goes to *before (before->ms kept when there is none). The units passed are placed as
// reading does, on a clock started at position.
bool ScanFrom(TsReader* reader, TsTrack* track, uint64_t position, uint32_t ms, Landing* landing, Landing* before,
              uint64_t limit = ~0ull) {
    bool found = false;
    StampFollower follower{};
    TsScannerStartNear(reader, &reader->scanner, position);
    uint64_t time = 0, at = 0;
    uint32_t random_access = 0, payload_size = 0;
    const uint8_t* payload = nullptr;
    while (!SdkFailed(TsNextUnitStart(reader, &reader->scanner, track->pid, &time, &at, &random_access, &payload,
                                      &payload_size)) &&
           at < limit) {
        if (time == kTsNoTime)
            continue;
        const StampFollower clock = follower;
        const uint64_t place = TsFollow(reader, track, &follower, at, time, nullptr);
        uint32_t skip = 0;
        if (track->kind == kTrackVideo &&
            !TsUnitStartIsKey(reader, &reader->scanner, track, random_access, payload, payload_size, &skip))
            continue;
        // A key picture later in the unit falls where reading steps it, a picture each.
        const uint32_t t = StampPlaceToMs(
            TsWithinSpan(track, TsFirstSpanEnd(track, at, place), place + uint64_t{skip} * TsFrameTicks(track)));
        if (t < ms) {
            *before = {at, skip, clock, t};
            continue;
        }
        *landing = {at, skip, clock, t};
        found = true;
        break;
    }
    TsScannerStart(&reader->scanner, 0);
    return found;
}

// The track's seek position for time *ms, which becomes the time found (kSeekFound);
// kSeekPastEnd when the track's last unit lies before the time; kSeekFailed when no
// unit to land on is found. The search starts a little before the time, where looks
// between the track's known units put it (StampLineSeekFrom), and places the units it
// passes as reading does; reading from the seek position goes on with that clock. A
// time inside the video's last key-frame interval (no key frame follows it) lands on
// the last key frame: looked for from ever further back (2, 4, 8 ... 64 s before the
// time, each look up to where the one before began) until one shows.
int TsSeekTrackToTime(TsReader* reader, TsTrack* track, uint32_t* ms) {
    const uint64_t target = kStampOrigin + static_cast<uint64_t>(*ms) * 90;
    // Video goes on to its last picture, found from the last key picture before it; a
    // sound track's frames after its last stamp have no unit of their own to land on.
    const uint64_t last = track->kind == kTrackVideo ? track->end_place : track->line.last_place;
    if (last == kTsNoTime || last < target)
        return kSeekPastEnd;
    Look context{reader, track};
    const StampLook look = {&context, LookFirst, LookJumping};
    auto seek_from = [&](uint64_t place) {
        return StampLineSeekFrom(&track->line, place, reader->data_start, reader->file_size, reader->pace, &look);
    };
    Landing landing{};
    Landing last_key{0, 0, StampFollower{}, kNoKey};
    uint64_t scanned = seek_from(target);
    bool found = ScanFrom(reader, track, scanned, *ms, &landing, &last_key);
    for (uint64_t back = 2 * 90000; !found && last_key.ms == kNoKey && track->kind == kTrackVideo &&
                                    back <= kLastKeyLook && scanned > reader->data_start;
         back *= 2) {
        const uint64_t position = seek_from(target - std::min(back, target - kStampOrigin));
        if (position < scanned)
            found = ScanFrom(reader, track, position, *ms, &landing, &last_key, scanned);
        scanned = std::min(scanned, position);
    }
    if (!found && last_key.ms != kNoKey) {
        landing = last_key;
        found = true;
    }
    if (!found)
        return kSeekFailed;
    track->seek_position = landing.position;
    track->seek_skip = landing.skip;
    track->seek_follower = landing.follower;
    *ms = landing.ms;
    return kSeekFound;
}

// Leaves the track with nothing more to read.
void EndTrack(TsReader* reader, TsTrack* track) {
    track->seek_position = reader->file_size;
    track->seek_skip = 0;
    track->seek_follower = StampFollower{};
    TsResetTrack(track);
}

// SeekOneTrack over the reader's selected tracks.
int SeekSelected(void* handle, uint32_t kind, uint32_t* ms) {
    auto* reader = static_cast<TsReader*>(handle);
    return TsSeekTrackToTime(reader, Selected(reader, kind), ms);
}

}  // namespace

void TsResetTrack(TsTrack* track) {
    TsScannerStart(&track->scanner, track->seek_position);
    track->skip = track->seek_skip;
    track->unit_ready = 0;
    track->follower = track->seek_follower;
    TsAssemblyReset(track);
}

bool TsUnitIsKey(const TsTrack* track, uint32_t random_access, const uint8_t* payload, uint32_t size) {
    return random_access || VideoGuessKey(track->fourcc, payload, size) == 1;
}

void TsStartAtFirstKey(TsReader* reader, TsTrack* track) {
    TsScannerStart(&reader->scanner, track->seek_position);
    uint64_t time = 0, at = 0;
    uint32_t random_access = 0, payload_size = 0, skip = 0;
    const uint8_t* payload = nullptr;
    for (uint32_t n = 0; n < kTsKeyLookUnits && !SdkFailed(TsNextUnitStart(reader, &reader->scanner, track->pid, &time,
                                                                            &at, &random_access, &payload,
                                                                            &payload_size));
         n++) {
        if (!TsUnitStartIsKey(reader, &reader->scanner, track, random_access, payload, payload_size, &skip))
            continue;
        if (n > 0 || skip > 0) {
            track->seek_position = at;
            track->seek_skip = skip;
            track->seek_follower = StampFollower{};
            TsResetTrack(track);
        }
        break;
    }
    TsScannerStart(&reader->scanner, 0);
}

int TsSeek(void* handle, uint32_t* ms, uint32_t flag) {
    auto* reader = static_cast<TsReader*>(handle);
    TsTrack* video = Selected(reader, kTrackVideo);
    TsTrack* audio = Selected(reader, kTrackAudio);
    if (!video && !audio)
        return 0;
    int results[2];
    if (!SeekVideoAndAudio(reader, video != nullptr, audio != nullptr, ms, flag, SeekSelected, results))
        return 0;
    TsTrack* tracks[2] = {video, audio};
    for (int i = 0; i < 2; i++) {
        if (tracks[i] && results[i] == kSeekFound)
            TsResetTrack(tracks[i]);
        else if (tracks[i])
            EndTrack(reader, tracks[i]);
    }
    return 1;
}

int TsSeekTrack(void* handle, uint32_t* ms, uint32_t kind) {
    auto* reader = static_cast<TsReader*>(handle);
    if (kind != kTrackAudio && kind != kTrackVideo)
        return 1;
    TsTrack* track = Selected(reader, kind);
    if (!track || TsSeekTrackToTime(reader, track, ms) != kSeekFound)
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
    if (TsSeekTrackToTime(reader, track, &ms) != kSeekFound)
        return 0;
    TsResetTrack(track);
    return 1;
}
