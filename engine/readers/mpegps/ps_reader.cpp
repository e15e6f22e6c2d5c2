// The program stream reader's life cycle: open (past a RIFF "CDXA" header), the
// description GetInfo gives from the first PES packets and the time stamps near the end
// of the file, close, and its operations table.
#include "engine/readers/mpegps/ps_reader.h"

#include <algorithm>
#include <cstring>

#include "engine/base/codec_tables.h"
#include "engine/base/mem.h"
#include "engine/io/byte_stream.h"
#include "engine/io/file_stream.h"
#include "engine/io/waiting_stream.h"
#include "engine/readers/container_magic.h"
#include "engine/readers/mpegps/ps_internal.h"
#include "engine/readers/parse/audio_probe.h"
#include "engine/readers/parse/start_codes.h"
#include "engine/readers/parse/video_config.h"

namespace {

constexpr uint32_t kLpcmRates[4] = {48000, 96000, 44100, 32000};

uint32_t Word(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 |
           p[3];
}

// Whether the byte after a four-byte start code is an H.264 NAL unit header that can
// begin a stream: forbidden bit clear, a type of 1 to 12, and nal_ref_idc 0 for the
// types that must have it (SEI, delimiter, end of sequence or stream, filler). Other
// codes' first bytes (an HEVC header, say) fail it.
bool H264StreamHead(uint8_t header) {
    const uint32_t type = header & 0x1Fu;
    if ((header & 0x80) || type == 0 || type > 12)
        return false;
    return (header & 0x60) == 0 || type == 1 || type == 2 || type == 5 || type == 7 || type == 8;
}

// Whether the bytes hold an H.264 sequence parameter set with a start code after it: a
// set cut off by the end of a payload is read once the next payload has come.
bool HoldsWholeSps(const uint8_t* bytes, uint32_t n) {
    const uint8_t* p = bytes;
    size_t left = n;
    uint32_t code = 0;
    bool sps = false;
    while (FindStartCode(&p, &left, &code)) {
        if (sps)
            return true;
        sps = (code & 0x1F) == 7;
        p += 3;
        left -= 3;
    }
    return false;
}

// The video FourCC from the first non-zero word of the stream: 1 decided there, 0 not
// yet (too few bytes), -1 none of MPEG-4 Part 2, MPEG-1/2 and H.264 (an H.264 stream, as
// GStreamer's muxer writes it, begins with a four-byte start code). A stream whose head was
// lost begins inside a picture: its form shows at the first start code that only one of
// the two forms has (an MPEG-4 visual object sequence or VOP, an MPEG-1/2 group of
// pictures), and the answer is then 2.
int DecideVideoForm(const uint8_t* bytes, uint32_t n, uint32_t* fourcc) {
    uint32_t at = 0;
    while (at + 4 <= n && Word(bytes + at) == 0)
        at += 4;
    if (at + 8 > n)
        return 0;
    const uint32_t word = Word(bytes + at);
    if ((word & 0xFFFFFFF0u) == 0x120 || word == 0x1B0 ||
        (word == 0x100 && (Word(bytes + at + 4) & 0xFFFFFFF0u) == 0x120)) {
        *fourcc = FourccFromText("MP4V");
        return 1;
    }
    if (word == 0x1B3) {
        // An MPEG-1/2 sequence header, or an MPEG-4 group of VOPs (the same code): what
        // follows tells them apart. A sequence header is followed by its extension, a
        // group of pictures or a picture; a group of VOPs, after its 3-byte time code,
        // by a VOP (user data may come between).
        for (uint32_t i = at + 4; i + 4 <= n; i++) {
            const uint32_t code = Word(bytes + i);
            if ((code & 0xFFFFFF00u) != 0x100 || code == 0x1B2)
                continue;
            *fourcc = FourccFromText(code == 0x1B6 ? "MP4V" : "MPEG");
            return 1;
        }
        return 0;
    }
    if (word == 0x1B8) {
        *fourcc = FourccFromText("MPEG");
        return 1;
    }
    if (word == 1) {
        if (!H264StreamHead(bytes[at + 4]))
            return -1;
        *fourcc = FourccFromText("H264");
        return 1;
    }
    for (uint32_t i = at; i + 4 <= n; i++) {
        const uint32_t code = Word(bytes + i);
        if (code == 0x1B0 || code == 0x1B6) {
            *fourcc = FourccFromText("MP4V");
            return 2;
        }
        if (code == 0x1B8) {
            *fourcc = FourccFromText("MPEG");
            return 2;
        }
    }
    return 0;
}

// An MPEG-4 stream that begins with a group of VOPs (GStreamer's muxer writes such) has
// its object and layer headers only before a later key picture: they become the track's
// configuration (from the first visual object sequence or object header to the group of
// VOPs or VOP after the layer), so that the decoder starts on the first picture.
void KeepLaterMpeg4Headers(const uint8_t* bytes, uint32_t n, VideoTrackInfo* video) {
    uint32_t begin = n;
    bool layer = false;
    for (uint32_t i = 0; i + 4 <= n; i++) {
        const uint32_t code = Word(bytes + i);
        if ((code & 0xFFFFFF00u) != 0x100)
            continue;
        if (begin == n && (code == 0x1B0 || code <= 0x12F))
            begin = i;
        layer = layer || (begin != n && code >= 0x120 && code <= 0x12F);
        if (layer && (code == 0x1B3 || code == 0x1B6)) {
            const uint32_t length = std::min<uint32_t>(i - begin, kCodecConfigBytes);
            std::memcpy(video->config, bytes + begin, length);
            video->config_length = length;
            return;
        }
    }
}

// Whether the bytes hold two ADTS frames of one stream in a row (layer bits 00, which
// MPEG audio never has).
bool HoldsAdts(const uint8_t* bytes, uint32_t n) {
    for (uint32_t i = 0; i + 7 <= n; i++)
        if (bytes[i] == 0xFF && (bytes[i + 1] & 0xF6) == 0xF0 && AdtsStartsStream(bytes + i, n - i))
            return true;
    return false;
}

// Reads the stream's first payloads (its cursor at the first one) until its codec
// parameters show, at most kPsProbePackets of them: H.264's come in its first SPS, the
// stream carrying its parameter sets itself. 0x80000054 when they never show, 0x80000031
// for video of no form this reader cuts into pictures.
SdkStatus ProbeTrack(PsReader* reader, PsTrack* track, const PsPes& first, AudioTrackInfo* audio,
                     VideoTrackInfo* video) {
    SdkStatus status = PsAppendPayload(track, first);
    bool known = false;
    for (uint32_t n = 0; !SdkFailed(status) && !known; n++) {
        if (track->kind == kTrackVideo) {
            if (!track->fourcc) {
                const int form = DecideVideoForm(track->frame, track->fill, &track->fourcc);
                if (form < 0)
                    return kSdkErrUnsupportedVideoCodec;
                // An H.264 stream need not begin on a key picture: GetInfo looks for it.
                track->starts_clean = form == 1 && track->fourcc != FourccFromText("H264");
            }
            video->fourcc = track->fourcc;
            if (track->fourcc == FourccFromText("H264")) {
                known = HoldsWholeSps(track->frame, track->fill) &&
                        ParseH264AnnexBSps(track->frame, track->fill, video);
                const uint32_t ticks = known ? ParseH264AnnexBFrameTicks(track->frame, track->fill) : 0;
                if (ticks)
                    video->frame_rate = static_cast<uint32_t>(90000ull * 1000 / ticks);
            } else {
                known = track->fourcc && ParseVideoConfig(track->frame, track->fill, video);
            }
            Mp4VolInfo vol{};
            if (known && track->fourcc == FourccFromText("MP4V") && track->fill >= 4 &&
                Word(track->frame) == 0x1B3)
                KeepLaterMpeg4Headers(track->frame, track->fill, video);
            if (known && track->fourcc == FourccFromText("MP4V") &&
                ParseMpeg4Vol(track->frame, track->fill, nullptr, &vol)) {
                track->vop_resolution = vol.time_increment_resolution;
                track->vop_bits = vol.time_increment_bits;
            }
        } else if (PsIsLpcmId(track->id)) {
            const uint32_t b = first.lpcm_header;
            audio->codec_id = 1;
            audio->channels = (b & 7) + 1;
            audio->sample_rate = kLpcmRates[(b >> 4) & 3];
            audio->bits_per_sample = 16;
            audio->bit_rate = audio->sample_rate * audio->channels * 16;
            known = true;
        } else {
            audio->codec_id = PsIsAc3Id(track->id) ? kCodecAc3 : kCodecMpegAudio;
            known = AudioProbeHeader(track->frame, track->fill, audio, nullptr) != nullptr;
            // AAC in ADTS frames under an MPEG audio id: a stream map's type 0x0F, as
            // GStreamer's muxer writes it.
            if (!known && PsIsMpegAudioId(track->id) && HoldsAdts(track->frame, track->fill)) {
                *audio = AudioTrackInfo{};
                audio->codec_id = kCodecAac;
                known = AudioProbeHeader(track->frame, track->fill, audio, nullptr) != nullptr;
            }
        }
        if (!known)
            status = n + 1 < kPsProbePackets ? PsAppendNext(reader, track) : kSdkErrEndOfTrack;
    }
    if (SdkFailed(status))
        return status;
    track->codec_id = audio->codec_id;
    track->sample_rate = audio->sample_rate;
    track->bit_rate = audio->bit_rate / 1000;
    track->frame_rate = video->frame_rate;
    return kSdkOk;
}

// A track for the first packet of a stream id (the main cursor at its payload).
SdkStatus AddTrack(PsReader* reader, const PsPes& pes, MediaInfo* info) {
    if (reader->track_count >= kReaderMaxTracks)
        return kSdkOk;
    PsTrack* track = MemNew<PsTrack>("PsAddTrack", __LINE__);
    if (!track)
        return kSdkErrNoMemory;
    track->id = pes.id;
    track->first_position = pes.position;
    track->seek_position = pes.position;
    track->time_90k = kPsNoTime;
    track->vop_seconds = kPsNoSeconds;
    track->first_stamp = kPsNoTime;
    track->line.last_place = kPsNoTime;
    if (PsIsVideoId(pes.id))
        track->kind = kTrackVideo;
    else if (PsIsMpegAudioId(pes.id) || PsIsAc3Id(pes.id) || PsIsLpcmId(pes.id))
        track->kind = kTrackAudio;
    SdkStatus status = StreamClone(reader->stream, &track->stream);
    if (!SdkFailed(status)) {
        status = StreamOpenCursor(track->stream, &track->cursor, kPsReadAhead);
        if (SdkFailed(status)) {
            StreamClose(track->stream);
            track->stream = nullptr;
        }
    }
    AudioTrackInfo audio{};
    VideoTrackInfo video{};
    if (!SdkFailed(status) && track->kind) {
        status = StreamSetPosition(track->stream, track->cursor, StreamTell(reader->stream, reader->cursor));
        if (!SdkFailed(status))
            status = ProbeTrack(reader, track, pes, &audio, &video);
        // A stream whose codec never shows, one of a codec this reader does not cut into
        // pictures (the sound plays without it), or one beyond the description's room, is
        // listed but not read. A file of nothing else is refused with the video's status.
        if (status == kSdkErrUnsupportedVideoCodec)
            reader->unread_video = status;
        if (status == kSdkErrEndOfTrack || status == kSdkErrUnsupportedVideoCodec ||
            (!SdkFailed(status) && !ReaderTrackFits(*info, track->kind, 0))) {
            track->kind = 0;
            status = kSdkOk;
        } else if (!SdkFailed(status)) {
            if (track->kind == kTrackAudio)
                info->audio[info->audio_count++] = audio;
            else
                info->video[info->video_count++] = video;
        }
    }
    if (SdkFailed(status)) {
        PsTrackFree(track);
        return status;
    }
    PsRewindTrack(track, track->first_position);
    reader->tracks[reader->track_count++] = track;
    return kSdkOk;
}

PsTrack* TrackOfId(PsReader* reader, uint32_t id) {
    for (uint32_t i = 0; i < reader->track_count; i++)
        if (reader->tracks[i]->id == id)
            return reader->tracks[i];
    return nullptr;
}

// The time line's walk over the reader's cursor: the timed packets of the described
// tracks.
SdkStatus WalkStart(void* context, uint64_t position) {
    auto* reader = static_cast<PsReader*>(context);
    for (uint32_t i = 0; i < reader->track_count; i++) {
        reader->tracks[i]->walk_units = 0;
        reader->tracks[i]->walk_window = ~0u;
    }
    return StreamSetPosition(reader->stream, reader->cursor, position);
}

// The units of the payload at the cursor, which passes over it; a video payload is read
// for its picture headers.
uint64_t WalkPayload(PsReader* reader, PsTrack* track, uint32_t payload) {
    if (track->kind != kTrackVideo) {
        StreamSkip(reader->stream, reader->cursor, payload);
        return PsCountUnits(track, nullptr, payload, &track->walk_window);
    }
    uint8_t bytes[4096];
    uint64_t units = 0;
    while (payload > 0) {
        const int64_t got = StreamRead(reader->stream, reader->cursor, bytes, std::min<uint32_t>(payload, sizeof bytes));
        if (got <= 0)
            break;
        units += PsCountUnits(track, bytes, static_cast<size_t>(got), &track->walk_window);
        payload -= static_cast<uint32_t>(got);
    }
    return units;
}

SdkStatus WalkNext(void* context, uint32_t* stream, uint64_t* position, uint64_t* stamp, uint64_t* units) {
    auto* reader = static_cast<PsReader*>(context);
    PsPes pes{};
    for (;;) {
        const SdkStatus status = PsNextPesPacket(reader, reader->stream, reader->cursor, 0, &pes);
        if (SdkFailed(status))
            return status;
        uint32_t i = 0;
        while (i < reader->track_count && !(reader->tracks[i]->id == pes.id && reader->tracks[i]->kind))
            i++;
        if (i == reader->track_count) {
            StreamSkip(reader->stream, reader->cursor, pes.payload);
            continue;
        }
        PsTrack* track = reader->tracks[i];
        const uint64_t counted = WalkPayload(reader, track, pes.payload);
        if (pes.time == kPsNoTime) {
            track->walk_units += counted;
            continue;
        }
        *stream = i;
        *position = pes.position;
        *stamp = pes.time;
        *units = track->walk_units;
        track->walk_units = counted;
        return kSdkOk;
    }
}

// The probes jump about the file: a card reader should not read a window after each.
void WalkJumping(void* context, bool jumping) {
    FileStreamAdviseRandom(static_cast<PsReader*>(context)->stream, jumping);
}

// Each track's time line and last place up to end, and the file's pace.
SdkStatus FindTimeLines(PsReader* reader, uint64_t end) {
    StampLine lines[kReaderMaxTracks] = {};
    const StampWalker walker = {reader, reader->track_count, WalkStart, WalkNext, WalkJumping};
    const SdkStatus status =
        StampLinesBuild(&walker, reader->data_start, end, reader->first_time, lines, &reader->pace);
    for (uint32_t i = 0; i < reader->track_count; i++) {
        StampLineFree(&reader->tracks[i]->line);
        reader->tracks[i]->line = lines[i];
    }
    return status;
}

// Whether the look for streams has gone far enough: past kPsInfoPackets packets, and
// past kPsInfoSpan of time stamps from the first one or kPsInfoBytes of the file, so
// that a stream that begins a few seconds in (sound after the pictures) is found
// without reading much of a large file.
bool LookedFarEnough(uint32_t packets, uint64_t bytes, uint64_t first_stamp, uint64_t stamp) {
    if (packets < kPsInfoPackets)
        return false;
    if (bytes >= kPsInfoBytes)
        return true;
    return first_stamp != kPsNoTime && stamp != kPsNoTime && stamp >= first_stamp &&
           stamp - first_stamp >= kPsInfoSpan;
}

// Whether every stream of ids has a track with a time stamp.
bool EveryStreamTimed(PsReader* reader, const uint32_t* ids, uint32_t count) {
    for (uint32_t i = 0; i < count; i++) {
        const PsTrack* track = TrackOfId(reader, ids[i]);
        if (!track || track->first_stamp == kPsNoTime)
            return false;
    }
    return true;
}

// Makes a track of every stream whose packets the first part of the file holds (as far
// as LookedFarEnough says, or until each stream the system header names has shown a
// stamp: a high-rate recording's five seconds are megabytes, read for nothing from a
// card); *first_time gets the earliest of the streams' first time stamps. A stream that
// starts before the first one in the file keeps its place on the time line, and a
// stream's own stamps that step back do not move it.
SdkStatus DiscoverTracks(PsReader* reader, MediaInfo* info, uint32_t* packets,
                         uint64_t* first_time) {
    uint32_t listed[kPsStreamIds];
    const uint32_t listed_count =
        PsListedStreams(reader->stream, reader->cursor, reader->data_start, listed, kPsStreamIds);
    StreamSetPosition(reader->stream, reader->cursor, reader->data_start);
    uint64_t first_stamp = kPsNoTime;
    PsPes pes{};
    while (!SdkFailed(PsNextPesPacket(reader, reader->stream, reader->cursor, 0, &pes))) {
        (*packets)++;
        if (!TrackOfId(reader, pes.id)) {
            const SdkStatus status = AddTrack(reader, pes, info);
            if (SdkFailed(status))
                return status;
        }
        PsTrack* track = TrackOfId(reader, pes.id);
        if (track && track->first_stamp == kPsNoTime && pes.time != kPsNoTime) {
            track->first_stamp = pes.time;
            *first_time = StampEarlier(*first_time, pes.time);
        }
        if (first_stamp == kPsNoTime)
            first_stamp = pes.time;
        StreamSkip(reader->stream, reader->cursor, pes.payload);
        if (LookedFarEnough(*packets, pes.position - reader->data_start, first_stamp, pes.time))
            break;
        if (listed_count && *packets >= kPsInfoPackets && EveryStreamTimed(reader, listed, listed_count))
            break;
    }
    return kSdkOk;
}

}  // namespace

