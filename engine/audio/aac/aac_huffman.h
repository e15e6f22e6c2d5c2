// Huffman decoding of the AAC spectral codebooks 1..11 and the scale-factor codebook.
//
// Each codebook is a 4-ary tree walked two bits at a time: 16-bit entries, four per node,
// indexed node x 4 + next two bits. A leaf entry has bit 0 set, its value in entry >> 2,
// and bit 1 set when the codeword ended after the first of the two bits. An inner entry
// holds the next node in entry >> 2. The leaf value of a spectral codebook packs the
// tuple's components from the least significant end (component 0 lowest), each in the
// codebook's bits per component; the scale-factor codebook yields its index 0..120.
#pragma once

#include <cstdint>

#include "engine/audio/aac/aac_bitreader.h"

struct AacCodebookInfo {
    uint8_t tuple_size;      // 4 or 2 (1 for scale factors)
    uint8_t component_bits;  // bits per packed component
    uint8_t offset;          // subtracted from every component
    uint8_t is_unsigned;     // sign bits follow the codeword
    uint8_t has_escape;      // codebook 11: 16 is the escape
    const uint16_t* tree;
};

// Codebooks 0..12 (0 has no tree; 12 is the scale-factor codebook).
extern const AacCodebookInfo kAacCodebooks[13];

inline constexpr int kAacScaleFactorCodebook = 12;

// Walks the tree from the reader's position; returns the leaf value.
inline uint32_t AacHuffmanDecode(AacBitReader* r, const uint16_t* tree) {
    uint32_t node = 0;
    for (;;) {
        uint32_t entry = tree[node * 4 + AacPeekBits(r, 2)];
        if (entry & 1) {
            AacAdvanceBits(r, (entry & 2) ? 1 : 2);
            return entry >> 2;
        }
        AacAdvanceBits(r, 2);
        node = entry >> 2;
    }
}

// Splits a codeword value into its components (minus the codebook offset); returns the
// number of values written (4 or 2).
inline int AacUnpackTuple(const AacCodebookInfo& cb, uint32_t value, int out[4]) {
    uint32_t mask = (1u << cb.component_bits) - 1;
    int n = cb.tuple_size == 4 ? 4 : 2;
    for (int i = 0; i < n; ++i) {
        out[i] = static_cast<int>(value & mask) - cb.offset;
        value >>= cb.component_bits;
    }
    return n;
}

// Codebook 11 escape: for a component of +-16 reads the escape sequence and returns the
// signed magnitude (8192 when the prefix is longer than 32 bits); other values return
// unchanged.
int32_t AacReadEscape(AacBitReader* r, int32_t value);
