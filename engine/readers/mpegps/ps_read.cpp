// Reading: audio samples are whole PES payloads; video samples are pictures cut out of
// the video stream. A picture begins at a sequence, group or picture header (MPEG-4:
// a visual object sequence, object, object layer, group of VOPs or VOP header; H.264:
// a NAL unit that begins an access unit, h264_access_units.h) and ends at the first such
// header after its picture (MPEG-4: the first start code after its VOP; H.264: before
// the zero byte of a four-byte start code), or with the file. It takes the time stamp
// of the PES packet it begins in, or else of the one its picture header begins in (not
// for H.264), when no picture took it before, else the time after the picture before it
// (by the frame rate, or for MPEG-4 by the VOP's own time increment).
#include <cstring>
#include <initializer_list>

#include "engine/base/bit_reader.h"
#include "engine/base/mem.h"
#include "engine/io/byte_stream.h"
#include "engine/readers/mpegps/ps_internal.h"
#include "engine/readers/parse/h264_access_units.h"
#include "engine/readers/parse/start_codes.h"
#include "engine/readers/parse/video_key.h"

namespace {

bool IsMpeg4(const PsTrack* track) {
    return track->fourcc == FourccFromText("MP4V");
}

bool IsH264(const PsTrack* track) {
    return track->fourcc == FourccFromText("H264");
}

// The three functions below look at a start code found by FindStartCode: code is
// 0x100 | its fourth byte, and at least one byte follows that.
bool BeginsPicture(const PsTrack* track, const uint8_t* at, uint32_t code) {
    if (IsH264(track))
        return H264NalBeginsAccessUnit(at[3], at[4]);
    if (IsMpeg4(track))
        return code == 0x1B0 || code == 0x1B3 || code == 0x1B6 || (code >= 0x100 && code <= 0x12F);
    return code == 0x1B3 || code == 0x1B8 || code == 0x100;
}

bool IsPicture(const PsTrack* track, const uint8_t* at, uint32_t code) {
    if (IsH264(track))
        return H264NalIsSlice(at[3] & 0x1Fu);
    return code == (IsMpeg4(track) ? 0x1B6u : 0x100u);
}

bool EndsPicture(const PsTrack* track, const uint8_t* at, uint32_t code) {
    return IsMpeg4(track) || BeginsPicture(track, at, code);
}

// Where a picture whose next header lies at offset at ends: H.264's four-byte start
// code begins with a zero byte that belongs to the next access unit.
uint32_t PictureEnd(const PsTrack* track, uint32_t at) {
    return IsH264(track) && at > 0 && track->frame[at - 1] == 0 ? at - 1 : at;
}

// The zero byte before the start code at the front of the picture buffer: 1 for H.264's
// four-byte start code, else 0.
uint32_t FrontZeroByte(const PsTrack* track) {
    return IsH264(track) && track->fill > 3 && track->frame[2] == 0 ? 1 : 0;
}

// Takes n bytes off the front of the picture buffer.
void Consume(PsTrack* track, uint32_t n) {
    std::memmove(track->frame, track->frame + n, track->fill - n);
    track->fill -= n;
    track->scan_from = track->scan_from > n ? track->scan_from - n : 0;
    for (uint32_t i = 0; i < track->mark_count; i++)
        track->marks[i].offset -= n;
    uint32_t drop = 0;
    while (drop + 1 < track->mark_count && track->marks[drop + 1].offset <= 0)
        drop++;
    std::memmove(track->marks, track->marks + drop, (track->mark_count - drop) * sizeof(PsMark));
    track->mark_count -= drop;
}

}  // namespace

SdkStatus PsAppendNext(PsReader* reader, PsTrack* track) {
    PsPes pes{};
    SdkStatus status = PsNextTrackPacket(reader, track, &pes);
    if (!SdkFailed(status))
        status = PsAppendPayload(track, pes);
    if (status == kSdkErrEndOfTrack)
        track->ended = 1;
    return status;
}

