// Movie fragments (ISO/IEC 14496-12 clause 8.8): the samples after the end of the
// sample tables come from the track runs ("trun") of the "moof" boxes. Runs are found
// by walking the boxes from the track's first "tfhd"; "moof" and "traf" are entered,
// a "traf" of another track is passed over, and run entries are read one at a time.
#include "engine/io/byte_stream.h"
#include "engine/readers/mp4/mp4_internal.h"

namespace {

constexpr uint32_t kTfhdBaseOffset = 0x000001;
constexpr uint32_t kTfhdDescription = 0x000002;
constexpr uint32_t kTfhdDuration = 0x000008;
constexpr uint32_t kTfhdSize = 0x000010;
constexpr uint32_t kTfhdFlags = 0x000020;
constexpr uint32_t kTrunDataOffset = 0x000001;
constexpr uint32_t kTrunFirstFlags = 0x000004;
constexpr uint32_t kTrunDuration = 0x000100;
constexpr uint32_t kTrunSize = 0x000200;
constexpr uint32_t kTrunFlags = 0x000400;
constexpr uint32_t kTrunCompositionOffset = 0x000800;
constexpr uint32_t kSampleNonSync = 0x00010000;

bool Read32(Mp4Track* t, uint64_t* pos, uint32_t* value) {
    uint8_t b[4];
    if (!Mp4FragRead(t, *pos, b, 4))
        return false;
    *pos += 4;
    *value = static_cast<uint32_t>(b[0]) << 24 | static_cast<uint32_t>(b[1]) << 16 | static_cast<uint32_t>(b[2]) << 8 |
             b[3];
    return true;
}

bool Read64(Mp4Track* t, uint64_t* pos, uint64_t* value) {
    uint32_t high = 0, low = 0;
    if (!Read32(t, pos, &high) || !Read32(t, pos, &low))
        return false;
    *value = static_cast<uint64_t>(high) << 32 | low;
    return true;
}

bool ReadTfhd(Mp4Track* t, Mp4ReadState* s, uint64_t pos) {
    uint32_t flags = 0, id = 0;
    if (!Read32(t, &pos, &flags) || !Read32(t, &pos, &id))
        return false;
    s->frag_own_traf = id == t->track_id;
    if (!s->frag_own_traf)
        return true;
    // Without an explicit base the data offsets count from the enclosing "moof".
    s->base_data_offset = s->frag_moof_start;
    s->tfhd_duration = 0;
    s->tfhd_size = 0;
    s->tfhd_has_flags = 0;
    uint32_t skipped = 0;
    bool ok = true;
    if (flags & kTfhdBaseOffset)
        ok = ok && Read64(t, &pos, &s->base_data_offset);
    if (flags & kTfhdDescription)
        ok = ok && Read32(t, &pos, &skipped);
    if (flags & kTfhdDuration)
        ok = ok && Read32(t, &pos, &s->tfhd_duration);
    if (flags & kTfhdSize)
        ok = ok && Read32(t, &pos, &s->tfhd_size);
    if (flags & kTfhdFlags) {
        ok = ok && Read32(t, &pos, &s->tfhd_flags_default);
        s->tfhd_has_flags = 1;
    }
    s->run_data_end = s->base_data_offset;
    return ok;
}

bool ReadTrunHeader(Mp4Track* t, Mp4ReadState* s, uint64_t pos) {
    uint32_t flags = 0, count = 0;
    if (!Read32(t, &pos, &flags) || !Read32(t, &pos, &count))
        return false;
    uint64_t data = s->run_data_end;
    if (flags & kTrunDataOffset) {
        uint32_t offset = 0;
        if (!Read32(t, &pos, &offset))
            return false;
        data = s->base_data_offset + static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(offset)));
    }
    s->run_first_flags = 0;
    if ((flags & kTrunFirstFlags) && !Read32(t, &pos, &s->run_first_flags))
        return false;
    // A run cannot hold more samples than the file has room for, whether its entries
    // are stored or all samples take the defaults.
    const uint64_t file_size = StreamGetSize(t->stream);
    const uint32_t entry_bytes = 4 * static_cast<uint32_t>(((flags & kTrunDuration) != 0) + ((flags & kTrunSize) != 0) +
                                                           ((flags & kTrunFlags) != 0) +
                                                           ((flags & kTrunCompositionOffset) != 0));
    uint64_t room = 0;
    if (entry_bytes) {
        room = file_size > pos ? (file_size - pos) / entry_bytes : 0;
    } else {
        const uint32_t size = s->tfhd_size ? s->tfhd_size : t->trex_size;
        room = size && file_size > data ? (file_size - data) / size : 0;
    }
    if (count > room)
        count = static_cast<uint32_t>(room);
    s->run_flags = flags;
    s->run_samples_left = count;
    s->run_first = 1;
    s->run_entry_pos = pos;
    s->data_position = data;
    s->runs_consumed++;
    return true;
}

}  // namespace

uint32_t Mp4FragmentKeyFlag(uint32_t sample_flags) {
    return (sample_flags & kSampleNonSync) ? 2 : 1;
}

