// MPEG audio frame headers (ISO/IEC 11172-3, 13818-3 and the MPEG 2.5 extension) and
// the "Xing" / "Info" VBR header.
#include <cstring>

#include "engine/readers/parse/audio_probe.h"

namespace {

// kbit/s by [MPEG-1 ? 0 : 1][layer I, II, III][bit-rate index]
constexpr uint16_t kBitRates[2][3][16] = {
    {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0},
     {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0},
     {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0}},
    {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0}},
};

// Hz by [version field 0 (2.5), 2 (MPEG-2), 3 (MPEG-1)][sample-rate index]
constexpr uint32_t kSampleRates[4][3] = {{11025, 12000, 8000}, {0, 0, 0}, {22050, 24000, 16000}, {44100, 48000, 32000}};

struct MpaHeader {
    uint32_t size;              // bytes, header included
    uint32_t samples_per_frame;
    uint32_t sample_rate;
    uint32_t kbps;
    uint32_t mode;
};

// A valid header: 11 sync bits, a layer, a bit-rate index other than free format and
// 15, a sample-rate index other than 3. The reserved version 01 is refused too.
bool ParseHeader(const uint8_t* p, MpaHeader* h) {
    if (p[0] != 0xFF || (p[1] & 0xE0) != 0xE0)
        return false;
    const uint32_t version = (p[1] >> 3) & 3;
    const uint32_t layer_bits = (p[1] >> 1) & 3;
    const uint32_t rate_index = p[2] >> 4;
    const uint32_t sr_index = (p[2] >> 2) & 3;
    if (version == 1 || layer_bits == 0 || rate_index == 0 || rate_index == 15 || sr_index == 3)
        return false;
    const uint32_t layer = 4 - layer_bits;  // 1, 2 or 3
    const bool mpeg1 = version == 3;
    const uint32_t kbps = kBitRates[mpeg1 ? 0 : 1][layer - 1][rate_index];
    const uint32_t rate = kSampleRates[version][sr_index];
    const uint32_t padding = (p[2] >> 1) & 1;
    if (layer == 1) {
        h->size = (12000 * kbps / rate + padding) * 4;
        h->samples_per_frame = 384;
    } else if (layer == 2) {
        h->size = 144000 * kbps / rate + padding;
        h->samples_per_frame = 1152;
    } else {
        h->size = 144000 * kbps / (mpeg1 ? rate : rate * 2) + padding;
        h->samples_per_frame = mpeg1 ? 1152 : 576;
    }
    h->sample_rate = rate;
    h->kbps = kbps;
    h->mode = p[3] >> 6;
    return h->size != 0;
}

// The header at p followed by three more, each at the end of the frame before, all
// inside the remaining bytes. -1: the chain runs past the end.
int CheckChain(const uint8_t* p, size_t left) {
    size_t at = 0;
    for (int i = 0; i < 4; i++) {
        MpaHeader h{};
        if (at + 4 > left)
            return -1;
        if (!ParseHeader(p + at, &h))
            return 0;
        at += h.size;
    }
    return 1;
}

// A frame at the position (taken at once unless chain_first) or else at the first later
// position that starts a chain of four headers.
const uint8_t* FindFrame(const uint8_t** bytes, size_t* length, uint32_t* frame_size, uint32_t* samples_per_frame,
                         bool chain_first) {
    const uint8_t* p = *bytes;
    size_t left = *length;
    if (left < 5)
        return nullptr;
    MpaHeader h{};
    bool found = ParseHeader(p, &h);
    if (found && chain_first) {
        const int chain = CheckChain(p, left);
        if (chain < 0)
            return nullptr;
        found = chain > 0;
    }
    if (!found) {
        p++;
        left--;
        while (left >= 5) {
            if (ParseHeader(p, &h)) {
                const int chain = CheckChain(p, left);
                if (chain < 0)
                    return nullptr;
                if (chain > 0) {
                    found = true;
                    break;
                }
            }
            p++;
            left--;
        }
    }
    if (!found)
        return nullptr;
    *bytes = p;
    *length = left;
    if (frame_size)
        *frame_size = h.size;
    if (samples_per_frame)
        *samples_per_frame = h.samples_per_frame;
    return p;
}

}  // namespace

