// PES units: the payloads of one PID's packets from a packet that starts a unit up to
// the next such packet (or the end of the file), with the PES header taken off.
#include <algorithm>
#include <cstring>

#include "engine/base/mem.h"
#include "engine/readers/mpegts/ts_internal.h"

namespace {

constexpr uint32_t kUnitInitialBytes = 8192;

// Room for a unit at its bound and the payload of the packet that passes it.
constexpr uint32_t kUnitMostBytes = kTsUnitMax + kTsPayloadMax;

}  // namespace

// The buffer doubles as needed, up to kUnitMostBytes (the caller cuts a unit before it
// would hold more). A packet whose PES header fills it adds nothing, to a unit that may
// have no buffer yet.
SdkStatus TsAppendPayload(TsUnit* unit, const uint8_t* bytes, uint32_t n) {
    if (n == 0)
        return kSdkOk;
    if (unit->size + n > unit->capacity) {
        uint64_t capacity = unit->capacity ? unit->capacity : kUnitInitialBytes;
        while (capacity < static_cast<uint64_t>(unit->size) + n)
            capacity *= 2;
        capacity = std::min<uint64_t>(capacity, kUnitMostBytes);
        if (capacity < static_cast<uint64_t>(unit->size) + n)
            return kSdkErrNoMemory;
        auto* data = static_cast<uint8_t*>(MemReallocCopy(unit->data, capacity, unit->size, "TsUnit", __LINE__));
        if (!data)
            return kSdkErrNoMemory;
        unit->data = data;
        unit->capacity = static_cast<uint32_t>(capacity);
    }
    std::memcpy(unit->data + unit->size, bytes, n);
    unit->size += n;
    return kSdkOk;
}

namespace {

// Where a unit of size bytes that has reached its bound is cut: before its last start
// code (with a leading zero byte of a 4-byte one) in its second half, else at its end.
uint32_t CutPoint(const uint8_t* data, uint32_t size) {
    for (uint32_t at = size >= 3 ? size - 3 : 0; at > size / 2; at--) {
        if (data[at] == 0 && data[at + 1] == 0 && data[at + 2] == 1)
            return data[at - 1] == 0 ? at - 1 : at;
    }
    return size;
}

// Starts the piece that follows a cut unit: its bytes wait after the unit's end.
void TakeRest(TsUnit* unit) {
    std::memmove(unit->data, unit->data + unit->size, unit->rest);
    unit->size = unit->rest;
    unit->rest = 0;
    unit->time = kTsNoTime;
    unit->random_access = 0;
}

}  // namespace

SdkStatus TsFillSample(TsReader* reader, TsScanner* scanner, uint32_t pid, TsUnit* unit) {
    // The rest of a cut unit goes on only where its scanner stopped.
    const bool goes_on = scanner->cut && unit->rest && unit->rest_pid == pid;
    scanner->cut = 0;
    if (goes_on)
        TakeRest(unit);
    else
        unit->size = 0;
    unit->rest = 0;
    bool started = goes_on;
    for (;;) {
        TsPacket* packet = nullptr;
        const SdkStatus status = TsNextPacket(reader, scanner, pid, &packet);
        if (status == kSdkErrEndOfTrack && started)
            return kSdkOk;  // the file's last unit ends with the file
        if (SdkFailed(status))
            return status;
        const uint8_t* payload = packet->bytes + packet->payload_offset;
        uint32_t n = packet->payload_size;
        if (!started) {
            if (!packet->unit_start)
                continue;
            uint64_t time = kTsNoTime;
            const uint32_t header = TsParsePacket(payload, n, &time);
            if (header == 0)
                continue;
            started = true;
            unit->time = time;
            unit->position = packet->position;
            unit->random_access = packet->random_access;
            payload += header;
            n -= header;
        } else if (packet->unit_start) {
            TsHoldPacket(scanner);
            return kSdkOk;
        }
        const uint32_t before = unit->size;
        const SdkStatus appended = TsAppendPayload(unit, payload, n);
        if (SdkFailed(appended))
            return appended;
        if (unit->size > kTsUnitMax) {
            unit->size = CutPoint(unit->data, before);
            unit->rest = before + n - unit->size;
            unit->rest_pid = pid;
            scanner->cut = 1;
            return kSdkOk;
        }
    }
}

SdkStatus TsNextUnitStart(TsReader* reader, TsScanner* scanner, uint32_t pid, uint64_t* time, uint64_t* position,
                          uint32_t* random_access, const uint8_t** payload, uint32_t* payload_size) {
    for (;;) {
        TsPacket* packet = nullptr;
        const SdkStatus status = TsNextPacket(reader, scanner, pid, &packet);
        if (SdkFailed(status))
            return status;
        if (!packet->unit_start)
            continue;
        const uint8_t* bytes = packet->bytes + packet->payload_offset;
        const uint32_t header = TsParsePacket(bytes, packet->payload_size, time);
        if (header == 0)
            continue;
        *position = packet->position;
        *random_access = packet->random_access;
        *payload = bytes + header;
        *payload_size = packet->payload_size - header;
        return kSdkOk;
    }
}

uint64_t TsUnitStamp(const TsTrack* track, uint64_t position, uint64_t time) {
    return position == track->mend_position && time == track->mend_from ? track->mend_stamp : time;
}

uint64_t TsFirstSpanEnd(const TsTrack* track, uint64_t position, uint64_t place) {
    return position == track->mend_position ? place + track->mend_span : kTsNoTime;
}

uint64_t TsWithinSpan(const TsTrack* track, uint64_t span_end, uint64_t place) {
    if (span_end == kTsNoTime || place < span_end)
        return place;
    const uint64_t frame = TsFrameTicks(track);
    return span_end - (frame < track->mend_span ? frame : track->mend_span);
}

uint64_t TsFollow(const TsReader* reader, const TsTrack* track, StampFollower* follower, uint64_t position,
                  uint64_t time, bool* broke) {
    return StampFollow(follower, &track->line.breaks, reader->first_time, reader->pace, position,
                       TsUnitStamp(track, position, time), broke);
}

uint64_t TsStampPlace(const TsReader* reader, const TsTrack* track, uint64_t position, uint64_t time) {
    return StampBreaksPlace(&track->line.breaks, reader->first_time, position, TsUnitStamp(track, position, time));
}
