// Sample tables read entry by entry: each table box keeps a cursor (read-ahead 64 KiB)
// on the track's own stream, moved only when the entry wanted is not the next one, so
// sequential reading costs one buffered read per entry, walking a table (a seek) one
// read of the file per 64 KiB of it, and memory use does not grow with the length of
// the recording.
#include "engine/io/byte_stream.h"
#include "engine/readers/mp4/mp4_internal.h"

namespace {

constexpr uint32_t kTableReadAhead = 64 * 1024;

bool ReadAt(ByteStream* stream, uint32_t cursor, uint64_t* cursor_pos, uint64_t position, uint8_t* buffer,
            uint32_t n) {
    if (position != *cursor_pos) {
        const SdkStatus moved = position > *cursor_pos
                                    ? StreamSkip(stream, cursor, static_cast<int64_t>(position - *cursor_pos))
                                    : StreamSetPosition(stream, cursor, position);
        if (SdkFailed(moved)) {
            // The cursor may stand anywhere now; place it exactly on the next try.
            *cursor_pos = ~uint64_t{0};
            if (SdkFailed(StreamSetPosition(stream, cursor, position)))
                return false;
        }
        *cursor_pos = position;
    }
    const int64_t got = StreamRead(stream, cursor, buffer, n);
    if (got > 0)
        *cursor_pos += static_cast<uint64_t>(got);
    return got == static_cast<int64_t>(n);
}

uint32_t Be32(const uint8_t* b) {
    return static_cast<uint32_t>(b[0]) << 24 | static_cast<uint32_t>(b[1]) << 16 | static_cast<uint32_t>(b[2]) << 8 |
           b[3];
}

}  // namespace

SdkStatus Mp4TableOpen(Mp4Track* track, Mp4Table* table, uint64_t start, uint32_t entries, uint32_t entry_bytes) {
    if (!table->present) {
        const SdkStatus status = StreamOpenCursor(track->stream, &table->cursor, kTableReadAhead);
        if (SdkFailed(status))
            return status;
        table->present = 1;
        table->cursor_pos = 0;
    }
    table->start = start;
    table->entries = entries;
    table->entry_bytes = entry_bytes;
    return kSdkOk;
}

uint32_t Mp4TableWord(Mp4Track* track, Mp4Table* table, uint32_t entry, uint32_t word, bool* ok) {
    uint8_t b[4];
    if (!table->present || entry >= table->entries ||
        !ReadAt(track->stream, table->cursor, &table->cursor_pos,
                table->start + static_cast<uint64_t>(entry) * table->entry_bytes + word * 4u, b, 4)) {
        *ok = false;
        return 0;
    }
    return Be32(b);
}

uint64_t Mp4ChunkOffset(Mp4Track* track, uint32_t chunk, bool* ok) {
    Mp4Table* t = &track->stco;
    if (t->entry_bytes == 8) {
        const uint64_t high = Mp4TableWord(track, t, chunk, 0, ok);
        return high << 32 | Mp4TableWord(track, t, chunk, 1, ok);
    }
    return Mp4TableWord(track, t, chunk, 0, ok);
}

uint32_t Mp4SampleSize(Mp4Track* track, uint32_t sample, bool* ok) {
    if (track->constant_size)
        return track->constant_size;
    return Mp4TableWord(track, &track->stsz, sample, 0, ok);
}

void Mp4InitState(Mp4Track* track, Mp4ReadState* state) {
    *state = Mp4ReadState{};
    bool ok = true;
    const uint32_t first_chunk = Mp4TableWord(track, &track->stsc, 0, 0, &ok);
    state->next_switch_chunk = ok && first_chunk ? first_chunk - 1 : kMp4NoSample;
    ok = true;
    if (track->stss.present) {
        state->next_sync = Mp4TableWord(track, &track->stss, 0, 0, &ok);
        state->stss_index = 1;
    }
    state->frag_box_pos = track->first_tfhd;
    state->frag_traf_end = track->first_traf_end;
    state->frag_moof_start = track->first_moof_start;
}

SdkStatus Mp4ReadData(Mp4Track* track, uint64_t position, uint8_t* buffer, uint32_t n) {
    const uint64_t end = position + n;
    if (end <= StreamGetSize(track->stream) && end > StreamGetAvailable(track->stream))
        return kSdkErrNotYetAvailable;
    if (!ReadAt(track->stream, track->data_cursor, &track->data_cursor_pos, position, buffer, n))
        return kSdkErrReadFailed;
    return kSdkOk;
}

bool Mp4FragRead(Mp4Track* track, uint64_t position, uint8_t* buffer, uint32_t n) {
    return ReadAt(track->stream, track->frag_cursor, &track->frag_cursor_pos, position, buffer, n);
}
