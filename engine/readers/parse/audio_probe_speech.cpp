// Speech codec frames: AMR and AMR-WB storage format (RFC 4867), EVRC (RFC 3558) and
// QCELP (RFC 2658) packets, and the Vorbis identification header.
#include <cstring>

#include "engine/readers/parse/audio_probe.h"

namespace {

// Frame bytes by frame type, header byte included.
constexpr uint8_t kAmrFrameBytes[16] = {13, 14, 16, 18, 20, 21, 27, 32, 6, 1, 1, 1, 1, 1, 1, 1};
// A zero entry marks a frame type with no usable size, which TableFrame refuses; types 14 and 15
// are a header byte with no payload.
constexpr uint8_t kAmrWbFrameBytes[16] = {18, 24, 33, 37, 41, 47, 51, 59, 61, 6, 6, 0, 0, 0, 1, 1};
// Packet bytes by rate byte, header byte included; 0 for rate bytes that are not valid.
constexpr uint8_t kEvrcPacketBytes[15] = {1, 3, 0, 11, 23, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
// Rate bytes of 5 and up have no entry and fail PacketFrame's bound check.
constexpr uint8_t kQcelpPacketBytes[5] = {1, 4, 8, 17, 35};

// The header is at least as long as the text, as the multichannel forms carry 4 more bytes after
// it, so a length check against the header also covers the text comparison.
struct Magic {
    const char* text;
    size_t length;
    size_t header;  // bytes before the first frame
};

// Without a matching magic, the data is accepted only if the track already names this codec;
// frames are then taken to start at the first byte. The track is written only on success.
const uint8_t* ProbeMagic(const uint8_t* bytes, size_t length, AudioTrackInfo* track, const Magic (&magics)[2],
                          uint32_t codec, uint32_t rate) {
    const uint8_t* first = nullptr;
    for (const Magic& m : magics)
        if (length >= m.header && std::memcmp(bytes, m.text, m.length) == 0) {
            first = bytes + m.header;
            break;
        }
    if (!first && track->codec_id == codec)
        first = bytes;
    if (!first)
        return nullptr;
    track->sample_rate = rate;
    track->channels = 1;
    track->codec_id = codec;
    return first;
}

// Looks only at the current position and moves neither pointer nor length. Only the header byte
// has to be present, so the reported size can exceed *length and the caller must compare the two.
const uint8_t* TableFrame(const uint8_t** bytes, size_t* length, uint32_t* frame_size, const uint8_t (&table)[16]) {
    if (*length < 1)
        return nullptr;
    // The frame type is bits 3 to 6 of the header byte: 0x3C gives 7, which is 32 bytes in the AMR
    // table.
    const uint32_t size = table[(**bytes >> 3) & 15];
    // A frame type without a size cannot be stepped over; it ends the search.
    if (size == 0)
        return nullptr;
    if (frame_size)
        *frame_size = size;
    return *bytes;
}

// Skips bytes until one is a valid rate byte, then moves the caller's pointer and length there;
// with no match both stay as they were. For QCELP, 07 04 skips the 07 and reports 35 bytes at the
// 04.
template <size_t N>
const uint8_t* PacketFrame(const uint8_t** bytes, size_t* length, uint32_t* frame_size, const uint8_t (&table)[N]) {
    const uint8_t* p = *bytes;
    size_t left = *length;
    while (left >= 1) {
        // The bound check must come first, since the byte itself is the table index.
        if (*p < N && table[*p] != 0) {
            *bytes = p;
            *length = left;
            if (frame_size)
                *frame_size = table[*p];
            return p;
        }
        p++;
        left--;
    }
    return nullptr;
}

}  // namespace

const uint8_t* AmrProbe(const uint8_t* bytes, size_t length, AudioTrackInfo* track) {
    static constexpr Magic kMagics[2] = {{"#!AMR\n", 6, 6}, {"#!AMR_MC1.0\n", 12, 16}};
    return ProbeMagic(bytes, length, track, kMagics, kCodecAmr, 8000);
}

const uint8_t* AmrWbProbe(const uint8_t* bytes, size_t length, AudioTrackInfo* track) {
    static constexpr Magic kMagics[2] = {{"#!AMR-WB\n", 9, 9}, {"#!AMR-WB_MC1.0\n", 15, 19}};
    return ProbeMagic(bytes, length, track, kMagics, kCodecAmrWb, 16000);
}

const uint8_t* AmrFindFrame(const uint8_t** bytes, size_t* length, uint32_t* frame_size) {
    return TableFrame(bytes, length, frame_size, kAmrFrameBytes);
}

const uint8_t* AmrWbFindFrame(const uint8_t** bytes, size_t* length, uint32_t* frame_size) {
    return TableFrame(bytes, length, frame_size, kAmrWbFrameBytes);
}

const uint8_t* EvrcFindFrame(const uint8_t** bytes, size_t* length, uint32_t* frame_size) {
    return PacketFrame(bytes, length, frame_size, kEvrcPacketBytes);
}

const uint8_t* QcelpFindFrame(const uint8_t** bytes, size_t* length, uint32_t* frame_size) {
    return PacketFrame(bytes, length, frame_size, kQcelpPacketBytes);
}

const uint8_t* EvrcProbe(const uint8_t* bytes, size_t length, AudioTrackInfo* track) {
    const uint8_t* p = bytes;
    size_t left = length;
    // The search runs on local copies, so the returned pointer may lie beyond the start of the
    // input, and the track stays untouched when nothing is found.
    if (!EvrcFindFrame(&p, &left, nullptr))
        return nullptr;
    track->sample_rate = 8000;
    track->channels = 1;
    track->codec_id = kCodecEvrc;
    return p;
}

const uint8_t* QcelpProbe(const uint8_t* bytes, size_t length, AudioTrackInfo* track) {
    const uint8_t* p = bytes;
    size_t left = length;
    if (!QcelpFindFrame(&p, &left, nullptr))
        return nullptr;
    track->sample_rate = 8000;
    track->channels = 1;
    track->codec_id = kCodecQcelp;
    return p;
}

const uint8_t* VorbisProbe(const uint8_t* bytes, size_t length, AudioTrackInfo* track) {
    // 24 bytes cover the last field read, the four bytes at offset 20. The comparison starts at 1
    // because the packet type byte precedes the text.
    if (length < 24 || std::memcmp(bytes + 1, "vorbis", 6) != 0)
        return nullptr;
    auto le32 = [&](size_t i) {
        return static_cast<uint32_t>(bytes[i]) | static_cast<uint32_t>(bytes[i + 1]) << 8 |
               static_cast<uint32_t>(bytes[i + 2]) << 16 | static_cast<uint32_t>(bytes[i + 3]) << 24;
    };
    track->channels = bytes[11];
    track->sample_rate = le32(12);
    // Offset 20 holds the nominal bit rate; the maximum at 16 is passed over.
    track->bit_rate = le32(20);
    track->codec_id = kCodecVorbis;
    return bytes;
}
