// AC-3 sync frames (ATSC A/52), in the standard byte order (0B 77) and in the 16-bit
// byte-swapped order (77 0B) that some files carry.
#include "engine/readers/parse/audio_probe.h"

namespace {

// kbit/s by frmsizecod / 2.
constexpr uint32_t kAc3BitRates[19] = {32,  40,  48,  56,  64,  80,  96,  112, 128, 160,
                                       192, 224, 256, 320, 384, 448, 512, 576, 640};
constexpr uint32_t kAc3Channels[8] = {2, 1, 2, 3, 3, 4, 4, 5};

// The byte holding fscod and frmsizecod, and the one holding bsid, for either order.
struct Ac3Layout {
    uint8_t rate_byte;
    uint8_t bsid_byte;
    uint16_t mode_word;  // bytes 6 and 7 in stream order
};

bool LayoutAt(const uint8_t* p, Ac3Layout* l) {
    if (p[0] == 0x0B && p[1] == 0x77 && p[5] < 0x60 && (p[4] & 0x3F) < 38) {
        *l = {p[4], p[5], static_cast<uint16_t>(p[6] << 8 | p[7])};
        return true;
    }
    if (p[0] == 0x77 && p[1] == 0x0B && p[4] < 0x60 && (p[5] & 0x3F) < 38) {
        *l = {p[5], p[4], static_cast<uint16_t>(p[7] << 8 | p[6])};
        return true;
    }
    return false;
}

uint32_t FrameBytes(uint8_t rate_byte) {
    const uint32_t fscod = rate_byte >> 6;
    const uint32_t code = rate_byte & 0x3F;
    const uint32_t kbps = kAc3BitRates[code / 2];
    switch (fscod) {
    case 0: return kbps * 4;
    case 1: return (kbps * 320 / 147 + (code & 1)) * 2;
    case 2: return kbps * 6;
    default: return 0;
    }
}

}  // namespace

// A frame needs 8 header bytes here (the mode word); positions with fewer left find
// nothing rather than reading past the buffer.
const uint8_t* Ac3FindFrame(const uint8_t** bytes, size_t* length, uint32_t* frame_size) {
    const uint8_t* p = *bytes;
    size_t left = *length;
    while (left >= 8) {
        Ac3Layout l{};
        if (LayoutAt(p, &l) && FrameBytes(l.rate_byte) != 0) {
            *bytes = p;
            *length = left;
            if (frame_size)
                *frame_size = FrameBytes(l.rate_byte);
            return p;
        }
        p++;
        left--;
    }
    return nullptr;
}

bool Ac3StartsStream(const uint8_t* bytes, size_t length) {
    Ac3Layout first{}, second{};
    if (length < 8 || !LayoutAt(bytes, &first))
        return false;
    const uint32_t size = FrameBytes(first.rate_byte);
    // The next frame in the same byte order and at the same sample rate.
    return size != 0 && size <= length - 8 && bytes[size] == bytes[0] && LayoutAt(bytes + size, &second) &&
           (second.rate_byte >> 6) == (first.rate_byte >> 6);
}

const uint8_t* Ac3Probe(const uint8_t* bytes, size_t length, AudioTrackInfo* track) {
    const uint8_t* p = bytes;
    size_t left = length;
    if (!Ac3FindFrame(&p, &left, nullptr))
        return nullptr;
    Ac3Layout l{};
    LayoutAt(p, &l);
    const uint32_t bsid = l.bsid_byte >> 3;
    const uint32_t shift = bsid == 9 ? 1 : bsid == 10 ? 2 : bsid == 11 ? 3 : 0;
    static constexpr uint32_t kRates[3] = {48000, 44100, 32000};
    const uint32_t fscod = l.rate_byte >> 6;
    const uint32_t acmod = l.mode_word >> 13;
    // lfeon follows acmod and the mix-level fields A/52 clause 5.3.2 gives for acmod.
    uint32_t lfe_bit = 3;
    if ((acmod & 1) && acmod != 1)
        lfe_bit += 2;
    if (acmod & 4)
        lfe_bit += 2;
    if (acmod == 2)
        lfe_bit += 2;
    const uint32_t lfe = (l.mode_word >> (15 - lfe_bit)) & 1;
    track->sample_rate = kRates[fscod] >> shift;
    track->bit_rate = (kAc3BitRates[(l.rate_byte & 0x3F) / 2] * 1000) >> shift;
    track->channels = kAc3Channels[acmod] + lfe;
    track->codec_id = kCodecAc3;
    return p;
}
