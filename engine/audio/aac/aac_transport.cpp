// ADTS and ADIF headers, program_config_element and the ADTS CRC (ISO/IEC 14496-3
// adts_frame, adif_header, program_config_element, adts_error_check).
#include <cstring>

#include "engine/audio/aac/aac_internal.h"
#include "engine/audio/aac/aac_tables.h"

namespace {

constexpr uint16_t kCrcPolynomial = 0x8005;  // x^16 + x^15 + x^2 + 1
constexpr int kHeaderBits = 56;
constexpr uint32_t kMaxRegionStartBytes = 3092;

// Feeds one bit, most significant first: the register's top bit is XORed with the input bit, and
// the polynomial is applied when they differ. From 0x8000, a 0 bit gives 0x8005 and a 1 bit gives
// 0.
uint16_t CrcBit(uint16_t crc, uint32_t bit) {
    uint32_t feedback = bit ^ (crc >> 15);
    crc = static_cast<uint16_t>(crc << 1);
    return feedback ? static_cast<uint16_t>(crc ^ kCrcPolynomial) : crc;
}

}  // namespace

// Each table entry is what its index becomes after eight zero bits, so AacCrcCheck can take whole
// bytes at once: entry 1 starts as 0x0100, reaches 0x8000 after seven shifts and ends as 0x8005.
// Needed once before any check.
void AacCrcInit(AacCrcState* crc) {
    for (int i = 0; i < 256; ++i) {
        uint16_t c = static_cast<uint16_t>(i << 8);
        for (int b = 0; b < 8; ++b) c = (c & 0x8000) ? static_cast<uint16_t>((c << 1) ^ kCrcPolynomial)
                                                     : static_cast<uint16_t>(c << 1);
        crc->table[i] = c;
    }
    AacCrcReset(crc);
}

// Drops the recorded regions but keeps the table, crc_check and the enabled flag.
void AacCrcReset(AacCrcState* crc) {
    crc->region_count = 0;
    crc->suppressed = 0;
}

// Keeps a copy of the reader, so the bits can be read again once the frame's CRC is known. The
// limit is in bits; 0 means the region's whole length. Gives -1 when four regions are in use,
// which AacCrcEndRegion ignores.
int AacCrcStartRegion(AacCrcState* crc, const AacBitReader* r, int32_t limit) {
    if (crc->region_count >= 4) return -1;
    AacCrcRegion& region = crc->regions[crc->region_count];
    region.start = *r;
    region.limit = limit;
    // Marks the region as open; AacCrcCheck fails if it is still open then.
    region.length = -1;
    return crc->region_count++;
}

void AacCrcEndRegion(AacCrcState* crc, const AacBitReader* r, int index) {
    if (index < 0 || index >= crc->region_count) return;
    AacCrcRegion& region = crc->regions[index];
    region.length = static_cast<int32_t>(r->pos - region.start.pos);
    if (region.limit == 0) region.limit = region.length;
}

// Runs one CRC through all regions in the order they were started, so that order must match the
// encoder's. The region list is emptied on success and failure alike.
int32_t AacCrcCheck(AacCrcState* crc) {
    uint16_t value = 0xFFFF;
    int32_t result = kAacOk;
    for (int i = 0; i < crc->region_count && result == kAacOk; ++i) {
        AacCrcRegion& region = crc->regions[i];
        if (region.start.bits_left < 0 || region.length < 0 ||
            (region.start.pos >> 3) > kMaxRegionStartBytes || region.limit > 192 * 8) {
            result = kAacErrCrc;
            break;
        }
        AacBitReader copy = region.start;
        // A region longer than its limit is cut there, a shorter one is padded with zero bits.
        // With limit 192 and length 100: 12 bytes from the table, 4 single bits, then 92 zeros.
        int real = region.length < region.limit ? region.length : region.limit;
        int done = 0;
        while (real - done >= 8) {
            uint32_t byte = AacGetBits(&copy, 8);
            value = static_cast<uint16_t>(crc->table[(byte ^ (value >> 8)) & 0xFF] ^ (value << 8));
            done += 8;
        }
        for (; done < real; ++done) value = CrcBit(value, AacGetBit(&copy));
        for (; done < region.limit; ++done) value = CrcBit(value, 0);  // zero fill
    }
    if (result == kAacOk && value != crc->crc_check) result = kAacErrCrc;
    crc->region_count = 0;
    return result;
}

