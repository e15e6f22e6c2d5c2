// AVI sample reading: the next chunk of the selected track of a kind, from the index
// lists when they cover the file (indexed mode), or by scanning the "movi" data
// (scanning mode). Video and audio with a sample size of 0 give one sample per chunk;
// fixed-size audio samples (PCM) are given in pieces of at most 16 KB, timed by the
// bytes before them.
#include <algorithm>

#include "engine/base/mem.h"
#include "engine/io/byte_stream.h"
#include "engine/readers/avi/avi_internal.h"

namespace {

// Applies to tracks with a fixed sample size only; other chunks are given whole, whatever their
// size.
constexpr uint32_t kMaxPiece = 0x4000;

AviTrack* Selected(AviReader* reader, uint32_t kind) {
    if (kind == kTrackAudio && reader->has_audio)
        return reader->tracks[reader->audio_track];
    if (kind == kTrackVideo && reader->has_video)
        return reader->tracks[reader->video_track];
    return nullptr;
}

// The next chunk of the track's index with data.
SdkStatus AviNextIndexedSample(AviReader* reader, AviTrack* t) {
    const uint32_t count = AviIndexCount(&t->index);
    for (;;) {
        if (t->next_entry >= count)
            return kSdkErrEndOfTrack;
        const AviIndexEntry* e = AviIndexAt(&t->index, t->next_entry, &t->spot);
        if (!e)
            return kSdkErrEndOfTrack;
        const uint64_t data = e->position + 8;
        // next_entry has not moved yet, so a later call tries the same entry again.
        if (data > StreamGetAvailable(t->stream))
            return kSdkErrNotYetAvailable;
        uint8_t size_field[4];
        SdkStatus status = StreamSetPosition(t->stream, t->cursor, e->position + 4);
        if (SdkFailed(status))
            return status;
        const int64_t got = StreamRead(t->stream, t->cursor, size_field, 4);
        if (got != 4)
            return got < 0 ? static_cast<SdkStatus>(got) : kSdkErrReadFailed;
        // The little-endian size comes from the chunk's own header, not from the index entry.
        uint32_t declared = static_cast<uint32_t>(size_field[0]) | static_cast<uint32_t>(size_field[1]) << 8 |
                            static_cast<uint32_t>(size_field[2]) << 16 | static_cast<uint32_t>(size_field[3]) << 24;
        // An implausible size is treated as an empty chunk, so the loop goes on to the next entry.
        if (declared > kAviMaxSampleBytes)
            declared = 0;
        // A cut-off last chunk gives what the file holds.
        t->remaining = static_cast<uint32_t>(std::min<uint64_t>(declared, reader->file_size - data));
        t->data_position = data;
        t->key = e->key ? 1 : 2;
        t->next_entry++;
        // Taken from the entry's own chunk number, not counted up here, so the time stays right
        // wherever next_entry was set. It is one past the current chunk, as in scanning mode.
        t->chunk_counter = e->chunk + 1;
        if (t->remaining)
            return kSdkOk;
    }
}

// The next chunk of the track with data, found by the scan.
SdkStatus ScanNextSample(AviReader* reader, AviTrack* t) {
    if (!t->window) {
        t->window = static_cast<uint8_t*>(MemAlloc(kAviScanWindow, "AviReadSample", __LINE__));
        if (!t->window)
            return kSdkErrNoMemory;
    }
    // The last two zeros mark the window as holding nothing, so each call reads it afresh; only
    // the buffer is kept between calls.
    AviScan scan{t->stream, t->cursor, t->window, t->scan_position, 0, 0};
    for (;;) {
        AviFoundChunk chunk;
        const SdkStatus status = AviNextChunk(reader, &scan, t->number, &chunk);
        // Saved on failure too, so a retry goes on from where the scan stopped.
        t->scan_position = scan.position;
        if (SdkFailed(status))
            return status;
        // Counted before the size check: an empty chunk gives no sample but still takes up its
        // tick of time.
        t->chunk_counter++;
        t->scan_position = scan.position = chunk.next;
        if (chunk.size == 0)
            continue;
        t->remaining = chunk.size;
        t->data_position = chunk.position + 8;
        // 0 means not known yet; AviReadSample then guesses it from the video data.
        t->key = t->kind == kTrackAudio ? 1 : 0;
        return kSdkOk;
    }
}

// The track's place among those of its kind: with video, audio, audio, track 2 gives 1.
uint32_t KindOrdinal(const AviReader* reader, const AviTrack* t) {
    uint32_t n = 0;
    for (uint32_t i = 0; i < t->number; i++)
        n += reader->tracks[i]->kind == t->kind;
    return n;
}

// Adds in 64 bits and stops at the maximum: 0xFFFFFFF0 + 0x20 gives 0xFFFFFFFF instead of wrapping
// to 0x10.
uint32_t AddStart(uint32_t ms, uint32_t start) {
    return static_cast<uint32_t>(std::min<uint64_t>(uint64_t{ms} + start, 0xFFFFFFFFu));
}

}  // namespace

// Needs movi_data_start to be settled first, since scanning begins there.
void AviStartTrack(AviReader* reader, AviTrack* t) {
    t->chunk_counter = 0;
    t->byte_counter = 0;
    t->remaining = 0;
    t->key = 0;
    t->next_entry = 0;
    t->spot = AviIndexSpot{};
    t->scan_position = reader->movi_data_start;
}

SdkStatus AviReadSample(void* handle, SampleRequest* request) {
    auto* reader = static_cast<AviReader*>(handle);
    AviTrack* t = Selected(reader, request->kind);
    if (!t)
        return kSdkErrNoSuchTrack;
    // A new chunk is looked for only once the last one is used up.
    while (t->remaining == 0) {
        const SdkStatus status = reader->index_complete ? AviNextIndexedSample(reader, t) : ScanNextSample(reader, t);
        if (SdkFailed(status))
            return status;
    }
    uint32_t piece;
    uint32_t time;
    uint32_t duration;
    if (t->sample_size == 0) {
        piece = t->remaining;
        time = AviTicksToMs(t->chunk_counter - 1, t->scale, t->rate);
        duration = AviTicksToMs(1, t->scale, t->rate);
    } else {
        piece = std::min(t->remaining, kMaxPiece);
        // With a sample size of 4, the piece after the first 16384 bytes starts at tick 4096.
        time = AviTicksToMs(t->byte_counter / t->sample_size, t->scale, t->rate);
        duration = AviTicksToMs(piece / t->sample_size, t->scale, t->rate);
    }
    // Checked before anything is consumed, so a call with a larger buffer gets this same piece.
    if (request->capacity < piece) {
        request->capacity = piece;
        return kSdkErrBufferTooSmall;
    }
    // Finding the chunk moved this same cursor, so it must be set again.
    SdkStatus status = StreamSetPosition(t->stream, t->cursor, t->data_position);
    if (SdkFailed(status))
        return status;
    const int64_t got = StreamRead(t->stream, t->cursor, request->buffer, piece);
    if (got != piece)
        return got < 0 ? static_cast<SdkStatus>(got) : kSdkErrReadFailed;
    if (t->key == 0)
        t->key = AviGuessKey(t->fourcc, request->buffer, piece);
    // Advances only after a full read; a failed one leaves the piece to be read again.
    t->data_position += piece;
    t->remaining -= piece;
    t->byte_counter += piece;
    request->length = piece;
    request->time = AddStart(time, t->start);
    request->duration = duration;
    request->key = t->key;
    request->track = KindOrdinal(reader, t);
    return kSdkOk;
}
