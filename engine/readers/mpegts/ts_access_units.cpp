// Samples made of PES units where a unit is not one sample: H.264 access units that a
// muxer split over several units (a picture bigger than a unit's length field allows) or
// put two to a unit, and AAC frames in ADTS that straddle units. The decoders take one
// access unit, or whole frames, per sample.
#include <cstring>

#include "engine/base/mem.h"
#include "engine/readers/mpegts/ts_internal.h"
#include "engine/readers/parse/h264_access_units.h"
#include "engine/readers/parse/video_key.h"

namespace {

// What the first bytes of a unit (after its PES header) show.
enum class UnitBegins {
    kAccessUnit,  // a delimiter, parameter set, SEI or a picture's first slice
    kGoesOn,      // a NAL unit that belongs to the access unit before it
    kInsideNal,   // no start code: the rest of a NAL unit cut by the unit before
    kUnknown,     // too few bytes to tell
};

UnitBegins H264UnitBegins(const uint8_t* p, uint32_t n) {
    uint32_t i = 0;
    while (i < n && p[i] == 0)
        i++;
    if (i == n)
        return UnitBegins::kUnknown;
    if (i < 2 || p[i] != 1)
        return UnitBegins::kInsideNal;
    if (i + 1 >= n)
        return UnitBegins::kUnknown;
    const uint32_t type = p[i + 1] & 0x1F;
    if (H264NalOpensAccessUnit(type))
        return UnitBegins::kAccessUnit;
    if (type == 1 || type == 5) {
        if (i + 2 >= n)
            return UnitBegins::kUnknown;
        return H264FirstSliceOfPicture(p[i + 2]) ? UnitBegins::kAccessUnit : UnitBegins::kGoesOn;
    }
    return UnitBegins::kGoesOn;
}

// Whether a unit whose payload begins with these bytes, with this time stamp, ends the
// access unit in hand: it begins one, or it begins a NAL unit other than a slice under a
// time stamp of its own.
bool EndsAccessUnit(UnitBegins begins, uint64_t time, uint64_t sample_time, const uint8_t* p, uint32_t n) {
    if (begins == UnitBegins::kAccessUnit)
        return true;
    if (begins != UnitBegins::kGoesOn || time == kTsNoTime || time == sample_time)
        return false;
    uint32_t i = 0;
    while (i < n && p[i] == 0)
        i++;
    return i + 1 < n && !H264NalIsSlice(p[i + 1] & 0x1F);
}

// Walks the sample's bytes not yet walked for NAL units; returns where the next access
// unit begins in them (with the leading zero of a 4-byte start code), or 0. A start
// code too near the end to be read whole is walked again when more bytes come.
uint32_t FindAccessUnitEnd(TsAssembly* a) {
    const uint8_t* d = a->sample.data;
    const uint32_t size = a->sample.size;
    uint32_t i = a->scanned;
    for (; i + 4 < size; i++) {
        if (d[i + 2] > 1) {
            i += 2;
            continue;
        }
        if (d[i] != 0 || d[i + 1] != 0 || d[i + 2] != 1)
            continue;
        if (a->has_slice && H264NalBeginsAccessUnit(d[i + 3], d[i + 4])) {
            a->scanned = i;
            return i > 0 && d[i - 1] == 0 ? i - 1 : i;
        }
        if (H264NalIsSlice(d[i + 3] & 0x1F))
            a->has_slice = 1;
        i += 3;
    }
    a->scanned = i;
    return 0;
}

// Drops the sample delivered last; the bytes after it begin the next one, which has no
// time stamp of its own (its unit's stamp was the delivered sample's).
void DropDelivered(TsAssembly* a) {
    if (a->end == 0)
        return;
    const uint32_t rest = a->sample.size - a->end;
    if (rest)
        std::memmove(a->sample.data, a->sample.data + a->end, rest);
    a->sample.size = rest;
    a->scanned = a->scanned > a->end ? a->scanned - a->end : 0;
    a->end = 0;
    a->has_slice = 0;
    a->frames = 0;
    a->sample.time = kTsNoTime;
    a->sample.random_access = 0;
}

// Starts the sample at the unit when the sample holds nothing yet.
void TakeUnitStamp(TsAssembly* a, const TsUnit* unit) {
    if (a->sample.size != 0)
        return;
    a->sample.time = unit->time;
    a->sample.position = unit->position;
    a->sample.random_access = unit->random_access;
}

// The next unit of the track's PID into track->unit (unit_held); false at the end of the
// track (*status kSdkErrEndOfTrack) or on a failure.
bool CollectUnit(TsReader* reader, TsTrack* track, SdkStatus* status) {
    *status = TsFillSample(reader, &track->scanner, track->pid, &track->unit);
    if (SdkFailed(*status))
        return false;
    track->assembly.unit_held = 1;
    return true;
}

// Whether the packet the scanner holds (the first of the next unit) shows that the unit
// begins a new access unit, read without collecting the unit.
bool HeldUnitEndsAccessUnit(const TsTrack* track) {
    const TsScanner* scanner = &track->scanner;
    if (!scanner->held)
        return false;
    const TsPacket* packet = &scanner->packet;
    const uint8_t* payload = packet->bytes + packet->payload_offset;
    uint64_t time = kTsNoTime;
    const uint32_t header = TsParsePacket(payload, packet->payload_size, &time);
    if (header == 0)
        return false;
    const uint8_t* p = payload + header;
    const uint32_t n = packet->payload_size - header;
    return EndsAccessUnit(H264UnitBegins(p, n), time, track->assembly.sample.time, p, n);
}

SdkStatus NextH264(TsReader* reader, TsTrack* track) {
    TsAssembly* a = &track->assembly;
    TsUnit* unit = &track->unit;
    for (;;) {
        if (const uint32_t end = FindAccessUnitEnd(a)) {
            a->end = end;
            return kSdkOk;
        }
        if (!a->unit_held) {
            if (a->has_slice && HeldUnitEndsAccessUnit(track)) {
                a->end = a->sample.size;
                return kSdkOk;
            }
            SdkStatus status = kSdkOk;
            if (!CollectUnit(reader, track, &status)) {
                if (status == kSdkErrEndOfTrack && a->sample.size) {
                    a->end = a->sample.size;
                    return kSdkOk;
                }
                return status;
            }
        }
        const bool ends =
            EndsAccessUnit(H264UnitBegins(unit->data, unit->size), unit->time, a->sample.time, unit->data, unit->size);
        if (a->sample.size && ((a->has_slice && ends) || a->sample.size + unit->size > kTsUnitMax)) {
            a->end = a->sample.size;
            return kSdkOk;
        }
        TakeUnitStamp(a, unit);
        const SdkStatus appended = TsAppendPayload(&a->sample, unit->data, unit->size);
        if (SdkFailed(appended))
            return appended;
        a->unit_held = 0;
    }
}

}  // namespace

