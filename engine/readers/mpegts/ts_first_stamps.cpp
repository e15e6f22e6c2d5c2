// A track's first timed unit stamped out of its run (the first packets of two pictures
// swapped by card recovery or a bit error, one of them the track's first): the stamp
// clock meets it before any run to compare it with, so the description looks ahead at
// the track's next two stamps before the time lines are found, and the unit is given
// the stamp of its place in the run they keep (stamp_clock.h, StampFirstStray).
#include <algorithm>

#include "engine/io/waiting_stream.h"
#include "engine/readers/mpegts/ts_internal.h"

void TsMendFirstStamps(TsReader* reader, const uint64_t* starts) {
    uint64_t stamps[kReaderMaxTracks][3], at[kReaderMaxTracks];
    uint32_t seen[kReaderMaxTracks] = {};
    uint64_t from = kTsNoTime;
    for (uint32_t i = 0; i < reader->track_count; i++) {
        reader->tracks[i]->mend_position = kTsNoTime;
        from = starts[i] < from ? starts[i] : from;
    }
    if (from == kTsNoTime)
        return;
    // Of a download still arriving, the bytes at hand: the look waits for no more.
    uint64_t end = from + kTsFirstStampsLook;
    if (!StreamSourceEnded(reader->stream))
        end = std::min(end, StreamArrived(reader->stream));
    TsScannerStartNear(reader, &reader->scanner, from);
    uint64_t time = 0, position = 0;
    uint32_t random_access = 0, payload_size = 0, left = reader->track_count;
    const uint8_t* payload = nullptr;
    while (left > 0 && !SdkFailed(TsNextUnitStart(reader, &reader->scanner, kTsAnyPid, &time, &position,
                                                  &random_access, &payload, &payload_size)) &&
           position < end) {
        if (time == kTsNoTime)
            continue;
        uint32_t i = 0;
        while (i < reader->track_count && reader->tracks[i]->pid != reader->scanner.packet.pid)
            i++;
        // The units the time line's walk takes: of a track, from its start, no piece of a
        // picture under the picture's stamp again.
        if (i == reader->track_count || seen[i] == 3 || position < starts[i] ||
            TsUnitIsPiece(reader->tracks[i], payload, payload_size))
            continue;
        if (seen[i] == 0)
            at[i] = position;
        stamps[i][seen[i]++] = time;
        left -= seen[i] == 3;
    }
    TsScannerStart(&reader->scanner, 0);
    for (uint32_t i = 0; i < reader->track_count; i++) {
        if (seen[i] < 3)
            continue;
        const uint64_t mended = StampFirstStray(stamps[i][0], stamps[i][1], stamps[i][2]);
        if (mended == kStampNone)
            continue;
        TsTrack* t = reader->tracks[i];
        t->mend_position = at[i];
        t->mend_from = stamps[i][0];
        t->mend_stamp = mended;
        t->mend_span = (stamps[i][1] - mended) & kStampMask;
        if (t->first_time == t->mend_from)
            t->first_time = mended;
    }
}