const uint8_t* MpaFindFrame(const uint8_t** bytes, size_t* length, uint32_t* frame_size,
                            uint32_t* samples_per_frame) {
    return FindFrame(bytes, length, frame_size, samples_per_frame, false);
}

const uint8_t* MpaFindStream(const uint8_t** bytes, size_t* length, uint32_t* frame_size) {
    return FindFrame(bytes, length, frame_size, nullptr, true);
}

bool MpaStartsStream(const uint8_t* bytes, size_t length) {
    MpaHeader first{}, second{};
    if (length < 4 || !ParseHeader(bytes, &first) || first.size > length - 4 ||
        !ParseHeader(bytes + first.size, &second))
        return false;
    // Version, layer and sample-rate index stay; the bit rate may change from frame to frame.
    return (bytes[1] & 0x1E) == (bytes[first.size + 1] & 0x1E) &&
           (bytes[2] & 0x0C) == (bytes[first.size + 2] & 0x0C);
}

const uint8_t* MpaProbe(const uint8_t* bytes, size_t length, AudioTrackInfo* track, uint32_t* samples_per_frame) {
    const uint8_t* p = bytes;
    size_t left = length;
    uint32_t size = 0, spf = 0;
    if (!MpaFindFrame(&p, &left, &size, &spf))
        return nullptr;
    MpaHeader h{};
    ParseHeader(p, &h);
    track->sample_rate = h.sample_rate;
    track->channels = h.mode == 3 ? 1 : 2;
    track->bit_rate = h.kbps * 1000;
    track->codec_id = kCodecMpegAudio;
    if (samples_per_frame)
        *samples_per_frame = spf;
    return p;
}

int XingParse(const uint8_t* frame, size_t length, XingInfo* info) {
    if (length < 8)
        return 0;
    size_t at = 0;
    bool found = false;
    for (; at + 4 <= length - 4; at++) {
        if (std::memcmp(frame + at, "Xing", 4) == 0 || std::memcmp(frame + at, "Info", 4) == 0) {
            found = true;
            break;
        }
    }
    if (!found)
        return 0;
    auto be32 = [&](size_t i) {
        return static_cast<uint32_t>(frame[i]) << 24 | static_cast<uint32_t>(frame[i + 1]) << 16 |
               static_cast<uint32_t>(frame[i + 2]) << 8 | frame[i + 3];
    };
    size_t pos = at + 4;
    info->flags = be32(pos);
    pos += 4;
    info->quality = -1;
    if ((info->flags & 1) && pos + 4 <= length) {
        info->frame_count = be32(pos);
        pos += 4;
    }
    if ((info->flags & 2) && pos + 4 <= length) {
        info->byte_count = be32(pos);
        pos += 4;
    }
    if ((info->flags & 4) && pos + 100 <= length) {
        std::memcpy(info->toc, frame + pos, 100);
        pos += 100;
    }
    if ((info->flags & 8) && pos + 4 <= length)
        info->quality = static_cast<int32_t>(be32(pos));
    info->valid = info->frame_count != 0;
    return 1;
}

uint32_t XingSeek(const XingInfo* info, float percent) {
    double p = percent;
    if (p < 0)
        p = 0;
    if (p > 100)
        p = 100;
    int i = static_cast<int>(p);
    if (i > 99)
        i = 99;
    const double a = info->toc[i];
    const double b = i == 99 ? 256.0 : info->toc[i + 1];
    return static_cast<uint32_t>((a + (b - a) * (p - i)) / 256.0 * info->byte_count);
}
