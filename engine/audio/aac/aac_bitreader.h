// AacBitReader: most-significant-bit-first reader over one input buffer.
//
// Every syntax element of the AAC core is read through it. The reader never touches a
// byte outside [data, data + size): bits past the end read as 0. `bits_left` is the
// budget of the current frame; it goes negative when an element reads past its frame,
// and the parsers test it after each element to mark the frame bad.
#pragma once

#include <cstdint>

struct AacBitReader {
    const uint8_t* data;   // first byte of the input
    uint32_t size;         // bytes readable from data
    uint32_t pos;          // next bit, counted from data
    int32_t bits_left;     // frame budget in bits (negative: over-read)
};

// Starts at bit 0 of data; bits_left is set by the caller.
void AacBitReaderInit(AacBitReader* r, const uint8_t* data, uint32_t size);

// The next n bits (0..25), most significant first.
inline uint32_t AacPeekBits(const AacBitReader* r, int n) {
    if (n == 0) return 0;
    uint32_t byte = r->pos >> 3;
    uint32_t word;
    if (byte + 4 <= r->size) {
        const uint8_t* p = r->data + byte;
        word = (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
    } else {
        word = 0;
        for (uint32_t i = 0; i < 4; ++i) {
            word <<= 8;
            if (byte + i < r->size) word |= r->data[byte + i];
        }
    }
    return (word << (r->pos & 7)) >> (32 - n);
}

inline void AacAdvanceBits(AacBitReader* r, int n) {
    r->pos += static_cast<uint32_t>(n);
    r->bits_left -= n;
}

inline uint32_t AacGetBits(AacBitReader* r, int n) {
    uint32_t v = AacPeekBits(r, n);
    AacAdvanceBits(r, n);
    return v;
}

inline uint32_t AacGetBit(AacBitReader* r) {
    return AacGetBits(r, 1);
}

// Up to 32 bits.
uint32_t AacGetBitsLong(AacBitReader* r, int n);

// Skips to the next byte boundary; returns the bits skipped (0..7).
int AacByteAlign(AacBitReader* r);

// Moves back n bits (never before the start of the buffer).
void AacRewindBits(AacBitReader* r, int n);

// Skips n bits forward (a negative n rewinds).
void AacSkipBits(AacBitReader* r, int n);

inline uint32_t AacBitsRead(const AacBitReader* r) {
    return r->pos;
}
