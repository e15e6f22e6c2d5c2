// The MP4 reader's life cycle and track model: open, close, the track records and the
// media description built from them after the box walk.
#include <algorithm>
#include <cstring>

#include "engine/base/mem.h"
#include "engine/io/byte_stream.h"
#include "engine/readers/mp4/mp4_internal.h"
#include "engine/readers/mp4/mp4_reader.h"
#include "engine/readers/parse/video_config.h"
#include "engine/readers/track_limits.h"

namespace {

constexpr uint32_t kMaxVideoSampleSize = 0x100000;
constexpr uint32_t kMaxAudioSampleSize = 8192;

bool IsAvc(uint32_t fourcc) {
    return fourcc == FourccFromText("H264") || fourcc == FourccFromText("AVC1") || fourcc == FourccFromText("X264");
}

void CopyConfig(const Mp4Track* track, uint8_t* config, uint32_t* length) {
    const uint32_t n = std::min<uint32_t>(track->config_length, kCodecConfigBytes);
    if (track->config && n)
        std::memcpy(config, track->config, n);
    *length = track->config ? n : 0;
}

// Thousandths of a frame per second: the table samples over the media duration, counted
// in media units (whole milliseconds per sample would make 30 fps 30,303). 0 when either
// is unknown.
uint32_t FrameRate(uint32_t samples, uint64_t media_ticks, uint32_t time_scale) {
    if (samples == 0 || media_ticks == 0 || time_scale == 0)
        return 0;
    const double rate = 1000.0 * samples * time_scale / static_cast<double>(media_ticks);
    return rate >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<uint32_t>(rate + 0.5);
}

// Adds the track to the description. *kept is false when the description has no room
// for another track of its kind (the track is then dropped); fails when memory runs out.
// media_ticks is the track's "mdhd" duration in media units.
SdkStatus DescribeTrack(Mp4Track* t, uint32_t reported, uint64_t media_ticks, MediaInfo* info, bool* kept) {
    *kept = false;
    if (!ReaderTrackFits(*info, t->kind, info->audio_count + info->video_count + info->text_count))
        return kSdkOk;
    if (t->kind == kTrackAudio) {
        AudioTrackInfo& a = info->audio[info->audio_count++];
        a.codec_id = t->codec;
        a.sample_rate = t->sample_rate;
        a.channels = t->channels;
        a.bits_per_sample = t->bits_per_sample;
        a.bit_rate = t->bit_rate;
        a.duration = reported;
        a.per_packet_time = 1;
        a.max_sample_size = std::min(t->buffer_size, kMaxAudioSampleSize);
        CopyConfig(t, a.config, &a.config_length);
    } else if (t->kind == kTrackVideo) {
        VideoTrackInfo& v = info->video[info->video_count++];
        v.fourcc = t->codec;
        v.width = t->width;
        v.height = t->height;
        v.bit_rate = t->bit_rate;
        v.duration = reported;
        v.frame_rate = FrameRate(t->sample_count, media_ticks, t->time_scale);
        v.max_sample_size = std::min(t->buffer_size, kMaxVideoSampleSize);
        CopyConfig(t, v.config, &v.config_length);
        ParseVideoConfig(v.config, v.config_length, &v);
        if (IsAvc(v.fourcc) && !AvcConfigToStartCodes(v.config, &v.config_length))
            return kSdkErrNoMemory;
    } else {
        TextTrackInfo& x = info->text[info->text_count++];
        x.fourcc = t->codec;
        x.bit_rate = t->bit_rate;
        x.max_sample_size = t->buffer_size;
        x.duration = reported;
    }
    *kept = true;
    return kSdkOk;
}

}  // namespace

uint32_t Mp4ToMs(uint64_t value, uint32_t scale) {
    if (scale == 0)
        return 0;
    const double ms = static_cast<double>(value) * 1000.0 / scale;
    return ms >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<uint32_t>(ms);
}

void Mp4TrackFree(Mp4Track* track) {
    if (!track)
        return;
    MemFree(track->config);
    StreamClose(track->stream);  // closes every cursor of the clone
    MemFree(track);
}

Mp4Track* Mp4TrackById(Mp4Reader* reader, uint32_t track_id, SdkStatus* status) {
    *status = kSdkOk;
    for (uint32_t i = 0; i < reader->track_count; i++)
        if (reader->tracks[i] && reader->tracks[i]->track_id == track_id)
            return reader->tracks[i];
    if (reader->track_count >= kMp4MaxTracks)
        return nullptr;
    auto* track = static_cast<Mp4Track*>(MemAlloc(sizeof(Mp4Track), "Mp4TrackById", __LINE__));
    if (!track) {
        *status = kSdkErrNoMemory;
        return nullptr;
    }
    track->track_id = track_id;
    SdkStatus s = StreamClone(reader->stream, &track->stream);
    if (!SdkFailed(s))
        s = StreamOpenCursor(track->stream, &track->data_cursor, kStreamSampleReadAhead);
    if (SdkFailed(s)) {
        Mp4TrackFree(track);
        *status = s;
        return nullptr;
    }
    reader->tracks[reader->track_count++] = track;
    return track;
}

