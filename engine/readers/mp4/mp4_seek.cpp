// Seeking: each track is positioned in a pending copy of its reading state by walking
// its time-to-sample and sync-sample tables from the start; only when every track
// involved has found its place are the pending states made current, so a failed seek
// leaves every track where it was. Modes: 1 the first key frame later than the target,
// 2 the last key frame before the first sample at or after the target (the first key
// frame when none comes before), 3 the nearer of the key frames around that sample
// (counted in samples; ties go back). A track without sync samples lands on that first
// sample itself in modes 2 and 3.
#include "engine/io/byte_stream.h"
#include "engine/readers/mp4/mp4_internal.h"
#include "engine/readers/mp4/mp4_reader.h"

namespace {

constexpr uint32_t kNone = kMp4NoSample;

struct TimeWalk {
    uint32_t index, left, delta;
    uint64_t decode;
};

// Makes sure the walk has a current "stts" entry; false when the table is exhausted.
bool Ensure(Mp4Track* t, TimeWalk* w) {
    bool ok = true;
    while (w->left == 0 && w->index < t->stts.entries && ok) {
        w->left = Mp4TableWord(t, &t->stts, w->index, 0, &ok);
        w->delta = Mp4TableWord(t, &t->stts, w->index, 1, &ok);
        w->index++;
    }
    return ok && w->left != 0;
}

void Step(TimeWalk* w) {
    w->decode += w->delta;
    if (w->left)
        w->left--;
}

// Sample index of sync entry i; none past the table, and for numbers beyond the
// track's samples (a damaged table must not send the walk past the samples).
uint32_t SyncEntry(Mp4Track* t, uint32_t i) {
    bool ok = true;
    const uint32_t v = i < t->stss.entries ? Mp4TableWord(t, &t->stss, i, 0, &ok) : 0;
    return ok && v && v <= t->sample_count ? v - 1 : kNone;
}

// The state that delivers sample p next, with the time walk standing at p.
bool Finish(Mp4Reader* reader, Mp4Track* t, uint32_t p, const TimeWalk& w, Mp4ReadState* out) {
    Mp4ReadState s{};
    Mp4InitState(t, &s);
    s.stts_index = w.index;
    s.stts_left = w.left;
    s.stts_delta = w.delta;
    s.decode_time = w.decode;
    if (p >= t->sample_count) {
        s.sample_index = t->sample_count;
        *out = s;
        return true;
    }
    bool ok = true;
    uint64_t first = 0;  // first sample of the current stsc entry's chunks
    for (uint32_t i = 0; i < t->stsc.entries; i++) {
        const uint32_t fc = Mp4TableWord(t, &t->stsc, i, 0, &ok);
        const uint32_t spc = Mp4TableWord(t, &t->stsc, i, 1, &ok);
        const uint32_t next_fc = i + 1 < t->stsc.entries ? Mp4TableWord(t, &t->stsc, i + 1, 0, &ok)
                                                         : t->stco.entries + 1;
        if (!ok || fc == 0 || spc == 0 || next_fc <= fc)
            return false;
        const uint64_t run = static_cast<uint64_t>(next_fc - fc) * spc;
        if (p >= first + run) {
            first += run;
            continue;
        }
        const auto in_run = static_cast<uint32_t>(p - first);
        const uint32_t chunk = fc - 1 + in_run / spc;
        const uint32_t chunk_first = p - in_run % spc;
        if (chunk >= t->stco.entries)
            return false;
        uint64_t position = Mp4ChunkOffset(t, chunk, &ok);
        for (uint32_t q = chunk_first; q < p && ok; q++)
            position += Mp4SampleSize(t, q, &ok);
        if (!ok || position >= StreamGetAvailable(t->stream))
            return false;
        s.stsc_index = i + 1;
        s.samples_per_chunk = spc;
        s.next_switch_chunk = i + 1 < t->stsc.entries ? next_fc - 1 : kNone;
        s.chunk_index = chunk + 1;
        s.samples_left_in_chunk = spc - (p - chunk_first);
        s.data_position = position;
        s.sample_index = p;
        if (t->stss.present) {
            s.next_sync = 0;
            s.stss_index = t->stss.entries;
            for (uint32_t j = 0; j < t->stss.entries; j++) {
                const uint32_t v = Mp4TableWord(t, &t->stss, j, 0, &ok);
                if (v >= p + 1) {
                    s.next_sync = v;
                    s.stss_index = j + 1;
                    break;
                }
            }
        }
        (void)reader;
        *out = s;
        return ok;
    }
    return false;
}

bool PlaceTrack(Mp4Reader* reader, Mp4Track* t, uint32_t* ms, uint32_t mode, Mp4ReadState* out) {
    uint32_t target = *ms;
    const uint32_t duration = Mp4LateMs(t, static_cast<uint32_t>(t->duration));
    if (target > duration || t->sample_count == 0) {
        if (t->first_tfhd)
            return Mp4SeekFragments(t, out, ms, mode);
        if (t->sample_count == 0 || target > reader->movie_duration)
            return false;
        target = duration;
    }
    const bool has_stss = t->stss.present && t->stss.entries > 0;
    uint32_t k = has_stss ? SyncEntry(t, 0) : 0;
    uint32_t n = has_stss ? SyncEntry(t, 1) : kNone;
    uint32_t next_entry = 2;
    if (k == kNone)
        return false;

    TimeWalk w{};
    uint32_t p = 0;
    for (; p < k; p++) {
        Ensure(t, &w);
        Step(&w);
    }
    TimeWalk at_k = w;
    for (;;) {
        if (p == k)
            at_k = w;
        const bool end = p >= t->sample_count || !Ensure(t, &w);
        const uint32_t time = Mp4SampleMs(t, w.decode);
        const bool decide = end || (mode == 1 ? time > target : time >= target);
        if (!decide) {
            if (p == n) {
                k = p;
                n = SyncEntry(t, next_entry++);
                at_k = w;
            }
            Step(&w);
            p++;
            continue;
        }
        if (!has_stss) {
            // Past the tables' last sample a track goes on in its movie fragments, which
            // begin at the track's duration: it is sought there, as for a target beyond
            // that duration, so that the time reported is the one it delivers next even
            // when the tables end before the duration they declare.
            if (p >= t->sample_count && t->first_tfhd)
                return Mp4SeekFragments(t, out, ms, mode);
            *ms = time;
            return Finish(reader, t, p, w, out);
        }
        if (k == n || mode == 2 || (mode == 3 && (n == kNone || p - k <= n - p)) || (mode == 1 && p == k)) {
            *ms = Mp4SampleMs(t, at_k.decode);
            return Finish(reader, t, k, at_k, out);
        }
        if (n == kNone)
            return false;
        while (p < n) {
            Ensure(t, &w);
            Step(&w);
            p++;
        }
        Ensure(t, &w);
        *ms = Mp4SampleMs(t, w.decode);
        return Finish(reader, t, p, w, out);
    }
}

// A track that starts late, sought to a time before its first sample, stands at that
// sample and reports the time asked for: the stretch before it has nothing of the
// track, and the other tracks are placed at the time asked, not at the track's start.
bool SeekTrackTo(Mp4Reader* reader, Mp4Track* t, uint32_t* ms, uint32_t mode, Mp4ReadState* out) {
    const uint32_t asked = *ms;
    if (!PlaceTrack(reader, t, ms, mode, out))
        return false;
    if (mode != 1 && asked < t->delay_ms && *ms > asked)
        *ms = asked;
    return true;
}

// Positions the lead (when there is one) and then every other kept track in table
// order, each at the time the track before it reached; commits all or nothing.
int SeekAllTracks(Mp4Reader* reader, Mp4Track* lead, uint32_t* ms, uint32_t mode) {
    Mp4ReadState pending[kMp4MaxTracks];
    bool positioned[kMp4MaxTracks] = {};
    bool reported = false;
    uint32_t time = *ms;
    for (int pass = lead ? 0 : 1; pass < 2; pass++) {
        for (uint32_t i = 0; i < reader->track_count; i++) {
            Mp4Track* t = reader->tracks[i];
            if (!t || (pass == 0) != (t == lead))
                continue;
            if (!SeekTrackTo(reader, t, &time, mode, &pending[i]))
                return 0;
            positioned[i] = true;
            if (!reported) {
                *ms = time;
                reported = true;
            }
        }
    }
    for (uint32_t i = 0; i < reader->track_count; i++)
        if (positioned[i])
            reader->tracks[i]->current = pending[i];
    return 1;
}

Mp4Track* Selected(Mp4Reader* reader, uint32_t kind) {
    return reader->has_kind[kind] ? reader->tracks[reader->selected[kind]] : nullptr;
}

}  // namespace

