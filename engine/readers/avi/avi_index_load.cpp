// The AVI index loaders: the "idx1" index of the first RIFF form, and the OpenDML super
// indexes ("indx" in each stream list) with the standard index chunks ("ix##") they
// point to.
#include <algorithm>

#include "engine/base/mem.h"
#include "engine/io/byte_stream.h"
#include "engine/readers/avi/avi_internal.h"

namespace {

constexpr uint32_t kIdx1ReadAhead = 4096;
constexpr uint32_t kIdx1EntryBytes = 16;
constexpr uint32_t kSuperEntryBytes = 16;
constexpr uint32_t kIndexHeaderBytes = 24;
// Standard index entries are read in batches of at most this many.
constexpr uint32_t kStdIndexBatch = 10000;

uint32_t Le16(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8;
}

uint32_t Le32(const uint8_t* p) {
    return Le16(p) | Le16(p + 2) << 16;
}

uint64_t Le64(const uint8_t* p) {
    return Le32(p) | static_cast<uint64_t>(Le32(p + 4)) << 32;
}

bool IsDigit(uint8_t c) {
    return c >= '0' && c <= '9';
}

// The data suffixes of a chunk id: compressed and uncompressed video, audio.
bool IsDataSuffix(const uint8_t* id) {
    return (id[2] == 'd' && (id[3] == 'c' || id[3] == 'b')) || (id[2] == 'w' && id[3] == 'b');
}

// The track an "idx1" entry's chunk id names through its stream number, or kAviNoTrack.
uint32_t TrackOfId(const AviReader* reader, const uint8_t* id) {
    if (!IsDigit(id[0]) || !IsDigit(id[1]) || !(IsDataSuffix(id) || (id[2] == 's' && id[3] == 'b')))
        return kAviNoTrack;
    return reader->stream_track[(id[0] - '0') * 10 + (id[1] - '0')];
}

bool IdAt(AviReader* reader, uint64_t position, const uint8_t* id) {
    uint8_t got[4];
    return !SdkFailed(StreamSetPosition(reader->stream, reader->main_cursor, position)) &&
           StreamRead(reader->stream, reader->main_cursor, got, 4) == 4 && got[0] == id[0] && got[1] == id[1] &&
           got[2] == id[2] && got[3] == id[3];
}

// "idx1" offsets count from the list type of the "movi" list; some writers store file
// positions instead. The first entry decides: its chunk id is looked for at both places,
// and without a match an offset beyond the "movi" list type is taken as a position.
uint64_t AviFixIndexBase(AviReader* reader, const uint8_t* first_entry) {
    const uint32_t offset = Le32(first_entry + 8);
    if (IdAt(reader, reader->movi_position + offset, first_entry))
        return reader->movi_position;
    if (IdAt(reader, offset, first_entry))
        return 0;
    return offset > reader->movi_position ? 0 : reader->movi_position;
}

}  // namespace

SdkStatus AviLoadIdx1(AviReader* reader, uint64_t position, uint32_t size) {
    const uint64_t available = StreamGetAvailable(reader->stream);
    const uint64_t present = available > position ? available - position : 0;
    const bool complete = size <= present;
    uint64_t entries = std::min<uint64_t>(size, present) / kIdx1EntryBytes;
    uint32_t cursor = 0;
    SdkStatus status = StreamOpenCursor(reader->stream, &cursor, kIdx1ReadAhead);
    if (SdkFailed(status))
        return status;
    bool have_base = false;
    uint64_t base = 0;
    if (SdkFailed(StreamSetPosition(reader->stream, cursor, position)))
        entries = 0;
    for (uint64_t i = 0; i < entries; i++) {
        uint8_t e[kIdx1EntryBytes];
        if (StreamRead(reader->stream, cursor, e, kIdx1EntryBytes) != kIdx1EntryBytes)
            break;
        const uint32_t track = TrackOfId(reader, e);
        if (track == kAviNoTrack)
            continue;
        if (!have_base) {
            base = AviFixIndexBase(reader, e);
            have_base = true;
        }
        status = AviAddIndexEntry(&reader->tracks[track]->index, base + Le32(e + 8), Le32(e + 12),
                                  (Le32(e + 4) & kAviKeyFrame) != 0, reader->file_size);
        if (SdkFailed(status))
            break;
    }
    StreamCloseCursor(reader->stream, cursor);
    if (!SdkFailed(status) && complete)
        reader->index_complete = 1;
    return status;
}

