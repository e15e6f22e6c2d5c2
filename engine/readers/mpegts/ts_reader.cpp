// The transport stream reader's life cycle: open, the description GetInfo gives from
// the program tables, each stream's first units and the time stamps near the end of the
// file, close, and its operations table.
#include "engine/readers/mpegts/ts_reader.h"

#include <algorithm>

#include "engine/base/codec_tables.h"
#include "engine/base/mem.h"
#include "engine/io/byte_stream.h"
#include "engine/io/file_stream.h"
#include "engine/io/waiting_stream.h"
#include "engine/readers/container_magic.h"
#include "engine/readers/mpegts/ts_internal.h"
#include "engine/readers/parse/audio_probe.h"
#include "engine/readers/parse/video_config.h"

namespace {

// Read-ahead of every track's cursor: 64 packets.
constexpr uint32_t kReadAhead = 64 * kTsPacketSize;
// Read-ahead of the reader's own scanner, which looks at a few places of the file for
// the description and seeks, each look mostly one read of the device: a 512th of the
// file, 16 to 128 KiB, in whole packets.
constexpr uint64_t kScanAheadLeast = 16 * 1024;
constexpr uint64_t kScanAheadMost = 128 * 1024;
uint32_t ScanAhead(uint64_t file_size) {
    const uint64_t bytes = std::clamp(file_size / 512, kScanAheadLeast, kScanAheadMost);
    return static_cast<uint32_t>(bytes / kTsPacketSize * kTsPacketSize);
}

// The distance between packets that the file's first bytes show: 192 for packets with a
// time code in front (camcorder .MTS), else 188. The scanner's first read resynchronises
// when the first packet does not begin at byte 0 (a file whose head was lost).
uint32_t PacketStride(TsReader* reader) {
    uint8_t head[4096];
    const int64_t got = StreamRead(reader->stream, reader->scanner.cursor, head, sizeof head);
    StreamSetPosition(reader->stream, reader->scanner.cursor, 0);
    uint32_t first = 0, stride = kTsPacketSize;
    if (got <= 0 || !TransportStreamLayout(head, static_cast<size_t>(got), &first, &stride))
        return kTsPacketSize;
    return stride;
}

// Whether a unit of private data holds ADTS frames from its first byte: two of one
// stream, or one that fills the unit.
bool HoldsAdts(const uint8_t* data, uint32_t size) {
    return AdtsStartsStream(data, size) || TsAdtsFrameLength(data, size) == size;
}

// Collects units of the track until its codec parameters show (at most kTsProbeUnits);
// the track's first time stamp comes from its first unit. 0x80000054 when they never
// show.
SdkStatus ProbeTrack(TsReader* reader, TsTrack* track, AudioTrackInfo* audio, VideoTrackInfo* video) {
    TsScannerStart(&reader->scanner, 0);
    TsUnit* unit = &reader->probe;
    SdkStatus status = kSdkErrEndOfTrack;
    for (uint32_t n = 0; n < kTsProbeUnits; n++) {
        status = TsFillSample(reader, &reader->scanner, track->pid, unit);
        if (SdkFailed(status))
            break;
        if (track->first_time == kTsNoTime)
            track->first_time = unit->time;
        if (track->kind == kTrackAudio) {
            audio->codec_id = track->codec_id;
            if (track->codec_id == 0 || track->codec_id == kCodecAacLatm)
                break;  // described without codec parameters
            if (track->private_data) {
                if (HoldsAdts(unit->data, unit->size) && AudioProbeHeader(unit->data, unit->size, audio, nullptr))
                    break;
                if (n + 1 >= kTsPrivateProbeUnits) {
                    status = kSdkErrEndOfTrack;
                    break;
                }
            } else if (AudioProbeHeader(unit->data, unit->size, audio, nullptr)) {
                break;
            }
        } else {
            const uint8_t* p = unit->data;
            size_t left = unit->size;
            while (left >= 4 && p[0] == 0 && p[1] == 0 && p[2] == 0 && p[3] == 0) {
                p += 4;
                left -= 4;
            }
            video->fourcc = track->fourcc;
            if (n == 0)
                track->starts_on_key = TsUnitIsKey(track, unit->random_access, unit->data, unit->size);
            const bool h264 = track->fourcc == FourccFromText("H264");
            const int parsed = h264 ? ParseH264AnnexBSps(p, left, video) : ParseVideoConfig(p, left, video);
            Mp4VolInfo vol{};
            if (parsed && track->fourcc == FourccFromText("MP4V") && ParseMpeg4Vol(p, left, nullptr, &vol)) {
                track->vop_resolution = vol.time_increment_resolution;
                track->vop_bits = vol.time_increment_bits;
            }
            if (parsed) {
                if (h264) {
                    TsKeepParamSets(track, unit->data, unit->size);
                    track->frame_ticks = ParseH264AnnexBFrameTicks(p, left);
                }
                break;
            }
        }
        status = kSdkErrEndOfTrack;
    }
    TsScannerStart(&reader->scanner, 0);
    if (SdkFailed(status))
        return status;
    track->sample_rate = audio->sample_rate;
    track->bit_rate = audio->bit_rate / 1000;
    track->frame_rate = video->frame_rate;
    if (track->frame_ticks == 0 && track->frame_rate)
        track->frame_ticks = static_cast<uint32_t>(90000ull * 1000 / track->frame_rate);
    return kSdkOk;
}

SdkStatus StartTrack(TsReader* reader, TsTrack* track) {
    track->assemble = TsAssembleKindOf(track);
    track->next_place = kTsNoTime;
    track->stamped_place = kTsNoTime;
    track->span_end = kTsNoTime;
    SdkStatus status = StreamClone(reader->stream, &track->stream);
    if (SdkFailed(status))
        return status;
    track->scanner.stream = track->stream;
    status = StreamOpenCursor(track->stream, &track->scanner.cursor, kReadAhead);
    if (SdkFailed(status)) {
        StreamClose(track->stream);
        track->stream = nullptr;
        return status;
    }
    TsScannerStart(&track->scanner, 0);
    return kSdkOk;
}

// The time line's walk over the reader's scanner: the units of the kept tracks that
// carry a time stamp.
SdkStatus WalkStart(void* context, uint64_t position) {
    auto* reader = static_cast<TsReader*>(context);
    TsScannerStartNear(reader, &reader->scanner, position);
    for (uint32_t i = 0; i < reader->track_count; i++)
        TsTailReset(reader->tracks[i]);
    return kSdkOk;
}

SdkStatus WalkNext(void* context, uint32_t* stream, uint64_t* position, uint64_t* stamp, uint64_t* units) {
    auto* reader = static_cast<TsReader*>(context);
    *units = 0;  // one unit per stamp: the clock steps by the last step
    const uint32_t pmt_pid = reader->pmt_pids[reader->program];
    const uint8_t* played = reader->pmts[reader->program].bytes;
    const uint32_t program_number = static_cast<uint32_t>(played[3]) << 8 | played[4];
    for (;;) {
        TsPacket* p = nullptr;
        const SdkStatus status = TsNextPacket(reader, &reader->scanner, kTsAnyPid, &p);
        if (SdkFailed(status))
            return status;
        uint32_t i = 0;
        while (i < reader->track_count && reader->tracks[i]->pid != p->pid)
            i++;
        const uint8_t* bytes = p->bytes + p->payload_offset;
        if (!p->unit_start) {
            if (i < reader->track_count)
                TsTailPayload(reader, reader->tracks[i], p->position, bytes, p->payload_size);
            continue;
        }
        uint32_t number = 0, version = 0;
        if (p->pid == pmt_pid && TsPmtHeader(p, &number, &version)) {
            // A later version of the map may list streams the first did not.
            if (number == program_number && version != reader->pmt_version &&
                (reader->later_pmt == kTsNoTime || p->position > reader->later_pmt))
                reader->later_pmt = p->position;
            continue;
        }
        if (i == reader->track_count)
            continue;
        const uint32_t header = TsParsePacket(bytes, p->payload_size, stamp);
        if (header == 0)
            continue;
        if (*stamp != kTsNoTime)
            *stamp = TsUnitStamp(reader->tracks[i], p->position, *stamp);
        TsTailUnit(reader, reader->tracks[i], p->position, *stamp, bytes + header, p->payload_size - header);
        if (*stamp == kTsNoTime)
            continue;
        // A piece of a picture under the picture's stamp again is no unit of its own.
        if (TsUnitIsPiece(reader->tracks[i], bytes + header, p->payload_size - header))
            continue;
        *stream = i;
        *position = p->position;
        return kSdkOk;
    }
}

// The probes jump about the file: a card reader should not read a window after each.
void WalkJumping(void* context, bool jumping) {
    FileStreamAdviseRandom(static_cast<TsReader*>(context)->stream, jumping);
}

// Each track's time line from start on and its last place, and the file's pace. A
// download still arriving is described up to the bytes that have arrived; *end gets the
// end taken.
SdkStatus FindTimeLines(TsReader* reader, uint64_t start, uint64_t* end) {
    *end = reader->walk_end = StreamDescribedEnd(reader->stream);
    StampLine lines[kReaderMaxTracks] = {};
    const StampWalker walker = {reader, reader->track_count, WalkStart, WalkNext, WalkJumping};
    const SdkStatus status = StampLinesBuild(&walker, start, *end, reader->first_time, lines, &reader->pace);
    for (uint32_t i = 0; i < reader->track_count; i++) {
        TsTrack* t = reader->tracks[i];
        t->line = lines[i];
        // The walk ended with the file's tail: what follows the last stamp plays on.
        t->end_place = t->line.last_place == kStampNone ? kStampNone : t->line.last_place + TsTailTicks(t);
    }
    TsScannerStart(&reader->scanner, 0);
    return status;
}

// Probes the listed tracks from index from on and keeps those whose codec shows and
// that fit the description, in order; the others are freed. Fails only when memory runs
// out or a track's stream cannot be opened.
SdkStatus KeepTracks(TsReader* reader, MediaInfo* info, uint32_t from) {
    const uint32_t listed = reader->track_count;
    // Private data is looked at for sound only where the program has no sound of its own.
    bool has_audio = false;
    for (uint32_t i = 0; i < listed; i++)
        has_audio = has_audio || (reader->tracks[i]->kind == kTrackAudio && !reader->tracks[i]->private_data);
    uint32_t kept = from;
    for (uint32_t i = from; i < listed; i++) {
        TsTrack* track = reader->tracks[i];
        reader->tracks[i] = nullptr;
        AudioTrackInfo audio{};
        VideoTrackInfo video{};
        SdkStatus status = track->private_data && has_audio ? kSdkErrEndOfTrack
                                                            : ProbeTrack(reader, track, &audio, &video);
        // A stream whose codec never showed, or one beyond the description's room, is
        // left out; the others play.
        if (status != kSdkErrNoMemory && (SdkFailed(status) || !ReaderTrackFits(*info, track->kind, kept))) {
            TsTrackFree(track);
            continue;
        }
        if (!SdkFailed(status))
            status = StartTrack(reader, track);
        if (SdkFailed(status)) {
            reader->track_count = kept;
            TsTrackFree(track);
            for (uint32_t j = i + 1; j < listed; j++)
                TsTrackFree(reader->tracks[j]);
            return status;
        }
        reader->tracks[kept++] = track;
        if (track->kind == kTrackAudio)
            info->audio[info->audio_count++] = audio;
        else
            info->video[info->video_count++] = video;
    }
    reader->track_count = kept;
    reader->first_time = kTsNoTime;
    for (uint32_t i = 0; i < kept; i++)
        reader->first_time = StampEarlier(reader->first_time, reader->tracks[i]->first_time);
    if (reader->first_time == kTsNoTime)
        reader->first_time = 0;
    return kSdkOk;
}

// A later version of the played program's map, which the time line's walk met at
// reader->later_pmt: streams of a kind the program had none of (sound a recorder began
// later) join the tracks, and the time lines are found again with them. Streams that
// moved to other PIDs are not followed: the tracks keep the first PIDs.
SdkStatus FollowLaterPmt(TsReader* reader, MediaInfo* info, uint64_t* end) {
    const uint32_t pid = reader->pmt_pids[reader->program];
    TsSection* section = &reader->pmts[reader->program];
    *section = TsSection{};
    TsScannerStart(&reader->scanner, reader->later_pmt);
    TsPacket* p = nullptr;
    SdkStatus status;
    do {
        status = TsNextPacket(reader, &reader->scanner, pid, &p);
    } while (!SdkFailed(status) && !TsSectionFeed(section, p, 0x02));
    TsScannerStart(&reader->scanner, 0);
    if (SdkFailed(status) && (status != kSdkErrEndOfTrack || section->size == 0))
        return status == kSdkErrEndOfTrack ? kSdkOk : status;
    uint32_t kinds = 0;
    for (uint32_t i = 0; i < reader->track_count; i++)
        kinds |= 1u << reader->tracks[i]->kind;
    const uint32_t held = reader->track_count;
    status = TsParsePmt(reader, section, kinds);
    if (status == kSdkErrStreamSyntax)
        return kSdkOk;  // a later map too short to read adds nothing; the first map's tracks play
    if (!SdkFailed(status))
        status = KeepTracks(reader, info, held);
    if (SdkFailed(status) || reader->track_count == held)
        return status;
    for (uint32_t i = 0; i < held; i++) {
        StampLineFree(&reader->tracks[i]->line);
        reader->tracks[i]->line = StampLine{};
    }
    return FindTimeLines(reader, reader->data_start, end);
}

}  // namespace