int Mp4Seek(void* handle, uint32_t* ms, uint32_t flag) {
    auto* reader = static_cast<Mp4Reader*>(handle);
    if (flag == 0)
        return SeekAllTracks(reader, Mp4TrackOfKind(reader, kTrackVideo, 0, nullptr), ms, 3);
    return SeekAllTracks(reader, Mp4TrackOfKind(reader, kTrackAudio, 0, nullptr), ms, 2);
}

int Mp4SeekKeyFrame(void* handle, uint32_t* ms, uint32_t direction) {
    auto* reader = static_cast<Mp4Reader*>(handle);
    return SeekAllTracks(reader, Mp4TrackOfKind(reader, kTrackVideo, 0, nullptr), ms, direction ? 1 : 2);
}

int Mp4SeekAll(void* handle, uint32_t* ms, uint32_t direction) {
    auto* reader = static_cast<Mp4Reader*>(handle);
    Mp4Track* text = Selected(reader, kTrackText);
    if (!text)
        return 0;
    Mp4ReadState text_state, audio_state, video_state;
    uint32_t time = *ms;
    if (!SeekTrackTo(reader, text, &time, direction ? 1 : 2, &text_state))
        return 0;
    Mp4Track* audio = Selected(reader, kTrackAudio);
    Mp4Track* video = Selected(reader, kTrackVideo);
    uint32_t audio_time = time, video_time = time;
    if (audio && !SeekTrackTo(reader, audio, &audio_time, 3, &audio_state))
        return 0;
    if (video && !SeekTrackTo(reader, video, &video_time, 2, &video_state))
        return 0;
    if (video)
        video->current = video_state;
    if (audio)
        audio->current = audio_state;
    text->current = text_state;
    *ms = time;
    return 1;
}

int Mp4SeekTrack(void* handle, uint32_t* ms, uint32_t kind) {
    auto* reader = static_cast<Mp4Reader*>(handle);
    if (kind < kTrackAudio || kind > kTrackText)
        return 0;
    Mp4Track* t = Selected(reader, kind);
    Mp4ReadState state;
    if (!t || !SeekTrackTo(reader, t, ms, 1, &state))
        return 0;
    t->current = state;
    return 1;
}

int Mp4SelectTrack(void* handle, uint32_t n, uint32_t ms, uint32_t kind) {
    auto* reader = static_cast<Mp4Reader*>(handle);
    if (kind < kTrackAudio || kind > kTrackText)
        return 0;
    uint32_t slot = 0;
    Mp4Track* t = Mp4TrackOfKind(reader, kind, n, &slot);
    if (!t || (reader->has_kind[kind] && reader->selected[kind] == slot))
        return 0;
    Mp4ReadState state;
    if (!SeekTrackTo(reader, t, &ms, 2, &state))
        return 0;
    t->current = state;
    reader->selected[kind] = slot;
    reader->has_kind[kind] = 1;
    return 1;
}
