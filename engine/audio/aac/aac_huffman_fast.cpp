// Huffman decoding of a band's codewords, fast version of AacReadCodewordsReference.
//
// Instead of walking each codebook's tree two bits at a time, one peek of kLookupBits
// bits indexes a table built once from the tree: every codeword of at most that many
// bits resolves there to its length and its unpacked components. Longer codewords
// resume the tree walk at the node the table names. The sign bits of a tuple are read
// with one peek. Bits consumed, values written and the order of the escape reads and
// of the error checks are the reference's, so the reader ends in the same state.
#include "engine/audio/aac/aac_decoder.h"
#include "engine/audio/aac/aac_huffman.h"
#include "engine/audio/aac/aac_kernels.h"

namespace {

constexpr int kLookupBits = 8;  // even: the trees consume two bits per step

struct Entry {
    int8_t value[4];   // unpacked components (offset removed)
    uint8_t bits;      // codeword length; 0: longer than kLookupBits
    uint8_t nonzero;   // components that are not 0 (their sign bits follow if unsigned)
    uint16_t node;     // with bits == 0: the tree node reached after kLookupBits bits
};

Entry g_lookup[12][1 << kLookupBits];  // codebooks 1..11 at [cb]

void Unpack(const AacCodebookInfo& cb, uint32_t leaf, Entry* e) {
    int values[4] = {0, 0, 0, 0};
    int count = AacUnpackTuple(cb, leaf, values);
    e->nonzero = 0;
    for (int i = 0; i < 4; ++i) {
        e->value[i] = static_cast<int8_t>(i < count ? values[i] : 0);
        if (i < count && values[i] != 0) ++e->nonzero;
    }
}

// Walks the tree on the bits of `pattern` (kLookupBits bits, most significant first).
void Fill(const AacCodebookInfo& cb, uint32_t pattern, Entry* e) {
    uint32_t node = 0;
    int used = 0;
    while (used < kLookupBits) {
        uint32_t two = (pattern >> (kLookupBits - 2 - used)) & 3;
        uint32_t entry = cb.tree[node * 4 + two];
        if (entry & 1) {
            e->bits = static_cast<uint8_t>(used + ((entry & 2) ? 1 : 2));
            e->node = 0;
            Unpack(cb, entry >> 2, e);
            return;
        }
        used += 2;
        node = entry >> 2;
    }
    *e = Entry{};
    e->node = static_cast<uint16_t>(node);
}

// The tree walk of AacHuffmanDecode, from an inner node.
inline uint32_t WalkFrom(AacBitReader* r, const uint16_t* tree, uint32_t node) {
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

}  // namespace

void AacHuffmanFastInit() {
    for (int cb = 1; cb <= 11; ++cb) {
        for (uint32_t p = 0; p < (1u << kLookupBits); ++p) Fill(kAacCodebooks[cb], p, &g_lookup[cb][p]);
    }
}

int32_t AacReadCodewordsFast(AacBitReader* r, const AacCodebookInfo& cb, int32_t* q, int n) {
    const Entry* table = g_lookup[&cb - kAacCodebooks];
    const int count = cb.tuple_size == 4 ? 4 : 2;
    for (int k = 0; k < n; k += count) {
        const Entry* e = &table[AacPeekBits(r, kLookupBits)];
        int32_t v[4];
        int nonzero;
        if (e->bits) {
            AacAdvanceBits(r, e->bits);
            for (int i = 0; i < 4; ++i) v[i] = e->value[i];
            nonzero = e->nonzero;
        } else {
            AacAdvanceBits(r, kLookupBits);
            Entry slow;
            Unpack(cb, WalkFrom(r, cb.tree, e->node), &slow);
            for (int i = 0; i < 4; ++i) v[i] = slow.value[i];
            nonzero = slow.nonzero;
        }
        if (cb.is_unsigned && nonzero) {
            uint32_t signs = AacGetBits(r, nonzero);
            uint32_t bit = 1u << (nonzero - 1);
            for (int i = 0; i < count; ++i) {
                if (v[i] == 0) continue;
                if (signs & bit) v[i] = -v[i];
                bit >>= 1;
            }
        }
        if (cb.has_escape) {
            for (int i = 0; i < count; ++i) {
                int32_t x = AacReadEscape(r, v[i]);
                if (x > 8191 || x < -8191) return kAacErrBandData;
                q[k + i] = x;
            }
        } else {
            for (int i = 0; i < count; ++i) q[k + i] = v[i];
        }
        if (r->bits_left < 0) return kAacErrBandData;
    }
    return kAacOk;
}