bool Mp4NextRun(Mp4Track* t, Mp4ReadState* s) {
    uint64_t pos = s->frag_box_pos;
    if (pos == 0)
        return false;
    // Every box moves pos forward and stays inside the file.
    const uint64_t file_size = StreamGetSize(t->stream);
    while (pos < file_size) {
        if (s->frag_traf_end && pos >= s->frag_traf_end) {
            s->frag_traf_end = 0;
            s->frag_own_traf = 0;
        }
        uint64_t at = pos;
        uint32_t size32 = 0, type = 0;
        if (!Read32(t, &at, &size32) || !Read32(t, &at, &type))
            return false;
        uint64_t size = size32;
        if (size32 == 1 && !Read64(t, &at, &size))
            return false;
        const uint64_t header = at - pos;
        if (size < header || size > file_size - pos)
            return false;
        if (type == Mp4Type("moof")) {
            s->frag_moof_start = pos;
            pos = at;
            continue;
        }
        if (type == Mp4Type("traf")) {
            s->frag_traf_end = pos + size;
            s->frag_own_traf = 0;
            pos = at;
            continue;
        }
        if (type == Mp4Type("tfhd") && s->frag_traf_end) {
            if (!ReadTfhd(t, s, at))
                return false;
            pos = s->frag_own_traf ? pos + size : s->frag_traf_end;
            continue;
        }
        pos += size;
        if (type == Mp4Type("trun") && s->frag_own_traf && s->frag_traf_end) {
            if (!ReadTrunHeader(t, s, at))
                return false;
            s->frag_box_pos = pos;
            if (s->run_samples_left)
                return true;
        }
    }
    return false;
}

bool Mp4RunEntry(Mp4Track* t, Mp4ReadState* s, uint32_t* duration, uint32_t* size, uint32_t* flags) {
    uint64_t pos = s->run_entry_pos;
    *duration = s->tfhd_duration ? s->tfhd_duration : t->trex_duration;
    *size = s->tfhd_size ? s->tfhd_size : t->trex_size;
    *flags = s->tfhd_has_flags ? s->tfhd_flags_default : t->trex_flags;
    if (s->run_first && (s->run_flags & kTrunFirstFlags))
        *flags = s->run_first_flags;
    uint32_t skipped = 0;
    if ((s->run_flags & kTrunDuration) && !Read32(t, &pos, duration))
        return false;
    if ((s->run_flags & kTrunSize) && !Read32(t, &pos, size))
        return false;
    if ((s->run_flags & kTrunFlags) && !Read32(t, &pos, flags))
        return false;
    if ((s->run_flags & kTrunCompositionOffset) && !Read32(t, &pos, &skipped))
        return false;
    s->run_entry_pos = pos;
    return true;
}

// One step over a run sample whose entry has been read.
static void PassSample(Mp4ReadState* s, uint32_t duration, uint32_t size) {
    s->frag_decode_time += duration;
    s->data_position += size;
    s->run_data_end = s->data_position;
    s->run_samples_left--;
    s->run_first = 0;
}

SdkStatus Mp4ReadFragmentSample(Mp4Track* t, SampleRequest* request) {
    Mp4ReadState s = t->current;
    if (s.run_samples_left == 0 && !Mp4NextRun(t, &s))
        return kSdkErrEndOfTrack;
    uint32_t duration = 0, size = 0, flags = 0;
    if (!Mp4RunEntry(t, &s, &duration, &size, &flags) || size == 0 || size > StreamGetSize(t->stream))
        return kSdkErrEndOfTrack;
    request->length = size;
    if (size > request->capacity) {
        request->capacity = size;
        return kSdkErrBufferTooSmall;
    }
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
        if (status == kSdkErrBufferTooSmall)
            request->capacity = length;
        if (SdkFailed(status))
            return status;
    }
    request->length = length;
    request->time = Mp4LateMs(t, static_cast<uint32_t>(t->duration) + Mp4ToMs(s.frag_decode_time, t->time_scale));
    request->duration = Mp4ToMs(duration, t->time_scale);
    request->key = Mp4FragmentKeyFlag(flags);
    PassSample(&s, duration, size);
    t->current = s;
    return kSdkOk;
}

bool Mp4SeekFragments(Mp4Track* t, Mp4ReadState* pending, uint32_t* ms, uint32_t mode) {
    Mp4ReadState s = *pending;
    s.frag_box_pos = t->first_tfhd;
    s.frag_traf_end = t->first_traf_end;
    s.frag_moof_start = t->first_moof_start;
    s.frag_own_traf = 0;
    s.frag_decode_time = 0;
    s.runs_consumed = 0;
    s.run_samples_left = 0;
    s.sample_index = t->sample_count;
    Mp4ReadState last_key{};
    uint32_t last_key_time = 0;
    bool have_key = false;
    const uint32_t target = *ms;
    for (;;) {
        if (s.run_samples_left == 0 && !Mp4NextRun(t, &s))
            return false;
        const Mp4ReadState before = s;
        uint32_t duration = 0, size = 0, flags = 0;
        if (!Mp4RunEntry(t, &s, &duration, &size, &flags))
            return false;
        const uint32_t time = Mp4LateMs(t, static_cast<uint32_t>(t->duration) + Mp4ToMs(s.frag_decode_time, t->time_scale));
        const bool key = Mp4FragmentKeyFlag(flags) == 1;
        if (mode == 1 ? (key && time > target) : time >= target) {
            if (mode != 1 && !key && have_key) {
                *pending = last_key;
                *ms = last_key_time;
            } else {
                *pending = before;
                *ms = time;
            }
            return true;
        }
        if (key) {
            last_key = before;
            last_key_time = time;
            have_key = true;
        }
        PassSample(&s, duration, size);
    }
}

uint64_t Mp4FragmentTicks(Mp4Track* t) {
    Mp4ReadState s{};
    s.frag_box_pos = t->first_tfhd;
    s.frag_traf_end = t->first_traf_end;
    s.frag_moof_start = t->first_moof_start;
    uint64_t ticks = 0;
    while (Mp4NextRun(t, &s)) {
        while (s.run_samples_left) {
            uint32_t duration = 0, size = 0, flags = 0;
            if (!Mp4RunEntry(t, &s, &duration, &size, &flags))
                return ticks;
            PassSample(&s, duration, size);
            ticks += duration;
        }
    }
    return ticks;
}