SdkStatus PsOpen(void** handle, ByteStream* stream) {
    *handle = nullptr;
    PsReader* reader = MemNew<PsReader>("PsOpen", __LINE__);
    if (!reader)
        return kSdkErrNoMemory;
    reader->stream = stream;
    reader->file_size = StreamGetSize(stream);
    const auto ahead = static_cast<uint32_t>(
        std::clamp<uint64_t>(reader->file_size / 512, kPsScanAheadLeast, kPsScanAheadMost));
    const SdkStatus status = StreamOpenCursor(stream, &reader->cursor, ahead);
    if (SdkFailed(status)) {
        MemDelete(reader);
        return status;
    }
    // A video CD file: RIFF "CDXA", its 24-byte format chunk, then the "data" chunk. A
    // file whose head was lost (it begins with no pack header) is read from its first pack,
    // or from its first whole PES packet when no pack header comes soon.
    uint8_t head[4096];
    const int64_t got = StreamRead(stream, reader->cursor, head, sizeof head);
    if (got >= 12 && std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 8, "CDXA", 4) == 0) {
        uint8_t chunk[8];
        StreamSetPosition(stream, reader->cursor, 36);
        if (StreamRead(stream, reader->cursor, chunk, 8) == 8 && std::memcmp(chunk, "data", 4) == 0)
            reader->data_start = StreamTell(stream, reader->cursor);
    } else if (got >= 4 && std::memcmp(head, "\x00\x00\x01\xBA", 4) != 0) {
        const size_t pack = ProgramStreamStartAt(head, static_cast<size_t>(got));
        if (pack < static_cast<size_t>(got))
            reader->data_start = pack;
    }
    StreamSetPosition(stream, reader->cursor, reader->data_start);
    *handle = reader;
    return kSdkOk;
}

