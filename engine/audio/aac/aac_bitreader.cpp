#include "engine/audio/aac/aac_bitreader.h"

void AacBitReaderInit(AacBitReader* r, const uint8_t* data, uint32_t size) {
    r->data = data;
    r->size = data ? size : 0;
    r->pos = 0;
    r->bits_left = 0;
}

uint32_t AacGetBitsLong(AacBitReader* r, int n) {
    if (n <= 16) return AacGetBits(r, n);
    uint32_t high = AacGetBits(r, n - 16);
    return (high << 16) | AacGetBits(r, 16);
}

int AacByteAlign(AacBitReader* r) {
    int skip = static_cast<int>((8 - (r->pos & 7)) & 7);
    AacAdvanceBits(r, skip);
    return skip;
}

void AacRewindBits(AacBitReader* r, int n) {
    if (n <= 0) return;
    uint32_t back = static_cast<uint32_t>(n) > r->pos ? r->pos : static_cast<uint32_t>(n);
    r->pos -= back;
    r->bits_left += static_cast<int32_t>(back);
}

void AacSkipBits(AacBitReader* r, int n) {
    if (n < 0) {
        AacRewindBits(r, -n);
        return;
    }
    AacAdvanceBits(r, n);
}
