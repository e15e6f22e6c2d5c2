// AVI seeking through the index lists, in both reading modes: each track involved
// chooses a chunk (the key frame the mode asks for), and only when every track has
// chosen are they all moved there, so that a failed seek leaves them where they were.
// Modes: 1 the first key frame after the target, 2 the last key frame at or before it,
// 3 the nearest key frame (ties go to the later one).
#include <algorithm>

#include "engine/io/byte_stream.h"
#include "engine/readers/avi/avi_internal.h"

namespace {

enum SeekMode : uint32_t { kNextKey = 1, kPreviousKey = 2, kNearestKey = 3 };

struct SeekChoice {
    uint32_t ordinal;     // of the index entry
    uint32_t chunk;       // ordinal of its chunk, empty ones included
    uint64_t bytes;       // bytes of the track's chunks before the chosen one
    uint64_t position;    // header of the chosen chunk; 0: the start of the track
    uint32_t time;        // ms
};

AviTrack* Selected(AviReader* reader, uint32_t kind) {
    if (kind == kTrackAudio && reader->has_audio)
        return reader->tracks[reader->audio_track];
    if (kind == kTrackVideo && reader->has_video)
        return reader->tracks[reader->video_track];
    return nullptr;
}

// The index entry of a chunk-per-sample track for the mode around chunk ordinal nearest,
// or false. Ordinals and distances count chunks, empty ones included. While the index
// still grows (growing), the nearest key frame is not chosen before the first key frame
// after the chunk has been indexed: it may be nearer than the one before.
bool ChooseChunk(AviTrack* t, uint32_t count, uint32_t chunks, uint64_t nearest, uint32_t mode, bool growing,
                 uint32_t* chosen) {
    if (nearest >= chunks || count == 0)
        return false;
    const auto n = static_cast<uint32_t>(nearest);
    AviIndexSpot spot{};
    // The last key entry at or before chunk n (the first entry, from chunk 0, when there
    // is none), and the first entry after chunk n.
    uint32_t before = 0, before_chunk = 0;
    bool key_at_n = false;
    uint32_t i = 0;
    for (; i < count; i++) {
        const AviIndexEntry* e = AviIndexAt(&t->index, i, &spot);
        if (e->chunk > n)
            break;
        if (e->key) {
            before = i;
            before_chunk = e->chunk;
            key_at_n = e->chunk == n;
        }
    }
    if (mode == kPreviousKey || (mode == kNearestKey && key_at_n)) {
        *chosen = before;
        return true;
    }
    for (; i < count; i++) {
        const AviIndexEntry* e = AviIndexAt(&t->index, i, &spot);
        if (!e->key)
            continue;
        *chosen = mode == kNextKey || e->chunk - n <= n - before_chunk ? i : before;
        return true;
    }
    if (mode == kNextKey || growing)
        return false;
    *chosen = before;
    return true;
}

// Whether the sound's chunk at ordinal nearest is an empty one (writers keep the time
// line of a stretch without sound with empty chunks) with sound after it: the track then
// goes on from the first chunk with sound after it, and the stretch up to it is silence.
// A seek there keeps its target, as one into such a stretch of a track whose samples
// carry their own times does; the nearest chunk with sound may lie seconds away.
bool SoundAfterEmptyChunk(AviTrack* t, uint32_t count, uint32_t chunks, uint64_t nearest, uint32_t* chosen) {
    if (nearest >= chunks)
        return false;
    AviIndexSpot spot{};
    for (uint32_t i = 0; i < count; i++) {
        const AviIndexEntry* e = AviIndexAt(&t->index, i, &spot);
        if (e->chunk < nearest)
            continue;
        if (e->chunk == nearest)
            return false;
        *chosen = i;
        return true;
    }
    return false;
}

// Chooses the track's chunk for the target ms (growing: see ChooseChunk).
bool AviSeekTrackByIndex(AviTrack* t, uint32_t ms, uint32_t mode, bool growing, SeekChoice* out) {
    const uint32_t count = AviIndexCount(&t->index);
    const uint32_t chunks = AviIndexChunks(&t->index);
    const double target = ms > t->start ? ms - t->start : 0;
    SeekChoice c{};
    bool in_silence = false;
    if (t->sample_size == 0) {
        const double ticks = target * t->rate / t->scale;
        const uint64_t nearest = ticks >= 1.8e19 ? UINT64_MAX : (static_cast<uint64_t>(ticks) + 500) / 1000;
        // The start of a track is always there, indexed or not.
        if (count == 0 && nearest == 0) {
            *out = SeekChoice{0, 0, 0, 0, t->start};
            return true;
        }
        if (mode != kNextKey && t->kind == kTrackAudio && SoundAfterEmptyChunk(t, count, chunks, nearest, &c.ordinal))
            in_silence = true;
        else if (!ChooseChunk(t, count, chunks, nearest, mode, growing, &c.ordinal))
            return false;
    } else {
        const double samples = target * t->rate / t->scale / 1000.0;
        const uint64_t wanted = samples >= 1.8e19 / t->sample_size ? UINT64_MAX : static_cast<uint64_t>(samples) * t->sample_size;
        if (count == 0 && wanted == 0) {
            *out = SeekChoice{0, 0, 0, 0, t->start};
            return true;
        }
        AviIndexSpot spot{};
        uint32_t i = 0;
        for (; i < count; i++) {
            const AviIndexEntry* e = AviIndexAt(&t->index, i, &spot);
            if (wanted < c.bytes + e->size)
                break;
            c.bytes += e->size;
        }
        if (i == count)
            return false;
        c.ordinal = i;
    }
    AviIndexSpot spot{};
    const AviIndexEntry* e = AviIndexAt(&t->index, c.ordinal, &spot);
    if (!e || e->position + 8 + e->size > StreamGetAvailable(t->stream))
        return false;
    c.position = e->position;
    c.chunk = e->chunk;
    const uint32_t ms_in = t->sample_size ? AviTicksToMs(c.bytes / t->sample_size, t->scale, t->rate)
                                          : AviTicksToMs(c.chunk, t->scale, t->rate);
    c.time = in_silence ? ms : static_cast<uint32_t>(std::min<uint64_t>(uint64_t{ms_in} + t->start, 0xFFFFFFFFu));
    *out = c;
    return true;
}

// Puts the track at the chosen chunk: the next read, indexed or scanning, starts there.
void AviResetTrack(AviReader* reader, AviTrack* t, const SeekChoice& c) {
    AviStartTrack(reader, t);
    t->chunk_counter = c.chunk;
    t->next_entry = c.ordinal;
    t->byte_counter = c.bytes;
    if (c.position)
        t->scan_position = c.position;
}

// Seeks the first track (when there is one) with its mode, then the second at the time
// the first reached; *ms gets the time of the track named by report_second.
int SeekPair(AviReader* reader, AviTrack* first, uint32_t first_mode, AviTrack* second, uint32_t second_mode,
             uint32_t* ms, bool report_second) {
    if (!first && !second)
        return 0;
    SeekChoice a{}, b{};
    uint32_t at = *ms;
    const bool growing = reader->make_index.load() != 0;
    if (first) {
        if (!AviSeekTrackByIndex(first, at, first_mode, growing, &a))
            return 0;
        at = a.time;
    }
    if (second && !AviSeekTrackByIndex(second, at, second_mode, growing, &b))
        return 0;
    if (first)
        AviResetTrack(reader, first, a);
    if (second)
        AviResetTrack(reader, second, b);
    *ms = second && (report_second || !first) ? b.time : a.time;
    return 1;
}

}  // namespace

