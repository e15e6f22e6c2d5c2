// Container recognition from a source's first bytes (container_magic.h).
#include "engine/readers/container_magic.h"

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
// Anything but a ring tone or MIDI file may be raw audio; the raw audio reader decides.
bool MagicRawAudioCandidate(const uint8_t* b, size_t n) {
    static constexpr const char* kRingtones[] = {"MThd", "MMMD", "cmid", "melo", "XMF_", "BEGI", "\x02\x4A\x3A\x51"};
    for (const char* magic : kRingtones)
        if (At(b, n, 0, magic, 4))
            return false;
    return true;
}
