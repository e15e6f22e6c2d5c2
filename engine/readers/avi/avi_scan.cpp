// The chunk scan of the "movi" data, for tracks read without an index and for MakeIndex,
// which builds the index of a file whose index is missing, cut off or ends before the
// data.
//
// The scan reads a window of the file at a time and takes the first place that holds a
// plausible chunk header: "RIFF" or "LIST", a stream chunk ("NN" digits and two other
// letters or digits), a standard index ("ix.."), "JUNK" or "idx1". A header whose size
// runs past the bytes available is taken only where the scan began (a cut-off last
// chunk); elsewhere it is damaged data, passed byte by byte like everything that is no
// header, as is a stream chunk larger than any sample (kAviMaxSampleBytes). A long run
// of zero bytes ends the scan where nothing but zeros follows it (kAviMaxZeroRun).
#include <algorithm>

#include "engine/base/mem.h"
#include "engine/base/sdk_os.h"
#include "engine/io/byte_stream.h"
#include "engine/readers/avi/avi_internal.h"
#include "engine/readers/parse/video_key.h"
#include "engine/readers/riff/riff_walk.h"

namespace {

// MakeIndex works this long per call; the host calls it again after a pause.
constexpr uint32_t kIndexStepMs = 100;

enum class HeaderKind { kNone, kList, kStream, kStdIndex, kJunk, kIdx1 };

struct ChunkHeader {
    HeaderKind kind;
    uint64_t position;
    uint8_t id[4];
    uint32_t size;
};

uint32_t Le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

bool IsDigit(uint8_t c) {
    return c >= '0' && c <= '9';
}

bool IsAlnum(uint8_t c) {
    return IsDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool Is(const uint8_t* id, const char (&text)[5]) {
    return id[0] == text[0] && id[1] == text[1] && id[2] == text[2] && id[3] == text[3];
}

HeaderKind Classify(const uint8_t* id) {
    if (!IsAlnum(id[0]) || !IsAlnum(id[1]) || !IsAlnum(id[2]) || !IsAlnum(id[3]))
        return HeaderKind::kNone;
    if (Is(id, "RIFF") || Is(id, "LIST"))
        return HeaderKind::kList;
    if (IsDigit(id[0]) && IsDigit(id[1]) && !IsDigit(id[2]) && !IsDigit(id[3]))
        return HeaderKind::kStream;
    if (id[0] == 'i' && id[1] == 'x')
        return HeaderKind::kStdIndex;
    if (Is(id, "JUNK"))
        return HeaderKind::kJunk;
    if (Is(id, "idx1"))
        return HeaderKind::kIdx1;
    return HeaderKind::kNone;
}

bool IsDataSuffix(const uint8_t* id) {
    return (id[2] == 'd' && (id[3] == 'c' || id[3] == 'b')) || (id[2] == 'w' && id[3] == 'b');
}

// Whether the last bytes below limit (those after from) hold anything but zeros: the
// file goes on with data after a run of zeros.
bool NonZeroTail(AviScan* scan, uint64_t from, uint64_t limit) {
    uint8_t tail[512];
    const uint64_t at = std::max(from, limit > sizeof tail ? limit - sizeof tail : 0);
    if (at >= limit || SdkFailed(StreamSetPosition(scan->stream, scan->cursor, at)))
        return false;
    const int64_t got = StreamRead(scan->stream, scan->cursor, tail, static_cast<size_t>(limit - at));
    for (int64_t i = 0; i < got; i++)
        if (tail[i])
            return true;
    return false;
}

// The first chunk header at or after from, below limit. Chunks usually follow each
// other directly: the window read for one header holds the next ones too.
SdkStatus FindHeader(AviScan* scan, uint64_t from, uint64_t limit, uint64_t file_size, ChunkHeader* out) {
    uint64_t pos = from;
    uint32_t zeros = 0;
    bool data_follows = false;
    for (;;) {
        if (pos >= limit || limit - pos < 8)
            return limit < file_size ? kSdkErrNotYetAvailable : kSdkErrEndOfTrack;
        if (pos < scan->window_at || pos - scan->window_at + 8 > scan->window_length) {
            const size_t want = static_cast<size_t>(std::min<uint64_t>(kAviScanWindow, limit - pos));
            scan->window_length = 0;
            SdkStatus status = StreamSetPosition(scan->stream, scan->cursor, pos);
            if (SdkFailed(status))
                return status;
            const int64_t got = StreamRead(scan->stream, scan->cursor, scan->window, want);
            if (got < 8)
                return got < 0 ? static_cast<SdkStatus>(got) : kSdkErrReadFailed;
            scan->window_at = pos;
            scan->window_length = static_cast<uint32_t>(got);
        }
        const uint8_t* w = scan->window + (pos - scan->window_at);
        const size_t held = static_cast<size_t>(scan->window_at + scan->window_length - pos);
        size_t i = 0;
        for (; i + 8 <= held; i++) {
            const HeaderKind kind = Classify(w + i);
            if (kind != HeaderKind::kNone) {
                const uint64_t at = pos + i;
                const uint32_t size = Le32(w + i + 4);
                if (kind == HeaderKind::kList || size <= limit - at - 8 || at == from) {
                    *out = ChunkHeader{kind, at, {w[i], w[i + 1], w[i + 2], w[i + 3]}, size};
                    return kSdkOk;
                }
            }
            zeros = w[i] ? 0 : zeros + 1;
            if (zeros == kAviMaxZeroRun + 1)
                data_follows = NonZeroTail(scan, pos + i, limit);
            if (zeros > kAviMaxZeroSkip && !data_follows)
                return kSdkErrEndOfTrack;
        }
        pos += i;
    }
}

// The list type of the list at position, or 0.
uint32_t ListType(AviScan* scan, uint64_t position) {
    uint8_t type[4];
    if (SdkFailed(StreamSetPosition(scan->stream, scan->cursor, position + 8)) ||
        StreamRead(scan->stream, scan->cursor, type, 4) != 4)
        return 0;
    return Le32(type);
}

bool EntersList(const ChunkHeader& h, uint32_t type) {
    if (Is(h.id, "RIFF"))
        return type == FourccFromText("AVIX");
    return type == FourccFromText("movi") || type == FourccFromText("rec ");
}

}  // namespace

SdkStatus AviNextChunk(AviReader* reader, AviScan* scan, uint32_t track, AviFoundChunk* found) {
    const uint64_t limit = StreamGetAvailable(scan->stream);
    const uint64_t file_size = reader->file_size;
    for (;;) {
        ChunkHeader h{};
        const SdkStatus status = FindHeader(scan, scan->position, limit, file_size, &h);
        if (SdkFailed(status))
            return status;
        const uint64_t data = h.position + 8;
        const bool fits = h.size <= limit - data;
        if (h.kind == HeaderKind::kList) {
            // Lists whose size is not known (a file written to a pipe) or runs past the
            // data are entered too.
            const uint32_t type = ListType(scan, h.position);
            scan->position = EntersList(h, type) || !fits || h.size < 4 ? h.position + 12
                                                                         : RiffChunkNext(data, h.size, limit);
            continue;
        }
        if (h.kind == HeaderKind::kStream && h.size > kAviMaxSampleBytes) {
            // No sample is this large: a damaged size, or no header at all.
            scan->position = h.position + 1;
            continue;
        }
        if (h.kind == HeaderKind::kStream) {
            const uint32_t owner = reader->stream_track[(h.id[0] - '0') * 10 + (h.id[1] - '0')];
            if (owner != kAviNoTrack && IsDataSuffix(h.id) && (track == kAviAnyTrack || track == owner)) {
                if (!fits && limit < file_size)
                    return kSdkErrNotYetAvailable;
                scan->position = h.position;
                found->track = owner;
                found->position = h.position;
                found->declared = h.size;
                found->size = fits ? h.size : static_cast<uint32_t>(limit - data);
                found->next = RiffChunkNext(data, h.size, limit);
                return kSdkOk;
            }
        } else if (h.kind == HeaderKind::kIdx1 && !fits) {
            // A cut-off index ends the data.
            return limit < file_size ? kSdkErrNotYetAvailable : kSdkErrEndOfTrack;
        }
        // Chunks of other streams, standard indexes, "JUNK" and "idx1" go by their size.
        scan->position = RiffChunkNext(data, h.size, limit);
    }
}

uint32_t AviGuessKey(uint32_t fourcc, const uint8_t* data, size_t n) {
    return VideoGuessKey(fourcc, data, n);
}

namespace {

uint8_t* IndexWindow(AviReader* reader) {
    if (!reader->index_window)
        reader->index_window = static_cast<uint8_t*>(MemAlloc(kAviScanWindow, "AviIndexScan", __LINE__));
    return reader->index_window;
}

}  // namespace

bool AviChunkFollows(AviReader* reader, uint64_t from) {
    if (!IndexWindow(reader))
        return false;
    AviScan scan{reader->stream, reader->main_cursor, reader->index_window, from, 0, 0};
    AviFoundChunk chunk;
    return AviNextChunk(reader, &scan, kAviAnyTrack, &chunk) == kSdkOk;
}

SdkStatus AviIndexScan(AviReader* reader, uint32_t budget_ms) {
    if (!reader->make_index)
        return kSdkErrEndOfTrack;
    if (!IndexWindow(reader))
        return kSdkErrNoMemory;
    AviScan scan{reader->stream, reader->main_cursor, reader->index_window, reader->index_scan_position, 0, 0};
    const uint32_t began = TickCount();
    for (;;) {
        AviFoundChunk chunk;
        SdkStatus status = AviNextChunk(reader, &scan, kAviAnyTrack, &chunk);
        if (SdkFailed(status)) {
            reader->index_scan_position = scan.position;
            if (status != kSdkErrNotYetAvailable)
                reader->make_index = 0;
            return status;
        }
        AviTrack* track = reader->tracks[chunk.track];
        // An empty chunk (a dropped frame) is no place to start from.
        bool key = chunk.size != 0;
        if (track->kind == kTrackVideo && chunk.size) {
            uint8_t head[256];
            const size_t n = std::min<size_t>(chunk.size, sizeof head);
            if (!SdkFailed(StreamSetPosition(reader->stream, reader->main_cursor, chunk.position + 8)) &&
                StreamRead(reader->stream, reader->main_cursor, head, n) == static_cast<int64_t>(n) &&
                AviGuessKey(track->fourcc, head, n) != 1)
                key = false;
        }
        status = AviAddIndexEntry(&track->index, chunk.position, chunk.size, key, reader->file_size);
        scan.position = chunk.next;
        if (SdkFailed(status)) {
            reader->make_index = 0;
            return status;
        }
        if (budget_ms && TickCount() - began > budget_ms) {
            reader->index_scan_position = scan.position;
            return kSdkOk;
        }
    }
}

SdkStatus AviMakeIndex(void* handle, uint32_t) {
    auto* reader = static_cast<AviReader*>(handle);
    return reader ? AviIndexScan(reader, kIndexStepMs) : kSdkErrEndOfTrack;
}