int AviSeek(void* handle, uint32_t* ms, uint32_t flag) {
    auto* reader = static_cast<AviReader*>(handle);
    AviTrack* video = Selected(reader, kTrackVideo);
    AviTrack* audio = Selected(reader, kTrackAudio);
    if (flag == 0)
        return SeekPair(reader, video, kNearestKey, audio, kNearestKey, ms, true);
    return SeekPair(reader, audio, kPreviousKey, video, kPreviousKey, ms, true);
}

int AviSeekKeyFrame(void* handle, uint32_t* ms, uint32_t direction) {
    auto* reader = static_cast<AviReader*>(handle);
    const uint32_t mode = direction ? kNextKey : kPreviousKey;
    return SeekPair(reader, Selected(reader, kTrackVideo), mode, Selected(reader, kTrackAudio), mode, ms, false);
}

int AviSeekTrack(void* handle, uint32_t* ms, uint32_t kind) {
    auto* reader = static_cast<AviReader*>(handle);
    AviTrack* t = Selected(reader, kind);
    SeekChoice c{};
    if (!t || !AviSeekTrackByIndex(t, *ms, kNextKey, false, &c))
        return 0;
    AviResetTrack(reader, t, c);
    *ms = c.time;
    return 1;
}

int AviSelectTrack(void* handle, uint32_t n, uint32_t ms, uint32_t kind) {
    auto* reader = static_cast<AviReader*>(handle);
    AviTrack* t = AviTrackOfKind(reader, kind, n);
    if (!t || Selected(reader, kind) == t)
        return 0;
    if (kind == kTrackAudio)
        reader->audio_track = t->number;
    else
        reader->video_track = t->number;
    SeekChoice c{};
    if (!AviSeekTrackByIndex(t, ms, kPreviousKey, false, &c))
        return 0;
    AviResetTrack(reader, t, c);
    return 1;
}
