// Start-code searches over elementary-stream bytes, shared by the readers that find
// MPEG video and H.264 units in their payloads, and the H.264 unit payload reader that
// drops emulation-prevention bytes.
#pragma once

#include <cstddef>
#include <cstdint>

// Advance to the first 00 00 01 xx while at least 5 bytes remain; the pointer is left
// on the start code and *code = 0x100 | xx. 0 when fewer than 5 bytes remain.
int FindStartCode(const uint8_t** bytes, size_t* length, uint32_t* code);
// The same for one 32-bit big-endian value; a code in the last 4 bytes is not found.
int FindCode32(const uint8_t** bytes, size_t* length, uint32_t code);

// The bytes of one H.264 NAL unit's payload with its emulation-prevention bytes removed
// (00 00 03 -> 00 00); ends at the next start code or at the end of the data. Start it
// as {payload, length} (pos and zeros 0).
struct NalPayloadBytes {
    const uint8_t* data;
    size_t n;
    size_t pos = 0;
    uint32_t zeros = 0;

    // The next payload byte, or -1 at the end of the unit.
    int Next() {
        if (pos >= n)
            return -1;
        if (zeros >= 2 && data[pos] <= 1)
            return -1;  // 00 00 00 or 00 00 01: the next start code
        if (zeros >= 2 && data[pos] == 3) {
            zeros = 0;
            if (++pos >= n)
                return -1;
        }
        const uint8_t b = data[pos++];
        zeros = b == 0 ? zeros + 1 : 0;
        return b;
    }
};
