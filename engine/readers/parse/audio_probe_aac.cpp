// AAC transport headers: ADTS (ISO/IEC 13818-7 clause 6.2), ADIF and the
// AudioSpecificConfig's first fields (ISO/IEC 14496-3).
#include <algorithm>

#include "engine/base/bit_reader.h"
#include "engine/base/mem.h"
#include "engine/readers/parse/audio_probe.h"

namespace {

// Big-endian bits of a short byte string; reads past the end give zeros and are noted.
struct ConfigBits {
    const uint8_t* bytes;
    size_t length;
    size_t pos = 0;  // bits
    bool overrun = false;

    uint32_t Read(uint32_t n) {
        uint32_t v = 0;
        for (uint32_t i = 0; i < n; i++, pos++) {
            const size_t byte = pos >> 3;
            if (byte >= length) {
                overrun = true;
                v <<= 1;
                continue;
            }
            v = v << 1 | ((bytes[byte] >> (7 - (pos & 7))) & 1);
        }
        return v;
    }
};

// channelConfiguration 1 to 7 as a channel count (7 is 7.1); 0 for none.
constexpr uint32_t kConfigChannels[8] = {0, 1, 2, 3, 4, 5, 6, 8};

// ISO/IEC 14496-3 syntax element ids.
constexpr uint32_t kIdSce = 0;
constexpr uint32_t kIdCpe = 1;
constexpr uint32_t kIdPce = 5;

// aac_frame_length of the ADTS header at p: the whole frame, header included.
uint32_t AdtsFrameLength(const uint8_t* p) {
    return (static_cast<uint32_t>(p[3] & 3) << 11) | (static_cast<uint32_t>(p[4]) << 3) | (p[5] >> 5);
}

// The channels a program_config_element describes, read from just after its element id:
// two for each channel pair, one for each single channel and each LFE. 0 when the
// element names another sampling-frequency index than the frame's or runs past the bytes.
uint32_t PceChannels(ConfigBits& bits, uint32_t sf_index) {
    bits.Read(4 + 2);  // element_instance_tag, object_type
    if (bits.Read(4) != sf_index)
        return 0;
    const uint32_t elements = bits.Read(4) + bits.Read(4) + bits.Read(4);  // front, side, back
    const uint32_t lfe = bits.Read(2);
    bits.Read(3 + 4);  // num_assoc_data_elements, num_valid_cc_elements
    for (const uint32_t field : {4u, 4u, 3u})  // mono and stereo mixdown, matrix mixdown
        if (bits.Read(1))
            bits.Read(field);
    uint32_t channels = lfe;
    for (uint32_t i = 0; i < elements; i++) {
        channels += bits.Read(1) ? 2 : 1;  // is_cpe
        bits.Read(4);                      // element_tag_select
    }
    bits.Read(4 * lfe);
    return bits.overrun ? 0 : channels;
}

// The channels of the ADTS frame at p (left bytes from p, at least 7) when its header is
// one the decoder reads (layer 0, a sampling-frequency index below 12): the channel
// configuration; for configuration 0 the channels of the program_config_element that
// opens the frame's first raw data block (all of them, also where the decoder plays no
// more than two). Encoders put that element in the first frame only: a later frame (or
// a stream whose first frame is lost) opens with its single channel or channel pair
// element, which gives one or two channels. 0 otherwise.
uint32_t AdtsChannels(const uint8_t* p, size_t left) {
    const uint32_t layer = (p[1] >> 1) & 3;
    const uint32_t sf_index = (p[2] >> 2) & 15;
    const uint32_t configuration = ((p[2] & 1) << 2) | (p[3] >> 6);
    if (layer != 0 || sf_index >= 12)
        return 0;
    if (configuration > 0)
        return configuration;
    // The header, then with protection its raw_data_block_positions and crc_check.
    const bool protection = (p[1] & 1) == 0;
    const size_t header = 7 + (protection ? 2 * (static_cast<size_t>(p[6] & 3) + 1) : 0);
    const size_t frame = std::min<size_t>(AdtsFrameLength(p), left);
    if (frame <= header)
        return 0;
    ConfigBits bits{p + header, frame - header};
    const uint32_t id = bits.Read(3);
    if (id == kIdSce || id == kIdCpe)
        return id == kIdCpe ? 2 : 1;
    if (id != kIdPce)
        return 0;
    return PceChannels(bits, sf_index);
}

}  // namespace

