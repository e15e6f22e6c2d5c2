// RTCP statistics, RTP clock, report building and parsing.
#include "engine/streaming/rtcp/rtcp_session.h"

#include <cstring>
#include <new>

#include "engine/base/mem.h"
#include "engine/base/sdk_os.h"

namespace {

const char kCname[] = "riruvuzi@viewer.local";

void Put32(uint8_t* at, uint32_t v) {
    at[0] = static_cast<uint8_t>(v >> 24);
    at[1] = static_cast<uint8_t>(v >> 16);
    at[2] = static_cast<uint8_t>(v >> 8);
    at[3] = static_cast<uint8_t>(v);
}

void Put16(uint8_t* at, uint32_t v) {
    at[0] = static_cast<uint8_t>(v >> 8);
    at[1] = static_cast<uint8_t>(v);
}

uint32_t Get32(const uint8_t* at) {
    return static_cast<uint32_t>(at[0]) << 24 | static_cast<uint32_t>(at[1]) << 16 |
           static_cast<uint32_t>(at[2]) << 8 | at[3];
}

// Whether a packet of the sender starts its stream again: a session that follows
// restarts, and a time stamp more than kRtcpRestartStepBackMs before the last one handed
// on (B-pictures step back by far less).
bool StartsAgain(const RtcpSession* s, uint32_t timestamp) {
    if (!s->follow_restarts || s->clock_rate == 0)
        return false;
    const int32_t back = static_cast<int32_t>(s->out_ts - (timestamp + s->ts_offset));
    return back > 0 && static_cast<uint64_t>(back) * 1000 > uint64_t{kRtcpRestartStepBackMs} * s->clock_rate;
}

// The time stamp offset that makes a packet stamped timestamp continue the stamps handed
// on so far, by the time that passed since the last packet.
uint32_t ContinuingTsOffset(const RtcpSession* s, uint32_t timestamp, uint32_t now) {
    const uint64_t elapsed = static_cast<uint64_t>(now - s->arrival_tick) * s->clock_rate / 1000;
    return static_cast<uint32_t>(s->out_ts + elapsed - timestamp);
}

// Whether the media sender's SSRC is known: RTP has come (0 is an SSRC like any other) or
// SETUP named one.
bool SenderKnown(const RtcpSession* s) {
    return !s->first_packet || s->sender_ssrc != 0;
}

}  // namespace

SdkStatus RtcpSessionCreate(RtcpSession** out, const SdpTrack* track) {
    *out = nullptr;
    void* block = MemAlloc(sizeof(RtcpSession), "rtcp");
    if (!block)
        return kSdkErrNoMemory;
    auto* s = new (block) RtcpSession{};
    uint32_t ssrc = RandomId();
    s->own_ssrc = ssrc < 0x10000000 ? ~ssrc : ssrc;
    s->first_packet = 1;
    s->clock_rate = track ? SdpTrackGetClockRate(track) : 0;
    s->last_report_tick = TickCount() + 500;
    s->report_interval = kRtcpReportInterval;
    s->extension_constant = 20;
    s->extension_counter = 1;
    *out = s;
    return kSdkOk;
}

void RtcpSessionDestroy(RtcpSession* session) {
    if (session)
        session->~RtcpSession();
    MemFree(session);
}

void RtcpSetSenderSsrc(RtcpSession* s, uint32_t ssrc) {
    if (ssrc) {
        s->sender_ssrc = ssrc;
        s->announced_ssrc = ssrc;
    }
}

