/*
 * Turns Huffman codewords into quantised lines, one tuple at a time: the tree walk yields a leaf,
 * the leaf is split into components, and then come the sign bits and any escapes. All sign bits of
 * a tuple precede its first escape, so the two loops can't be merged. On an error q may already be
 * partly written.
 */
#include "engine/audio/aac/aac_huffman.h"

#include "engine/audio/aac/aac_decoder.h"
#include "engine/audio/aac/aac_kernels.h"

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
        // With prefix 110, w is 6 and the next six bits are added to 64, giving 64..127. The 8192
        // used for oversized sequences lies just past the caller's limit of 8191, so it is
        // rejected there.
        magnitude = static_cast<int32_t>((1u << w) + AacGetBits(r, w));
    } else {
        uint32_t v = AacGetBitsLong(r, w);
        magnitude = static_cast<int32_t>((w == 32 ? 0u : (1u << w)) + v);
        if (magnitude < 0 || magnitude > 8192) magnitude = 8192;
    }
    return value < 0 ? -magnitude : magnitude;
}

// Huffman-decodes the quantised values of lines [0, n) into q.
int32_t AacReadCodewordsReference(AacBitReader* r, const AacCodebookInfo& cb, int32_t* q, int n) {
    int values[4];
    for (int k = 0; k < n;) {
        uint32_t leaf = AacHuffmanDecode(r, cb.tree);
        int count = AacUnpackTuple(cb, leaf, values);
        if (cb.is_unsigned) {
            for (int i = 0; i < count; ++i)
                if (values[i] != 0 && AacGetBit(r)) values[i] = -values[i];
        }
        for (int i = 0; i < count; ++i) {
            int32_t v = values[i];
            if (cb.has_escape) {
                v = AacReadEscape(r, v);
                if (v > 8191 || v < -8191) return kAacErrBandData;
            }
            q[k + i] = v;
        }
        k += count;
        if (r->bits_left < 0) return kAacErrBandData;
    }
    return kAacOk;
}

uint32_t AacDecodeScaleFactorReference(AacBitReader* r) {
    return AacHuffmanDecode(r, kAacCodebooks[kAacScaleFactorCodebook].tree);
}
