// Reading: one PES unit per sample, collected whole on the track's own stream and kept
// there until a request holds it.
#include <cstring>

#include "engine/base/bit_reader.h"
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

uint32_t TsFrameTicks(const TsTrack* track) {
    return track->frame_ticks ? track->frame_ticks : track->learnt_ticks;
}

namespace {

// 90 kHz ticks from the sample just timed to the next: a frame of video, the frames of
// an assembled AAC sample; 0 when unknown (the next sample without a stamp then takes
// the same time).
uint64_t SampleTicks(const TsTrack* track) {
    if (track->kind == kTrackVideo)
        return TsFrameTicks(track);
    if (track->assemble == kTsAssembleAdts && track->sample_rate)
        return track->assembly.frames * 1024ull * 90000 / track->sample_rate;
    return 0;
}

// MPEG-4 Part 2: how far the sample's VOP lies after the VOP before it, in 90 kHz ticks,
// from its modulo_time_base (whole seconds) and vop_time_increment (ISO/IEC 14496-2
// clause 6.2.5); 0 when that is not known. The VOP's increment is kept for the next.
uint64_t VopTicks(TsTrack* track, const uint8_t* data, uint32_t size) {
    if (track->vop_resolution == 0)
        return 0;
    uint32_t at = 0;
    while (at + 4 < size && !(data[at] == 0 && data[at + 1] == 0 && data[at + 2] == 1 && data[at + 3] == 0xB6))
        at++;
    if (at + 4 >= size)
        return 0;
    // A reader on the stack, no allocation per sample; a sample (at most kTsUnitMax and a
    // packet's payload) counts its bits in 32 bits.
    const uint8_t* vop = data + at + 4;
    const uint32_t left = size - at - 4;
    BitReader r{vop, 0, 0, left * 8, vop, vop + left};
    BitReaderRead(&r, 2);  // vop_coding_type
    uint32_t seconds = 0;
    while (seconds < 60 && BitReaderRead1(&r))
        seconds++;
    BitReaderRead1(&r);  // marker
    const uint32_t increment = BitReaderRead(&r, track->vop_bits);
    if (r.bits_read > r.total_bits)
        return 0;
    const bool known = track->vop_known;
    const int64_t ticks = static_cast<int64_t>(seconds) * track->vop_resolution + increment - track->vop_increment;
    track->vop_increment = increment;
    track->vop_known = 1;
    return known && ticks > 0 ? static_cast<uint64_t>(ticks) * 90000 / track->vop_resolution : 0;
}

// Where the codec tells no picture duration, it follows from the stamps: the ticks
// between two stamped pictures over the pictures from one to the other.
void LearnFrameTicks(TsTrack* track, uint64_t place, bool picture) {
    if (track->kind != kTrackVideo || !picture)
        return;
    if (track->stamped_place != kTsNoTime && place > track->stamped_place) {
        const uint64_t ticks = (place - track->stamped_place) / (track->since_stamp + 1);
        if (ticks > 0 && ticks <= 90000)
            track->learnt_ticks = static_cast<uint32_t>(ticks);
    }
    track->stamped_place = place;
    track->since_stamp = 0;
}

// A unit whose stamp jumped (place, on the track's clock): when the track's next timed
// unit resumes the run from before the jump, this unit alone was stamped wrong and takes
// its place in the run (the time line found at GetInfo holds such units only where it
// went through the file unit by unit). The next unit is looked for on the reader's own
// scanner, within kStampLineLook bytes.
uint64_t StrayPlace(TsReader* reader, TsTrack* track, uint64_t position, uint64_t place) {
    TsScannerStartNear(reader, &reader->scanner, position + 1);
    uint64_t time = kTsNoTime, at = 0;
    uint32_t random_access = 0, payload_size = 0;
    const uint8_t* payload = nullptr;
    bool found = false;
    while (!SdkFailed(TsNextUnitStart(reader, &reader->scanner, track->pid, &time, &at, &random_access, &payload,
                                      &payload_size)) &&
           at < position + kStampLineLook) {
        if (time != kTsNoTime && !TsUnitIsPiece(track, payload, payload_size)) {
            found = true;
            break;
        }
    }
    TsScannerStart(&reader->scanner, 0);
    if (!found)
        return place;
    StampClock next = track->follower.clock;
    StampClockNext(&next, time, at, nullptr);
    if (!next.resumed || next.stray_position != position)
        return place;
    StampClock* clock = &track->follower.clock;
    if (clock->jump_place == clock->place)
        clock->jump_place = next.stray_place;
    clock->place = next.stray_place;
    return next.stray_place;
}

// The track's next sample: *data and *size, with its stamp and file position in *unit.
SdkStatus NextSample(TsReader* reader, TsTrack* track, const TsUnit** unit, uint32_t* size) {
    if (track->assemble == kTsAssembleNone) {
        const SdkStatus status = TsFillSample(reader, &track->scanner, track->pid, &track->unit);
        *unit = &track->unit;
        *size = track->unit.size;
        return status;
    }
    const SdkStatus status = TsNextAssembled(reader, track);
    *unit = &track->assembly.sample;
    *size = track->assembly.end;
    return status;
}

}  // namespace

