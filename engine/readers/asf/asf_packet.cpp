// ASF data packets and payloads: a track enters the packets one after the other, parses
// each packet's header and payload headers, steps over the payloads of other streams,
// and gathers the fragments of its own stream's media objects; a compressed payload is a
// run of whole small objects with a common time step.
//
// A media object is taken from the fragment whose offset is 0 on; a fragment that does
// not continue the object being gathered (a fragment was lost, or belongs to another
// object) is stepped over, and the next object starts with the next fragment of offset
// 0, so one lost fragment costs one object.
#include <algorithm>
#include <cstdint>

#include "engine/io/byte_stream.h"
#include "engine/readers/asf/asf_internal.h"

namespace {

// Bytes of a field by its 2-bit length type: none, byte, word, double word.
constexpr uint32_t kFieldBytes[4] = {0, 1, 2, 4};
// Bytes read at once for a packet header (error correction data included).
constexpr uint32_t kHeaderRead = 64;
// Bytes of a packet's header fields at least, for the end-of-data test before the first
// packet fixes the packet size.
constexpr uint32_t kMinPacketRead = 30;

uint32_t ReadField(ByteStream* s, uint32_t c, uint32_t type) {
    switch (type & 3) {
    case 1:
        return StreamReadU8(s, c);
    case 2:
        return StreamReadU16LE(s, c);
    case 3:
        return StreamReadU32LE(s, c);
    default:
        return 0;
    }
}

uint32_t FieldAt(const uint8_t* b, uint32_t type) {
    switch (type & 3) {
    case 1:
        return b[0];
    case 2:
        return static_cast<uint32_t>(b[0] | b[1] << 8);
    case 3:
        return static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 | static_cast<uint32_t>(b[2]) << 16 |
               static_cast<uint32_t>(b[3]) << 24;
    default:
        return 0;
    }
}

// Puts the track's cursor on position, moving forward through the read-ahead when it can.
SdkStatus MoveTo(AsfTrack* t, uint64_t position) {
    const uint64_t here = StreamTell(t->stream, t->cursor);
    if (position == here)
        return kSdkOk;
    if (position > here)
        return StreamSkip(t->stream, t->cursor, static_cast<int64_t>(position - here));
    return StreamSetPosition(t->stream, t->cursor, position);
}

SdkStatus Skip(AsfTrack* t, uint32_t n) {
    return n ? StreamSkip(t->stream, t->cursor, n) : kSdkOk;
}

// The current packet holds nothing more for the track.
void EndPacket(AsfTrackState* s) {
    s->bytes_left = 0;
    s->payloads_left = 0;
    s->compressed = 0;
}

// Parses the packet header in b (n bytes, n >= what the header needs or the packet is
// malformed). On success fills the state and *header_length.
bool ParseHeader(AsfReader* r, AsfTrackState* s, const uint8_t* b, uint32_t n, uint32_t* header_length) {
    uint32_t i = 0;
    auto need = [&](uint32_t k) { return i + k <= n; };
    if (!need(1))
        return false;
    uint32_t length_type = b[i++];
    if (length_type & 0x80) {
        // Error correction data first.
        if (length_type != 0x82 && length_type != 0x90)
            return false;
        i += length_type & 0x0F;
        if (!need(1))
            return false;
        length_type = b[i++];
    }
    if (length_type & 0x80 || !need(1))
        return false;
    const uint32_t property_flags = b[i++];
    const uint32_t packet_length_bytes = kFieldBytes[(length_type >> 5) & 3];
    const uint32_t sequence_bytes = kFieldBytes[(length_type >> 1) & 3];
    const uint32_t padding_bytes = kFieldBytes[(length_type >> 3) & 3];
    const bool multiple = length_type & 1;
    if (!need(packet_length_bytes + sequence_bytes + padding_bytes + 6 + (multiple ? 1 : 0)))
        return false;
    uint32_t packet_length = packet_length_bytes ? FieldAt(b + i, (length_type >> 5) & 3) : r->max_packet_size;
    i += packet_length_bytes + sequence_bytes;
    uint32_t padding = padding_bytes ? FieldAt(b + i, (length_type >> 3) & 3) : 0;
    i += padding_bytes;
    const uint32_t send_time = FieldAt(b + i, 3);
    i += 6;  // send time, duration
    const uint32_t payload_flags = multiple ? b[i++] : 0x80;
    if (packet_length < 8 || packet_length > r->max_packet_size || padding >= r->max_packet_size)
        return false;
    if (static_cast<uint64_t>(padding) + i > packet_length)
        return false;
    const uint32_t payload_bytes = packet_length - padding - i;
    if (packet_length < r->min_packet_size)
        padding += r->min_packet_size - packet_length;
    const uint64_t total = uint64_t{i} + payload_bytes + padding;
    if (r->packet_size == 0)
        r->packet_size = static_cast<uint32_t>(total);
    else if (uint64_t{i} + payload_bytes > r->packet_size)
        return false;
    s->length_type = length_type;
    s->property_flags = property_flags;
    s->payload_flags = payload_flags;
    s->send_time = send_time;
    s->payloads_left = multiple ? payload_flags & 0x3F : 1;
    s->bytes_left = payload_bytes;
    s->padding = padding;
    s->compressed = 0;
    *header_length = i;
    return true;
}

// Moves the track to the next fragment of its stream: on success the fragment fields
// describe it, its bytes are counted off the packet and the cursor stands on its data.
SdkStatus NextFragment(AsfReader* r, AsfTrack* t) {
    AsfTrackState* s = &t->s;
    ByteStream* st = t->stream;
    const uint32_t c = t->cursor;
    for (;;) {
        if (s->compressed) {
            if (s->compressed_left == 0) {
                s->compressed = 0;
                continue;
            }
            const uint32_t length = StreamReadU8(st, c);
            s->compressed_left--;
            if (length > s->compressed_left) {
                SdkStatus status = Skip(t, s->compressed_left);
                s->compressed_left = 0;
                s->compressed = 0;
                if (SdkFailed(status))
                    return status;
                continue;
            }
            s->compressed_left -= length;
            if (length == 0)
                continue;
            s->fragment_offset = 0;
            s->fragment_length = length;
            s->object_size = length;
            s->fragment_time = s->running_time;
            s->running_time += s->time_delta;
            s->object_number++;
            return kSdkOk;
        }
        if (!s->in_packet || s->payloads_left == 0 || s->bytes_left == 0) {
            const SdkStatus status = AsfParsePacketHeader(r, t);
            if (SdkFailed(status))
                return status;
            continue;
        }
        const uint32_t replicated_type = s->property_flags & 3;
        const uint32_t offset_type = (s->property_flags >> 2) & 3;
        const uint32_t number_type = (s->property_flags >> 4) & 3;
        const uint32_t fixed = 1 + kFieldBytes[number_type] + kFieldBytes[offset_type] + kFieldBytes[replicated_type];
        if (fixed > s->bytes_left) {
            EndPacket(s);
            continue;
        }
        const uint32_t stream_byte = StreamReadU8(st, c);
        const uint32_t object_number = ReadField(st, c, number_type);
        const uint32_t offset = ReadField(st, c, offset_type);
        const uint32_t replicated = ReadField(st, c, replicated_type);
        s->bytes_left -= fixed;
        const uint32_t length_bytes = (s->length_type & 1) ? kFieldBytes[(s->payload_flags >> 6) & 3] : 0;
        if (replicated > s->bytes_left || replicated + length_bytes > s->bytes_left) {
            EndPacket(s);
            continue;
        }
        uint32_t object_size = 0;
        uint32_t time = s->send_time;
        uint32_t delta = 0;
        const bool compressed = replicated == 1;
        if (replicated >= 8) {
            object_size = StreamReadU32LE(st, c);
            time = StreamReadU32LE(st, c);
            Skip(t, replicated - 8);
        } else if (compressed) {
            delta = StreamReadU8(st, c);
        } else {
            Skip(t, replicated);
        }
        s->bytes_left -= replicated;
        uint32_t length = s->bytes_left;
        if (s->length_type & 1) {
            length = ReadField(st, c, (s->payload_flags >> 6) & 3);
            s->bytes_left -= length_bytes;
        }
        s->payloads_left--;
        if (length > s->bytes_left) {
            EndPacket(s);
            continue;
        }
        s->bytes_left -= length;
        if ((stream_byte & 0x7F) != t->stream_number) {
            const SdkStatus status = Skip(t, length);
            if (SdkFailed(status))
                return status;
            continue;
        }
        s->key = stream_byte >> 7;
        s->object_number = object_number;
        if (compressed) {
            s->compressed = 1;
            s->compressed_left = length;
            s->running_time = offset;  // a compressed payload's offset field is its time
            s->time_delta = delta;
            s->object_number--;  // each sub-payload is the next object
            continue;
        }
        if (replicated < 8) {
            // Without replicated data the payload is taken as a whole object.
            s->fragment_offset = 0;
            s->object_size = length;
        } else {
            s->fragment_offset = offset;
            s->object_size = object_size;
        }
        s->fragment_length = length;
        s->fragment_time = time;
        return kSdkOk;
    }
}

// A packet header at b (n bytes) that parses and, once the first packet has shown it,
// opens with the same error-correction byte; parsed into *s.
bool GoodHeader(AsfReader* r, AsfTrackState* s, const uint8_t* b, uint32_t n, uint32_t* header_length) {
    if (r->packet_lead != 0 && (n == 0 || b[0] != r->packet_lead))
        return false;
    return ParseHeader(r, s, b, n, header_length);
}

// Reads up to count bytes at position (not past data_end) into b; the count read, or a
// failure status (negative).
int64_t ReadAt(AsfTrack* t, uint64_t position, uint64_t data_end, uint8_t* b, uint32_t count) {
    const SdkStatus status = MoveTo(t, position);
    if (SdkFailed(status))
        return static_cast<int64_t>(status);
    return StreamRead(t->stream, t->cursor, b, static_cast<uint32_t>(std::min<uint64_t>(count, data_end - position)));
}

// Bytes of the packet search's window beyond one header's reach.
constexpr uint32_t kSearchStep = 1024;
// How far a last packet found by the search may be sent after the packet before it.
constexpr uint32_t kLastPacketSendSpanMs = 60000;

// Looks for the packet the track lost its line to, after the bad header at bad: the first
// position in the packet size that follows whose header is good and whose next packet
// boundary holds a good header too (or, past the Data Object's end data_end, whose send
// time follows the track's last packet's).
// 0x80000054 when none is found, 0x80000053 when the bytes to look at are not
// downloaded yet.
SdkStatus FindPacket(AsfReader* r, AsfTrack* t, uint64_t bad, uint64_t data_end, uint64_t* found) {
    const uint32_t size = r->packet_size;
    // Inserted bytes push the last packets past the end the Data Object gives: a packet
    // may end anywhere up to the end of the file.
    const uint64_t limit = std::max(data_end, r->file_size);
    const uint64_t last = std::min<uint64_t>(bad + size - 1, limit > size ? limit - size : 0);
    if (last <= bad)
        return kSdkErrEndOfTrack;
    if (std::min<uint64_t>(last + size + kHeaderRead, limit) > StreamGetAvailable(t->stream))
        return kSdkErrNotYetAvailable;
    uint8_t window[kSearchStep + kHeaderRead];
    for (uint64_t base = bad + 1; base <= last; base += kSearchStep) {
        const int64_t have = ReadAt(t, base, limit, window, sizeof window);
        if (have < 0)
            return static_cast<SdkStatus>(have);
        for (uint32_t i = 0; i < kSearchStep && i < have && base + i <= last; i++) {
            AsfTrackState probe{};
            uint32_t length = 0;
            if (!GoodHeader(r, &probe, window + i, static_cast<uint32_t>(have) - i, &length))
                continue;
            const uint64_t next = base + i + size;
            if (next + kMinPacketRead <= data_end) {
                uint8_t b[kHeaderRead];
                const int64_t n = ReadAt(t, next, data_end, b, kHeaderRead);
                if (n < 0)
                    return static_cast<SdkStatus>(n);
                if (!GoodHeader(r, &probe, b, static_cast<uint32_t>(n), &length))
                    continue;
            } else if (t->s.in_packet && (probe.send_time < t->s.send_time ||
                                          probe.send_time - t->s.send_time > kLastPacketSendSpanMs)) {
                // A last packet has no next header to vouch for it: its send time must
                // follow that of the packet before the damage.
                continue;
            }
            *found = base + i;
            return kSdkOk;
        }
    }
    return kSdkErrEndOfTrack;
}

}  // namespace

