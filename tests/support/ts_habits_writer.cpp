// The habit muxer (ts_habits_writer.h).
#include "tests/support/ts_habits_writer.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>

namespace rrtest {

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint32_t kPmtPid = 0x1000;
constexpr uint32_t kVideoPid = 0x100;
constexpr uint32_t kAudioPid = 0x101;
constexpr uint32_t kDataPid = 0x102;
constexpr uint32_t kLastPmtPid = 0x1100;
constexpr uint32_t kLastProgramPid = 0x200;
constexpr uint64_t kAudioFrameTicks = 1920;  // 1,024 samples at 48 kHz
constexpr uint64_t kTablesTicks = 45000;     // 0.5 s

uint32_t Crc32Mpeg(const Bytes& data) {
    uint32_t crc = 0xFFFFFFFFu;
    for (uint8_t b : data) {
        crc ^= uint32_t{b} << 24;
        for (int i = 0; i < 8; i++)
            crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
    }
    return crc;
}

class Muxer {
public:
    Bytes out;

    // The payload over packets of the PID; the first starts the unit and carries the
    // PCR when given; the last is filled up with adaptation-field stuffing.
    void Send(uint32_t pid, const Bytes& payload, std::optional<uint64_t> pcr = std::nullopt) {
        size_t at = 0;
        bool first = true;
        while (at < payload.size() || first) {
            // The adaptation field after its length byte: the PCR, then stuffing.
            uint8_t field[184] = {};
            size_t field_size = 0;
            if (first && pcr) {
                const uint64_t base = *pcr;
                const uint8_t with_pcr[7] = {0x10, static_cast<uint8_t>(base >> 25), static_cast<uint8_t>(base >> 17),
                                             static_cast<uint8_t>(base >> 9), static_cast<uint8_t>(base >> 1),
                                             static_cast<uint8_t>(((base & 1) << 7) | 0x7E), 0x00};
                std::copy(with_pcr, with_pcr + 7, field);
                field_size = 7;
            }
            const size_t n = std::min(184 - (field_size ? 1 + field_size : 0), payload.size() - at);
            const bool with_field = field_size || n < 184;
            if (with_field) {
                if (field_size == 0 && n < 183)
                    field[field_size++] = 0x00;
                while (1 + field_size + n < 184)
                    field[field_size++] = 0xFF;
            }
            const uint32_t counter = counters_[pid]++ & 0x0F;
            out.insert(out.end(), {0x47, static_cast<uint8_t>((first ? 0x40 : 0x00) | (pid >> 8)),
                                   static_cast<uint8_t>(pid), static_cast<uint8_t>((with_field ? 0x30 : 0x10) | counter)});
            if (with_field) {
                out.push_back(static_cast<uint8_t>(field_size));
                out.insert(out.end(), field, field + field_size);
            }
            out.insert(out.end(), payload.begin() + static_cast<long>(at), payload.begin() + static_cast<long>(at + n));
            at += n;
            first = false;
        }
    }

    // A section over as many packets as it spans.
    void Section(uint32_t pid, uint8_t table_id, uint32_t id, const Bytes& body, uint32_t version = 0) {
        const uint32_t length = static_cast<uint32_t>(5 + body.size() + 4);
        Bytes s = {table_id,
                   static_cast<uint8_t>(0xB0 | (length >> 8)),
                   static_cast<uint8_t>(length),
                   static_cast<uint8_t>(id >> 8),
                   static_cast<uint8_t>(id),
                   static_cast<uint8_t>(0xC1 | (version << 1)),
                   0x00,
                   0x00};
        s.insert(s.end(), body.begin(), body.end());
        const uint32_t crc = Crc32Mpeg(s);
        s.insert(s.end(), {static_cast<uint8_t>(crc >> 24), static_cast<uint8_t>(crc >> 16),
                           static_cast<uint8_t>(crc >> 8), static_cast<uint8_t>(crc)});
        s.insert(s.begin(), 0x00);  // pointer field
        Send(pid, s);
    }

