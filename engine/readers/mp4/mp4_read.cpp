// Reading samples out of the sample tables: size ("stsz"), chunk and offset ("stsc",
// "stco"/"co64"), time ("stts") and key flag ("stss"), then the bytes, with H.264 NAL
// length prefixes rewritten into start codes. The track's state changes only when a
// sample has been delivered, so a request that fails (buffer too small) can be repeated.
#include <cstring>

#include "engine/io/byte_stream.h"
#include "engine/readers/mp4/mp4_internal.h"
#include "engine/readers/mp4/mp4_reader.h"

namespace {

// Moves to the next chunk when the current one is used up; false at the end of the
// track or on an inconsistent sample-to-chunk table.
bool NextChunk(Mp4Track* t, Mp4ReadState* s) {
    if (s->samples_left_in_chunk)
        return true;
    if (s->chunk_index >= t->stco.entries)
        return false;
    bool ok = true;
    if (s->chunk_index == s->next_switch_chunk && s->stsc_index < t->stsc.entries) {
        s->samples_per_chunk = Mp4TableWord(t, &t->stsc, s->stsc_index, 1, &ok);
        s->stsc_index++;
        s->next_switch_chunk = kMp4NoSample;
        if (s->stsc_index < t->stsc.entries) {
            const uint32_t first_chunk = Mp4TableWord(t, &t->stsc, s->stsc_index, 0, &ok);
            // first_chunk values must rise; anything else ends the track.
            if (first_chunk <= s->chunk_index + 1)
                return false;
            s->next_switch_chunk = first_chunk - 1;
        }
    }
    if (!ok || s->samples_per_chunk == 0)
        return false;
    s->samples_left_in_chunk = s->samples_per_chunk;
    s->data_position = Mp4ChunkOffset(t, s->chunk_index, &ok);
    s->chunk_index++;
    return ok;
}

// Takes the time of the next sample from "stts"; entries of count 0 are passed over and
// after the last entry the last delta goes on.
void NextTime(Mp4Track* t, Mp4ReadState* s) {
    bool ok = true;
    while (s->stts_left == 0 && s->stts_index < t->stts.entries && ok) {
        s->stts_left = Mp4TableWord(t, &t->stts, s->stts_index, 0, &ok);
        s->stts_delta = Mp4TableWord(t, &t->stts, s->stts_index, 1, &ok);
        s->stts_index++;
    }
}

uint32_t KeyFlag(Mp4Track* t, Mp4ReadState* s) {
    if (!t->stss.present)
        return 1;
    if (s->sample_index + 1 != s->next_sync)
        return 2;
    bool ok = true;
    s->next_sync = s->stss_index < t->stss.entries ? Mp4TableWord(t, &t->stss, s->stss_index, 0, &ok) : 0;
    s->stss_index++;
    return 1;
}

Mp4Track* RequestedTrack(Mp4Reader* reader, SampleRequest* request) {
    if (request->kind < kTrackAudio || request->kind > kTrackText)
        return nullptr;
    if (request->kind == kTrackVideo)
        return Mp4TrackOfKind(reader, kTrackVideo, request->track, nullptr);
    if (!reader->has_kind[request->kind])
        return nullptr;
    Mp4Track* t = reader->tracks[reader->selected[request->kind]];
    uint32_t n = 0;
    for (uint32_t i = 0; i < reader->selected[request->kind]; i++)
        if (reader->tracks[i] && reader->tracks[i]->kind == request->kind)
            n++;
    request->track = n;
    return t;
}

}  // namespace

