// The FLV reader's life cycle: open, the description GetInfo gives after the header
// scan (first audio and video tags) and the end scan (last time stamps), close, and its
// operations table.
#include "engine/readers/flv/flv_reader.h"

#include <algorithm>
#include <cstring>

#include "engine/base/bit_reader.h"
#include "engine/base/mem.h"
#include "engine/io/byte_stream.h"
#include "engine/io/waiting_stream.h"
#include "engine/readers/flv/flv_internal.h"
#include "engine/readers/parse/audio_probe.h"
#include "engine/readers/track_limits.h"

namespace {

// Linear PCM rates by the tag's rate index.
constexpr uint32_t kPcmRates[4] = {5512, 11025, 22050, 44100};
// Sorenson H.263 picture sizes by size code 2 to 6.
constexpr uint32_t kH263Sizes[5][2] = {{352, 288}, {176, 144}, {128, 96}, {320, 240}, {160, 120}};

void FreeTrack(FlvTrack* track) {
    if (!track)
        return;
    FlvIndexEntry* entry = track->index_head;
    while (entry) {
        FlvIndexEntry* next = entry->next.load(std::memory_order_relaxed);
        MemDelete(entry);
        entry = next;
    }
    StreamClose(track->stream);  // closes the clone's cursor too
    MemDelete(track);
}

// Keeps a track of the kind whose first tag is at position.
SdkStatus AddTrack(FlvReader* reader, uint32_t kind, uint64_t position, uint32_t time) {
    FlvTrack* track = MemNew<FlvTrack>("FlvTrack", __LINE__);
    if (!track)
        return kSdkErrNoMemory;
    SdkStatus status = StreamClone(reader->stream, &track->stream);
    if (!SdkFailed(status))
        status = StreamOpenCursor(track->stream, &track->cursor, 0);
    if (!SdkFailed(status))
        status = StreamSetPosition(track->stream, track->cursor, position);
    if (SdkFailed(status)) {
        FreeTrack(track);
        return status;
    }
    track->kind = kind;
    track->tag_type = kind == kTrackAudio ? kFlvAudioTag : kFlvVideoTag;
    track->first_position = position;
    track->base_time = time;
    const uint32_t n = reader->track_count++;
    reader->tracks[n] = track;
    if (kind == kTrackAudio) {
        reader->has_audio = 1;
        reader->audio_track = n;
    } else {
        reader->has_video = 1;
        reader->video_track = n;
    }
    return kSdkOk;
}

// Describes the sound of an audio tag of size bytes whose data starts at the cursor;
// false for a format the engine does not read.
bool DescribeAudio(FlvReader* reader, uint32_t size, AudioTrackInfo* audio) {
    const uint32_t flags = StreamReadU8(reader->stream, reader->main_cursor);
    const uint32_t format = flags >> 4;
    if (format == 2) {
        audio->codec_id = kCodecMpegAudio;
        const uint32_t n = std::min(size - 1, kFlvScratchBytes);
        const int64_t got = StreamRead(reader->stream, reader->main_cursor, reader->scratch, n);
        uint32_t samples_per_frame = 0;
        if (got > 0 && AudioProbeHeader(reader->scratch, static_cast<size_t>(got), audio, &samples_per_frame))
            audio->samples_per_frame = samples_per_frame;
        return true;
    }
    if (format == 0) {
        audio->codec_id = 1;
        audio->sample_rate = kPcmRates[(flags >> 2) & 3];
        audio->channels = 1 + (flags & 1);
        audio->bits_per_sample = 16;
        audio->bit_rate = audio->channels * audio->sample_rate * 16;
        return true;
    }
    return false;
}

// Describes the pictures of a video tag of size bytes whose data starts at the cursor.
SdkStatus DescribeVideo(FlvReader* reader, uint32_t size, VideoTrackInfo* video) {
    const uint32_t codec = StreamReadU8(reader->stream, reader->main_cursor) & 0x0F;
    const uint32_t n = std::min<uint32_t>(size - 1, 66);
    uint8_t* b = reader->scratch;
    if (StreamRead(reader->stream, reader->main_cursor, b, n) != static_cast<int64_t>(n))
        return kSdkErrStreamSyntax;
    if (codec == 2) {
        // The 17-bit picture start code: two zero bytes and a one bit.
        if (n < 3 || b[0] != 0 || b[1] != 0)
            return kSdkErrStreamSyntax;
        BitReader* bits = BitReaderCreate(b + 2, n - 2);
        if (!bits)
            return kSdkErrNoMemory;
        const uint32_t start = BitReaderRead1(bits);
        BitReaderSkip(bits, 5 + 8);  // version, temporal reference
        const uint32_t code = BitReaderRead(bits, 3);
        uint32_t width = 0, height = 0;
        if (code == 0 || code == 1) {
            width = BitReaderRead(bits, code ? 16 : 8);
            height = BitReaderRead(bits, code ? 16 : 8);
        } else if (code < 7) {
            width = kH263Sizes[code - 2][0];
            height = kH263Sizes[code - 2][1];
        }
        const bool complete = bits->bits_read <= bits->total_bits;
        SdkObjectFree(bits);
        if (!start || code == 7 || !complete)
            return kSdkErrStreamSyntax;
        video->fourcc = FourccFromText("FLV1");
        video->width = width;
        video->height = height;
        return kSdkOk;
    }
    if (codec == 4 || codec == 5) {
        const uint32_t skip = codec == 4 ? 1 : 4;
        if (n < skip + 4 || ((b[skip] << 8 | b[skip + 1]) & 0x80FE) != 0x0046)
            return kSdkErrStreamSyntax;
        video->fourcc = FourccFromText("FLV4");
        video->height = b[skip + 2] * 16u;
        video->width = b[skip + 3] * 16u;
        return kSdkOk;
    }
    return kSdkErrStreamSyntax;
}

// The header scan: the first audio and video tags make the tracks. Tags of an audio
// format the engine does not read are passed over and the scan goes on, so that the
// pictures still play.
SdkStatus ScanHeaders(FlvReader* reader, MediaInfo* info, bool* refused) {
    uint64_t p = kFlvFirstTag;
    while (!(reader->has_audio && reader->has_video) && p + kFlvTagLead <= reader->file_size) {
        FlvTagHeader tag;
        if (!FlvReadTagLead(reader->stream, reader->main_cursor, p, &tag))
            break;
        const uint64_t end = p + kFlvTagLead + tag.size;
        if (end > reader->file_size)
            break;
        if (tag.size > 0 && tag.type == kFlvAudioTag && !reader->has_audio && !*refused) {
            AudioTrackInfo audio{};
            if (!DescribeAudio(reader, tag.size, &audio)) {
                *refused = true;
            } else if (ReaderTrackFits(*info, kTrackAudio, reader->track_count)) {
                SdkStatus status = AddTrack(reader, kTrackAudio, p, tag.time);
                if (SdkFailed(status))
                    return status;
                info->audio[info->audio_count++] = audio;
            }
        } else if (tag.size > 0 && tag.type == kFlvVideoTag && !reader->has_video) {
            VideoTrackInfo video{};
            SdkStatus status = DescribeVideo(reader, tag.size, &video);
            if (SdkFailed(status))
                return status;
            if (ReaderTrackFits(*info, kTrackVideo, reader->track_count)) {
                status = AddTrack(reader, kTrackVideo, p, tag.time);
                if (SdkFailed(status))
                    return status;
                info->video[info->video_count++] = video;
            }
        }
        p = end;
    }
    return kSdkOk;
}

// The end scan: walks back from the end of the file by the previous tag sizes to the
// last non-zero time stamp of each kind that has a track. A size that does not match
// the tag it points at ends the walk.
void ScanEnd(FlvReader* reader, uint32_t last_time[2]) {
    ByteStream* s = reader->stream;
    const uint32_t c = reader->main_cursor;
    bool want_audio = reader->has_audio, want_video = reader->has_video;
    uint64_t p = reader->file_size >= 4 ? reader->file_size - 4 : 0;
    while ((want_audio || want_video) && p >= kFlvFirstTag + 4) {
        if (SdkFailed(StreamSetPosition(s, c, p)))
            return;
        const uint32_t previous = StreamReadU32BE(s, c);
        if (previous < 11 || previous > p - (kFlvFirstTag + 4))
            return;
        const uint64_t tag_start = p - previous;
        FlvTagHeader tag;
        if (!FlvReadTagLead(s, c, tag_start - 4, &tag) || tag.size + 11 != previous)
            return;
        if (tag.time != 0 && tag.type == kFlvAudioTag && want_audio) {
            last_time[0] = tag.time;
            want_audio = false;
        } else if (tag.time != 0 && tag.type == kFlvVideoTag && want_video) {
            last_time[1] = tag.time;
            want_video = false;
        }
        p = tag_start - 4;
    }
}

// The front scan of a download still arriving: walks the tags forward from the first up
// to end, to the last non-zero time stamp of each kind that has a track. Returns the
// end of the last whole tag.
uint64_t ScanFront(FlvReader* reader, uint64_t end, uint32_t last_time[2]) {
    uint64_t p = kFlvFirstTag;
    while (p + kFlvTagLead <= end) {
        FlvTagHeader tag;
        if (!FlvReadTagLead(reader->stream, reader->main_cursor, p, &tag) || p + kFlvTagLead + tag.size > end)
            break;
        if (tag.time != 0 && tag.type == kFlvAudioTag && reader->has_audio)
            last_time[0] = tag.time;
        else if (tag.time != 0 && tag.type == kFlvVideoTag && reader->has_video)
            last_time[1] = tag.time;
        p += kFlvTagLead + tag.size;
    }
    return p;
}

}  // namespace

