#include "tests/support/pes_restamp.h"

#include <algorithm>

namespace rrtest {

namespace {

constexpr uint64_t kRange = 1ull << 33;
constexpr uint64_t kHour = 3600ull * 90000;

struct Header {
    uint32_t id;
    size_t position;  // of the start code
    size_t pts;       // offset of the PTS
    size_t dts;       // offset of the DTS, or 0
};

bool StartCode(const std::vector<uint8_t>& d, size_t k) {
    return k + 4 <= d.size() && d[k] == 0 && d[k + 1] == 0 && d[k + 2] == 1;
}

// A time-stamped audio or video PES header at k.
bool ParseHeader(const std::vector<uint8_t>& d, size_t k, Header* h) {
    if (k + 22 > d.size() || !StartCode(d, k) || d[k + 3] < 0xC0 || d[k + 3] > 0xEF)
        return false;
    *h = Header{d[k + 3], k, 0, 0};
    size_t o = k + 6;
    if ((d[o] & 0xC0) == 0x80) {  // MPEG-2 PES header
        const uint32_t flags = d[k + 7] >> 6;
        h->pts = flags & 2 ? k + 9 : 0;
        h->dts = flags == 3 ? k + 14 : 0;
        return h->pts != 0;
    }
    while (o < k + 22 && d[o] == 0xFF)  // MPEG-1: stuffing, buffer size, then the stamps
        o++;
    if ((d[o] & 0xC0) == 0x40)
        o += 2;
    h->pts = (d[o] & 0xE0) == 0x20 ? o : 0;
    h->dts = (d[o] & 0xF0) == 0x30 ? o + 5 : 0;
    return h->pts != 0;
}

std::vector<Header> Headers(const std::vector<uint8_t>& d, bool transport) {
    std::vector<Header> found;
    Header h{};
    if (transport) {
        for (size_t p = 0; p + 188 <= d.size(); p += 188)
            if (d[p] == 0x47 && (d[p + 1] & 0x40) && ParseHeader(d, p + 4 + ((d[p + 3] & 0x20) ? 1 + d[p + 4] : 0), &h))
                found.push_back(h);
        return found;
    }
    // Program stream: packs and packets walked by their lengths.
    for (size_t k = 0; k + 6 <= d.size();) {
        if (!StartCode(d, k)) {
            k++;
            continue;
        }
        if (ParseHeader(d, k, &h))
            found.push_back(h);
        const uint8_t code = d[k + 3];
        if (code == 0xBA)
            k += (d[k + 4] & 0xC0) == 0x40 ? 14 + (k + 13 < d.size() ? d[k + 13] & 7 : 0) : 12;
        else if (code == 0xB9)
            k += 4;
        else
            k += 6 + (static_cast<size_t>(d[k + 4]) << 8 | d[k + 5]);
    }
    return found;
}

uint64_t ReadStamp(const std::vector<uint8_t>& d, size_t o) {
    return static_cast<uint64_t>((d[o] >> 1) & 7) << 30 | static_cast<uint64_t>(d[o + 1]) << 22 |
           static_cast<uint64_t>(d[o + 2] >> 1) << 15 | static_cast<uint64_t>(d[o + 3]) << 7 | d[o + 4] >> 1;
}

void WriteStamp(std::vector<uint8_t>& d, size_t o, uint64_t stamp) {
    stamp %= kRange;
    d[o] = static_cast<uint8_t>((d[o] & 0xF0) | ((stamp >> 29) & 0x0E) | 1);
    d[o + 1] = static_cast<uint8_t>(stamp >> 22);
    d[o + 2] = static_cast<uint8_t>(((stamp >> 14) & 0xFE) | 1);
    d[o + 3] = static_cast<uint8_t>(stamp >> 7);
    d[o + 4] = static_cast<uint8_t>(((stamp << 1) & 0xFE) | 1);
}

}  // namespace

std::vector<uint8_t> RestampPes(const std::vector<uint8_t>& data, bool transport, StampCase c) {
    std::vector<uint8_t> d = data;
    const std::vector<Header> headers = Headers(d, transport);
    std::vector<const Header*> video;
    for (const Header& h : headers)
        if (h.id >= 0xE0)
            video.push_back(&h);
    if (video.size() < 2)
        return {};
    auto stamp = [&](const Header& h) { return ReadStamp(d, h.dts ? h.dts : h.pts); };
    const size_t middle = d.size() / 2;
    uint64_t base = kRange;
    for (const Header& h : headers)
        base = std::min(base, stamp(h));
    const Header* late = video[video.size() / 2];
    const Header* at_middle =
        *std::find_if(video.begin(), video.end(), [&](const Header* h) { return h->position >= middle; });
    const uint64_t wrap_shift = kRange - stamp(*at_middle);
    std::vector<uint64_t> shifts;  // modulo the 33-bit range
    std::vector<uint32_t> seen;
    size_t cut = d.size();
    for (const Header& h : headers) {
        uint64_t shift = 0;
        switch (c) {
        case StampCase::kBack5s:
            shift = h.position >= middle ? kRange - 5 * 90000 : 0;
            break;
        case StampCase::kAhead1h:
            shift = h.position >= middle ? kHour : 0;
            break;
        case StampCase::kNearZero: {
            const bool first = std::find(seen.begin(), seen.end(), h.id) == seen.end();
            seen.push_back(h.id);
            shift = kRange - base + (first ? 9000 : kRange - 90000);
            break;
        }
        case StampCase::kWrap:
            shift = wrap_shift;
            break;
        case StampCase::kLateEndCut:
        case StampCase::kLateMiddle:
            if (&h == late) {
                shift = kHour;
                if (c == StampCase::kLateEndCut) {
                    const size_t after = video[video.size() / 2 + 1]->position;
                    cut = transport ? after - after % 188 : after;
                }
            }
            break;
        }
        shifts.push_back(shift);
    }
    for (size_t i = 0; i < headers.size(); i++)
        for (size_t o : {headers[i].pts, headers[i].dts})
            if (o && shifts[i])
                WriteStamp(d, o, ReadStamp(d, o) + shifts[i]);
    d.resize(cut);
    return d;
}

uint64_t ClipTicks(const std::vector<uint8_t>& clip, bool transport) {
    std::vector<uint64_t> stamps;
    for (const Header& h : Headers(clip, transport))
        if (h.id >= 0xE0)
            stamps.push_back(ReadStamp(clip, h.dts ? h.dts : h.pts));
    if (stamps.size() < 2)
        return 0;
    std::sort(stamps.begin(), stamps.end());
    uint64_t picture = stamps.back() - stamps.front();
    for (size_t i = 1; i < stamps.size(); i++)
        if (stamps[i] > stamps[i - 1])
            picture = std::min(picture, stamps[i] - stamps[i - 1]);
    return stamps.back() - stamps.front() + picture;
}

std::vector<uint8_t> JoinCopies(const std::vector<uint8_t>& clip, bool transport, const std::vector<uint64_t>& shifts,
                                size_t audio_copies) {
    const std::vector<Header> headers = Headers(clip, transport);
    std::vector<uint32_t> audio_pids;  // transport stream
    if (transport)
        for (const Header& h : headers)
            if (h.id < 0xE0) {
                const size_t p = h.position - h.position % 188;
                const uint32_t pid = static_cast<uint32_t>(clip[p + 1] & 0x1F) << 8 | clip[p + 2];
                if (std::find(audio_pids.begin(), audio_pids.end(), pid) == audio_pids.end())
                    audio_pids.push_back(pid);
            }
    std::vector<uint8_t> out;
    out.reserve(clip.size() * shifts.size());
    for (size_t k = 0; k < shifts.size(); k++) {
        std::vector<uint8_t> copy = clip;
        for (const Header& h : headers) {
            for (size_t o : {h.pts, h.dts})
                if (o)
                    WriteStamp(copy, o, ReadStamp(copy, o) + shifts[k]);
            if (k >= audio_copies && h.id < 0xE0 && !transport)
                copy[h.position + 3] = 0xBE;  // padding stream of the same length
        }
        if (k >= audio_copies && transport)
            for (size_t p = 0; p + 188 <= copy.size(); p += 188) {
                const uint32_t pid = static_cast<uint32_t>(copy[p + 1] & 0x1F) << 8 | copy[p + 2];
                if (std::find(audio_pids.begin(), audio_pids.end(), pid) != audio_pids.end()) {
                    copy[p + 1] = static_cast<uint8_t>((copy[p + 1] & 0xE0) | 0x1F);
                    copy[p + 2] = 0xFF;
                }
            }
        out.insert(out.end(), copy.begin(), copy.end());
    }
    return out;
}

std::vector<uint8_t> DropStream(const std::vector<uint8_t>& data, bool transport, bool audio, size_t from, size_t to) {
    std::vector<uint8_t> d = data;
    const auto blanked = [&](uint32_t id) { return audio ? id < 0xE0 : id >= 0xE0; };
    if (transport) {
        std::vector<uint32_t> pids;
        for (const Header& h : Headers(d, transport)) {
            const size_t p = h.position - h.position % 188;
            const uint32_t pid = static_cast<uint32_t>(d[p + 1] & 0x1F) << 8 | d[p + 2];
            if (blanked(h.id) && std::find(pids.begin(), pids.end(), pid) == pids.end())
                pids.push_back(pid);
        }
        for (size_t p = from - from % 188; p + 188 <= d.size() && p < to; p += 188) {
            const uint32_t pid = static_cast<uint32_t>(d[p + 1] & 0x1F) << 8 | d[p + 2];
            if (p >= from && std::find(pids.begin(), pids.end(), pid) != pids.end()) {
                d[p + 1] = static_cast<uint8_t>((d[p + 1] & 0xE0) | 0x1F);
                d[p + 2] = 0xFF;
            }
        }
        return d;
    }
    for (size_t k = 0; k + 6 <= d.size();) {
        if (!StartCode(d, k)) {
            k++;
            continue;
        }
        const uint8_t code = d[k + 3];
        if (code == 0xBA) {
            k += (d[k + 4] & 0xC0) == 0x40 ? 14 + (k + 13 < d.size() ? d[k + 13] & 7 : 0) : 12;
            continue;
        }
        if (code == 0xB9) {
            k += 4;
            continue;
        }
        if (k >= from && k < to && code >= 0xC0 && code <= 0xEF && blanked(code))
            d[k + 3] = 0xBE;
        k += 6 + (static_cast<size_t>(d[k + 4]) << 8 | d[k + 5]);
    }
    return d;
}

uint64_t VideoStampFrom(const std::vector<uint8_t>& data, bool transport, size_t from) {
    for (const Header& h : Headers(data, transport))
        if (h.id >= 0xE0 && h.position >= from)
            return ReadStamp(data, h.dts ? h.dts : h.pts);
    return kNoStamp;
}

}  // namespace rrtest
