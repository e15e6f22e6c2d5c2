// NAL unit finding, in-place emulation-prevention removal and its exact undo.
#include "engine/video/h264/h264_bits.h"

#include <cstring>

int H264StartCodeLength(const uint8_t* buffer, size_t length) {
    if (length >= 4 && buffer[0] == 0 && buffer[1] == 0 && buffer[2] == 0 && buffer[3] == 1) {
        return 4;
    }
    if (length >= 3 && buffer[0] == 0 && buffer[1] == 0 && buffer[2] == 1) {
        return 3;
    }
    return 0;
}

void H264NalCompact(uint8_t* start, uint32_t* positions, uint32_t capacity, H264NalUnit* unit) {
    uint8_t* r = start;
    uint8_t* w = start;
    uint32_t zeros = 0;
    uint32_t removed = 0;
    unit->overflow = 0;
    // The two zeros of the terminating start code are copied down with the payload (the
    // reader never looks past the unit's end); its 01 stays where it is.
    for (;;) {
        uint8_t b = *r;
        if (zeros >= 2 && b <= 3) {
            if (b == 1) {
                break;
            }
            if (b == 3) {
                if (removed < capacity) {
                    positions[removed++] = static_cast<uint32_t>(w - start);
                    zeros = 0;
                    ++r;
                    continue;
                }
                unit->overflow = 1;
            }
        }
        *w++ = b;
        ++r;
        zeros = (b == 0) ? zeros + 1 : 0;
    }
    // r points at the 01 of the terminating start code; w - 2 at its first zero (compacted).
    uint32_t compacted = static_cast<uint32_t>(w - start) - 2;
    unit->start = start;
    unit->compactedLength = compacted;
    unit->originalLength = static_cast<uint32_t>(r - start) - 2;
    unit->epbCount = removed;
    unit->startCodeLength = (compacted > 0 && start[compacted - 1] == 0) ? 4 : 3;
}

void H264NalRestore(H264NalUnit* unit, const uint32_t* positions) {
    uint32_t count = unit->epbCount;
    if (count == 0) {
        return;
    }
    uint8_t* p = unit->start;
    // The compacted bytes up to the start code's two zeros, which were moved too.
    uint32_t segmentEnd = unit->compactedLength + 2;
    for (uint32_t i = count; i-- > 0;) {
        uint32_t pos = positions[i];
        std::memmove(p + pos + i + 1, p + pos, segmentEnd - pos);
        p[pos + i] = 3;
        segmentEnd = pos;
    }
    unit->epbCount = 0;
}

void H264BitsInit(H264Bits* bits, const uint8_t* data, size_t length) {
    bits->data = data;
    bits->end = data + length;
    bits->pos = 0;
    bits->sizeBits = static_cast<uint32_t>(length * 8);
    // rbsp_stop_one_bit: the last set bit of the payload (trailing zero bytes ignored).
    size_t n = length;
    while (n > 0 && data[n - 1] == 0) {
        --n;
    }
    if (n == 0) {
        bits->stopBit = 0;
    } else {
        bits->stopBit = static_cast<uint32_t>(n * 8 - 1 - __builtin_ctz(data[n - 1]));
    }
}