// Leaves the reader after the header and its CRC word, if there is one. The configuration and
// raw_blocks are written only after every check has passed, so a rejected header leaves them as
// they were.
int32_t AacReadAdtsHeader(AacBitReader* r, AacStreamConfig* cfg, AacCrcState* crc, int* raw_blocks) {
    if (r->bits_left <= 0) return kAacErrAdtsHeader;
    crc->enabled = 1;
    AacCrcReset(crc);
    // Must start before the sync word is read and end before the CRC word: the region covers
    // exactly the 56 header bits.
    int region = AacCrcStartRegion(crc, r, kHeaderBits);
    if (AacGetBits(r, 12) != 0xFFF) return kAacErrAdtsHeader;
    AacGetBit(r);  // ID
    uint32_t layer = AacGetBits(r, 2);
    uint32_t protection_absent = AacGetBit(r);
    uint32_t profile = AacGetBits(r, 2);
    uint32_t sampling_index = AacGetBits(r, 4);
    AacGetBit(r);  // private_bit
    uint32_t channel_config = AacGetBits(r, 3);
    AacGetBits(r, 4);  // original_copy, home, copyright id bit and start
    uint32_t frame_length = AacGetBits(r, 13);
    AacGetBits(r, 11);  // adts_buffer_fullness
    uint32_t blocks = AacGetBits(r, 2);
    AacCrcEndRegion(crc, r, region);
    if (protection_absent == 0) {
        crc->crc_check = static_cast<uint16_t>(AacGetBits(r, 16));
    } else {
        crc->enabled = 0;
    }
    int header_bits = protection_absent ? 56 : 72;
    if (layer != 0 || sampling_index > 11 || channel_config > 2) return kAacErrAdtsHeader;
    // The length is in bytes, header included: at most 778 for one channel and 1,546 for two.
    // Configuration 0 gives no channel count here, so it has no such bound.
    if (channel_config != 0 && frame_length > channel_config * 768 + 10) return kAacErrAdtsHeader;
    // The header is already consumed, so only the rest of the frame must be present: 200 bytes
    // without a CRC need 1,544 more bits.
    if (r->bits_left < static_cast<int32_t>(frame_length * 8) - header_bits) return kAacErrAdtsHeader;
    // A length below the header's own size makes the subtraction above negative, so it needs its
    // own test.
    if (static_cast<int32_t>(frame_length) * 8 < header_bits) return kAacErrAdtsHeader;
    cfg->sampling_index = static_cast<int32_t>(sampling_index);
    cfg->profile = static_cast<int32_t>(profile);
    cfg->channel_config = static_cast<int32_t>(channel_config);
    cfg->sample_rate = kAacSampleRates[sampling_index].rate;
    *raw_blocks = static_cast<int>(blocks) + 1;
    return kAacOk;
}

// Looks at a possible header without consuming it and returns its size in bits, or 0 when it does
// not fit. frame_length is written in both cases, so use it only after a nonzero result.
int AacProbeAdtsHeader(AacBitReader* r, int* frame_length) {
    uint32_t start = r->pos;
    int32_t left = r->bits_left;
    uint32_t sync = AacGetBits(r, 12);
    AacGetBit(r);
    uint32_t layer = AacGetBits(r, 2);
    uint32_t protection_absent = AacGetBit(r);
    AacGetBits(r, 2);
    uint32_t sampling_index = AacGetBits(r, 4);
    AacGetBit(r);
    uint32_t channel_config = AacGetBits(r, 3);
    AacGetBits(r, 4);
    *frame_length = static_cast<int>(AacGetBits(r, 13));
    r->pos = start;
    r->bits_left = left;
    if (sync != 0xFFF || layer != 0 || sampling_index > 11 || channel_config > 2) return 0;
    return protection_absent ? 56 : 72;
}

int AacCheckAdif(AacBitReader* r) {
    uint32_t id = AacGetBitsLong(r, 32);
    AacRewindBits(r, 32);
    return id == 0x41444946u ? 1 : 0;  // "ADIF"
}

// Reads the element to its end even when there are too many channels, so the reader stands behind
// it either way. More than two channels, LFE included, give -1.
int32_t AacReadProgramConfig(AacBitReader* r, uint8_t* object_type, uint8_t* sampling_index) {
    AacGetBits(r, 4);  // element_instance_tag
    *object_type = static_cast<uint8_t>(AacGetBits(r, 2));
    *sampling_index = static_cast<uint8_t>(AacGetBits(r, 4));
    int front = static_cast<int>(AacGetBits(r, 4));
    int side = static_cast<int>(AacGetBits(r, 4));
    int back = static_cast<int>(AacGetBits(r, 4));
    int lfe = static_cast<int>(AacGetBits(r, 2));
    int assoc = static_cast<int>(AacGetBits(r, 3));
    int cc = static_cast<int>(AacGetBits(r, 4));
    if (AacGetBit(r)) AacGetBits(r, 4);  // mono mixdown
    if (AacGetBit(r)) AacGetBits(r, 4);  // stereo mixdown
    if (AacGetBit(r)) AacGetBits(r, 3);  // matrix mixdown index + pseudo surround
    int channels = 0;
    for (int i = 0; i < front + side + back; ++i) {
        // The flag marks a channel pair: one pair and one LFE count as 3.
        channels += AacGetBit(r) ? 2 : 1;
        AacGetBits(r, 4);
    }
    channels += lfe;
    // LFE and associated-data entries take 4 bits each, coupling entries 5.
    AacSkipBits(r, lfe * 4 + assoc * 4 + cc * 5);
    AacByteAlign(r);
    int comment = static_cast<int>(AacGetBits(r, 8));
    AacSkipBits(r, comment * 8);
    return channels > 2 ? -1 : 0;
}

int32_t AacReadAdifHeader(AacBitReader* r, AacAdifHeader* adif) {
    if (AacGetBitsLong(r, 32) != 0x41444946u) return kAacErrAdifHeader;
    adif->copyright_present = static_cast<uint8_t>(AacGetBit(r));
    if (adif->copyright_present) AacSkipBits(r, 72);
    adif->original_copy = static_cast<uint8_t>(AacGetBit(r));
    adif->home = static_cast<uint8_t>(AacGetBit(r));
    adif->bitstream_type = static_cast<uint8_t>(AacGetBit(r));
    adif->bitrate = static_cast<int32_t>(AacGetBits(r, 23));
    // The field holds the count less one, so there are 1 to 16 elements and both output arrays
    // need room for 16.
    adif->num_pce = static_cast<uint8_t>(AacGetBits(r, 4) + 1);
    for (int i = 0; i < adif->num_pce; ++i) {
        // Only this stream type has a 20-bit buffer fullness before each element; without the skip
        // every later field would be read from the wrong place.
        if (adif->bitstream_type == 0) AacSkipBits(r, 20);
        AacReadProgramConfig(r, &adif->object_type[i], &adif->sampling_index[i]);
    }
    // One test at the end covers all the reads above, since running past the input leaves
    // bits_left negative.
    return r->bits_left < 0 ? kAacErrAdifHeader : kAacOk;
}
