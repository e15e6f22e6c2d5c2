// BitReader: reads bit fields most-significant bit first from a byte buffer.
//
// Used for codec headers (sequence parameter sets, VOL headers, AAC configurations).
// Reads never touch memory outside the buffer: bytes past its end (or before its
// start, after a backward skip) read as zero, so a caller that runs off the end gets
// zero bits rather than a fault. Callers detect the end by comparing bits_read with
// total_bits. Free a reader with SdkObjectFree.
#pragma once

#include <cstddef>
#include <cstdint>

struct BitReader {
    const uint8_t* current;  // byte holding the next bit
    uint32_t bit_offset;     // 0-7 within *current, 0 = most significant bit
    uint32_t bits_read;      // bits consumed by reads and skips
    uint32_t total_bits;     // length * 8
    const uint8_t* start;    // the buffer
    const uint8_t* end;      // one past its last byte
};

// A reader at bit 0 of the buffer; null when memory runs out or the buffer is longer
// than total_bits can count.
BitReader* BitReaderCreate(const uint8_t* buffer, size_t length);
// Moves by n bits (negative moves back).
void BitReaderSkip(BitReader* reader, int32_t n);
// The next n bits (0 to 32; n = 0 gives 0 and moves nothing), most significant first.
uint32_t BitReaderRead(BitReader* reader, uint32_t n);
// The next bit.
uint32_t BitReaderRead1(BitReader* reader);
// Skips to the next byte boundary; returns the bits skipped (0 at a boundary).
uint32_t BitReaderAlign(BitReader* reader);

// H.264 ue(v): n leading zero bits, a one, then n bits; value 2^n - 1 + those bits.
uint32_t ReadExpGolomb(BitReader* reader);
