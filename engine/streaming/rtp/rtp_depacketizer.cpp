// RTP depacketiser: header parsing, loss detection, framing and sample hand-out.
#include "engine/streaming/rtp/rtp_depacketizer.h"

#include <cstring>

#include "engine/base/mem.h"
#include "engine/base/sdk_os.h"
#include "engine/streaming/rtp/rtp_payloads.h"

namespace {

constexpr uint32_t kDefaultUnitTicks = 1024;

// An AAC access unit lasts from about 10 ms (1,024 samples at 96 kHz) to 256 ms (2,048
// output samples of HE-AAC at 8 kHz): a spacing outside that is no unit's.
bool PlausibleUnitTicks(uint32_t ticks, uint32_t clock_rate) {
    return ticks != 0 && ticks >= clock_rate / 100 && ticks <= clock_rate / 3;
}

bool FillsLostSound(SdpMediaType media_type, PayloadKind kind) {
    return media_type == kSdpMediaAudio && (kind == kPayloadMp4aLatm || kind == kPayloadMp4aLatmSbr ||
                                            kind == kPayloadMp4aLatmPs || kind == kPayloadMpeg4Generic);
}

// Before the packet with `timestamp` is processed: learns the units' spacing from packets
// without a gap between them, or counts the units a gap lost.
uint32_t TrackUnits(RtpDepacketizer* d, uint32_t timestamp, uint32_t gap) {
    if (gap == 0) {
        if (d->last_units == 0)
            return 0;
        const uint32_t ticks = (timestamp - d->last_timestamp) / d->last_units;
        // One odd spacing (a sender that skipped a silence) does not count.
        if (ticks == d->seen_ticks && PlausibleUnitTicks(ticks, d->clock_rate))
            d->unit_ticks = ticks;
        d->seen_ticks = ticks;
        return 0;
    }
    if (!PlausibleUnitTicks(d->unit_ticks, d->clock_rate))
        return 0;
    return RtpLostUnits(d->last_timestamp, d->last_units, timestamp, gap, d->unit_ticks, d->clock_rate);
}

uint64_t UnitsMs(const RtpDepacketizer* d, uint64_t units) {
    return d->clock_rate ? units * d->unit_ticks * 1000 / d->clock_rate : 0;
}

// Ms of the reading's clock since the first packet.
int64_t ClockMs(const RtpDepacketizer* d) {
    return static_cast<int64_t>(TickCount() - d->first_tick);
}

// The lost units that may be filled without the sound running ahead of the clock by more
// than the received sound alone ever did, plus the limit of one gap.
uint32_t BoundByTimePassed(const RtpDepacketizer* d, uint32_t lost) {
    const int64_t handed = static_cast<int64_t>(UnitsMs(d, d->received_units + d->filled_units));
    const int64_t room = ClockMs(d) + d->most_ahead_ms + kRtpLostSoundLimitMs - handed;
    const uint64_t unit_ms = UnitsMs(d, 1);
    if (room <= 0 || unit_ms == 0)
        return 0;
    const uint64_t units = static_cast<uint64_t>(room) / unit_ms;
    return units < lost ? static_cast<uint32_t>(units) : lost;
}

}  // namespace

uint32_t RtpLostUnits(uint32_t last, uint32_t last_units, uint32_t timestamp, uint32_t gap, uint32_t unit_ticks,
                      uint32_t clock_rate) {
    if (gap == 0 || unit_ticks == 0 || clock_rate == 0)
        return 0;
    const uint32_t expected = last + last_units * unit_ticks;  // modulo 2^32, as the timestamps
    const int32_t missing = static_cast<int32_t>(timestamp - expected);
    if (missing <= 0)
        return 0;
    const uint64_t units = (static_cast<uint64_t>(missing) + unit_ticks / 2) / unit_ticks;
    if (units == 0 || units > static_cast<uint64_t>(gap) * kRtpFrameMaxUnits)
        return 0;
    if (units * unit_ticks * 1000 > static_cast<uint64_t>(clock_rate) * kRtpLostSoundLimitMs)
        return 0;
    return static_cast<uint32_t>(units);
}