void AsfTrackRewind(AsfTrack* track, uint64_t position, uint32_t packets_entered) {
    track->s = AsfTrackState{};
    track->s.packet_start = position;
    track->s.packets_entered = packets_entered;
}

SdkStatus AsfParsePacketHeader(AsfReader* r, AsfTrack* t) {
    AsfTrackState* s = &t->s;
    uint64_t p = s->packet_start;
    if (s->in_packet) {
        const uint32_t step = r->packet_size ? r->packet_size : r->max_packet_size;
        if (step < 8)
            return kSdkErrEndOfTrack;
        p += step;
    }
    const uint64_t count = r->packet_count;
    if (!s->out_of_line && count != 0 && (count >> 32) == 0 && s->packets_entered >= count)
        return kSdkErrEndOfTrack;
    const uint64_t data_end = r->data_start + r->data_size;
    const uint64_t end = s->out_of_line ? std::max(data_end, r->file_size) : data_end;
    const uint64_t need = p + (r->packet_size ? r->packet_size : kMinPacketRead);
    if (need > end)
        return kSdkErrEndOfTrack;
    if (need > StreamGetAvailable(t->stream))
        return kSdkErrNotYetAvailable;

    uint8_t b[kHeaderRead];
    int64_t got = ReadAt(t, p, end, b, kHeaderRead);
    if (got < 0)
        return static_cast<SdkStatus>(got);
    const bool first = r->packet_size == 0;
    AsfTrackState parsed = *s;
    uint32_t header_length = 0;
    if (!GoodHeader(r, &parsed, b, static_cast<uint32_t>(got), &header_length)) {
        uint64_t found = 0;
        // Only packets that open with error-correction data are told from other bytes well
        // enough to be looked for.
        const SdkStatus search = first || !r->packet_lead ? kSdkErrEndOfTrack : FindPacket(r, t, p, data_end, &found);
        if (search == kSdkErrNotYetAvailable)
            return search;
        bool realigned = !SdkFailed(search);
        if (realigned) {
            got = ReadAt(t, found, std::max(data_end, r->file_size), b, kHeaderRead);
            realigned = got >= 0 && GoodHeader(r, &parsed, b, static_cast<uint32_t>(got), &header_length);
        }
        if (!realigned) {
            // The next call goes on with the packet after this one.
            s->packet_start = p;
            s->in_packet = 1;
            s->packets_entered++;
            s->out_of_line = 1;
            EndPacket(s);
            return kSdkErrStreamSyntax;
        }
        parsed.out_of_line = 1;
        p = found;
    }
    if (first && (b[0] == 0x82 || b[0] == 0x90))
        r->packet_lead = b[0];
    *s = parsed;
    s->packet_start = p;
    s->in_packet = 1;
    s->packets_entered++;
    return MoveTo(t, p + header_length);
}