SdkStatus RtcpOnRtpPacket(RtcpSession* s, uint8_t* packet, uint32_t length, uint16_t* seq) {
    // Not RTP version 2: nobody's packet, and no sender to take over.
    if (length < 12 || packet[0] >> 6 != 2)
        return kSdkErrProtocolSyntax;
    const uint16_t sequence = static_cast<uint16_t>(packet[2] << 8 | packet[3]);
    const uint32_t timestamp = Get32(packet + 4);
    const uint32_t ssrc = Get32(packet + 8);
    const uint32_t now = TickCount();
    if (s->first_packet) {
        // Whatever SETUP named, the sender is the one that sends.
        s->sender_ssrc = ssrc;
        s->base_seq = sequence;
        s->extended_seq = sequence;
        s->first_packet = 0;
        s->out_seq = sequence;
        s->out_ts = timestamp;
    } else if (ssrc != s->sender_ssrc && (!s->has_candidate || ssrc != s->candidate_ssrc)) {
        // Maybe a new sender (a restarted encoder): its packet is dropped; if the next one
        // comes from it too, it takes over. Its numbers will continue the ones handed on
        // so far (this packet counted), its time stamps by the time that passed since the
        // last packet, so that the queue and the clock go on. A stray sender mixed in
        // among the packets never takes over.
        s->candidate_ssrc = ssrc;
        s->has_candidate = 1;
        s->candidate_seq = sequence;
        s->candidate_seq_offset = static_cast<uint16_t>(s->out_seq + 1 - sequence);
        s->candidate_ts_offset = ContinuingTsOffset(s, timestamp, now);
        *seq = sequence;
        return kSdkErrOtherSsrc;
    } else if (ssrc != s->sender_ssrc) {
        // The second packet in a row of the new sender: it is the sender now, and its
        // statistics start with the packet dropped before.
        s->sender_ssrc = ssrc;
        s->has_candidate = 0;
        s->base_seq = s->candidate_seq;
        s->extended_seq = sequence;
        s->packets = 1;
        s->seq_offset = s->candidate_seq_offset;
        s->ts_offset = s->candidate_ts_offset;
        s->out_seq = static_cast<uint16_t>(sequence + s->seq_offset);
        s->out_ts = timestamp + s->ts_offset;
        s->sender_changes = s->sender_changes + 1;
        // A goodbye heard so far was the previous sender's; the SSRC the server
        // announced was its too.
        s->bye = 0;
        s->announced_ssrc = 0;
    } else if (StartsAgain(s, timestamp)) {
        // The sender's stream starts again (a server restarting a shared stream for a new
        // viewer): its numbers continue those handed on so far, its time stamps by the
        // time that passed, so that the queue and the clock go on. One sequence number is
        // left out: the depacketiser takes the restart for a loss, drops the picture it
        // was building and shows pictures again from the next key picture.
        s->has_candidate = 0;
        const uint32_t back = s->out_ts - (timestamp + s->ts_offset);
        DebugPrint("RTCP: the sender's stream started again, %u ms back: it goes on where it was\n",
                   static_cast<uint32_t>(uint64_t{back} * 1000 / s->clock_rate));
        s->seq_offset = static_cast<uint16_t>(s->out_seq + 2 - sequence);
        s->ts_offset = ContinuingTsOffset(s, timestamp, now);
        s->base_seq = sequence;
        s->extended_seq = sequence;
        s->packets = 0;
        s->out_seq = static_cast<uint16_t>(sequence + s->seq_offset);
        s->out_ts = timestamp + s->ts_offset;
        s->sender_changes = s->sender_changes + 1;
    } else {
        s->has_candidate = 0;
        const uint32_t gap = now - s->arrival_tick;
        const uint32_t jitter = s->jitter;
        s->jitter = jitter - ((jitter + 8) >> 4) + gap;
        // Extend the sequence number: a step back by more than half the range is a wrap.
        const uint32_t extended = s->extended_seq;
        const int32_t step = static_cast<int16_t>(static_cast<uint16_t>(sequence - (extended & 0xFFFF)));
        if (step > 0) {
            s->extended_seq = extended + static_cast<uint32_t>(step);
            s->out_seq = static_cast<uint16_t>(sequence + s->seq_offset);
            s->out_ts = timestamp + s->ts_offset;
        }
    }
    const uint16_t mapped = static_cast<uint16_t>(sequence + s->seq_offset);
    if (s->seq_offset || s->ts_offset) {
        Put16(packet + 2, mapped);
        Put32(packet + 4, timestamp + s->ts_offset);
    }
    *seq = mapped;
    s->arrival_tick = now;
    s->packets = s->packets + 1;
    s->last_timestamp = timestamp;
    s->bytes = s->bytes + length;
    return kSdkOk;
}