int RtpParseHeader(const uint8_t* packet, uint32_t length, RtpHeader* header) {
    if (length < 12 || (packet[0] >> 6) != 2)
        return 0;
    uint32_t offset = 12 + 4u * (packet[0] & 0x0F);
    if (offset > length)
        return 0;
    if (packet[0] & 0x10) {
        // Header extension: 16-bit profile, 16-bit length in 32-bit words, the words.
        if (offset + 4 > length)
            return 0;
        const uint32_t words = static_cast<uint32_t>(packet[offset + 2] << 8 | packet[offset + 3]);
        offset += 4 + 4 * words;
        if (offset > length)
            return 0;
    }
    uint32_t end = length;
    if (packet[0] & 0x20) {
        const uint32_t padding = packet[length - 1];
        if (padding == 0 || padding > end - offset)
            return 0;
        end -= padding;
    }
    header->payload_type = packet[1] & 0x7F;
    header->marker = packet[1] >> 7;
    header->seq = static_cast<uint16_t>(packet[2] << 8 | packet[3]);
    header->timestamp = static_cast<uint32_t>(packet[4]) << 24 | static_cast<uint32_t>(packet[5]) << 16 |
                        static_cast<uint32_t>(packet[6]) << 8 | packet[7];
    header->ssrc = static_cast<uint32_t>(packet[8]) << 24 | static_cast<uint32_t>(packet[9]) << 16 |
                   static_cast<uint32_t>(packet[10]) << 8 | packet[11];
    header->payload_offset = offset;
    header->payload_length = end - offset;
    return 1;
}

RtpDepacketizer* RtpDepacketizerCreateWith(SdpMediaType media_type, PayloadKind kind, uint32_t clock_rate,
                                           const RtpPayloadHandler* handler, void* ctx) {
    auto* d = static_cast<RtpDepacketizer*>(MemAlloc(sizeof(RtpDepacketizer), "rtp"));
    if (!d) {
        handler->destroy(ctx);
        return nullptr;
    }
    d->media_type = media_type;
    d->payload_kind = kind;
    d->clock_rate = clock_rate;
    d->handler = handler;
    d->ctx = ctx;
    d->first_packet = 1;
    d->fill_lost = FillsLostSound(media_type, kind) ? 1 : 0;
    d->unit_ticks = kDefaultUnitTicks;
    handler->set_output(ctx, &d->frame);
    return d;
}

RtpDepacketizer* RtpDepacketizerCreate(const SdpTrack* track) {
    const RtpPayloadHandler* handler = nullptr;
    void* ctx = RtpPayloadHandlerCreate(track, &handler);
    if (!ctx)
        return nullptr;
    return RtpDepacketizerCreateWith(SdpTrackGetMediaType(track), SdpTrackGetPayloadKind(track),
                                     SdpTrackGetClockRate(track), handler, ctx);
}

void RtpDepacketizerDestroy(RtpDepacketizer* d) {
    if (!d)
        return;
    d->handler->destroy(d->ctx);
    MemFree(d->held);
    RtpFrameFree(&d->frame);
    MemFree(d);
}

void RtpDepacketizerReset(RtpDepacketizer* d) {
    MemFree(d->held);
    d->held = nullptr;
    d->held_length = 0;
    d->first_packet = 1;
    d->ready = 0;
    d->pending = 0;
    d->last_units = 0;
    d->lost_units = 0;
    d->received_units = 0;
    d->filled_units = 0;
    d->handler->reset(d->ctx);
}

