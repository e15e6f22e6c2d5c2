#include "engine/audio/aac/aac_huffman.h"

int32_t AacReadEscape(AacBitReader* r, int32_t value) {
    if (value != 16 && value != -16) return value;
    int w = 4;
    while (AacGetBit(r) == 1) {
        ++w;
        if (w > 32) break;
        if (r->bits_left < 0) break;
    }
    int32_t magnitude;
    if (w > 32) {
        magnitude = 8192;
    } else if (w <= 16) {
        magnitude = static_cast<int32_t>((1u << w) + AacGetBits(r, w));
    } else {
        uint32_t v = AacGetBitsLong(r, w);
        magnitude = static_cast<int32_t>((w == 32 ? 0u : (1u << w)) + v);
        if (magnitude < 0 || magnitude > 8192) magnitude = 8192;
    }
    return value < 0 ? -magnitude : magnitude;
}
