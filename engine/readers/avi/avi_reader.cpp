// The AVI reader's life cycle: open, the description GetInfo gives after the header
// walk and the index loading, close, and its operations table.
#include "engine/readers/avi/avi_reader.h"

#include <algorithm>
#include <cstring>

#include "engine/base/mem.h"
#include "engine/io/byte_stream.h"
#include "engine/readers/avi/avi_internal.h"

namespace {

// Where MakeIndex begins: after the last chunk any track's index holds, else at the
// first chunk of the "movi" data.
uint64_t EndOfIndexedData(AviReader* reader) {
    uint64_t end = reader->movi_data_start;
    for (uint32_t i = 0; i < reader->track_count; i++)
        end = std::max(end, reader->tracks[i]->index.tail_end);
    return end;
}

// Whether the stream header leaves the track's length unknown. A writer that cannot go
// back to fill the header in (one writing to a pipe) leaves 0 there, or a placeholder
// more chunks or samples than the file can hold (FFmpeg writes 2^30); a length past
// 32-bit milliseconds is no length either.
bool LengthUnknown(const AviReader* reader, const AviTrack* t) {
    // Every chunk takes at least its 8-byte header; fixed-size samples their size.
    const uint64_t least_bytes = uint64_t{t->length} * (t->sample_size ? t->sample_size : 8);
    return t->length == 0 || least_bytes > reader->file_size ||
           AviTicksToMs(t->length, t->scale, t->rate) == 0xFFFFFFFFu;
}

// The track's length in its stream's ticks as its index lists it: a chunk each (empty
// ones included, as a header counts them), or its bytes in samples of the fixed size.
uint64_t IndexedLength(const AviTrack* t) {
    const uint32_t count = AviIndexCount(&t->index);
    if (t->sample_size == 0)
        return AviIndexChunks(&t->index);
    uint64_t bytes = 0;
    AviIndexSpot spot{};
    for (uint32_t i = 0; i < count; i++)
        bytes += AviIndexAt(&t->index, i, &spot)->size;
    return bytes / t->sample_size;
}

}  // namespace

SdkStatus AviOpen(void** handle, ByteStream* stream) {
    *handle = nullptr;
    AviReader* reader = MemNew<AviReader>("AviOpen", __LINE__);
    if (!reader)
        return kSdkErrNoMemory;
    reader->stream = stream;
    reader->file_size = StreamGetSize(stream);
    std::memset(reader->stream_track, kAviNoTrack, sizeof reader->stream_track);
    SdkStatus status = StreamOpenCursor(stream, &reader->main_cursor, 0);
    if (SdkFailed(status)) {
        MemDelete(reader);
        return status;
    }
    uint8_t header[12];
    const int64_t got = StreamRead(stream, reader->main_cursor, header, sizeof header);
    if (got != static_cast<int64_t>(sizeof header) || std::memcmp(header, "RIFF", 4) != 0 ||
        (std::memcmp(header + 8, "AVI ", 4) != 0 && std::memcmp(header + 8, "AVIX", 4) != 0)) {
        StreamCloseCursor(stream, reader->main_cursor);
        MemDelete(reader);
        return kSdkErrStreamSyntax;
    }
    *handle = reader;
    return kSdkOk;
}

void AviClose(void* handle) {
    auto* reader = static_cast<AviReader*>(handle);
    if (!reader)
        return;
    for (uint32_t i = 0; i < reader->track_count; i++)
        AviTrackFree(reader->tracks[i]);
    MemFree(reader->index_window);
    StreamCloseCursor(reader->stream, reader->main_cursor);
    MemDelete(reader);
}

SdkStatus AviGetInfo(void* handle, MediaInfo* info) {
    auto* reader = static_cast<AviReader*>(handle);
    if (reader->described) {
        *info = reader->info;
        return kSdkOk;
    }
    *info = MediaInfo{};
    info->container_type = kContainerAvi;
    SdkStatus status = AviWalkHeaders(reader, info);
    if (!SdkFailed(status) && reader->super_index_present)
        status = AviLoadStdIndex(reader);
    if (SdkFailed(status))
        return status;
    if (reader->track_count == 0)
        return reader->stream_count ? kSdkErrUnsupportedFile : kSdkErrStreamSyntax;
    // An "idx1" lists the chunks of the first RIFF form only.
    if (reader->avix_seen && !reader->super_index_present)
        reader->index_complete = 0;
    if (!reader->movi_data_start)
        reader->movi_data_start = reader->movi_position ? reader->movi_position + 4 : reader->file_size;

    reader->index_scan_position = EndOfIndexedData(reader);
    // An index that ends before the data does (an OpenDML writer stopped in an "AVIX"
    // form it never indexed, chunks written after "idx1") leaves the file to be read by
    // scanning, while the index is completed from its end like a cut-off "idx1".
    if (reader->index_complete && reader->movi_position && AviChunkFollows(reader, reader->index_scan_position))
        reader->index_complete = 0;
    reader->make_index = !reader->index_complete && reader->movi_position;
    // Where the header does not say how long a track is, its index does once it covers
    // the file: the scan MakeIndex would make in the background is made now (it ends at
    // once when the index is complete). While part of the file has not arrived the
    // length stays unknown (0).
    bool unknown = false;
    for (uint32_t i = 0; i < reader->track_count; i++)
        unknown = unknown || LengthUnknown(reader, reader->tracks[i]);
    if (unknown && AviIndexScan(reader, 0) == kSdkErrNoMemory)
        return kSdkErrNoMemory;

    uint32_t audio = 0, video = 0;
    for (uint32_t i = 0; i < reader->track_count; i++) {
        AviTrack* t = reader->tracks[i];
        if (!LengthUnknown(reader, t))
            t->duration = AviTicksToMs(t->length, t->scale, t->rate);
        else if (!reader->make_index)
            t->duration = AviTicksToMs(IndexedLength(t), t->scale, t->rate);
        if (t->kind == kTrackVideo)
            info->video[video++].duration = t->duration;
        else
            info->audio[audio++].duration = t->duration;
        info->duration = std::max(info->duration, t->duration);
        AviStartTrack(reader, t);
    }
    reader->info = *info;
    reader->described = 1;
    return kSdkOk;
}

const ReaderInterface kAviReaderInterface = {
    AviOpen,
    nullptr,
    AviClose,
    nullptr,
    AviGetInfo,
    nullptr,
    AviMakeIndex,
    nullptr,
    AviReadSample,
    AviSeek,
    AviSeekKeyFrame,
    nullptr,
    [](void* handle, uint32_t kind, uint32_t* ms) { return AviSeekTrack(handle, ms, kind); },
    [](void* handle, uint32_t kind, uint32_t n) { return AviSelectTrack(handle, n, 0, kind); },
    nullptr,
    nullptr,
};