int64_t TsAdtsFrameLength(const uint8_t* p, uint32_t n) {
    if (n < 2)
        return -1;
    if (p[0] != 0xFF || (p[1] & 0xF6) != 0xF0)
        return 0;
    if (n < 6)
        return -1;
    const uint32_t length = ((p[3] & 3u) << 11) | (uint32_t{p[4]} << 3) | (p[5] >> 5);
    return length < 7 ? 0 : length;
}

namespace {

// Where the first ADTS frame begins in the bytes: at a header whose frame is followed by
// another header or by the end of the bytes. n when none does.
uint32_t FirstAdtsFrame(const uint8_t* p, uint32_t n) {
    for (uint32_t i = 0; i + 1 < n; i++) {
        const int64_t length = TsAdtsFrameLength(p + i, n - i);
        if (length <= 0)
            continue;
        const uint64_t next = i + static_cast<uint64_t>(length);
        if (next >= n || TsAdtsFrameLength(p + next, static_cast<uint32_t>(n - next)) != 0)
            return i;
    }
    return n;
}

// 90 kHz ticks of one AAC frame (1,024 samples) at the track's rate; 0 when unknown.
uint64_t AacFrameTicks(const TsTrack* track) {
    return track->sample_rate ? 1024ull * 90000 / track->sample_rate : 0;
}

SdkStatus NextAdts(TsReader* reader, TsTrack* track) {
    TsAssembly* a = &track->assembly;
    TsUnit* unit = &track->unit;
    for (;;) {
        SdkStatus status = kSdkOk;
        if (!a->unit_held && !CollectUnit(reader, track, &status)) {
            if (status == kSdkErrEndOfTrack && a->sample.size) {
                a->end = a->sample.size;  // the last frame, cut by the file's end
                return kSdkOk;
            }
            return status;
        }
        if (a->sample.size && a->sample.size + unit->size > kTsUnitMax) {
            // The bytes carried go out alone; the unit waits for the next sample.
            a->end = a->sample.size;
            return kSdkOk;
        }
        a->unit_held = 0;
        const uint8_t* data = unit->data;
        uint32_t size = unit->size;
        if (a->after_reset && a->sample.size == 0) {
            // After a seek the unit may begin with the tail of a frame whose head lay before it.
            const uint32_t first = FirstAdtsFrame(data, size);
            if (first < size) {
                data += first;
                size -= first;
            }
        }
        if (a->sample.size == 0) {
            TakeUnitStamp(a, unit);
        } else if (unit->time != kTsNoTime && AacFrameTicks(track)) {
            // The unit's stamp is that of the first frame beginning in it, the one after
            // the frame it completes.
            a->sample.time = (unit->time + kStampRange - AacFrameTicks(track)) % kStampRange;
        }
        status = TsAppendPayload(&a->sample, data, size);
        if (SdkFailed(status))
            return status;
        uint32_t at = 0, frames = 0;
        bool framed = true;
        for (;;) {
            const int64_t length = TsAdtsFrameLength(a->sample.data + at, a->sample.size - at);
            if (length == 0)
                framed = at == a->sample.size;
            if (length <= 0 || at + static_cast<uint64_t>(length) > a->sample.size)
                break;
            at += static_cast<uint32_t>(length);
            frames++;
        }
        // Bytes that are no ADTS frame go out as they are, for the decoder to resynchronise.
        a->end = framed ? at : a->sample.size;
        a->frames = framed ? frames : 0;
        if (a->end)
            return kSdkOk;
    }
}

}  // namespace

