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
    // Every emulation-prevention byte and the terminating start code follow two zeros
    // that come after the last removed byte: the scan looks for 00 00 xx with xx <= 3
    // (a byte above 3 at i + 2 rules out i, i + 1 and i + 2), and the bytes between
    // two removals move down in one piece. The two zeros of the terminating start code
    // are moved with the payload (the reader never looks past the unit's end); its 01
    // stays where it is.
    uint8_t* w = start;
    uint8_t* segment = start;   // first byte not yet moved down
    uint8_t* i = start;         // candidate position of the two zeros
    uint32_t removed = 0;
    unit->overflow = 0;
    for (;;) {
        const uint8_t c = i[2];
        if (c > 3) {
            i += 3;
            continue;
        }
        if (i[0] != 0 || i[1] != 0 || c == 0 || c == 2) {
            ++i;
            continue;
        }
        if (c == 1) {
            break;
        }
        // 00 00 03.
        if (removed == capacity) {
            unit->overflow = 1;
            i += 3;   // kept: the zeros after it start afresh
            continue;
        }
        const size_t length = static_cast<size_t>(i + 2 - segment);
        if (w != segment) {
            std::memmove(w, segment, length);
        }
        w += length;
        positions[removed++] = static_cast<uint32_t>(w - start);
        segment = i + 3;
        i = segment;
    }
    // i + 2 is the 01 of the terminating start code.
    const uint8_t* r = i + 2;
    const size_t length = static_cast<size_t>(r - segment);
    if (w != segment) {
        std::memmove(w, segment, length);
    }
    w += length;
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
