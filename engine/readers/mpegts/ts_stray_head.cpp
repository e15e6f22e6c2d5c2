// A stray head: the first packets of a file that belong to another recording (a camera
// that began its file with a few packets of a later one, or card recovery that put a
// cluster of it in front): a track's timed unit whose stamp lies more than kStampLeap
// from the unit of its track before it, that one within the file's first kTsStrayBytes.
// The file is described and read from after the head, as a file whose head was lost:
// each track from its own first unit after it.
#include "engine/readers/mpegts/ts_internal.h"

namespace {

// How far two stamps lie apart on the 33-bit circle, either way.
uint64_t Apart(uint64_t a, uint64_t b) {
    const uint64_t d = (b - a) & (kStampRange - 1);
    return d < kStampRange / 2 ? d : kStampRange - d;
}

}  // namespace

uint64_t TsStrayHeadEnd(TsReader* reader, uint64_t* starts) {
    uint64_t last[kReaderMaxTracks], last_at[kReaderMaxTracks], jump[kReaderMaxTracks];
    for (uint32_t i = 0; i < reader->track_count; i++) {
        last[i] = kTsNoTime;
        last_at[i] = 0;
        jump[i] = 0;
    }
    TsScannerStart(&reader->scanner, 0);
    uint64_t time = 0, at = 0;
    uint32_t random_access = 0, payload_size = 0;
    const uint8_t* payload = nullptr;
    while (!SdkFailed(TsNextUnitStart(reader, &reader->scanner, kTsAnyPid, &time, &at, &random_access, &payload,
                                      &payload_size)) &&
           at < kTsStrayLook) {
        if (time == kTsNoTime)
            continue;
        bool within = false;  // a track whose last unit lies in the head's bytes
        for (uint32_t i = 0; i < reader->track_count; i++) {
            if (reader->tracks[i]->pid == reader->scanner.packet.pid) {
                if (last[i] != kTsNoTime && last_at[i] < kTsStrayBytes && Apart(last[i], time) > kStampLeap)
                    jump[i] = at;
                last[i] = time;
                last_at[i] = at;
            }
            within = within || last[i] == kTsNoTime || last_at[i] < kTsStrayBytes;
        }
        if (!within)
            break;  // every track is past the head's bytes
    }
    TsScannerStart(&reader->scanner, 0);
    // The recording begins at the first jump; a track that showed none starts there.
    uint64_t end = 0;
    for (uint32_t i = 0; i < reader->track_count; i++)
        if (jump[i] && (end == 0 || jump[i] < end))
            end = jump[i];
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