SdkStatus Mp4NalToStartCodes(uint8_t* buffer, uint32_t stored, uint32_t capacity, uint32_t length_size,
                             uint32_t* out_length) {
    // First pass: check the units and count the rewritten size.
    uint64_t needed = 0;
    uint32_t units = 0;
    for (uint32_t at = 0; at < stored;) {
        if (stored - at < length_size)
            return kSdkErrEndOfTrack;
        uint32_t unit = 0;
        for (uint32_t i = 0; i < length_size; i++)
            unit = unit << 8 | buffer[at + i];
        if (unit == 0 || unit > stored - at - length_size)
            return kSdkErrEndOfTrack;
        at += length_size + unit;
        needed += 4 + static_cast<uint64_t>(unit);
        units++;
    }
    if (needed > capacity) {
        *out_length = static_cast<uint32_t>(needed);
        return kSdkErrBufferTooSmall;
    }
    if (length_size == 4) {
        for (uint32_t at = 0; at < stored;) {
            const uint32_t unit = static_cast<uint32_t>(buffer[at]) << 24 | static_cast<uint32_t>(buffer[at + 1]) << 16 |
                                  static_cast<uint32_t>(buffer[at + 2]) << 8 | buffer[at + 3];
            buffer[at] = 0;
            buffer[at + 1] = 0;
            buffer[at + 2] = 0;
            buffer[at + 3] = 1;
            at += 4 + unit;
        }
    } else {
        // Shorter prefixes grow: move the units to the back first, then write them
        // forward with their start codes.
        const uint32_t shift = static_cast<uint32_t>(needed) - stored;
        std::memmove(buffer + shift, buffer, stored);
        uint32_t in = shift;
        uint32_t out = 0;
        for (uint32_t u = 0; u < units; u++) {
            uint32_t unit = 0;
            for (uint32_t i = 0; i < length_size; i++)
                unit = unit << 8 | buffer[in + i];
            in += length_size;
            std::memmove(buffer + out + 4, buffer + in, unit);
            buffer[out] = 0;
            buffer[out + 1] = 0;
            buffer[out + 2] = 0;
            buffer[out + 3] = 1;
            out += 4 + unit;
            in += unit;
        }
    }
    *out_length = static_cast<uint32_t>(needed);
    return kSdkOk;
}

SdkStatus Mp4ReadSample(void* handle, SampleRequest* request) {
    auto* reader = static_cast<Mp4Reader*>(handle);
    Mp4Track* t = reader ? RequestedTrack(reader, request) : nullptr;
    if (!t)
        return kSdkErrNoSuchTrack;
    if (t->current.sample_index >= t->sample_count)
        return Mp4ReadFragmentSample(t, request);

    Mp4ReadState s = t->current;
    bool ok = true;
    const uint32_t size = Mp4SampleSize(t, s.sample_index, &ok);
    // A sample larger than the file is a damaged table, not a request for a buffer.
    if (!ok || size == 0 || size > StreamGetSize(t->stream))
        return kSdkErrEndOfTrack;
    request->length = size;
    if (size > request->capacity) {
        request->capacity = size;
        return kSdkErrBufferTooSmall;
    }
    if (!NextChunk(t, &s))
        return kSdkErrEndOfTrack;
    s.samples_left_in_chunk--;
    NextTime(t, &s);
    const uint32_t time = Mp4SampleMs(t, s.decode_time);
    const uint32_t duration = Mp4ToMs(s.stts_delta, t->time_scale);
    s.decode_time += s.stts_delta;
    if (s.stts_left)
        s.stts_left--;
    const uint32_t key = KeyFlag(t, &s);
    // The table points past the end of the data (a recording cut off while it was
    // written): an error, not the end the table describes. Bytes still downloading are
    // asked for again later; nothing has moved.
    const SdkStatus read = Mp4ReadData(t, s.data_position, request->buffer, size);
    if (SdkFailed(read))
        return read;
    uint32_t length = size;
    if (t->nal_length_size) {
        const SdkStatus status =
            Mp4NalToStartCodes(request->buffer, size, request->capacity, t->nal_length_size, &length);
        if (status == kSdkErrBufferTooSmall) {
            request->capacity = length;
            return status;
        }
        if (SdkFailed(status))
            return status;
    }
    s.data_position += size;
    s.sample_index++;
    t->current = s;
    request->length = length;
    request->time = time;
    request->duration = duration;
    request->key = key;
    return kSdkOk;
}