uint32_t TsAssembleKindOf(const TsTrack* track) {
    if (track->kind == kTrackVideo && track->fourcc == FourccFromText("H264"))
        return kTsAssembleH264;
    if (track->kind == kTrackAudio && (track->stream_type == 0x0F || track->private_data))
        return kTsAssembleAdts;
    return kTsAssembleNone;
}

SdkStatus TsNextAssembled(TsReader* reader, TsTrack* track) {
    TsAssembly* a = &track->assembly;
    DropDelivered(a);
    return track->assemble == kTsAssembleH264 ? NextH264(reader, track) : NextAdts(reader, track);
}

void TsAssemblyReset(TsTrack* track) {
    TsAssembly* a = &track->assembly;
    a->sample.size = 0;
    a->sample.time = kTsNoTime;
    a->end = 0;
    a->scanned = 0;
    a->has_slice = 0;
    a->unit_held = 0;
    a->frames = 0;
    a->after_reset = 1;
    track->next_place = kTsNoTime;
    track->stamped_place = kTsNoTime;
    track->span_end = kTsNoTime;
    track->since_stamp = 0;
    track->vop_known = 0;
}

void TsAssemblyFree(TsTrack* track) {
    MemFree(track->assembly.sample.data);
    track->assembly.sample = TsUnit{};
    MemFree(track->param_sets);
    track->param_sets = nullptr;
    track->param_sets_size = 0;
}

void TsKeepParamSets(TsTrack* track, const uint8_t* data, uint32_t size) {
    if (track->param_sets || !TsHasParamSets(data, size))
        return;
    // The NAL units of types 7 and 8, each with a 4-byte start code.
    uint32_t total = 0;
    for (int pass = 0; pass < 2; pass++) {
        uint32_t at = 0;
        for (uint32_t i = 0; i + 3 < size; i++) {
            if (data[i] != 0 || data[i + 1] != 0 || data[i + 2] != 1)
                continue;
            const uint32_t type = data[i + 3] & 0x1F;
            uint32_t end = i + 3;
            while (end + 2 < size && !(data[end] == 0 && data[end + 1] == 0 && data[end + 2] <= 1))
                end++;
            if (end + 2 >= size)
                end = size;
            if (type == 7 || type == 8) {
                const uint32_t n = end - (i + 3);
                if (pass == 1) {
                    static constexpr uint8_t kStart[4] = {0, 0, 0, 1};
                    std::memcpy(track->param_sets + at, kStart, 4);
                    std::memcpy(track->param_sets + at + 4, data + i + 3, n);
                }
                at += 4 + n;
            }
            i = end - 1;
        }
        if (pass == 0) {
            total = at;
            if (total == 0 || total > kTsParamSetsMax)
                return;
            track->param_sets = static_cast<uint8_t*>(MemAlloc(total, "TsParamSets", __LINE__));
            if (!track->param_sets)
                return;  // a start after the head then goes without them
        }
    }
    track->param_sets_size = total;
}

