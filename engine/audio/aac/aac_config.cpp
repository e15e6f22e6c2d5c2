// AudioSpecificConfig: the parametric-stereo announcement.
#include "engine/audio/aac/aac_config.h"

#include "engine/audio/aac/aac_bitreader.h"

// Reads an AudioSpecificConfig field by field through one bit reader and answers whether it
// announces parametric stereo. Each read moves the position, so fields without influence on the
// answer must still be consumed in order for the sync checks to line up.
bool AacConfigAnnouncesPs(const uint8_t* config, size_t length) {
    if (!config || length == 0 || length > 64) return false;
    AacBitReader r;
    AacBitReaderInit(&r, config, static_cast<uint32_t>(length));
    r.bits_left = static_cast<int32_t>(length * 8);
    uint32_t type = AacGetBits(&r, 5);
    // Type 31 is an escape: six more bits are added to 32, so the bits 000010 give type 34.
    if (type == 31) type = 32 + AacGetBits(&r, 6);
    if (type == 29) return r.bits_left >= 0;
    if (type != 2) return false;  // the extensions follow the GASpecificConfig of AAC-LC only
    if (AacGetBits(&r, 4) == 15) AacGetBitsLong(&r, 24);
    if (AacGetBits(&r, 4) == 0) return false;  // a program_config_element follows
    AacGetBits(&r, 1);                         // frameLengthFlag
    if (AacGetBits(&r, 1)) AacGetBits(&r, 14);  // dependsOnCoreCoder: coreCoderDelay
    AacGetBits(&r, 1);                         // extensionFlag
    if (r.bits_left < 16 || AacGetBits(&r, 11) != 0x2B7 || AacGetBits(&r, 5) != 5 || !AacGetBits(&r, 1))
        return false;
    if (AacGetBits(&r, 4) == 15) AacGetBitsLong(&r, 24);
    // 12 bits are the 11-bit sync and the flag after it.
    if (r.bits_left < 12 || AacGetBits(&r, 11) != 0x548) return false;
    return AacGetBits(&r, 1) == 1 && r.bits_left >= 0;
}
