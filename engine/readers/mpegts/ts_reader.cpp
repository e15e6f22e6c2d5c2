// The transport stream reader's life cycle: open, the description GetInfo gives from
// the program tables, each stream's first units and the time stamps near the end of the
// file, close, and its operations table.
#include "engine/readers/mpegts/ts_reader.h"

#include <algorithm>

#include "engine/base/mem.h"
#include "engine/io/byte_stream.h"
#include "engine/io/waiting_stream.h"
#include "engine/readers/mpegts/ts_internal.h"
#include "engine/readers/parse/audio_probe.h"
#include "engine/readers/parse/video_config.h"

namespace {

// Read-ahead of every cursor: 64 packets.
constexpr uint32_t kReadAhead = 64 * kTsPacketSize;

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

// Positions from which each track's first time stamp is looked at, to tell whether its
// run of stamps breaks somewhere before the last part of the file, and the file's pace.
constexpr uint32_t kStampProbes = 16;

// Runs each track's clock over the units that start from position on, up to end: its
// last place, where its run breaks, the number of its timed units there and the first
// of them (its stamp and position).
void ClockUnits(TsReader* reader, uint64_t position, uint64_t end, uint32_t* counts, uint64_t* firsts,
                uint64_t* first_at) {
    StampFollower followers[kReaderMaxTracks] = {};
    for (uint32_t i = 0; i < reader->track_count; i++) {
        TsTrack* t = reader->tracks[i];
        t->last_place = kTsNoTime;
        t->breaks = StampBreaks{};
        counts[i] = 0;
        firsts[i] = kTsNoTime;
    }
    if (SdkFailed(TsScannerSync(reader, &reader->scanner, position)))
        return;
    uint64_t time = 0, at = 0;
    uint32_t random_access = 0, payload_size = 0;
    const uint8_t* payload = nullptr;
    while (!SdkFailed(TsNextUnitStart(reader, &reader->scanner, kTsAnyPid, &time, &at, &random_access, &payload,
                                      &payload_size)) &&
           at < end) {
        if (time == kTsNoTime)
            continue;
        for (uint32_t i = 0; i < reader->track_count; i++) {
            TsTrack* t = reader->tracks[i];
            if (t->pid != reader->scanner.packet.pid)
                continue;
            if (counts[i]++ == 0) {
                firsts[i] = time;
                first_at[i] = at;
            }
            bool broke = false;
            t->last_place = TsFollow(reader, t, &followers[i], at, time, &broke);
            if (broke)
                StampBreaksAdd(&t->breaks, at, time, t->last_place);
        }
    }
}

// Each track's last place from the units that start in the last part of the file: 0.5 %
// of it first, then four times as much while a track has fewer than two timed units
// there, up to the whole file. Each track's first stamps from evenly spaced positions
// before that part (and the first in it) give the file's pace; when they show a broken
// run, or the first part of the file as long as the last holds a break, the whole file
// is gone through so that the places after every break are known. A download still
// arriving is described up to the bytes that have arrived; the end taken is returned.
uint64_t FindLastPlaces(TsReader* reader) {
    const uint64_t size = StreamDescribedEnd(reader->stream);
    uint64_t back = static_cast<uint64_t>(static_cast<double>(size) * 0.005) / kTsPacketSize * kTsPacketSize;
    back = std::max<uint64_t>(back, 16 * kTsPacketSize);
    uint32_t counts[kReaderMaxTracks];
    uint64_t firsts[kReaderMaxTracks], first_at[kReaderMaxTracks];
    for (;;) {
        back = std::min(back, size);
        ClockUnits(reader, size - back, size, counts, firsts, first_at);
        bool missing = false;
        for (uint32_t i = 0; i < reader->track_count; i++)
            missing = missing || counts[i] < 2;
        if (back == size || !missing)
            break;
        back *= 4;
    }
    const uint64_t probed = back == size ? size : size - back;
    bool broken = false;
    double ticks = 0, bytes = 0;
    for (uint32_t i = 0; i < reader->track_count; i++) {
        TsTrack* t = reader->tracks[i];
        StampProbes probes{};
        for (uint32_t k = 0; k < kStampProbes; k++) {
            uint64_t at = 0;
            const uint64_t position = probed / kStampProbes * k / kTsPacketSize * kTsPacketSize;
            const uint64_t stamp = TsFirstStampFrom(reader, t, position, &at);
            StampProbesAdd(&probes, stamp, at);
        }
        if (back < size)
            StampProbesAdd(&probes, firsts[i], first_at[i]);
        StampProbesPace(&probes, &ticks, &bytes);
        broken = broken || StampProbesBroken(&probes);
    }
    reader->pace = bytes > 0 ? ticks / bytes : 0;
    if (!broken && back < size) {
        ClockUnits(reader, 0, back, counts, firsts, first_at);
        for (uint32_t i = 0; i < reader->track_count; i++)
            broken = broken || reader->tracks[i]->breaks.count > 0;
    }
    ClockUnits(reader, broken ? 0 : size - back, size, counts, firsts, first_at);
    TsScannerStart(&reader->scanner, 0);
    return size;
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
    const SdkStatus status = StreamOpenCursor(stream, &reader->scanner.cursor, kReadAhead);
    if (SdkFailed(status)) {
        MemDelete(reader);
        return status;
    }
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

    reader->first_time = kTsNoTime;
    for (uint32_t i = 0; i < kept; i++)
        reader->first_time = StampEarlier(reader->first_time, reader->tracks[i]->first_time);
    if (reader->first_time == kTsNoTime)
        reader->first_time = 0;
    const uint64_t end = FindLastPlaces(reader);
    uint32_t audio = 0, video = 0;
    for (uint32_t i = 0; i < kept; i++) {
        TsTrack* t = reader->tracks[i];
        t->duration = StreamEstimateWhole(reader->stream, StampPlaceToMs(t->last_place), end);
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