namespace {

// The time of the picture at the front of the buffer whose picture header lies at
// picture_at: the time stamp of the PES packet that header begins in, when no picture
// took it before, else the time after the picture before it.
uint64_t PictureTime(PsTrack* track, uint32_t picture_at) {
    // An MPEG-4 VOP says how far it lies after the VOP before it: modulo_time_base
    // whole seconds and vop_time_increment (ISO/IEC 14496-2 clause 6.2.5).
    bool vop = false;
    uint32_t seconds = 0, increment = 0;
    if (IsMpeg4(track) && track->vop_resolution && picture_at + 4 < track->fill) {
        BitReader* r = BitReaderCreate(track->frame + picture_at + 4, track->fill - picture_at - 4);
        if (r) {
            BitReaderRead(r, 2);  // vop_coding_type
            while (seconds < 60 && BitReaderRead1(r))
                seconds++;
            BitReaderRead1(r);  // marker
            increment = BitReaderRead(r, track->vop_bits);
            vop = r->bits_read <= r->total_bits;
            SdkObjectFree(r);
        }
    }
    const uint32_t last_increment = track->vop_increment;
    const uint32_t last_seconds = track->vop_seconds;
    int64_t ticks = static_cast<int64_t>(seconds) * track->vop_resolution + increment - last_increment;
    if (vop) {
        // A group of VOPs before the VOP sets the whole seconds its modulo_time_base
        // counts from (its time_code, clause 6.3.4); else they count from the VOP before.
        // The time code is believed where it puts the VOP within a second after the VOP
        // before (clips joined restart it), and where the VOP's own count leaves it no
        // later than that one.
        uint32_t base = last_seconds;
        const uint8_t* p = track->frame;
        size_t left = picture_at;
        uint32_t code = 0;
        while (FindStartCode(&p, &left, &code)) {
            if (code == 0x1B3 && left >= 7) {
                const uint32_t bits = static_cast<uint32_t>(p[4]) << 16 | static_cast<uint32_t>(p[5]) << 8 | p[6];
                base = (bits >> 19) * 3600 + (bits >> 13 & 0x3F) * 60 + (bits >> 6 & 0x3F);
            }
            p += 3;
            left -= 3;
        }
        track->vop_increment = increment;
        track->vop_seconds = base == kPsNoSeconds ? kPsNoSeconds : base + seconds;
        if (track->vop_seconds != kPsNoSeconds && last_seconds != kPsNoSeconds) {
            const int64_t by_code =
                (static_cast<int64_t>(track->vop_seconds) - last_seconds) * track->vop_resolution + increment -
                static_cast<int64_t>(last_increment);
            if (ticks <= 0 && by_code > 0 && by_code <= track->vop_resolution)
                ticks = by_code;
        }
    }
    // The packet the picture's first header (at the front) begins in, then the one its
    // picture header begins in: a time stamp belongs to the first picture that begins
    // in the packet, with the headers before it (a muxer stamps the packet where a key
    // picture's sequence headers begin, and its VOP may begin in the next). An H.264
    // stamp belongs to the access unit that begins in the packet, so only the packet of
    // its start code (after the zero byte of a four-byte one) is looked at.
    const uint32_t front = FrontZeroByte(track);
    for (const uint32_t at : {front, IsH264(track) ? front : picture_at}) {
        PsMark* mark = nullptr;
        for (uint32_t i = 0; i < track->mark_count && track->marks[i].offset <= at; i++)
            mark = &track->marks[i];
        if (mark && mark->time != kPsNoTime && !mark->used) {
            mark->used = 1;
            return mark->time;
        }
    }
    if (track->time_90k == kPsNoTime)
        return kPsNoTime;
    if (vop) {
        return track->time_90k + (ticks > 0 ? static_cast<uint64_t>(ticks) * 90000 / track->vop_resolution : 0);
    }
    if (track->frame_rate == 0)
        return track->time_90k;
    return track->time_90k + 90000ull * 1000 / track->frame_rate;
}

// Cuts the next picture out of the buffer (frame_length, frame_time).
SdkStatus PsAssembleVideoFrame(PsReader* reader, PsTrack* track) {
    // Up to the first header that begins a picture; a start code may straddle two
    // payloads.
    uint32_t code = 0;
    bool picture = false;
    for (;;) {
        const uint8_t* p = track->frame;
        size_t left = track->fill;
        bool found = false;
        while (FindStartCode(&p, &left, &code)) {
            if (BeginsPicture(track, p, code)) {
                found = true;
                break;
            }
            p += 3;
            left -= 3;
        }
        if (found) {
            picture = IsPicture(track, p, code);
            Consume(track, PictureEnd(track, static_cast<uint32_t>(p - track->frame)));
            break;
        }
        // A start code is found with a byte after it: the last four bytes stay (and
        // before H.264's, the zero byte of a four-byte one).
        const uint32_t keep = IsH264(track) ? 5 : 4;
        if (track->fill > keep)
            Consume(track, track->fill - keep);
        if (track->ended)
            return kSdkErrEndOfTrack;
        const SdkStatus status = PsAppendNext(reader, track);
        if (SdkFailed(status))
            return status;
    }
    uint32_t picture_at = 0;
    // Past the start code at the front (H.264's may have four bytes).
    track->scan_from = 4 + FrontZeroByte(track);
    for (;;) {
        if (track->fill > track->scan_from) {
            const uint8_t* p = track->frame + track->scan_from;
            size_t left = track->fill - track->scan_from;
            while (FindStartCode(&p, &left, &code)) {
                const auto at = static_cast<uint32_t>(p - track->frame);
                if (picture && EndsPicture(track, p, code)) {
                    track->frame_length = PictureEnd(track, at);
                    track->frame_time = PictureTime(track, picture_at);
                    return kSdkOk;
                }
                if (!picture && IsPicture(track, p, code)) {
                    picture = true;
                    picture_at = at;
                }
                p += 3;
                left -= 3;
            }
            // Positions up to four bytes before the end have been looked at.
            track->scan_from = track->fill >= 4 ? track->fill - 4 : 0;
        }
        const SdkStatus status = track->ended ? kSdkErrEndOfTrack : PsAppendNext(reader, track);
        if (status == kSdkErrEndOfTrack) {
            track->frame_length = track->fill;  // the last picture ends with the file
            track->frame_time = PictureTime(track, picture_at);
            return kSdkOk;
        }
        if (SdkFailed(status))
            return status;
    }
}

SdkStatus ReadAudio(PsReader* reader, PsTrack* track, SampleRequest* request) {
    if (!track->audio_pending) {
        const SdkStatus status = PsNextTrackPacket(reader, track, &track->pes);
        if (SdkFailed(status))
            return status;
        track->audio_pending = 1;
        if (track->pes.time != kPsNoTime)
            track->time_90k = track->pes.time;
    }
    request->length = 0;
    if (request->capacity < track->pes.payload) {
        request->capacity = track->pes.payload;
        return kSdkErrBufferTooSmall;
    }
    // A packet cut off by the end of the file gives what it holds.
    const int64_t got = StreamRead(track->stream, track->cursor, request->buffer, track->pes.payload);
    track->audio_pending = 0;
    if (got <= 0)
        return kSdkErrEndOfTrack;
    StampClockCount(&track->follower.clock, static_cast<uint64_t>(got));
    request->length = static_cast<uint32_t>(got);
    request->time = StampPlaceToMs(track->time_90k);
    request->duration =
        track->bit_rate ? static_cast<uint32_t>(static_cast<double>(request->length) * 8.0 / track->bit_rate) : 0;
    request->key = 1;
    return kSdkOk;
}

// Makes sure a picture is cut out and waits at the front of the buffer.
SdkStatus PendPicture(PsReader* reader, PsTrack* track) {
    if (track->frame_length)
        return kSdkOk;
    const SdkStatus status = PsAssembleVideoFrame(reader, track);
    if (SdkFailed(status))
        return status;
    return track->frame_length ? kSdkOk : kSdkErrEndOfTrack;
}

// Takes the waiting picture off the buffer; the time of the next one follows its time.
void TakePicture(PsTrack* track) {
    track->time_90k = track->frame_time;
    Consume(track, track->frame_length);
    track->frame_length = 0;
}

SdkStatus ReadVideo(PsReader* reader, PsTrack* track, SampleRequest* request) {
    for (; track->drop > 0; track->drop--) {
        uint64_t time = 0;
        uint32_t key = 0;
        const SdkStatus status = PsSkipPicture(reader, track, &time, &key);
        if (SdkFailed(status))
            return status;
    }
    const SdkStatus status = PendPicture(reader, track);
    if (SdkFailed(status))
        return status;
    request->length = 0;
    if (request->capacity < track->frame_length) {
        request->capacity = track->frame_length;
        return kSdkErrBufferTooSmall;
    }
    const uint32_t n = track->frame_length;
    std::memcpy(request->buffer, track->frame, n);
    request->length = n;
    request->key = VideoGuessKey(track->fourcc, track->frame, n);
    request->time = StampPlaceToMs(track->frame_time);
    request->duration =
        track->frame_rate ? static_cast<uint32_t>(1000.0 / (static_cast<double>(track->frame_rate) * 0.001)) : 0;
    TakePicture(track);
    return kSdkOk;
}

}  // namespace