    // The PAT and the maps; the sound is listed when with_sound (in version 1 when it came later).
    void Tables(const TsHabits& habits, bool with_sound) {
        Bytes pat = {0x00, 0x01, static_cast<uint8_t>(0xE0 | (kPmtPid >> 8)), static_cast<uint8_t>(kPmtPid)};
        if (habits.last_program_type)
            pat.insert(pat.end(), {0x00, 0x02, static_cast<uint8_t>(0xE0 | (kLastPmtPid >> 8)),
                                   static_cast<uint8_t>(kLastPmtPid)});
        Section(0, 0x00, 1, pat);
        Bytes map = {static_cast<uint8_t>(0xE0 | (kVideoPid >> 8)), static_cast<uint8_t>(kVideoPid), 0xF0, 0x00};
        Entry(&map, 0x1B, kVideoPid, habits.map_descriptors);
        if (habits.data_type)
            Entry(&map, habits.data_type, kDataPid, std::max<uint32_t>(habits.map_descriptors, 6));
        if (with_sound)
            Entry(&map, 0x0F, kAudioPid, habits.map_descriptors);
        Section(kPmtPid, 0x02, 1, map, habits.sound_from_ms && with_sound ? 1 : 0);
        if (habits.last_program_type) {
            Bytes last = {0xFF, 0xFF, 0xF0, 0x00};  // no PCR PID
            Entry(&last, habits.last_program_type, kLastProgramPid, habits.last_program_type == 0x06 ? 6 : 0);
            Section(kLastPmtPid, 0x02, 2, last);
        }
    }

private:
    // A stream's entry in a map with descriptors of `descriptors` bytes (user private
    // ones of up to 255 bytes each, at least 2).
    static void Entry(Bytes* map, uint8_t type, uint32_t pid, uint32_t descriptors) {
        map->insert(map->end(), {type, static_cast<uint8_t>(0xE0 | (pid >> 8)), static_cast<uint8_t>(pid),
                                 static_cast<uint8_t>(0xF0 | (descriptors >> 8)), static_cast<uint8_t>(descriptors)});
        for (uint32_t left = descriptors; left >= 2;) {
            const uint32_t n = std::min<uint32_t>(left - 2, 255);
            map->insert(map->end(), {0x80, static_cast<uint8_t>(n)});
            map->insert(map->end(), n, 0x5A);
            left -= n + 2;
        }
    }

    std::map<uint32_t, uint32_t> counters_;
};

// A PES packet; its length field 0 unless set_length (a video packet may leave it 0).
Bytes Pes(uint8_t stream_id, const Bytes& data, std::optional<uint64_t> pts, bool set_length) {
    Bytes header = {0x80, 0x00, 0x00};
    if (pts) {
        const uint64_t t = *pts;
        header[1] = 0x80;
        header[2] = 5;
        header.insert(header.end(), {static_cast<uint8_t>(0x21 | ((t >> 29) & 0x0E)), static_cast<uint8_t>(t >> 22),
                                     static_cast<uint8_t>(((t >> 14) & 0xFE) | 1), static_cast<uint8_t>(t >> 7),
                                     static_cast<uint8_t>(((t << 1) & 0xFE) | 1)});
    }
    const size_t length = set_length ? header.size() + data.size() : 0;
    Bytes pes = {0x00, 0x00, 0x01, stream_id, static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length)};
    pes.insert(pes.end(), header.begin(), header.end());
    pes.insert(pes.end(), data.begin(), data.end());
    return pes;
}

// The NAL units of an access unit in start-code form, without their start codes.
std::vector<Bytes> NalUnits(const Bytes& unit) {
    std::vector<size_t> starts;
    for (size_t i = 0; i + 3 <= unit.size(); i++) {
        if (unit[i] == 0 && unit[i + 1] == 0 && unit[i + 2] == 1) {
            starts.push_back(i + 3);
            i += 2;
        }
    }
    std::vector<Bytes> nals;
    for (size_t k = 0; k < starts.size(); k++) {
        size_t end = k + 1 < starts.size() ? starts[k + 1] - 3 : unit.size();
        while (end > starts[k] && unit[end - 1] == 0)
            end--;
        nals.emplace_back(unit.begin() + static_cast<long>(starts[k]), unit.begin() + static_cast<long>(end));
    }
    return nals;
}