void AviParseSuperIndex(AviReader* reader, AviTrack* track, uint32_t chunk_size) {
    uint8_t h[kIndexHeaderBytes];
    if (chunk_size < kIndexHeaderBytes ||
        StreamRead(reader->stream, reader->main_cursor, h, kIndexHeaderBytes) != kIndexHeaderBytes)
        return;
    const uint32_t sub_type = h[2];
    const uint32_t type = h[3];
    if (type != 0 || sub_type > 1)
        return;
    // As many entries as the chunk and the file hold, whatever the count says.
    const uint64_t room = std::min<uint64_t>((chunk_size - kIndexHeaderBytes) / kSuperEntryBytes,
                                             reader->file_size / kSuperEntryBytes);
    const uint32_t count = static_cast<uint32_t>(std::min<uint64_t>(Le32(h + 4), room));
    if (count == 0)
        return;
    auto* entries = static_cast<uint8_t*>(MemAlloc(size_t{count} * kSuperEntryBytes, "AviParseSuperIndex", __LINE__));
    if (!entries)
        return;
    const int64_t got = StreamRead(reader->stream, reader->main_cursor, entries, size_t{count} * kSuperEntryBytes);
    if (got < static_cast<int64_t>(kSuperEntryBytes)) {
        MemFree(entries);
        return;
    }
    MemFree(track->super_index);
    track->super_index = entries;
    track->super_count = static_cast<uint32_t>(got / kSuperEntryBytes);
    reader->super_index_present = 1;
}

namespace {

// One standard index chunk at position: its entries appended to the track in batches.
SdkStatus LoadStdIndexChunk(AviReader* reader, AviTrack* track, uint64_t position) {
    uint8_t h[8 + kIndexHeaderBytes];
    if (position >= reader->file_size || reader->file_size - position < sizeof h ||
        SdkFailed(StreamSetPosition(reader->stream, reader->main_cursor, position)) ||
        StreamRead(reader->stream, reader->main_cursor, h, sizeof h) != static_cast<int64_t>(sizeof h))
        return kSdkOk;
    const uint8_t* header = h + 8;
    if (Le32(header + 20) != 0)
        return kSdkErrBadArgument;
    if (!IsDataSuffix(header + 8))
        return kSdkOk;
    const uint32_t stride = std::max<uint32_t>(Le16(header), 2) * 4;
    const uint64_t data = position + sizeof h;
    const uint64_t chunk_end = std::min<uint64_t>(position + 8 + Le32(h + 4), reader->file_size);
    const uint64_t room = chunk_end > data ? (chunk_end - data) / stride : 0;
    const uint32_t count = static_cast<uint32_t>(std::min<uint64_t>(Le32(header + 4), room));
    const uint64_t base = Le64(header + 12);
    const uint32_t batch_entries = std::min(count, kStdIndexBatch);
    if (batch_entries == 0)
        return kSdkOk;
    auto* batch = static_cast<uint8_t*>(MemAlloc(size_t{batch_entries} * stride, "AviLoadStdIndex", __LINE__));
    if (!batch)
        return kSdkErrNoMemory;
    SdkStatus status = kSdkOk;
    for (uint32_t done = 0; done < count && !SdkFailed(status);) {
        const uint32_t n = std::min(count - done, batch_entries);
        const uint64_t at = data + uint64_t{done} * stride;
        done += n;
        if (SdkFailed(StreamSetPosition(reader->stream, reader->main_cursor, at)) ||
            StreamRead(reader->stream, reader->main_cursor, batch, size_t{n} * stride) !=
                static_cast<int64_t>(size_t{n} * stride))
            continue;
        for (uint32_t i = 0; i < n && !SdkFailed(status); i++) {
            const uint8_t* e = batch + size_t{i} * stride;
            const uint64_t offset = base + Le32(e);
            const uint32_t size = Le32(e + 4);
            if (offset < 8)
                continue;
            status = AviAddIndexEntry(&track->index, offset - 8, size & 0x7FFFFFFFu, (size & 0x80000000u) == 0,
                                      reader->file_size);
        }
    }
    MemFree(batch);
    return status;
}

}  // namespace

SdkStatus AviLoadStdIndex(AviReader* reader) {
    for (uint32_t t = 0; t < reader->track_count; t++) {
        AviTrack* track = reader->tracks[t];
        uint64_t last = 0;
        for (uint32_t i = 0; i < track->super_count; i++) {
            const uint64_t position = Le64(track->super_index + size_t{i} * kSuperEntryBytes);
            // Each standard index once, in file order.
            if (i && position <= last)
                continue;
            last = position;
            const SdkStatus status = LoadStdIndexChunk(reader, track, position);
            if (SdkFailed(status))
                return status;
        }
        MemFree(track->super_index);
        track->super_index = nullptr;
        track->super_count = 0;
    }
    reader->index_complete = 1;
    return kSdkOk;
}