SdkStatus TsOpen(void** handle, ByteStream* stream) {
    *handle = nullptr;
    TsReader* reader = MemNew<TsReader>("TsOpen", __LINE__);
    if (!reader)
        return kSdkErrNoMemory;
    reader->stream = stream;
    reader->scanner.stream = stream;
    reader->file_size = StreamGetSize(stream);
    const SdkStatus status = StreamOpenCursor(stream, &reader->scanner.cursor, ScanAhead(reader->file_size));
    if (SdkFailed(status)) {
        MemDelete(reader);
        return status;
    }
    reader->stride = PacketStride(reader);
    *handle = reader;
    return kSdkOk;
}

void TsClose(void* handle) {
    auto* reader = static_cast<TsReader*>(handle);
    if (!reader)
        return;
    for (uint32_t i = 0; i < reader->track_count; i++)
        TsTrackFree(reader->tracks[i]);
    MemFree(reader->probe.data);
    MemFree(reader->sync_window);
    StreamCloseCursor(reader->stream, reader->scanner.cursor);
    MemDelete(reader);
}

SdkStatus TsGetInfo(void* handle, MediaInfo* info) {
    auto* reader = static_cast<TsReader*>(handle);
    if (reader->described) {
        *info = reader->info;
        return kSdkOk;
    }
    *info = MediaInfo{};
    info->container_type = kContainerMpegTs;
    SdkStatus status = TsReadPat(reader);
    if (!SdkFailed(status))
        reader->grid = reader->scanner.packet.position % reader->stride;
    bool stopped_at_last = false;
    if (!SdkFailed(status))
        status = TsFindPmts(reader, reader->program_count, &stopped_at_last);
    if (SdkFailed(status))
        return status;
    // The last program whose map the file holds and that has something to play: a
    // program of data alone, or of streams that never show, is passed over.
    SdkStatus refused = kSdkErrUnsupportedFile;
    for (uint32_t i = reader->program_count; i-- > 0 && reader->track_count == 0;) {
        if (!reader->pmts[i].done && stopped_at_last) {
            // The pass ended at a later program's map: this one's may come after it.
            status = TsFindPmts(reader, i + 1, &stopped_at_last);
            if (SdkFailed(status) && status != kSdkErrStreamSyntax)
                return status;
        }
        if (!reader->pmts[i].done)
            continue;
        reader->program = i;
        reader->pmt_version = (reader->pmts[i].bytes[5] >> 1) & 0x1F;
        status = TsParsePmt(reader, &reader->pmts[i], 0);
        if (status == kSdkErrStreamSyntax) {
            refused = status;  // a map too short to read
            continue;
        }
        if (!SdkFailed(status))
            status = KeepTracks(reader, info, 0);
        if (SdkFailed(status))
            return status;
        refused = kSdkErrUnsupportedFile;
    }
    if (reader->track_count == 0)
        return refused;
    reader->later_pmt = kTsNoTime;

    // A stray head is left out: every track begins after it.
    uint64_t starts[kReaderMaxTracks] = {};
    const uint64_t start = reader->data_start = TsStrayHeadEnd(reader, starts);
    reader->first_time = kTsNoTime;
    for (uint32_t i = 0; i < reader->track_count; i++) {
        TsTrack* t = reader->tracks[i];
        if (start > 0) {
            t->first_time = TsFirstTimeFrom(reader, t, starts[i]);
            t->seek_position = starts[i];
            TsResetTrack(t);
        }
    }
    // A track whose first unit alone was stamped out of its run starts from the run.
    TsMendFirstStamps(reader, starts);
    for (uint32_t i = 0; i < reader->track_count; i++)
        reader->first_time = StampEarlier(reader->first_time, reader->tracks[i]->first_time);
    if (reader->first_time == kTsNoTime)
        reader->first_time = 0;
    uint64_t end = 0;
    status = FindTimeLines(reader, start, &end);
    if (SdkFailed(status))
        return status;
    if (reader->later_pmt != kTsNoTime) {
        status = FollowLaterPmt(reader, info, &end);
        if (SdkFailed(status))
            return status;
    }
    uint32_t audio = 0, video = 0;
    for (uint32_t i = 0; i < reader->track_count; i++) {
        TsTrack* t = reader->tracks[i];
        t->duration = StreamEstimateWhole(reader->stream, StampPlaceToMs(t->end_place), end);
        if (t->kind == kTrackAudio) {
            if (!reader->has_audio)
                reader->audio_track = i;
            reader->has_audio = 1;
            info->audio[audio++].duration = t->duration;
        } else {
            if (!reader->has_video)
                reader->video_track = i;
            reader->has_video = 1;
            info->video[video++].duration = t->duration;
        }
        info->duration = std::max(info->duration, t->duration);
    }
    // The probe judged the file's first unit; after a stray head the first unit read is another.
    if (reader->has_video && (!reader->tracks[reader->video_track]->starts_on_key || start > 0))
        TsStartAtFirstKey(reader, reader->tracks[reader->video_track]);
    reader->info = *info;
    reader->described = 1;
    return kSdkOk;
}

const ReaderInterface kTsReaderInterface = {
    TsOpen,
    nullptr,
    TsClose,
    nullptr,
    TsGetInfo,
    nullptr,
    nullptr,
    nullptr,
    TsReadSample,
    TsSeek,
    nullptr,
    nullptr,
    [](void* handle, uint32_t kind, uint32_t* ms) { return TsSeekTrack(handle, ms, kind); },
    [](void* handle, uint32_t kind, uint32_t n) { return TsSelectTrack(handle, n, 0, kind); },
    nullptr,
    nullptr,
};
