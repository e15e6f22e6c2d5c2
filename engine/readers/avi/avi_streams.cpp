// The AVI reader's tracks: one per kept stream, made from its "strh" and "strf", each
// with its own clone of the source, and the description of it.
#include <algorithm>

#include "engine/base/mem.h"
#include "engine/io/byte_stream.h"
#include "engine/readers/avi/avi_internal.h"
#include "engine/readers/parse/format_chunks.h"

namespace {

constexpr uint32_t kMaxVideoSampleSize = 0x100000;
constexpr uint32_t kMaxAudioSampleSize = 0x2000;

uint32_t Limit32(double value) {
    return value >= 4294967295.0 ? 0xFFFFFFFFu : (value <= 0 ? 0 : static_cast<uint32_t>(value));
}

// Takes the format into the description slot; false when the stream is dropped.
bool DescribeVideo(AviReader* reader, VideoTrackInfo* v, uint32_t chunk_size, const AviStreamHeader& h,
                   uint32_t* scale, uint32_t* rate) {
    ReadBitmapInfoHeader(reader->stream, reader->main_cursor, chunk_size, v);
    // DivX subtitles travel as a video stream.
    if (v->fourcc == FourccFromText("DXSB"))
        return false;
    if (*scale == 0 || *rate == 0) {
        *rate = reader->usec_per_frame ? 1000000 : 25;
        *scale = reader->usec_per_frame ? reader->usec_per_frame : 1;
    }
    v->frame_rate = Limit32(*rate * 1000.0 / *scale);
    v->max_sample_size = std::min(h.suggested_buffer, kMaxVideoSampleSize);
    return true;
}

void DescribeAudio(AviReader* reader, AudioTrackInfo* a, uint32_t chunk_size, const AviStreamHeader& h,
                   uint32_t* scale, uint32_t* rate) {
    ReadWaveFormatEx(reader->stream, reader->main_cursor, chunk_size, a);
    if (*scale == 0 || *rate == 0) {
        *rate = 25;
        *scale = 1;
    }
    a->max_sample_size = std::min(h.suggested_buffer, kMaxAudioSampleSize);
    a->per_packet_time = 1;
}

}  // namespace

uint32_t AviTicksToMs(uint64_t value, uint32_t scale, uint32_t rate) {
    if (rate == 0)
        return 0;
    return Limit32(static_cast<double>(value) * scale * 1000.0 / rate);
}

void AviTrackFree(AviTrack* track) {
    if (!track)
        return;
    AviIndexFree(&track->index);
    MemFree(track->super_index);
    MemFree(track->window);
    StreamClose(track->stream);  // closes the clone's cursor too
    MemDelete(track);
}

AviTrack* AviTrackOfKind(AviReader* reader, uint32_t kind, uint32_t n) {
    for (uint32_t i = 0; i < reader->track_count; i++)
        if (reader->tracks[i]->kind == kind && n-- == 0)
            return reader->tracks[i];
    return nullptr;
}

SdkStatus AviAddStream(AviReader* reader, MediaInfo* info, const AviStreamHeader& h, uint32_t chunk_size,
                       AviTrack** out) {
    *out = nullptr;
    const uint32_t kind = h.type == FourccFromText("vids")   ? uint32_t{kTrackVideo}
                          : h.type == FourccFromText("auds") ? uint32_t{kTrackAudio}
                                                             : 0u;
    if (kind == 0 || !ReaderTrackFits(*info, kind, reader->track_count))
        return kSdkOk;
    uint32_t scale = h.scale;
    uint32_t rate = h.rate;
    VideoTrackInfo* v = kind == kTrackVideo ? &info->video[info->video_count] : nullptr;
    AudioTrackInfo* a = kind == kTrackAudio ? &info->audio[info->audio_count] : nullptr;
    if (v) {
        *v = VideoTrackInfo{};
        if (!DescribeVideo(reader, v, chunk_size, h, &scale, &rate)) {
            *v = VideoTrackInfo{};
            return kSdkOk;
        }
    } else {
        *a = AudioTrackInfo{};
        DescribeAudio(reader, a, chunk_size, h, &scale, &rate);
    }

    AviTrack* track = MemNew<AviTrack>("AviAddStream", __LINE__);
    SdkStatus status = track ? StreamClone(reader->stream, &track->stream) : kSdkErrNoMemory;
    if (!SdkFailed(status))
        status = StreamOpenCursor(track->stream, &track->cursor, kStreamSampleReadAhead);
    if (SdkFailed(status)) {
        AviTrackFree(track);
        if (v)
            *v = VideoTrackInfo{};
        else
            *a = AudioTrackInfo{};
        return status;
    }
    track->kind = kind;
    track->fourcc = v ? v->fourcc : 0;
    track->number = reader->track_count;
    track->stream_number = h.number;
    track->scale = scale;
    track->rate = rate;
    track->length = h.length;
    // Video is one frame per chunk whatever the header says; fixed-size audio samples
    // (PCM) are counted in bytes.
    track->sample_size = kind == kTrackAudio ? h.sample_size : 0;
    track->start = AviTicksToMs(h.start, scale, rate);
    reader->tracks[reader->track_count++] = track;
    if (h.number < kAviMaxStreams)
        reader->stream_track[h.number] = static_cast<uint8_t>(track->number);
    if (v) {
        if (!reader->has_video) {
            reader->has_video = 1;
            reader->video_track = track->number;
        }
        info->video_count++;
    } else {
        if (!reader->has_audio) {
            reader->has_audio = 1;
            reader->audio_track = track->number;
        }
        info->audio_count++;
    }
    *out = track;
    return kSdkOk;
}