SdkStatus TsReadSample(void* handle, SampleRequest* request) {
    auto* reader = static_cast<TsReader*>(handle);
    TsTrack* track = nullptr;
    if (request->kind == kTrackAudio && reader->has_audio)
        track = reader->tracks[reader->audio_track];
    else if (request->kind == kTrackVideo && reader->has_video)
        track = reader->tracks[reader->video_track];
    if (!track)
        return kSdkErrNoSuchTrack;
    const TsUnit* unit = nullptr;
    uint32_t size = 0;
    while (!track->unit_ready) {
        const SdkStatus status = NextSample(reader, track, &unit, &size);
        if (SdkFailed(status))
            return status;
        // Every time stamp moves the track's clock on; a sample without one follows the
        // one before it by that one's length (pictures by the frame duration).
        const uint64_t vop_ticks = VopTicks(track, unit->data, size);
        uint64_t place = kTsNoTime;
        if (unit->time != kTsNoTime) {
            place = TsFollow(reader, track, &track->follower, unit->position, unit->time, nullptr);
            if (track->follower.clock.leapt)
                place = StrayPlace(reader, track, unit->position, place);
            track->span_end = TsFirstSpanEnd(track, unit->position, place);
            LearnFrameTicks(track, place, size != 0);
        } else if (size != 0 && track->next_place != kTsNoTime) {
            // A VOP says how far it lies after the one before; other pictures follow by
            // a frame.
            place = vop_ticks ? track->next_place - SampleTicks(track) + vop_ticks : track->next_place;
            place = TsWithinSpan(track, track->span_end, place);
            track->since_stamp++;
        }
        if (place != kTsNoTime) {
            track->last_ms = StampPlaceToMs(place);
            track->next_place = place + (size != 0 ? SampleTicks(track) : 0);
        }
        track->unit_ready = size != 0;  // a unit of nothing but its header is passed over
        if (track->unit_ready && track->skip) {
            // An access unit before the key picture a seek chose in the same unit: placed, not delivered.
            track->skip--;
            track->unit_ready = 0;
        }
    }
    if (track->assemble == kTsAssembleNone) {
        unit = &track->unit;
        size = unit->size;
    } else {
        unit = &track->assembly.sample;
        size = track->assembly.end;
    }
    // The first access unit after a seek gets the head's parameter sets when it has none
    // (a recording that sends them only at its head).
    const bool with_sets = track->assemble == kTsAssembleH264 && track->assembly.after_reset &&
                           track->param_sets_size && !TsHasParamSets(unit->data, size);
    const uint32_t prefix = with_sets ? track->param_sets_size : 0;
    request->length = 0;
    if (request->capacity < prefix + size) {
        request->capacity = prefix + size;
        return kSdkErrBufferTooSmall;
    }
    if (prefix)
        std::memcpy(request->buffer, track->param_sets, prefix);
    std::memcpy(request->buffer + prefix, unit->data, size);
    request->length = prefix + size;
    request->time = track->last_ms;
    if (track->kind == kTrackAudio) {
        request->duration =
            track->bit_rate ? static_cast<uint32_t>(static_cast<double>(size) * 8.0 / track->bit_rate) : 0;
        request->key = 1;
    } else {
        request->duration =
            track->frame_rate ? static_cast<uint32_t>(1000.0 / (static_cast<double>(track->frame_rate) * 0.001)) : 0;
        request->key = VideoGuessKey(track->fourcc, unit->data, size);
    }
    request->track = TsKindOrdinal(reader, track);
    track->unit_ready = 0;
    track->assembly.after_reset = 0;
    return kSdkOk;
}