Bytes UserDataSei(uint32_t payload_bytes) {
    payload_bytes = std::max<uint32_t>(payload_bytes, 16);
    Bytes sei = {0x06, 0x05};
    uint32_t size = payload_bytes;
    for (; size >= 255; size -= 255)
        sei.push_back(0xFF);
    sei.push_back(static_cast<uint8_t>(size));
    const uint8_t uuid[16] = {0x52, 0x52, 0x48, 0x61, 0x62, 0x69, 0x74, 0x73,
                              0x53, 0x45, 0x49, 0x75, 0x75, 0x69, 0x64, 0x21};
    sei.insert(sei.end(), uuid, uuid + 16);
    sei.insert(sei.end(), payload_bytes - 16, 'G');
    sei.push_back(0x80);
    return sei;
}

struct Event {
    uint64_t time;
    int kind;  // 0 picture (or pair), 1 sound
    size_t index;
};

}  // namespace

namespace {

// The first packets of the video's units n and m exchanged.
void SwapUnitHeads(Bytes* ts, uint32_t n, uint32_t m) {
    std::vector<size_t> heads;
    for (size_t at = 0; at + 188 <= ts->size(); at += 188) {
        const uint8_t* p = ts->data() + at;
        if ((p[1] & 0x40) && ((p[1] & 0x1Fu) << 8 | p[2]) == kVideoPid)
            heads.push_back(at);
    }
    if (n >= heads.size() || m >= heads.size())
        return;
    std::swap_ranges(ts->begin() + static_cast<long>(heads[n]), ts->begin() + static_cast<long>(heads[n] + 188),
                     ts->begin() + static_cast<long>(heads[m]));
}

}  // namespace