SdkStatus FlvOpen(void** handle, ByteStream* stream) {
    *handle = nullptr;
    FlvReader* reader = MemNew<FlvReader>("FlvOpen", __LINE__);
    if (!reader)
        return kSdkErrNoMemory;
    reader->stream = stream;
    reader->file_size = StreamGetSize(stream);
    SdkStatus status = StreamOpenCursor(stream, &reader->main_cursor, 0);
    if (SdkFailed(status)) {
        MemDelete(reader);
        return status;
    }
    if (StreamReadU32LE(stream, reader->main_cursor) != kFlvSignature) {
        StreamCloseCursor(stream, reader->main_cursor);
        MemDelete(reader);
        return kSdkErrStreamSyntax;
    }
    *handle = reader;
    return kSdkOk;
}

void FlvClose(void* handle) {
    auto* reader = static_cast<FlvReader*>(handle);
    if (!reader)
        return;
    for (uint32_t i = 0; i < reader->track_count; i++)
        FreeTrack(reader->tracks[i]);
    MemFree(reader->scratch);
    StreamCloseCursor(reader->stream, reader->main_cursor);
    MemDelete(reader);
}

SdkStatus FlvGetInfo(void* handle, MediaInfo* info) {
    auto* reader = static_cast<FlvReader*>(handle);
    if (reader->described) {
        *info = reader->info;
        return kSdkOk;
    }
    *info = MediaInfo{};
    info->container_type = kContainerFlv;
    if (!reader->scratch) {
        reader->scratch = static_cast<uint8_t*>(MemAlloc(kFlvScratchBytes, "FlvScratch", __LINE__));
        if (!reader->scratch)
            return kSdkErrNoMemory;
    }
    bool refused = false;
    SdkStatus status = ScanHeaders(reader, info, &refused);
    if (SdkFailed(status))
        return status;
    if (reader->track_count == 0)
        return refused ? kSdkErrUnsupportedFile : kSdkErrStreamSyntax;

    uint32_t last_time[2] = {0, 0};
    // A download still arriving is timed by the tags arrived, the whole estimated.
    uint64_t timed_end = StreamDescribedEnd(reader->stream);
    if (timed_end < reader->file_size)
        timed_end = ScanFront(reader, timed_end, last_time);
    else if (StreamGetAvailable(reader->stream) == reader->file_size)
        ScanEnd(reader, last_time);
    reader->index_position = reader->file_size;
    for (uint32_t i = 0; i < reader->track_count; i++) {
        FlvTrack* t = reader->tracks[i];
        const uint32_t last = last_time[t->kind == kTrackAudio ? 0 : 1];
        const uint32_t duration =
            last > t->base_time ? StreamEstimateWhole(reader->stream, last - t->base_time, timed_end) : 0;
        if (t->kind == kTrackAudio)
            info->audio[0].duration = duration;
        else
            info->video[0].duration = duration;
        info->duration = std::max(info->duration, duration);
        reader->index_position = std::min(reader->index_position, t->first_position);
    }
    reader->info = *info;
    reader->described = 1;
    return kSdkOk;
}

const ReaderInterface kFlvReaderInterface = {
    FlvOpen,
    nullptr,
    FlvClose,
    nullptr,
    FlvGetInfo,
    nullptr,
    FlvMakeIndex,
    nullptr,
    FlvReadSample,
    FlvSeek,
    nullptr,
    nullptr,
    [](void* handle, uint32_t kind, uint32_t* ms) { return FlvSeekTrack(handle, ms, kind); },
    nullptr,
    nullptr,
    nullptr,
};