void RtcpFollowRestarts(RtcpSession* s, int follow) {
    s->follow_restarts = follow ? 1 : 0;
}

void RtcpMapAnnounced(const RtcpSession* s, uint16_t* seq, uint32_t* timestamp) {
    *seq = static_cast<uint16_t>(*seq + s->seq_offset);
    *timestamp += s->ts_offset;
}

void RtpClockSetBase(RtcpSession* s, uint32_t timestamp) {
    s->clock_base_set = 1;
    s->clock_last = timestamp;
    s->clock_extended = 0;
    s->clock_converted = 0;
}

void RtpClockClearBase(RtcpSession* s) {
    s->clock_base_set = 0;
}

uint32_t RtpTimestampToMs(RtcpSession* s, const uint8_t* packet) {
    const uint32_t t = Get32(packet + 4);
    if (!s->clock_base_set)
        RtpClockSetBase(s, t);
    // Half-range steps from the last timestamp: small decreases are earlier frames.
    int64_t extended = s->clock_extended + static_cast<int32_t>(t - s->clock_last);
    if (extended < 0 && s->clock_converted == 0) {
        RtpClockSetBase(s, t);
        extended = 0;
    }
    s->clock_last = t;
    s->clock_extended = extended;
    s->clock_converted++;
    if (extended <= 0 || s->clock_rate == 0)
        return 0;
    return static_cast<uint32_t>(extended * 1000 / s->clock_rate);
}

uint32_t RtcpWriteRR(RtcpSession* s, uint8_t* at, uint32_t level, uint32_t extra) {
    const uint32_t now = TickCount();
    if (s->reported_changes != s->sender_changes) {
        // A new sender's counts start from nothing.
        s->reported_changes = s->sender_changes;
        s->expected_prior = 0;
        s->received_prior = 0;
    }
    const uint32_t expected = s->extended_seq - s->base_seq + 1;
    const uint32_t received = s->packets;
    const uint32_t expected_interval = expected - s->expected_prior;
    const uint32_t received_interval = received - s->received_prior;
    const int64_t lost_interval = static_cast<int64_t>(expected_interval) - received_interval;
    s->expected_prior = expected;
    s->received_prior = received;
    const uint32_t fraction =
        expected_interval && lost_interval > 0 ? static_cast<uint32_t>(lost_interval * 256 / expected_interval) : 0;
    const int64_t lost = static_cast<int64_t>(expected) - received;
    // Cumulative loss is a signed 24-bit field: duplicates may make it negative.
    const int64_t clamped = lost > 0x7FFFFF ? 0x7FFFFF : lost < -0x800000 ? -0x800000 : lost;
    const uint32_t sr_tick = s->sr_tick;
    const uint32_t dlsr = sr_tick ? static_cast<uint32_t>(static_cast<uint64_t>(now - sr_tick) * 65536 / 1000) : 0;
    at[0] = 0x81;
    at[1] = 201;
    at[2] = 0;
    at[3] = 8;
    Put32(at + 4, s->own_ssrc);
    Put32(at + 8, SenderKnown(s) ? s->sender_ssrc.load() : s->reporter_ssrc.load());
    Put32(at + 12, (fraction & 0xFF) << 24 | (static_cast<uint32_t>(clamped) & 0xFFFFFF));
    Put32(at + 16, s->extended_seq);
    Put32(at + 20, s->jitter / 16);
    Put32(at + 24, s->lsr);
    Put32(at + 28, dlsr);
    const uint32_t level_field = level / 500 > 63 ? 63 : level / 500;
    const uint32_t bits = level_field | static_cast<uint32_t>(s->extension_constant) << 6 | (extra & 0xFFF) << 12;
    at[32] = static_cast<uint8_t>(bits);
    at[33] = static_cast<uint8_t>(bits >> 8);
    at[34] = static_cast<uint8_t>(bits >> 16);
    at[35] = s->extension_counter++;
    return 36;
}

