#include "engine/base/bit_length.h"

uint32_t BitLength(int32_t x) {
    if (x < 0)
        return 0;
    if (x <= 1)
        return 1;
    uint32_t bits = 0;
    for (auto v = static_cast<uint32_t>(x); v; v >>= 1)
        bits++;
    return bits;
}
