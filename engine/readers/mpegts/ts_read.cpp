// Reading: one PES unit per sample, collected whole on the track's own stream and kept
// there until a request holds it.
#include <cstring>

#include "engine/readers/mpegts/ts_internal.h"
#include "engine/readers/parse/video_key.h"

TsTrack* TsTrackOfKind(TsReader* reader, uint32_t kind, uint32_t n) {
    for (uint32_t i = 0; i < reader->track_count; i++) {
        TsTrack* t = reader->tracks[i];
        if (t->kind == kind && n-- == 0)
            return t;
    }
    return nullptr;
}

uint32_t TsKindOrdinal(const TsReader* reader, const TsTrack* track) {
    uint32_t n = 0;
    for (uint32_t i = 0; i < reader->track_count && reader->tracks[i] != track; i++)
        n += reader->tracks[i]->kind == track->kind;
    return n;
}

SdkStatus TsReadSample(void* handle, SampleRequest* request) {
    auto* reader = static_cast<TsReader*>(handle);
    TsTrack* track = nullptr;
    if (request->kind == kTrackAudio && reader->has_audio)
        track = reader->tracks[reader->audio_track];
    else if (request->kind == kTrackVideo && reader->has_video)
        track = reader->tracks[reader->video_track];
    if (!track)
        return kSdkErrNoSuchTrack;
    TsUnit* unit = &track->unit;
    while (!track->unit_ready) {
        const SdkStatus status = TsFillSample(reader, &track->scanner, track->pid, unit);
        if (SdkFailed(status))
            return status;
        // Every time stamp moves the track's clock on; a unit without one follows the
        // one before it.
        if (unit->time != kTsNoTime)
            track->last_ms =
                StampPlaceToMs(TsFollow(reader, track, &track->follower, unit->position, unit->time, nullptr));
        track->unit_ready = unit->size != 0;  // a unit of nothing but its header is passed over
    }
    request->length = 0;
    if (request->capacity < unit->size) {
        request->capacity = unit->size;
        return kSdkErrBufferTooSmall;
    }
    std::memcpy(request->buffer, unit->data, unit->size);
    request->length = unit->size;
    request->time = track->last_ms;
    if (track->kind == kTrackAudio) {
        request->duration =
            track->bit_rate ? static_cast<uint32_t>(static_cast<double>(unit->size) * 8.0 / track->bit_rate) : 0;
        request->key = 1;
    } else {
        request->duration =
            track->frame_rate ? static_cast<uint32_t>(1000.0 / (static_cast<double>(track->frame_rate) * 0.001)) : 0;
        request->key = VideoGuessKey(track->fourcc, unit->data, unit->size);
    }
    request->track = TsKindOrdinal(reader, track);
    track->unit_ready = 0;
    return kSdkOk;
}