SdkStatus PsSkipPicture(PsReader* reader, PsTrack* track, uint64_t* time, uint32_t* key) {
    const SdkStatus status = PendPicture(reader, track);
    if (SdkFailed(status))
        return status;
    *key = VideoGuessKey(track->fourcc, track->frame, track->frame_length);
    *time = track->frame_time;
    TakePicture(track);
    return kSdkOk;
}

SdkStatus PsAppendPayload(PsTrack* track, const PsPes& pes) {
    const uint64_t need = static_cast<uint64_t>(track->fill) + pes.payload;
    if (need > track->capacity) {
        uint64_t capacity = track->capacity ? track->capacity : 8192;
        while (capacity < need)
            capacity *= 2;
        if (capacity > 0xFFFFFFFFu)
            return kSdkErrNoMemory;
        auto* data = static_cast<uint8_t*>(MemReallocCopy(track->frame, capacity, track->fill, "PsFrame", __LINE__));
        if (!data)
            return kSdkErrNoMemory;
        track->frame = data;
        track->capacity = static_cast<uint32_t>(capacity);
    }
    const int64_t got = StreamRead(track->stream, track->cursor, track->frame + track->fill, pes.payload);
    if (got <= 0)
        return kSdkErrEndOfTrack;
    // Payloads without a time stamp after one without need no mark of their own: a
    // picture that begins in any of them takes no stamp either. So a large picture in
    // many small packets keeps the mark of the stamped packet it begins in.
    const bool untimed_run = pes.time == kPsNoTime && track->mark_count > 0 &&
                             track->marks[track->mark_count - 1].time == kPsNoTime;
    if (!untimed_run) {
        if (track->mark_count == kPsMarks) {
            std::memmove(track->marks, track->marks + 1, (kPsMarks - 1) * sizeof(PsMark));
            track->mark_count--;
        }
        track->marks[track->mark_count++] = {track->fill, pes.time, 0};
    }
    StampClockCount(&track->follower.clock, PsCountUnits(track, track->frame + track->fill,
                                                         static_cast<size_t>(got), &track->code_window));
    track->fill += static_cast<uint32_t>(got);
    return kSdkOk;
}

