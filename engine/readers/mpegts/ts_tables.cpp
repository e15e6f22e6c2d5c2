// The program association and program map tables (ISO/IEC 13818-1 clauses 2.4.4.3 and
// 2.4.4.8): the PMT PIDs of the programs listed, and the elementary streams of known
// stream types of the last program whose PMT the file holds. Each table is read from
// the payload of the first packet of its PID that starts a section; every walk stops at
// the section's end and at the bytes at hand.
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
    {0x81, kTrackAudio, nullptr, kCodecAc3},
    {0x83, kTrackAudio, nullptr, 0},
};

const StreamTypeRule* FindStreamType(uint32_t type) {
    for (const StreamTypeRule& rule : kStreamTypes)
        if (rule.stream_type == type)
            return &rule;
    return nullptr;
}

// The section of the table id in the packet's payload, which starts one: *section at
// its table id, *size the bytes of it at hand (at most what the section length claims).
// False when the table id differs or the bytes do not hold its header.
bool SectionIn(const TsPacket* packet, uint32_t table_id, const uint8_t** section, uint32_t* size) {
    const uint8_t* payload = packet->bytes + packet->payload_offset;
    const uint32_t pointer = payload[0];
    if (1 + pointer + 3 > packet->payload_size || payload[1 + pointer] != table_id)
        return false;
    const uint8_t* s = payload + 1 + pointer;
    const uint32_t at_hand = packet->payload_size - 1 - pointer;
    const uint32_t section_length = static_cast<uint32_t>(s[1] & 0x0F) << 8 | s[2];
    *section = s;
    *size = section_length + 3 < at_hand ? section_length + 3 : at_hand;
    return true;
}

// The first packet of the PID that starts a section, copied to *packet; 0x8000001A when
// there is none or its section is not of the table id.
SdkStatus ReadSection(TsReader* reader, uint32_t pid, uint32_t table_id, TsPacket* packet) {
    TsScannerStart(&reader->scanner, 0);
    TsPacket* p = nullptr;
    SdkStatus status;
    do {
        status = TsNextPacket(reader, &reader->scanner, pid, &p);
    } while (!SdkFailed(status) && !p->unit_start);
    TsScannerStart(&reader->scanner, 0);
    if (status == kSdkErrEndOfTrack)
        return kSdkErrStreamSyntax;
    if (SdkFailed(status))
        return status;
    *packet = *p;
    const uint8_t* section = nullptr;
    uint32_t size = 0;
    return SectionIn(packet, table_id, &section, &size) ? kSdkOk : kSdkErrStreamSyntax;
}

// The PMT of the last program listed whose PMT the file holds, copied to *packet, and
// that program's index. One pass from the start: it ends at the last program's PMT, or
// kTsPmtLookAhead bytes after the first PMT found. 0x8000001A when none is found.
SdkStatus FindPmt(TsReader* reader, TsPacket* packet, uint32_t* program) {
    TsScannerStart(&reader->scanner, 0);
    bool found = false;
    uint64_t first_at = 0;
    SdkStatus status = kSdkOk;
    for (;;) {
        TsPacket* p = nullptr;
        status = TsNextPacket(reader, &reader->scanner, kTsAnyPid, &p);
        if (SdkFailed(status))
            break;
        if (found && p->position - first_at > kTsPmtLookAhead)
            break;
        if (!p->unit_start)
            continue;
        const uint8_t* section = nullptr;
        uint32_t size = 0;
        for (uint32_t i = found ? *program + 1 : 0; i < reader->program_count; i++) {
            if (reader->pmt_pids[i] != p->pid || !SectionIn(p, 0x02, &section, &size))
                continue;
            if (!found)
                first_at = p->position;
            found = true;
            *program = i;
            *packet = *p;
        }
        if (found && *program + 1 == reader->program_count)
            break;
    }
    TsScannerStart(&reader->scanner, 0);
    if (found)
        return kSdkOk;
    return status == kSdkErrEndOfTrack ? kSdkErrStreamSyntax : status;
}

// The PMT PIDs of the programs the section lists (program 0 names the network PID).
SdkStatus TsParsePat(TsReader* reader, const uint8_t* s, uint32_t size) {
    // Entries follow the 8-byte header and end before the 4-byte CRC.
    const uint32_t section_end = static_cast<uint32_t>(s[1] & 0x0F) << 8 | s[2];
    const uint32_t end = section_end + 3 >= 4 ? section_end + 3 - 4 : 0;
    for (uint32_t at = 8; at + 4 <= end && at + 4 <= size && reader->program_count < kTsMaxPrograms; at += 4) {
        const uint32_t program = static_cast<uint32_t>(s[at]) << 8 | s[at + 1];
        if (program == 0)
            continue;
        reader->pmt_pids[reader->program_count++] = static_cast<uint32_t>(s[at + 2] & 0x1F) << 8 | s[at + 3];
    }
    return reader->program_count ? kSdkOk : kSdkErrStreamSyntax;
}

// A track per elementary stream of a kept type, in the section's order.
SdkStatus TsParsePmt(TsReader* reader, const uint8_t* s, uint32_t size) {
    if (size < 12)
        return kSdkErrStreamSyntax;
    const uint32_t section_end = static_cast<uint32_t>(s[1] & 0x0F) << 8 | s[2];
    const uint32_t program_info = static_cast<uint32_t>(s[10] & 0x0F) << 8 | s[11];
    const uint32_t end = section_end + 3 >= 4 ? section_end + 3 - 4 : 0;
    for (uint32_t at = 12 + program_info; at + 5 <= end && at + 5 <= size;) {
        const uint32_t type = s[at];
        const uint32_t pid = static_cast<uint32_t>(s[at + 1] & 0x1F) << 8 | s[at + 2];
        const uint32_t es_info = static_cast<uint32_t>(s[at + 3] & 0x0F) << 8 | s[at + 4];
        at += 5 + es_info;
        const StreamTypeRule* rule = FindStreamType(type);
        if (!rule || reader->track_count >= kReaderMaxTracks)
            continue;
        bool known = false;
        for (uint32_t i = 0; i < reader->track_count; i++)
            known = known || reader->tracks[i]->pid == pid;
        if (known)
            continue;
        TsTrack* track = MemNew<TsTrack>("TsReadPmt", __LINE__);
        if (!track)
            return kSdkErrNoMemory;
        track->kind = rule->kind;
        track->pid = pid;
        track->stream_type = type;
        track->codec_id = rule->codec_id;
        if (rule->fourcc)
            track->fourcc = MakeFourcc(rule->fourcc[0], rule->fourcc[1], rule->fourcc[2], rule->fourcc[3]);
        track->first_time = kTsNoTime;
        track->line.last_place = kTsNoTime;
        reader->tracks[reader->track_count++] = track;
    }
    return kSdkOk;
}

}  // namespace

SdkStatus TsReadPat(TsReader* reader) {
    TsPacket packet;
    const uint8_t* s = nullptr;
    uint32_t size = 0;
    const SdkStatus status = ReadSection(reader, kTsPatPid, 0x00, &packet);
    if (SdkFailed(status))
        return status;
    SectionIn(&packet, 0x00, &s, &size);
    return TsParsePat(reader, s, size);
}

SdkStatus TsReadPmt(TsReader* reader) {
    TsPacket packet;
    uint32_t program = 0;
    const SdkStatus status = FindPmt(reader, &packet, &program);
    if (SdkFailed(status))
        return status;
    const uint8_t* s = nullptr;
    uint32_t size = 0;
    SectionIn(&packet, 0x02, &s, &size);
    return TsParsePmt(reader, s, size);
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