bool TsHasParamSets(const uint8_t* data, uint32_t size) {
    for (uint32_t i = 0; i + 3 < size; i++) {
        if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1) {
            const uint32_t type = data[i + 3] & 0x1F;
            if (type == 7)
                return true;
            if (H264NalIsSlice(type))
                return false;  // parameter sets come before the slices of their access unit
            i += 2;
        }
    }
    return false;
}

bool TsUnitIsPiece(const TsTrack* track, const uint8_t* payload, uint32_t size) {
    return track->assemble == kTsAssembleH264 && H264UnitBegins(payload, size) == UnitBegins::kInsideNal;
}

bool TsUnitBeginsPicture(const TsTrack* track, const uint8_t* payload, uint32_t size) {
    return track->assemble != kTsAssembleH264 || H264UnitBegins(payload, size) == UnitBegins::kAccessUnit;
}

namespace {

// Where the access unit after the first begins in the bytes of a unit, by the boundaries
// the assembly takes; 0 when none begins in them.
uint32_t SecondAccessUnit(const uint8_t* d, uint32_t size) {
    TsAssembly walk{};
    walk.sample.data = const_cast<uint8_t*>(d);
    walk.sample.size = size;
    return FindAccessUnitEnd(&walk);
}

// In the bytes of a unit whose first access unit is no key frame: the first access unit
// after it that is one (a muxer that puts two pictures to a unit), counted in *skip.
bool LaterKeyAccessUnit(uint32_t fourcc, const uint8_t* d, uint32_t size, uint32_t* skip) {
    uint32_t at = 0;
    for (uint32_t n = 1;; n++) {
        const uint32_t next = SecondAccessUnit(d + at, size - at);
        if (next == 0)
            return false;
        at += next;
        if (VideoTellKey(fourcc, d + at, size - at) == 1) {
            *skip = n;
            return true;
        }
    }
}

}  // namespace

bool TsUnitStartIsKey(TsReader* reader, TsScanner* scanner, const TsTrack* track, uint32_t random_access,
                      const uint8_t* payload, uint32_t size, uint32_t* skip) {
    *skip = 0;
    if (random_access)
        return true;
    if (track->fourcc != FourccFromText("H264"))
        return VideoGuessKey(track->fourcc, payload, size) == 1;
    if (TsUnitIsPiece(track, payload, size))
        return false;
    uint32_t told = VideoTellKey(track->fourcc, payload, size);
    if (told == 1)
        return true;
    // The first slice lies beyond this packet (SEI before it), or the first picture is no
    // key frame and another may follow it in the unit: read on in the unit.
    TsUnit* look = &reader->probe;
    look->size = 0;
    if (SdkFailed(TsAppendPayload(look, payload, size)))
        return told != 2;
    for (;;) {
        if (told == 0 && look->size >= kTsKeyLookBytes)
            break;
        TsPacket* packet = nullptr;
        if (SdkFailed(TsNextPacket(reader, scanner, track->pid, &packet)))
            break;
        if (packet->unit_start) {
            TsHoldPacket(scanner);
            break;
        }
        const uint8_t* bytes = packet->bytes + packet->payload_offset;
        if (SdkFailed(TsAppendPayload(look, bytes, packet->payload_size)))
            break;
        if (told != 0 || !std::memchr(bytes, 1, packet->payload_size))
            continue;  // no start code ends in it
        told = VideoTellKey(track->fourcc, look->data, look->size);
        if (told == 1)
            return true;
    }
    if (told == 0)
        told = VideoTellKey(track->fourcc, look->data, look->size);
    if (told != 2)
        return true;  // a unit that does not tell counts as key, as the decoder may start there
    return LaterKeyAccessUnit(track->fourcc, look->data, look->size, skip);
}