uint32_t AsfObjectTime(const AsfTrack* t) {
    const int64_t time = int64_t{t->s.presentation_time} + t->time_offset;
    return static_cast<uint32_t>(std::clamp<int64_t>(time, 0, 0xFFFFFFFF));
}

SdkStatus AsfReadPayload(AsfReader* r, AsfTrack* t, uint8_t* buffer, uint32_t capacity) {
    AsfTrackState* s = &t->s;
    for (;;) {
        if (!s->pending) {
            SdkStatus status = NextFragment(r, t);
            if (SdkFailed(status)) {
                if (status == kSdkErrNotYetAvailable && s->collected) {
                    // The object is read again from its start once the data is there.
                    t->s = t->object_start;
                    StreamSetPosition(t->stream, t->cursor, t->object_start_position);
                } else {
                    s->collected = 0;
                }
                return status;
            }
            const bool starts = s->fragment_offset == 0 && s->object_size != 0 &&
                                s->fragment_length <= s->object_size && s->object_size <= r->data_size;
            const bool continues = !starts && s->collected != 0 && s->fragment_offset == s->collected &&
                                   s->object_number == s->collecting_number &&
                                   s->fragment_length <= s->sample_size - s->collected;
            if (starts) {
                s->collected = 0;
                s->sample_size = s->object_size;
                s->presentation_time = s->fragment_time;
                s->object_key = s->key;
                s->collecting_number = s->object_number;
                s->pending = 1;
                t->object_start = *s;
                t->object_start_position = StreamTell(t->stream, t->cursor);
                if (!buffer)
                    return kSdkOk;
            } else if (!continues) {
                status = Skip(t, s->fragment_length);
                if (SdkFailed(status))
                    return status;
                continue;
            }
        }
        if (buffer) {
            if (s->collected == 0 && capacity < s->sample_size)
                return kSdkErrBufferTooSmall;
            const int64_t got = StreamRead(t->stream, t->cursor, buffer + s->collected, s->fragment_length);
            if (got != static_cast<int64_t>(s->fragment_length)) {
                s->collected = 0;
                s->pending = 0;
                return got < 0 ? static_cast<SdkStatus>(got) : kSdkErrReadFailed;
            }
        } else {
            const SdkStatus status = Skip(t, s->fragment_length);
            if (SdkFailed(status))
                return status;
        }
        s->collected += s->fragment_length;
        s->pending = 0;
        if (s->collected >= s->sample_size) {
            s->collected = 0;
            s->objects_done++;
            if (buffer)
                return kSdkOk;
        }
    }
}