uint32_t RtcpWriteSdes(RtcpSession* s, uint8_t* at) {
    const uint32_t n = static_cast<uint32_t>(sizeof(kCname) - 1);
    // SSRC, type, length and text, then 1 to 4 zero bytes to the next word.
    const uint32_t used = 8 + 2 + n;
    const uint32_t total = (used / 4 + 1) * 4;
    memset(at, 0, total);
    at[0] = 0x81;
    at[1] = 202;
    at[2] = static_cast<uint8_t>((total / 4 - 1) >> 8);
    at[3] = static_cast<uint8_t>(total / 4 - 1);
    Put32(at + 4, s->own_ssrc);
    at[8] = 1;
    at[9] = static_cast<uint8_t>(n);
    memcpy(at + 10, kCname, n);
    return total;
}

uint32_t RtcpWriteApp(RtcpSession* s, uint8_t* at) {
    at[0] = 0x80;
    at[1] = 204;
    at[2] = 0;
    at[3] = 8;
    Put32(at + 4, s->own_ssrc);
    memcpy(at + 8, "bill", 4);
    Put32(at + 12, s->app_counter++);
    Put32(at + 16, s->extended_seq & 0xFFFF);
    Put32(at + 20, s->last_report_tick);
    Put32(at + 24, s->last_timestamp);
    Put32(at + 28, s->bytes);
    Put32(at + 32, s->packets);
    return 36;
}

uint32_t RtcpBuildReport(RtcpSession* s, uint8_t* buffer, uint32_t level, uint32_t extra) {
    const uint32_t now = TickCount();
    if (static_cast<int32_t>(now - s->last_report_tick) <= static_cast<int32_t>(s->report_interval) ||
        (!SenderKnown(s) && s->reporter_ssrc == 0))
        return 0;
    uint32_t n = RtcpWriteRR(s, buffer, level, extra);
    n += RtcpWriteSdes(s, buffer + n);
    n += RtcpWriteApp(s, buffer + n);
    s->last_report_tick = now;
    return n;
}

int RtcpParse(RtcpSession* s, const uint8_t* packet, uint32_t length) {
    uint32_t at = 0;
    while (at + 4 <= length) {
        const uint32_t size = (static_cast<uint32_t>(packet[at + 2] << 8 | packet[at + 3]) + 1) * 4;
        if (size > length - at)
            break;
        const uint8_t type = packet[at + 1];
        if (type == 200 && size >= 20) {
            s->sr_tick = TickCount() | 1;  // never 0, which means "no report yet"
            s->lsr = Get32(packet + at + 10);
        } else if (type == 201 && size >= 8 && !SenderKnown(s)) {
            // Reported on until RTP arrives; it does not decide which RTP is accepted.
            s->reporter_ssrc = Get32(packet + at + 4);
        } else if (type == 203) {
            // Only the track's own sender leaving ends it: in a multicast group every
            // receiver's goodbye reaches every other, and a server that moves a track to
            // a new SSRC says goodbye for the old one.
            const uint32_t sources = packet[at] & 0x1Fu;
            for (uint32_t k = 0; k < sources && 8 + 4 * k <= size; k++) {
                const uint32_t ssrc = Get32(packet + at + 4 + 4 * k);
                if (SenderKnown(s) && (ssrc == s->sender_ssrc || (s->announced_ssrc && ssrc == s->announced_ssrc)))
                    s->bye = 1;
            }
        }
        at += size;
    }
    return 1;
}

uint32_t RtcpSessionByeReceived(const RtcpSession* s) {
    return s->bye;
}