void PsTrackFree(PsTrack* track) {
    if (!track)
        return;
    if (track->stream) {
        StreamCloseCursor(track->stream, track->cursor);
        StreamClose(track->stream);
    }
    MemFree(track->frame);
    StampLineFree(&track->line);
    MemDelete(track);
}

PsTrack* PsTrackOfKind(PsReader* reader, uint32_t kind, uint32_t n) {
    for (uint32_t i = 0; i < reader->track_count; i++) {
        PsTrack* t = reader->tracks[i];
        if (t->kind == kind && n-- == 0)
            return t;
    }
    return nullptr;
}

void PsRewindTrack(PsTrack* track, uint64_t position) {
    StreamSetPosition(track->stream, track->cursor, position);
    track->audio_pending = 0;
    track->ended = 0;
    track->drop = 0;
    track->fill = 0;
    track->scan_from = 0;
    track->frame_length = 0;
    track->mark_count = 0;
    track->time_90k = kPsNoTime;
    track->vop_seconds = kPsNoSeconds;
    track->follower = StampFollower{};
    track->code_window = ~0u;
}

SdkStatus PsReadSample(void* handle, SampleRequest* request) {
    auto* reader = static_cast<PsReader*>(handle);
    if (request->kind == kTrackAudio && reader->has_audio)
        return ReadAudio(reader, reader->tracks[reader->audio_track], request);
    if (request->kind == kTrackVideo && reader->has_video)
        return ReadVideo(reader, reader->tracks[reader->video_track], request);
    return kSdkErrNoSuchTrack;
}
