// The transport stream reader's life cycle: open, the description GetInfo gives from
// the program tables, each stream's first units and the time stamps near the end of the
// file, close, and its operations table.
#include "engine/readers/mpegts/ts_reader.h"

#include <algorithm>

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
            if (track->codec_id == 0)
                break;  // described without codec parameters
            if (AudioProbeHeader(unit->data, unit->size, audio, nullptr))
                break;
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
            const int parsed = track->fourcc == FourccFromText("H264") ? ParseH264AnnexBSps(p, left, video)
                                                                         : ParseVideoConfig(p, left, video);
            if (parsed)
                break;
        }
        status = kSdkErrEndOfTrack;
    }
    TsScannerStart(&reader->scanner, 0);
    if (SdkFailed(status))
        return status;
    track->sample_rate = audio->sample_rate;
    track->bit_rate = audio->bit_rate / 1000;
    track->frame_rate = video->frame_rate;
    return kSdkOk;
}

SdkStatus StartTrack(TsReader* reader, TsTrack* track) {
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
    return kSdkOk;
}

SdkStatus WalkNext(void* context, uint32_t* stream, uint64_t* position, uint64_t* stamp, uint64_t* units) {
    auto* reader = static_cast<TsReader*>(context);
    *units = 0;  // one unit per stamp: the clock steps by the last step
    uint32_t random_access = 0, payload_size = 0;
    const uint8_t* payload = nullptr;
    for (;;) {
        const SdkStatus status = TsNextUnitStart(reader, &reader->scanner, kTsAnyPid, stamp, position,
                                                 &random_access, &payload, &payload_size);
        if (SdkFailed(status))
            return status;
        if (*stamp == kTsNoTime)
            continue;
        for (uint32_t i = 0; i < reader->track_count; i++) {
            if (reader->tracks[i]->pid == reader->scanner.packet.pid) {
                *stream = i;
                return kSdkOk;
            }
        }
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
    *end = StreamDescribedEnd(reader->stream);
    StampLine lines[kReaderMaxTracks] = {};
    const StampWalker walker = {reader, reader->track_count, WalkStart, WalkNext, WalkJumping};
    const SdkStatus status = StampLinesBuild(&walker, start, *end, reader->first_time, lines, &reader->pace);
    for (uint32_t i = 0; i < reader->track_count; i++)
        reader->tracks[i]->line = lines[i];
    TsScannerStart(&reader->scanner, 0);
    return status;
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
    if (!SdkFailed(status))
        status = TsReadPmt(reader);
    if (SdkFailed(status))
        return status;
    const uint32_t listed = reader->track_count;
    uint32_t kept = 0;
    for (uint32_t i = 0; i < listed; i++) {
        TsTrack* track = reader->tracks[i];
        reader->tracks[i] = nullptr;
        AudioTrackInfo audio{};
        VideoTrackInfo video{};
        status = ProbeTrack(reader, track, &audio, &video);
        if (status == kSdkErrNoMemory) {
            reader->track_count = kept;
            TsTrackFree(track);
            for (uint32_t j = i + 1; j < listed; j++)
                TsTrackFree(reader->tracks[j]);
            return status;
        }
        // A stream whose codec never showed, or one beyond the description's room, is
        // left out; the others play.
        if (SdkFailed(status) || !ReaderTrackFits(*info, track->kind, kept)) {
            TsTrackFree(track);
            continue;
        }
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
    if (kept == 0)
        return kSdkErrUnsupportedFile;

    // A stray head is left out: every track begins after it.
    const uint64_t start = reader->data_start = TsStrayHeadEnd(reader);
    reader->first_time = kTsNoTime;
    for (uint32_t i = 0; i < kept; i++) {
        TsTrack* t = reader->tracks[i];
        if (start > 0) {
            t->first_time = TsFirstTimeFrom(reader, t, start);
            t->seek_position = start;
            TsResetTrack(t);
        }
        reader->first_time = StampEarlier(reader->first_time, t->first_time);
    }
    if (reader->first_time == kTsNoTime)
        reader->first_time = 0;
    uint64_t end = 0;
    status = FindTimeLines(reader, start, &end);
    if (SdkFailed(status))
        return status;
    uint32_t audio = 0, video = 0;
    for (uint32_t i = 0; i < kept; i++) {
        TsTrack* t = reader->tracks[i];
        t->duration = StreamEstimateWhole(reader->stream, StampPlaceToMs(t->line.last_place), end);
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
    if (reader->has_video && !reader->tracks[reader->video_track]->starts_on_key)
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