uint32_t RtpDepacketizerPush(RtpDepacketizer* d, const uint8_t* packet, uint32_t length, uint32_t* time) {
    if (d->pending)
        return 0;
    RtpHeader header;
    if (!RtpParseHeader(packet, length, &header))
        return 0;
    uint32_t gap = 0;
    if (!d->first_packet) {
        gap = header.seq > d->last_seq ? header.seq - d->last_seq - 1u : header.seq - d->last_seq + 65535u;
        if (gap > 32767)
            return 0;  // a duplicate or an older packet
    }
    uint32_t lost = d->fill_lost && !d->first_packet ? TrackUnits(d, header.timestamp, gap) : 0;
    if (lost)
        lost = BoundByTimePassed(d, lost);
    if (d->fill_lost && d->first_packet) {
        d->first_tick = TickCount();
        d->received_units = 0;
        d->filled_units = 0;
        d->most_ahead_ms = 0;
    }
    const bool same_timestamp = !d->first_packet && header.timestamp == d->last_timestamp;
    d->last_seq = header.seq;
    d->last_timestamp = header.timestamp;
    d->first_packet = 0;
    const uint8_t* payload = packet + header.payload_offset;
    const uint32_t payload_length = header.payload_length;
    const uint32_t packet_time = *time;

    if (d->held) {
        d->handler->process(d->ctx, d->held, d->held_length, d->held_timestamp, d->held_payload_type);
        d->ready = d->held_marker;
        *time = d->held_time;
        MemFree(d->held);
        d->held = nullptr;
        d->held_length = 0;
    }
    if (gap && d->handler->on_loss)
        d->handler->on_loss(d->ctx, gap);

    uint32_t gathered = 0;
    d->handler->get_output(d->ctx, &gathered);
    if (d->media_type == kSdpMediaAudio || d->payload_kind == kPayloadT140) {
        d->handler->process(d->ctx, payload, payload_length, header.timestamp, header.payload_type);
        d->ready = 1;
    } else if (same_timestamp || gathered == 0) {
        d->handler->process(d->ctx, payload, payload_length, header.timestamp, header.payload_type);
        d->ready = header.marker;
    } else {
        // A new frame begins while the last one is unfinished: hold this payload until the
        // next push has handed out what was gathered.
        d->held = static_cast<uint8_t*>(MemAlloc(payload_length ? payload_length : 1, "rtp"));
        if (d->held) {
            memcpy(d->held, payload, payload_length);
            d->held_length = payload_length;
            d->held_time = packet_time;
            d->held_marker = header.marker;
            d->held_timestamp = header.timestamp;
            d->held_payload_type = header.payload_type;
        }
    }
    uint32_t out = 0;
    d->handler->get_output(d->ctx, &out);
    if (d->fill_lost) {
        d->last_units = d->frame.unit_count ? d->frame.unit_count : (out ? 1 : 0);
        if (out && d->ready) {
            d->received_units += d->last_units;
            d->filled_units += lost;
            const int64_t ahead = static_cast<int64_t>(UnitsMs(d, d->received_units)) - ClockMs(d);
            if (ahead > d->most_ahead_ms)
                d->most_ahead_ms = ahead;
        }
    }
    if (out && d->ready) {
        d->ready = 0;
        d->pending = 1;
        d->frame_time = *time;
        d->next_unit = 0;
        d->next_offset = 0;
        // The lost units only come with a frame: their times are counted back from it.
        d->lost_units = lost;
        return out;
    }
    return 0;
}

int RtpDepacketizerHasSample(const RtpDepacketizer* d) {
    return d->pending ? 1 : 0;
}

SdkStatus RtpDepacketizerTakeSample(RtpDepacketizer* d, uint8_t* buffer, uint32_t capacity, uint32_t* length,
                                    uint32_t* time) {
    if (!d->pending)
        return kSdkErrNotYetAvailable;
    if (d->lost_units) {
        const uint64_t back_ms = static_cast<uint64_t>(d->lost_units) * d->unit_ticks * 1000 / d->clock_rate;
        *length = 0;
        *time = back_ms < d->frame_time ? static_cast<uint32_t>(d->frame_time - back_ms) : 0;
        d->lost_units--;
        return kSdkOk;
    }
    const RtpFrameBuffer& frame = d->frame;
    const bool units = frame.unit_count != 0;
    const uint32_t size = units ? frame.unit_sizes[d->next_unit] : frame.length;
    *length = size;
    if (size > capacity)
        return kSdkErrBufferTooSmall;
    memcpy(buffer, frame.data + d->next_offset, size);
    // Later access units of one packet follow one unit's time apart.
    const uint64_t offset_ms =
        d->clock_rate ? static_cast<uint64_t>(d->next_unit) * d->unit_ticks * 1000 / d->clock_rate : 0;
    const uint64_t back_ms = d->clock_rate ? static_cast<uint64_t>(frame.time_back) * 1000 / d->clock_rate : 0;
    const uint64_t start = back_ms < d->frame_time ? d->frame_time - back_ms : 0;
    *time = static_cast<uint32_t>(start + offset_ms);
    d->next_offset += size;
    d->next_unit++;
    if (!units || d->next_unit >= frame.unit_count) {
        d->pending = 0;
        d->handler->reset(d->ctx);
    }
    return kSdkOk;
}