void PsClose(void* handle) {
    auto* reader = static_cast<PsReader*>(handle);
    if (!reader)
        return;
    for (uint32_t i = 0; i < reader->track_count; i++)
        PsTrackFree(reader->tracks[i]);
    StreamCloseCursor(reader->stream, reader->cursor);
    MemDelete(reader);
}

SdkStatus PsGetInfo(void* handle, MediaInfo* info) {
    auto* reader = static_cast<PsReader*>(handle);
    if (reader->described) {
        *info = reader->info;
        return kSdkOk;
    }
    *info = MediaInfo{};
    info->container_type = kContainerMpegPs;
    uint32_t packets = 0;
    uint64_t first_time = kPsNoTime;
    // A download still arriving is described up to the bytes that have arrived (the
    // look for streams included: it would otherwise wait for seconds of content).
    const uint64_t end = std::max(StreamDescribedEnd(reader->stream), reader->data_start);
    const SdkStatus found = DiscoverTracks(reader, info, &packets, &first_time);
    if (SdkFailed(found))
        return found;
    if (packets == 0)
        return kSdkErrStreamSyntax;
    if (info->audio_count == 0 && info->video_count == 0)
        return SdkFailed(reader->unread_video) ? reader->unread_video : kSdkErrUnsupportedFile;
    reader->first_time = first_time == kPsNoTime ? 0 : first_time;
    const SdkStatus lines = FindTimeLines(reader, end);
    if (SdkFailed(lines))
        return lines;
    uint32_t audio = 0, video = 0;
    for (uint32_t i = 0; i < reader->track_count; i++) {
        PsTrack* t = reader->tracks[i];
        t->duration = StreamEstimateWhole(reader->stream, StampPlaceToMs(t->line.last_place), end);
        if (t->kind == kTrackAudio) {
            if (!reader->has_audio)
                reader->audio_track = i;
            reader->has_audio = 1;
            info->audio[audio++].duration = t->duration;
        } else if (t->kind == kTrackVideo) {
            if (!reader->has_video)
                reader->video_track = i;
            reader->has_video = 1;
            info->video[video++].duration = t->duration;
        } else {
            continue;
        }
        info->duration = std::max(info->duration, t->duration);
    }
    if (reader->has_video && !reader->tracks[reader->video_track]->starts_clean)
        PsStartAtFirstKey(reader, reader->tracks[reader->video_track]);
    StreamSetPosition(reader->stream, reader->cursor, reader->data_start);
    reader->info = *info;
    reader->described = 1;
    return kSdkOk;
}

const ReaderInterface kPsReaderInterface = {
    PsOpen,
    nullptr,
    PsClose,
    nullptr,
    PsGetInfo,
    nullptr,
    nullptr,
    nullptr,
    PsReadSample,
    PsSeek,
    nullptr,
    nullptr,
    [](void* handle, uint32_t kind, uint32_t* ms) { return PsSeekTrack(handle, ms, kind); },
    [](void* handle, uint32_t kind, uint32_t n) { return PsSelectTrack(handle, n, 0, kind); },
    nullptr,
    nullptr,
};
