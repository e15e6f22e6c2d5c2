// The content after each track's last time stamp, counted by the time line's walk as it
// passes the packets (no read of its own): a camera that stamps only its key pictures,
// or a muxer that puts several AAC frames under one stamp, leaves pictures and frames
// after the last stamp that play on past it.
#include "engine/readers/mpegts/ts_internal.h"

namespace {

constexpr uint32_t kAdtsHeaderBytes = 7;

// Passes ADTS frames over the bytes, counting each one that begins in them.
void TailAdtsBytes(TsTail* tail, const uint8_t* p, uint32_t n) {
    while (n > 0 && !tail->lost) {
        if (tail->frame_left) {
            const uint32_t k = tail->frame_left < n ? tail->frame_left : n;
            tail->frame_left -= k;
            p += k;
            n -= k;
            continue;
        }
        while (tail->header_have < kAdtsHeaderBytes && n > 0) {
            tail->header[tail->header_have++] = *p++;
            n--;
        }
        if (tail->header_have < kAdtsHeaderBytes)
            return;
        const int64_t length = TsAdtsFrameLength(tail->header, kAdtsHeaderBytes);
        tail->header_have = 0;
        if (length <= 0) {
            tail->lost = 1;  // found again at a unit that begins with a frame
            return;
        }
        tail->units++;
        tail->frame_left = static_cast<uint32_t>(length) - kAdtsHeaderBytes;
    }
}

bool Counted(const TsReader* reader, const TsTrack* track, uint64_t position) {
    return position < reader->walk_end &&
           (track->kind == kTrackVideo || track->assemble == kTsAssembleAdts);
}

}  // namespace

void TsTailReset(TsTrack* track) {
    track->tail = TsTail{};
    track->tail.stamp_position = kTsNoTime;
    track->tail.stamp = kTsNoTime;
    track->tail.prev_stamp = kTsNoTime;
    track->tail.lost = 1;
}

void TsTailUnit(const TsReader* reader, TsTrack* track, uint64_t position, uint64_t stamp, const uint8_t* payload,
                uint32_t size) {
    if (!Counted(reader, track, position))
        return;
    TsTail* tail = &track->tail;
    if (track->kind == kTrackVideo) {
        if (!TsUnitBeginsPicture(track, payload, size))
            return;  // a piece or the rest of a picture, whatever its stamp
        if (stamp == kTsNoTime) {
            tail->units++;
            return;
        }
    } else if (tail->lost && TsAdtsFrameLength(payload, size) > 0) {
        tail->lost = 0;
        tail->frame_left = 0;
        tail->header_have = 0;
    }
    if (stamp != kTsNoTime) {
        // Video: the pictures from the stamp before to this one, this one's picture after.
        tail->prev_stamp = tail->stamp;
        tail->prev_units = tail->units + 1;
        tail->stamp = stamp;
        tail->stamp_position = position;
        tail->units = 0;
    }
    if (track->kind == kTrackAudio)
        TailAdtsBytes(tail, payload, size);
}

void TsTailPayload(const TsReader* reader, TsTrack* track, uint64_t position, const uint8_t* payload, uint32_t size) {
    if (track->kind == kTrackAudio && Counted(reader, track, position) && track->tail.stamp != kTsNoTime)
        TailAdtsBytes(&track->tail, payload, size);
}

uint64_t TsTailTicks(const TsTrack* track) {
    const TsTail& tail = track->tail;
    if (tail.stamp_position == kTsNoTime || tail.stamp_position != track->line.last_position)
        return 0;
    if (track->kind == kTrackAudio) {
        if (tail.lost || tail.units < 2 || track->sample_rate == 0)
            return 0;
        return (tail.units - 1) * 1024ull * 90000 / track->sample_rate;
    }
    if (tail.units == 0)
        return 0;
    uint64_t ticks = track->frame_ticks;
    if (ticks == 0 && tail.prev_stamp != kTsNoTime && tail.prev_units > 0) {
        // The pictures' pace as the two last stamps show it (a break between them says nothing).
        const uint64_t span = (tail.stamp - tail.prev_stamp) & kStampMask;
        ticks = span / tail.prev_units;
        if (span > kStampLeap || ticks > 90000)
            ticks = 0;
    }
    return uint64_t{tail.units} * ticks;
}
