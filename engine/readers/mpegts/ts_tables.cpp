// The program association and program map tables (ISO/IEC 13818-1 clauses 2.4.4.3 and
// 2.4.4.8): the PMT PIDs of the programs listed, and the elementary streams of known
// stream types of a program's map. Each section is gathered from the packet of its PID
// that starts it over as many packets as it spans; every walk stops at the section's
// end and at the bytes at hand.
#include <algorithm>
#include <cstring>

#include "engine/base/codec_tables.h"
#include "engine/base/mem.h"
#include "engine/io/byte_stream.h"
#include "engine/readers/mpegts/ts_internal.h"

namespace {

struct StreamTypeRule {
    uint32_t stream_type;
    uint32_t kind;
    const char* fourcc;      // video
    uint32_t codec_id;       // audio; 0 for a stream described without codec parameters
};

constexpr StreamTypeRule kStreamTypes[] = {
    {0x01, kTrackVideo, "MPEG", 0},
    {0x02, kTrackVideo, "MPEG", 0},
    {0x10, kTrackVideo, "MP4V", 0},
    {0x1B, kTrackVideo, "H264", 0},
    {0x03, kTrackAudio, nullptr, kCodecMpegAudio},
    {0x04, kTrackAudio, nullptr, kCodecMpegAudio},
    {0x0F, kTrackAudio, nullptr, kCodecAac},  // ADTS, as cameras and FFmpeg write AAC
    {0x11, kTrackAudio, nullptr, kCodecAacLatm},  // LATM: described, not decoded
    {0x81, kTrackAudio, nullptr, kCodecAc3},
    {0x83, kTrackAudio, nullptr, 0},
};

constexpr StreamTypeRule kPrivateAac = {0x06, kTrackAudio, nullptr, kCodecAac};

const StreamTypeRule* FindStreamType(uint32_t type) {
    for (const StreamTypeRule& rule : kStreamTypes)
        if (rule.stream_type == type)
            return &rule;
    return nullptr;
}

// The section length field of a section header.
uint32_t SectionLength(const uint8_t* s) {
    return static_cast<uint32_t>(s[1] & 0x0F) << 8 | s[2];
}

// The first packet of the PID that starts a section, then the packets it spans, gathered
// into *section; 0x8000001A when there is none or its section is not of the table id.
SdkStatus ReadSection(TsReader* reader, uint32_t pid, uint32_t table_id, TsSection* section) {
    TsScannerStart(&reader->scanner, 0);
    *section = TsSection{};
    TsPacket* p = nullptr;
    SdkStatus status;
    do {
        status = TsNextPacket(reader, &reader->scanner, pid, &p);
    } while (!SdkFailed(status) && !p->unit_start);
    if (!SdkFailed(status) && !TsSectionFeed(section, p, table_id) && section->gathering) {
        do {
            status = TsNextPacket(reader, &reader->scanner, pid, &p);
        } while (!SdkFailed(status) && !TsSectionFeed(section, p, table_id));
    }
    TsScannerStart(&reader->scanner, 0);
    if (section->size > 0 && (!SdkFailed(status) || status == kSdkErrEndOfTrack))
        return kSdkOk;  // at the end of the file the section holds what was at hand
    return SdkFailed(status) && status != kSdkErrEndOfTrack ? status : kSdkErrStreamSyntax;
}

// The PMT PIDs of the programs the section lists (program 0 names the network PID).
SdkStatus ParsePat(TsReader* reader, const uint8_t* s, uint32_t size) {
    // Entries follow the 8-byte header and end before the 4-byte CRC.
    const uint32_t section_end = SectionLength(s);
    const uint32_t end = section_end + 3 >= 4 ? section_end + 3 - 4 : 0;
    for (uint32_t at = 8; at + 4 <= end && at + 4 <= size && reader->program_count < kTsMaxPrograms; at += 4) {
        const uint32_t program = static_cast<uint32_t>(s[at]) << 8 | s[at + 1];
        if (program == 0)
            continue;
        reader->pmt_pids[reader->program_count++] = static_cast<uint32_t>(s[at + 2] & 0x1F) << 8 | s[at + 3];
    }
    return reader->program_count ? kSdkOk : kSdkErrStreamSyntax;
}

}  // namespace

bool TsSectionFeed(TsSection* section, const TsPacket* packet, uint32_t table_id) {
    if (section->done)
        return true;
    const uint8_t* payload = packet->bytes + packet->payload_offset;
    const uint32_t n = packet->payload_size;
    const uint32_t continuity = packet->bytes[3] & 0x0F;
    if (packet->unit_start) {
        const uint32_t pointer = payload[0];
        if (section->gathering) {
            // The bytes before the pointer end the section in hand.
            const uint32_t tail = std::min({pointer, n - 1, section->want - section->size});
            std::memcpy(section->bytes + section->size, payload + 1, tail);
            section->size += tail;
            section->gathering = 0;
            section->done = 1;
            return true;
        }
        if (1 + pointer + 3 > n || payload[1 + pointer] != table_id)
            return false;
        const uint8_t* s = payload + 1 + pointer;
        section->want = std::min(SectionLength(s) + 3, kTsSectionMost);
        section->size = std::min(n - 1 - pointer, section->want);
        std::memcpy(section->bytes, s, section->size);
        section->continuity = continuity;
        section->gathering = 1;
    } else if (section->gathering) {
        if (continuity == section->continuity)
            return false;  // a packet sent twice
        if (continuity != ((section->continuity + 1) & 0x0F)) {
            section->gathering = 0;  // a packet was lost: the section is what came before it
            section->done = 1;
            return true;
        }
        const uint32_t take = std::min(n, section->want - section->size);
        std::memcpy(section->bytes + section->size, payload, take);
        section->size += take;
        section->continuity = continuity;
    } else {
        return false;
    }
    if (section->size == section->want) {
        section->gathering = 0;
        section->done = 1;
    }
    return section->done != 0;
}

