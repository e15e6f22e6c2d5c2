// A track that starts late: the edit list ("edts"/"elst") of its "trak" and the
// composition offset of its first sample ("ctts"), turned into a delay added to the
// time of every sample of the track.
//
// Writers store a track whose first sample is presented after the movie's start as an
// empty edit (media time -1) followed by the edit that presents the media from its
// media time: FFmpeg writes [(3000, -1), (D, 0)] for sound that begins 3 s in. The delay
// is the empty edit's length less the media time the next edit starts at. Sample times
// are decode times: the composition offset of the first sample is the part of that
// media time that the decode times already leave out (FFmpeg's B-frame delay), so it
// counts back. A delay that would come out below 0 (the encoder's priming of AAC, a
// cut at the start) leaves the times as they are: times before the start of the movie
// cannot be given. Every other form of edit list is not looked at.
#include "engine/readers/mp4/mp4_walk.h"

namespace {

struct Edit {
    uint64_t duration;  // movie units
    int64_t media_time; // media units; -1 for an empty edit
};

// The "elst" entry at the walk cursor.
Edit ReadEdit(Mp4Walk* w, uint32_t version) {
    Edit e{};
    if (version == 1) {
        e.duration = Mp4Read64(w);
        e.media_time = static_cast<int64_t>(Mp4Read64(w));
    } else {
        e.duration = Mp4Read32(w);
        e.media_time = static_cast<int32_t>(Mp4Read32(w));
    }
    Mp4Skip(w, 4);  // media rate
    return e;
}

SdkStatus ParseElst(Mp4Walk* w, const Mp4Box& box) {
    Mp4Track* t = w->track;
    const uint32_t version = Mp4Read8(w);
    Mp4Skip(w, 3);
    const uint32_t entries = Mp4Read32(w);
    const uint64_t entry_bytes = version == 1 ? 20 : 12;
    const uint64_t start = box.payload + 8;
    const uint64_t room = box.end > start ? (box.end - start) / entry_bytes : 0;
    const uint64_t usable = entries < room ? entries : room;
    if (usable == 0)
        return kSdkOk;
    const Edit first = ReadEdit(w, version);
    if (first.media_time >= 0) {
        t->edit_media_time = first.media_time;
        t->has_edit = 1;
        return kSdkOk;
    }
    if (first.media_time != -1 || usable < 2)
        return kSdkOk;
    const Edit second = ReadEdit(w, version);
    if (second.media_time < 0)
        return kSdkOk;
    t->edit_empty = first.duration;
    t->edit_media_time = second.media_time;
    t->has_edit = 1;
    return kSdkOk;
}

}  // namespace

SdkStatus Mp4ParseEdts(Mp4Walk* w, const Mp4Box& box) {
    static constexpr Mp4BoxEntry kTable[] = {{Mp4Type("elst"), ParseElst}};
    if (!w->track)
        return kSdkOk;
    return Mp4WalkChildren(w, box.payload, box.end, kTable);
}

SdkStatus Mp4ParseCtts(Mp4Walk* w, const Mp4Box& box) {
    Mp4Skip(w, 4);
    const uint32_t entries = Mp4Read32(w);
    if (entries == 0 || box.end < box.payload + 16)
        return kSdkOk;
    Mp4Skip(w, 4);  // sample count of the first entry
    w->track->first_composition = static_cast<int32_t>(Mp4Read32(w));
    return kSdkOk;
}

void Mp4SetTrackDelay(Mp4Track* track, uint32_t movie_time_scale) {
    track->delay = 0;
    track->delay_ms = 0;
    if (!track->has_edit || track->time_scale == 0 || (track->edit_empty && movie_time_scale == 0))
        return;
    const double empty =
        track->edit_empty ? static_cast<double>(track->edit_empty) * track->time_scale / movie_time_scale : 0.0;
    const double skipped = static_cast<double>(track->edit_media_time) - static_cast<double>(track->first_composition);
    const double delay = empty - skipped;
    if (delay < 1.0)
        return;
    // No later than the longest time a sample can be given at (about 49 days).
    const double limit = 4294967295.0 / 1000.0 * track->time_scale;
    track->delay = static_cast<uint64_t>(delay < limit ? delay : limit);
    track->delay_ms = Mp4ToMs(track->delay, track->time_scale);
}

uint32_t Mp4SampleMs(const Mp4Track* track, uint64_t decode_time) {
    const uint64_t late = decode_time + track->delay;
    return Mp4ToMs(late < decode_time ? UINT64_MAX : late, track->time_scale);
}

uint32_t Mp4LateMs(const Mp4Track* track, uint32_t ms) {
    const uint64_t late = uint64_t{ms} + track->delay_ms;
    return late > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(late);
}
