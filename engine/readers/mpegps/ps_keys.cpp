// Key pictures for seeking. A program stream's video packets may each hold many
// pictures, and a key picture seldom begins a timed packet; so the pictures are cut
// out from the last timed packet before the time on, as reading does, until a key
// picture at or after the time shows. Reading from there passes over the pictures
// before it.
#include "engine/base/mem.h"
#include "engine/io/byte_stream.h"
#include "engine/readers/mpegps/ps_internal.h"

namespace {

// Cuts pictures out from the packet at position on, with the follower's clock: the
// first key picture whose time is *ms or later within most pictures, or with last the
// last key picture up to the end of the file, becomes the track's seek (see
// PsLandOnKey); 0 when there is none, -1 when the pictures could not be cut out (memory
// ran out) before one was found.
int Land(PsReader* reader, PsTrack* track, uint64_t position, const StampFollower& follower, uint32_t* ms,
         uint32_t most, bool last) {
    // A scratch copy of the track reads on a cursor of its own, so that the track's
    // reading is untouched when no key picture follows.
    PsTrack scratch = *track;
    if (SdkFailed(StreamOpenCursor(track->stream, &scratch.cursor, kPsReadAhead)))
        return -1;
    scratch.frame = nullptr;
    scratch.capacity = 0;
    PsRewindTrack(&scratch, position);
    scratch.follower = follower;
    int found = 0;
    uint64_t time = kPsNoTime;
    uint32_t key = 0;
    SdkStatus status = kSdkOk;
    for (uint32_t passed = 0; passed < most && !SdkFailed(status = PsSkipPicture(reader, &scratch, &time, &key));
         passed++) {
        if (key == 1 && time != kPsNoTime && (last || StampPlaceToMs(time) >= *ms)) {
            track->seek_position = position;
            track->seek_follower = follower;
            track->seek_drop = passed;
            *ms = StampPlaceToMs(time);
            found = 1;
            if (!last)
                break;
        }
    }
    MemFree(scratch.frame);
    StreamCloseCursor(track->stream, scratch.cursor);
    return !found && status == kSdkErrNoMemory ? -1 : found;
}

}  // namespace

int PsLandOnKey(PsReader* reader, PsTrack* track, uint64_t position, const StampFollower& follower, uint32_t* ms,
                uint32_t most) {
    return Land(reader, track, position, follower, ms, most, false);
}

int PsLandOnLastKey(PsReader* reader, PsTrack* track, uint64_t position, uint32_t* ms) {
    return Land(reader, track, position, StampFollower{}, ms, ~0u, true);
}

void PsStartAtFirstKey(PsReader* reader, PsTrack* track) {
    uint32_t ms = 0;
    const uint64_t position = track->seek_position;
    if (PsLandOnKey(reader, track, position, StampFollower{}, &ms, kPsKeyLookPictures) <= 0 || track->seek_drop == 0) {
        track->seek_position = position;
        track->seek_drop = 0;
        return;
    }
    PsRewindTrack(track, track->seek_position);
    track->follower = track->seek_follower;
    track->drop = track->seek_drop;
}
