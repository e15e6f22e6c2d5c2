// Container recognition from a source's first bytes (container_magic.h).
#include "engine/readers/container_magic.h"

#include <algorithm>
#include <cstring>

namespace {

bool At(const uint8_t* b, size_t n, size_t offset, const char* text, size_t length) {
    return n >= offset + length && std::memcmp(b + offset, text, length) == 0;
}

}  // namespace

bool MagicMp4(const uint8_t* b, size_t n) {
    return At(b, n, 4, "ftyp", 4) || At(b, n, 4, "mdat", 4) || At(b, n, 4, "moov", 4);
}
bool MagicAsf(const uint8_t* b, size_t n) {
    // ASF Header Object GUID 75B22630-668E-11CF-A6D9-00AA0062CE6C as stored.
    static constexpr char kGuid[16] = {'\x30', '\x26', '\xB2', '\x75', '\x8E', '\x66', '\xCF', '\x11',
                                       '\xA6', '\xD9', '\x00', '\xAA', '\x00', '\x62', '\xCE', '\x6C'};
    return At(b, n, 0, kGuid, 16);
}
bool MagicAvi(const uint8_t* b, size_t n) {
    return At(b, n, 0, "RIFF", 4) && At(b, n, 8, "AVI", 3);
}
bool MagicMatroska(const uint8_t* b, size_t n) {
    return At(b, n, 8, "matroska", 8);
}
bool MagicFlv(const uint8_t* b, size_t n) {
    return At(b, n, 0, "FLV", 3);
}
bool MagicProgramStream(const uint8_t* b, size_t n) {
    return At(b, n, 0, "\x00\x00\x01\xBA", 4) || (At(b, n, 0, "RIFF", 4) && At(b, n, 8, "CDXA", 4));
}
bool MagicOgg(const uint8_t* b, size_t n) {
    return At(b, n, 0, "OggS", 4);
}
bool MagicRealMedia(const uint8_t* b, size_t n) {
    return At(b, n, 0, ".RMF", 4);
}
bool MagicClf(const uint8_t* b, size_t n) {
    return At(b, n, 0, "CLF", 3);
}
bool MagicTransportStream(const uint8_t* b, size_t n) {
    return n >= 1 && b[0] == 0x47;
}
bool MagicWav(const uint8_t* b, size_t n) {
    return At(b, n, 0, "RIFF", 4) && At(b, n, 8, "WAVE", 4);
}
bool MagicQcp(const uint8_t* b, size_t n) {
    return At(b, n, 0, "RIFF", 4) && At(b, n, 8, "QLCM", 4);
}
bool MagicCmid(const uint8_t* b, size_t n) {
    return At(b, n, 0, "cmid", 4);
}
bool MagicJpeg(const uint8_t* b, size_t n) {
    return n >= 2 && b[0] == 0xFF && b[1] == 0xD8;
}
bool MagicTransportStreamCut(const uint8_t* b, size_t n) {
    uint32_t first = 0, stride = 0;
    return TransportStreamLayout(b, n, &first, &stride);
}
bool MagicProgramStreamCut(const uint8_t* b, size_t n) {
    return ProgramStreamStartAt(b, n) < n;
}

bool TransportStreamLayout(const uint8_t* b, size_t n, uint32_t* first, uint32_t* stride) {
    constexpr uint32_t kStrides[2] = {192, 188};  // 192 first: its sync bytes never line up at 188
    constexpr size_t kConfirm = 4;
    for (const uint32_t s : kStrides) {
        for (size_t k = 0; k < s && k < n; k++) {
            size_t packets = 0;
            size_t at = k;
            while (at < n && b[at] == 0x47) {
                packets++;
                at += s;
            }
            const size_t held = (n - k + s - 1) / s;  // sync positions the bytes hold from k
            if (at >= n && packets >= std::min<size_t>(kConfirm, std::max<size_t>(held, 2))) {
                *first = static_cast<uint32_t>(k);
                *stride = s;
                return true;
            }
        }
    }
    return false;
}

size_t ProgramStreamPackAt(const uint8_t* b, size_t n) {
    for (size_t k = 0; k + 14 <= n; k++) {
        if (b[k] != 0 || b[k + 1] != 0 || b[k + 2] != 1 || b[k + 3] != 0xBA)
            continue;
        size_t length = 0;
        if ((b[k + 4] & 0xC0) == 0x40)
            length = 14 + (b[k + 13] & 7);  // MPEG-2 pack header and its stuffing
        else if ((b[k + 4] & 0xF0) == 0x20)
            length = 12;  // MPEG-1
        else
            continue;
        const size_t next = k + length;
        if (next + 4 <= n && b[next] == 0 && b[next + 1] == 0 && b[next + 2] == 1 && b[next + 3] >= 0xB9)
            return k;
    }
    return n;
}

size_t ProgramStreamStartAt(const uint8_t* b, size_t n) {
    const size_t pack = ProgramStreamPackAt(b, n);
    // A muxer that writes a pack header seldom (FFmpeg's one before many packets) leaves
    // a file whose head was lost with PES packets alone: one whose length leads to the
    // start code of another, the first within the bytes.
    for (size_t k = 0; k + 6 <= n && k < pack; k++) {
        if (b[k] != 0 || b[k + 1] != 0 || b[k + 2] != 1 || b[k + 3] < 0xBD)
            continue;
        const size_t next = k + 6 + (static_cast<size_t>(b[k + 4]) << 8 | b[k + 5]);
        if (next > k + 6 && next + 4 <= n && b[next] == 0 && b[next + 1] == 0 && b[next + 2] == 1 &&
            b[next + 3] >= 0xB9)
            return k;
    }
    return pack;
}

// Anything but a ring tone or MIDI file may be raw audio; the raw audio reader decides.
bool MagicRawAudioCandidate(const uint8_t* b, size_t n) {
    static constexpr const char* kRingtones[] = {"MThd", "MMMD", "cmid", "melo", "XMF_", "BEGI", "\x02\x4A\x3A\x51"};
    for (const char* magic : kRingtones)
        if (At(b, n, 0, magic, 4))
            return false;
    return true;
}
