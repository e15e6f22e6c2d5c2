// A stray head: the first packets of a file that belong to another recording (a camera
// that began its file with a few packets of a later one, or card recovery that put a
// cluster of it in front): a track's timed unit whose stamp lies more than kStampLeap
// from the unit of its track before it, that one within the file's first kTsStrayBytes
// and the head less than a third of the file.
// The file is described and read from after the head, as a file whose head was lost:
// each track from its own first unit after it.
#include "engine/readers/mpegts/ts_internal.h"

namespace {

// How far two stamps lie apart on the 33-bit circle, either way.
uint64_t Apart(uint64_t a, uint64_t b) {
    const uint64_t d = (b - a) & kStampMask;
    return d < kStampRange / 2 ? d : kStampRange - d;
}

}  // namespace

uint64_t TsStrayHeadEnd(TsReader* reader, uint64_t* starts) {
    // Each track's last stamp and unit, the last jump it showed, and a jump that waits for
    // the track's next unit to tell it from one unit stamped wrong.
    uint64_t last[kReaderMaxTracks], last_at[kReaderMaxTracks], jump[kReaderMaxTracks];
    uint64_t pending[kReaderMaxTracks], before[kReaderMaxTracks];
    for (uint32_t i = 0; i < reader->track_count; i++) {
        last[i] = kTsNoTime;
        last_at[i] = 0;
        jump[i] = 0;
        pending[i] = 0;
        before[i] = kTsNoTime;
    }
    TsScannerStart(&reader->scanner, 0);
    uint64_t time = 0, at = 0;
    uint32_t random_access = 0, payload_size = 0;
    const uint8_t* payload = nullptr;
    bool file_ended = true;
    while (!SdkFailed(TsNextUnitStart(reader, &reader->scanner, kTsAnyPid, &time, &at, &random_access, &payload,
                                      &payload_size))) {
        if (at >= kTsStrayLook) {
            file_ended = false;
            break;
        }
        if (time == kTsNoTime)
            continue;
        bool within = false;  // a track whose last unit lies in the head's bytes, or whose jump waits
        for (uint32_t i = 0; i < reader->track_count; i++) {
            if (reader->tracks[i]->pid == reader->scanner.packet.pid) {
                if (pending[i] && Apart(before[i], time) <= kStampLeap) {
                    pending[i] = 0;  // back on the run before it: one unit stamped wrong
                    last[i] = before[i];
                } else if (pending[i]) {
                    jump[i] = pending[i];
                    pending[i] = 0;
                }
                if (last[i] != kTsNoTime && last_at[i] < kTsStrayBytes && Apart(last[i], time) > kStampLeap) {
                    pending[i] = at;
                    before[i] = last[i];
                }
                last[i] = time;
                last_at[i] = at;
            }
            within = within || pending[i] || last[i] == kTsNoTime || last_at[i] < kTsStrayBytes;
        }
        if (!within) {
            file_ended = false;
            break;  // every track is past the head's bytes
        }
    }
    TsScannerStart(&reader->scanner, 0);
    // A jump whose track has no unit after it before the file ends stands alone: a unit
    // stamped wrong. One whose next unit lies beyond the look is taken as it is.
    for (uint32_t i = 0; i < reader->track_count; i++)
        if (pending[i] && !file_ended)
            jump[i] = pending[i];
    // The recording begins at the first jump; a track that showed none starts there. A
    // head is a small part of the file: a jump with less than twice its bytes after it is
    // the file's own (stamps that moved on in the middle of a short file).
    uint64_t end = 0;
    for (uint32_t i = 0; i < reader->track_count; i++) {
        if (jump[i] > reader->file_size / 3)
            jump[i] = 0;
        if (jump[i] && (end == 0 || jump[i] < end))
            end = jump[i];
    }
    for (uint32_t i = 0; i < reader->track_count; i++)
        starts[i] = jump[i] ? jump[i] : end;
    return end;
}

uint64_t TsFirstTimeFrom(TsReader* reader, TsTrack* track, uint64_t position) {
    TsScannerStart(&reader->scanner, position);
    uint64_t time = 0, at = 0;
    uint32_t random_access = 0, payload_size = 0;
    const uint8_t* payload = nullptr;
    for (uint32_t n = 0; n < kTsKeyLookUnits; n++) {
        if (SdkFailed(TsNextUnitStart(reader, &reader->scanner, track->pid, &time, &at, &random_access, &payload,
                                      &payload_size)))
            break;
        if (time != kTsNoTime) {
            TsScannerStart(&reader->scanner, 0);
            return time;
        }
    }
    TsScannerStart(&reader->scanner, 0);
    return kTsNoTime;
}