bool AacParseConfig(const uint8_t* config, size_t length, uint32_t* sample_rate, uint32_t* channels) {
    if (!config)
        return false;
    ConfigBits bits{config, length};
    if (bits.Read(5) == 31)  // audioObjectTypeExt
        bits.Read(6);
    const uint32_t index = bits.Read(4);
    const uint32_t rate = index == 15 ? bits.Read(24) : AacSampleRate(index);
    const uint32_t layout = bits.Read(4);
    if (bits.overrun || rate == 0)
        return false;
    *sample_rate = rate;
    if (layout < 8 && kConfigChannels[layout])
        *channels = kConfigChannels[layout];
    return true;
}

const uint8_t* AdtsFindFrame(const uint8_t** bytes, size_t* length, uint32_t* frame_size) {
    const uint8_t* p = *bytes;
    size_t left = *length;
    while (left >= 7) {
        if (p[0] == 0xFF && (p[1] & 0xF0) == 0xF0) {
            *bytes = p;
            *length = left;
            if (frame_size)
                *frame_size = AdtsFrameLength(p);
            return p;
        }
        p++;
        left--;
    }
    return nullptr;
}

const uint8_t* AdtsProbe(const uint8_t* bytes, size_t length, AudioTrackInfo* track) {
    const uint8_t* p = bytes;
    size_t left = length;
    while (AdtsFindFrame(&p, &left, nullptr)) {
        const uint32_t channels = AdtsChannels(p, left);
        if (channels > 0) {
            track->channels = channels;
            track->sample_rate = AacSampleRate((p[2] >> 2) & 15);
            track->bit_rate = 0;
            track->codec_id = kCodecAac;
            return p;
        }
        p++;
        left--;
    }
    return nullptr;
}

bool AdtsStartsStream(const uint8_t* bytes, size_t length) {
    if (length < 7 || bytes[0] != 0xFF || (bytes[1] & 0xF0) != 0xF0 || AdtsChannels(bytes, length) == 0)
        return false;
    const size_t size = AdtsFrameLength(bytes);
    if (size < 7 || size > length - 7)
        return false;
    return AdtsSameStream(bytes, bytes + size, 4);
}

bool AdtsSameStream(const uint8_t* frame, const uint8_t* next, size_t available) {
    // The fixed header (ID, layer, protection, profile, rate, channel configuration) is
    // the same in every frame of a stream: its first 26 bits, in the first 4 bytes.
    constexpr uint8_t kFixedBits[4] = {0xFF, 0xFF, 0xFF, 0xC0};
    for (size_t i = 0; i < std::min<size_t>(available, 4); i++)
        if ((next[i] & kFixedBits[i]) != (frame[i] & kFixedBits[i]))
            return false;
    return true;
}

const uint8_t* AdifProbe(const uint8_t* bytes, size_t length, AudioTrackInfo* track) {
    if (length < 4 || bytes[0] != 'A' || bytes[1] != 'D' || bytes[2] != 'I' || bytes[3] != 'F')
        return nullptr;
    BitReader* r = BitReaderCreate(bytes, length);
    if (!r)
        return nullptr;
    BitReaderSkip(r, 32);
    if (BitReaderRead1(r))
        BitReaderSkip(r, 72);  // copyright_id
    BitReaderSkip(r, 2);       // original_copy, home
    const uint32_t bitstream_type = BitReaderRead1(r);
    const uint32_t bit_rate = BitReaderRead(r, 23);
    BitReaderRead(r, 4);  // num_program_config_elements
    if (bitstream_type == 0)
        BitReaderSkip(r, 20);
    BitReaderSkip(r, 4 + 2);  // element_instance_tag, object_type
    const uint32_t sf_index = BitReaderRead(r, 4);
    const uint32_t front = BitReaderRead(r, 4);
    const uint32_t side = BitReaderRead(r, 4);
    const uint32_t back = BitReaderRead(r, 4);
    const uint32_t lfe = BitReaderRead(r, 2);
    const bool complete = r->bits_read <= r->total_bits;
    SdkObjectFree(r);
    if (!complete)
        return nullptr;
    track->sample_rate = AacSampleRate(sf_index);
    track->channels = front + side + back + lfe;
    track->bit_rate = bit_rate;
    track->codec_id = kCodecAac;
    return bytes;
}