bool TsPmtHeader(const TsPacket* packet, uint32_t* program_number, uint32_t* version) {
    const uint8_t* payload = packet->bytes + packet->payload_offset;
    const uint32_t pointer = payload[0];
    if (!packet->unit_start || 1 + pointer + 6 > packet->payload_size || payload[1 + pointer] != 0x02)
        return false;
    const uint8_t* s = payload + 1 + pointer;
    *program_number = static_cast<uint32_t>(s[3]) << 8 | s[4];
    *version = (s[5] >> 1) & 0x1F;
    return true;
}

SdkStatus TsReadPat(TsReader* reader) {
    TsSection* section = &reader->pmts[0];  // free until the maps are looked for
    const SdkStatus status = ReadSection(reader, kTsPatPid, 0x00, section);
    if (SdkFailed(status))
        return status;
    const SdkStatus parsed = ParsePat(reader, section->bytes, section->size);
    *section = TsSection{};
    return parsed;
}

SdkStatus TsFindPmts(TsReader* reader, uint32_t programs, bool* stopped_at_last) {
    TsScannerStart(&reader->scanner, 0);
    bool found = false, last = false;
    uint64_t first_at = 0;
    SdkStatus status = kSdkOk;
    while (!last) {
        TsPacket* p = nullptr;
        status = TsNextPacket(reader, &reader->scanner, kTsAnyPid, &p);
        if (SdkFailed(status))
            break;
        if (found && p->position - first_at > kTsPmtLookAhead)
            break;
        for (uint32_t i = 0; i < reader->program_count; i++) {
            if (reader->pmt_pids[i] != p->pid || reader->pmts[i].done || !TsSectionFeed(&reader->pmts[i], p, 0x02))
                continue;
            if (!found)
                first_at = p->position;
            found = true;
            last = last || i + 1 == programs;
        }
    }
    *stopped_at_last = last;
    // Sections still being gathered at the end of the file hold what was at hand.
    for (uint32_t i = 0; i < reader->program_count && status == kSdkErrEndOfTrack; i++) {
        if (reader->pmts[i].gathering) {
            reader->pmts[i].gathering = 0;
            reader->pmts[i].done = 1;
            found = true;
        }
    }
    TsScannerStart(&reader->scanner, 0);
    if (found)
        return kSdkOk;
    return status == kSdkErrEndOfTrack ? kSdkErrStreamSyntax : status;
}

// A track per elementary stream of a kept type, in the section's order.
SdkStatus TsParsePmt(TsReader* reader, const TsSection* section, uint32_t skip_kinds) {
    const uint8_t* s = section->bytes;
    const uint32_t size = section->size;
    if (size < 12)
        return kSdkErrStreamSyntax;
    const uint32_t section_end = SectionLength(s);
    const uint32_t program_info = static_cast<uint32_t>(s[10] & 0x0F) << 8 | s[11];
    const uint32_t end = section_end + 3 >= 4 ? section_end + 3 - 4 : 0;
    for (uint32_t at = 12 + program_info; at + 5 <= end && at + 5 <= size;) {
        const uint32_t type = s[at];
        const uint32_t pid = static_cast<uint32_t>(s[at + 1] & 0x1F) << 8 | s[at + 2];
        const uint32_t es_info = static_cast<uint32_t>(s[at + 3] & 0x0F) << 8 | s[at + 4];
        at += 5 + es_info;
        // Private data without descriptors may be sound that a muxer had no type for
        // (FFmpeg's M2TS types its AAC so): its units say.
        const bool private_data = type == 0x06 && es_info == 0;
        const StreamTypeRule* rule = private_data ? &kPrivateAac : FindStreamType(type);
        if (!rule || reader->track_count >= kReaderMaxTracks || (skip_kinds & (1u << rule->kind)))
            continue;
        bool known = false;
        for (uint32_t i = 0; i < reader->track_count; i++)
            known = known || reader->tracks[i]->pid == pid;
        if (known)
            continue;
        TsTrack* track = MemNew<TsTrack>("TsParsePmt", __LINE__);
        if (!track)
            return kSdkErrNoMemory;
        track->kind = rule->kind;
        track->pid = pid;
        track->stream_type = type;
        track->private_data = private_data;
        track->codec_id = rule->codec_id;
        if (rule->fourcc)
            track->fourcc = MakeFourcc(rule->fourcc[0], rule->fourcc[1], rule->fourcc[2], rule->fourcc[3]);
        track->first_time = kTsNoTime;
        track->mend_position = kTsNoTime;
        track->line.last_place = kTsNoTime;
        track->end_place = kTsNoTime;
        TsTailReset(track);
        reader->tracks[reader->track_count++] = track;
    }
    return kSdkOk;
}

void TsTrackFree(TsTrack* track) {
    if (!track)
        return;
    if (track->stream) {
        StreamCloseCursor(track->stream, track->scanner.cursor);
        StreamClose(track->stream);
    }
    MemFree(track->unit.data);
    TsAssemblyFree(track);
    StampLineFree(&track->line);
    MemDelete(track);
}