std::vector<uint8_t> WriteHabitsTs(const std::vector<std::vector<uint8_t>>& pictures,
                                   const std::vector<std::vector<uint8_t>>& frames, const TsHabits& habits) {
    if (habits.stray_head) {
        TsHabits later = habits;
        later.stray_head = 0;
        later.swap_first = later.swap_second = 0;
        later.stamps_later = kHabitsStrayLater;
        Bytes file = WriteHabitsTs(pictures, frames, later);
        file.resize(std::min<size_t>(file.size(), habits.stray_head / 188 * 188));
        TsHabits clip = habits;
        clip.stray_head = 0;
        const Bytes rest = WriteHabitsTs(pictures, frames, clip);
        file.insert(file.end(), rest.begin(), rest.end());
        return file;
    }
    // The pictures' bytes as the habits write them.
    std::vector<Bytes> coded;
    std::vector<bool> keys;
    for (size_t i = 0; i < pictures.size(); i++) {
        Bytes data;
        bool key = false;
        std::vector<Bytes> nals = NalUnits(pictures[i]);
        if (habits.sei_bytes)
            nals.insert(nals.begin(), UserDataSei(habits.sei_bytes));
        for (const Bytes& nal : nals) {
            const uint32_t type = nal.empty() ? 0 : nal[0] & 0x1F;
            key = key || type == 5;
            if (habits.sets_once && i > 0 && (type == 7 || type == 8))
                continue;
            data.insert(data.end(), {0x00, 0x00, 0x00, 0x01});
            data.insert(data.end(), nal.begin(), nal.end());
        }
        coded.push_back(data);
        keys.push_back(key);
    }
    // The sound's PES packets: a frame each, or pieces of the frames' bytes with the PTS of
    // the first frame that begins in them.
    // Modulo 2^64: the 33 bits written move either way.
    const uint64_t first_off = static_cast<uint64_t>(int64_t{habits.firsts_off_ms} * 90);
    std::vector<std::pair<Bytes, std::optional<uint64_t>>> sound;
    std::vector<uint64_t> sound_times;
    if (habits.audio_split) {
        Bytes all;
        std::vector<std::pair<size_t, uint64_t>> starts;
        for (size_t k = 0; k < frames.size(); k++) {
            starts.emplace_back(all.size(), kHabitsFirstStamp + k * kAudioFrameTicks);
            all.insert(all.end(), frames[k].begin(), frames[k].end());
        }
        size_t next = 0;
        uint64_t last = kHabitsFirstStamp;
        for (size_t at = 0; at < all.size(); at += habits.audio_split) {
            const size_t end = std::min<size_t>(all.size(), at + habits.audio_split);
            while (next < starts.size() && starts[next].first < at)
                next++;
            std::optional<uint64_t> pts;
            if (next < starts.size() && starts[next].first < end)
                pts = last = starts[next].second;
            sound.emplace_back(Bytes(all.begin() + static_cast<long>(at), all.begin() + static_cast<long>(end)), pts);
            sound_times.push_back(last);
        }
    } else {
        for (size_t k = 0; k < frames.size(); k++) {
            sound.emplace_back(frames[k], kHabitsFirstStamp + k * kAudioFrameTicks +
                                              (habits.frame_ahead && k == habits.frame_ahead ? 3 * 90000 : 0) +
                                              (k == 0 ? first_off : 0));
            sound_times.push_back(kHabitsFirstStamp + k * kAudioFrameTicks);
        }
    }
    std::vector<Event> events;
    for (size_t i = 0; i < coded.size(); i += habits.video_pairs ? 2 : 1)
        events.push_back({kHabitsFirstStamp + i * kHabitsFrameTicks + habits.stamps_later, 0, i});
    for (size_t k = 0; k < sound.size(); k++) {
        sound_times[k] += habits.stamps_later;
        if (sound[k].second)
            *sound[k].second += habits.stamps_later;
    }
    for (size_t k = 0; k < sound.size(); k++)
        events.push_back({sound_times[k], 1, k});
    std::stable_sort(events.begin(), events.end(), [](const Event& a, const Event& b) {
        return a.time != b.time ? a.time < b.time : a.kind < b.kind;
    });

    const uint64_t sound_from = kHabitsFirstStamp + habits.stamps_later + uint64_t{habits.sound_from_ms} * 90;
    Muxer mux;
    uint64_t tables_due = 0;
    bool with_sound = false;
    for (const Event& e : events) {
        if (e.kind == 1 && sound_times[e.index] < sound_from)
            continue;
        if (e.time >= tables_due || (e.kind == 1 && !with_sound)) {
            with_sound = e.time >= sound_from;
            mux.Tables(habits, with_sound);
            // Data units of their own streams with the tables: a line of text under a stamp.
            const Bytes text = {'$', 'G', 'P', 'R', 'M', 'C', ',', '1', '2', '3', '4', '5', '6', '\r', '\n'};
            if (habits.data_type)
                mux.Send(kDataPid, Pes(0xBD, text, e.time, true));
            if (habits.last_program_type && habits.last_program_units)
                mux.Send(kLastProgramPid, Pes(0xBD, text, e.time, true));
            tables_due = e.time + kTablesTicks;
        }
        if (e.kind == 1) {
            mux.Send(kAudioPid, Pes(0xC0, sound[e.index].first, sound[e.index].second, true));
            continue;
        }
        Bytes data = coded[e.index];
        if (habits.video_pairs && e.index + 1 < coded.size())
            data.insert(data.end(), coded[e.index + 1].begin(), coded[e.index + 1].end());
        std::optional<uint64_t> pts;
        if (!habits.stamp_keys_only || keys[e.index])
            pts = e.time + (habits.picture_ahead && e.index == habits.picture_ahead ? 2 * 90000 : 0) +
                  (e.index == 0 ? first_off : 0);
        const uint64_t pcr = e.time - 9000;
        if (!habits.video_split) {
            mux.Send(kVideoPid, Pes(0xE0, data, pts, false), pcr);
            continue;
        }
        for (size_t at = 0; at < data.size(); at += habits.video_split) {
            const size_t end = std::min<size_t>(data.size(), at + habits.video_split);
            const Bytes piece(data.begin() + static_cast<long>(at), data.begin() + static_cast<long>(end));
            const bool first = at == 0;
            mux.Send(kVideoPid, Pes(0xE0, piece, first || habits.split_stamped ? pts : std::nullopt, true),
                     first ? std::optional<uint64_t>(pcr) : std::nullopt);
        }
    }
    if (habits.swap_first != habits.swap_second)
        SwapUnitHeads(&mux.out, habits.swap_first, habits.swap_second);
    return mux.out;
}

std::vector<std::vector<uint8_t>> ReadAdtsFrames(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const Bytes s((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<Bytes> frames;
    for (size_t at = 0; at + 7 <= s.size();) {
        if (s[at] != 0xFF || (s[at + 1] & 0xF6) != 0xF0)
            break;
        const size_t length = ((s[at + 3] & 3u) << 11) | (size_t{s[at + 4]} << 3) | (s[at + 5] >> 5);
        if (length < 7 || at + length > s.size())
            break;
        frames.emplace_back(s.begin() + static_cast<long>(at), s.begin() + static_cast<long>(at + length));
        at += length;
    }
    return frames;
}

}  // namespace rrtest