Mp4Track* Mp4TrackOfKind(Mp4Reader* reader, uint32_t kind, uint32_t n, uint32_t* slot) {
    for (uint32_t i = 0; i < reader->track_count; i++) {
        Mp4Track* t = reader->tracks[i];
        if (t && t->kind == kind && n-- == 0) {
            if (slot)
                *slot = i;
            return t;
        }
    }
    return nullptr;
}

SdkStatus Mp4Open(void** handle, ByteStream* stream) {
    *handle = nullptr;
    auto* reader = static_cast<Mp4Reader*>(MemAlloc(sizeof(Mp4Reader), "Mp4Open", __LINE__));
    if (!reader)
        return kSdkErrNoMemory;
    reader->stream = stream;
    reader->file_size = StreamGetSize(stream);
    const SdkStatus status = StreamOpenCursor(stream, &reader->walk_cursor, 0);
    if (SdkFailed(status)) {
        MemFree(reader);
        return status;
    }
    *handle = reader;
    return kSdkOk;
}

void Mp4Close(void* handle) {
    auto* reader = static_cast<Mp4Reader*>(handle);
    if (!reader)
        return;
    for (uint32_t i = 0; i < reader->track_count; i++)
        Mp4TrackFree(reader->tracks[i]);
    StreamCloseCursor(reader->stream, reader->walk_cursor);
    MemFree(reader);
}

SdkStatus Mp4GetInfo(void* handle, MediaInfo* info) {
    auto* reader = static_cast<Mp4Reader*>(handle);
    if (reader->described) {
        *info = reader->info;
        return kSdkOk;
    }
    info->container_type = kContainerMp4;
    const SdkStatus status = Mp4WalkFile(reader);
    if (SdkFailed(status))
        return status;

    const uint32_t fragment_ms = Mp4ToMs(reader->fragment_duration, reader->movie_time_scale);
    uint32_t longest = 0;
    for (uint32_t i = 0; i < reader->track_count; i++) {
        Mp4Track* t = reader->tracks[i];
        if (!t)
            continue;
        const uint64_t media_ticks = t->duration;
        t->duration = Mp4ToMs(t->duration, t->time_scale);
        Mp4SetTrackDelay(t, reader->movie_time_scale);
        // A track that starts late ends that much later.
        uint32_t reported = fragment_ms ? fragment_ms : Mp4LateMs(t, static_cast<uint32_t>(t->duration));
        // Without a fragment duration ("mehd") a fragmented track lasts as long as its
        // table samples plus its fragment samples.
        if (!fragment_ms && t->kind && t->first_tfhd)
            reported += Mp4ToMs(Mp4FragmentTicks(t), t->time_scale);
        longest = std::max(longest, reported);
        bool kept = false;
        if (t->kind != 0) {
            // A failed description leaves the reader to be closed.
            const SdkStatus described = DescribeTrack(t, reported, media_ticks, info, &kept);
            if (SdkFailed(described))
                return described;
        }
        MemFree(t->config);
        t->config = nullptr;
        if (!kept) {
            Mp4TrackFree(t);
            reader->tracks[i] = nullptr;
            continue;
        }
        if (!reader->has_kind[t->kind]) {
            reader->has_kind[t->kind] = 1;
            reader->selected[t->kind] = i;
        }
        Mp4InitState(t, &t->current);
    }
    // No track to read: the index ("moov") is missing or damaged, or it names only
    // tracks the reader does not take.
    if (info->audio_count == 0 && info->video_count == 0 && info->text_count == 0)
        return reader->track_count ? kSdkErrUnsupportedFile : kSdkErrStreamSyntax;
    info->duration = longest;
    if (longest)
        reader->movie_duration = longest;
    else
        info->duration = reader->movie_duration;
    reader->info = *info;
    reader->described = 1;
    return kSdkOk;
}

const ReaderInterface kMp4ReaderInterface = {
    Mp4Open,
    nullptr,
    Mp4Close,
    nullptr,
    Mp4GetInfo,
    nullptr,
    nullptr,
    nullptr,
    Mp4ReadSample,
    Mp4Seek,
    Mp4SeekKeyFrame,
    [](void* handle, uint32_t* ms) { return Mp4SeekAll(handle, ms, 0); },
    [](void* handle, uint32_t kind, uint32_t* ms) { return Mp4SeekTrack(handle, ms, kind); },
    [](void* handle, uint32_t kind, uint32_t n) { return Mp4SelectTrack(handle, n, 0, kind); },
    nullptr,
    nullptr,
};
