// Huffman decoding of a band's codewords, fast version of AacReadCodewordsReference.
//
// Instead of walking each codebook's tree two bits at a time, one peek of kLookupBits
// bits indexes a table built once from the tree: every codeword of at most that many
// bits resolves there to its length and its unpacked components, with the sign bits
// of an unsigned codebook applied when they too fall inside the peeked bits. Longer codewords
// resume the tree walk at the node the table names. The sign bits of a tuple are read
// with one peek, and the bits come from a 64-bit cache refilled eight bytes at a time
// (bytes past the buffer read as 0, as in the reader), with the position and budget
// kept in locals for the band. Bits consumed, values written
// and the order of the escape reads and of the error checks are the reference's, so
// the reader ends in the same state.
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "engine/audio/aac/aac_decoder.h"
#include "engine/audio/aac/aac_huffman.h"
#include "engine/audio/aac/aac_kernels.h"

namespace {

constexpr int kLookupBits = 10;  // even: the trees consume two bits per step

// Eight bytes, so that the tables of all codebooks stay small in the cache.
struct Entry {
    int8_t value[4];       // unpacked components (offset removed)
    uint8_t sign_shifts;   // two bits per component, component i at bits 2i: where its
                           // sign bit sits in the tuple's sign bits
    uint8_t bits;          // codeword length (with the sign bits when they are applied
                           // already); 0: longer than kLookupBits
    uint8_t nonzero;       // sign bits still to read: the components that are not 0, of
                           // an unsigned codebook, unless the entry applied them
    uint8_t unused;
};

Entry g_lookup[12][1 << kLookupBits];  // codebooks 1..11 at [cb]
// With bits == 0: the tree node reached after kLookupBits bits.
uint16_t g_node[12][1 << kLookupBits];

inline int SignShift(const Entry& e, int i) {
    return (e.sign_shifts >> (2 * i)) & 3;
}

// Scale-factor codewords of at most kLookupBits bits: index << 5 | length; 0 marks a
// longer codeword, whose tree node after kLookupBits bits is in g_scale_node.
uint16_t g_scale_lookup[1 << kLookupBits];
uint16_t g_scale_node[1 << kLookupBits];

void Unpack(const AacCodebookInfo& cb, uint32_t leaf, Entry* e) {
    int values[4] = {0, 0, 0, 0};
    int count = AacUnpackTuple(cb, leaf, values);
    e->nonzero = 0;
    for (int i = 0; i < 4; ++i) {
        e->value[i] = static_cast<int8_t>(i < count ? values[i] : 0);
        if (i < count && values[i] != 0) ++e->nonzero;
    }
    // The sign bits come most significant first, one per non-zero component in order;
    // a zero component's shift is arbitrary (its negation is 0 again).
    int rank = 0;
    e->sign_shifts = 0;
    for (int i = 0; i < 4; ++i) {
        int shift = e->nonzero > rank ? e->nonzero - 1 - rank : 0;
        e->sign_shifts = static_cast<uint8_t>(e->sign_shifts | shift << (2 * i));
        if (e->value[i] != 0) ++rank;
    }
}

// Walks the tree on the bits of `pattern` (kLookupBits bits, most significant first).
void Fill(const AacCodebookInfo& cb, uint32_t pattern, Entry* e, uint16_t* node_out) {
    uint32_t node = 0;
    int used = 0;
    while (used < kLookupBits) {
        uint32_t two = (pattern >> (kLookupBits - 2 - used)) & 3;
        uint32_t entry = cb.tree[node * 4 + two];
        if (entry & 1) {
            e->bits = static_cast<uint8_t>(used + ((entry & 2) ? 1 : 2));
            *node_out = 0;
            Unpack(cb, entry >> 2, e);
            int length = e->bits + e->nonzero;
            if (cb.is_unsigned && e->nonzero && length <= kLookupBits) {
                // The sign bits follow inside the peeked bits: apply them here, so
                // that the entry stands for the codeword and its signs together.
                uint32_t signs = (pattern >> (kLookupBits - length)) & ((1u << e->nonzero) - 1);
                for (int i = 0; i < 4; ++i) {
                    if ((signs >> SignShift(*e, i)) & 1) e->value[i] = static_cast<int8_t>(-e->value[i]);
                }
                e->bits = static_cast<uint8_t>(length);
                e->nonzero = 0;
            }
            return;
        }
        used += 2;
        node = entry >> 2;
    }
    *e = Entry{};
    *node_out = static_cast<uint16_t>(node);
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
        for (uint32_t p = 0; p < (1u << kLookupBits); ++p) Fill(kAacCodebooks[cb], p, &g_lookup[cb][p], &g_node[cb][p]);
    }
    const uint16_t* tree = kAacCodebooks[kAacScaleFactorCodebook].tree;
    for (uint32_t p = 0; p < (1u << kLookupBits); ++p) {
        uint32_t node = 0;
        int used = 0;
        g_scale_lookup[p] = 0;
        g_scale_node[p] = 0;
        while (used < kLookupBits) {
            uint32_t entry = tree[node * 4 + ((p >> (kLookupBits - 2 - used)) & 3)];
            if (entry & 1) {
                int bits = used + ((entry & 2) ? 1 : 2);
                g_scale_lookup[p] = static_cast<uint16_t>(((entry >> 2) << 5) | static_cast<uint32_t>(bits));
                break;
            }
            used += 2;
            node = entry >> 2;
        }
        if (g_scale_lookup[p] == 0) g_scale_node[p] = static_cast<uint16_t>(node);
    }
}

uint32_t AacDecodeScaleFactorFast(AacBitReader* r) {
    uint32_t p = AacPeekBits(r, kLookupBits);
    uint32_t hit = g_scale_lookup[p];
    if (hit) {
        AacAdvanceBits(r, static_cast<int>(hit & 31));
        return hit >> 5;
    }
    AacAdvanceBits(r, kLookupBits);
    return WalkFrom(r, kAacCodebooks[kAacScaleFactorCodebook].tree, g_scale_node[p]);
}

namespace {

// The reader's next bits, most significant first, loaded eight bytes at a time. The
// band's budget lives in a local (stores of decoded values could otherwise alias the
// reader and force it back to memory after every line), and the position and the
// loaded bits follow from it: consuming a codeword is a shift and a subtraction. The
// state is written back to the reader before anything else reads it (escapes, long
// codewords) and on return, and read again after.
struct BandReader {
    const uint8_t* data;
    uint32_t size;
    uint32_t start_pos;  // the position when the budget was start_left
    int32_t start_left;
    int32_t bits_left;
    int32_t refill_left;  // below this budget fewer than 32 loaded bits remain
    uint64_t bits;

    explicit BandReader(const AacBitReader* r)
        : data(r->data), size(r->size), start_pos(r->pos), start_left(r->bits_left), bits_left(r->bits_left),
          refill_left(0), bits(0) {}

    uint32_t Pos() const { return start_pos + static_cast<uint32_t>(start_left - bits_left); }

    void Fill() {
        uint32_t pos = Pos();
        uint32_t byte = pos >> 3;
        uint64_t word = 0;
        if (byte + 8 <= size) {
            memcpy(&word, data + byte, 8);
            word = __builtin_bswap64(word);
        } else {
            for (uint32_t i = 0; i < 8; ++i) word = (word << 8) | (byte + i < size ? data[byte + i] : 0u);
        }
        int skip = static_cast<int>(pos & 7);
        bits = word << skip;
        refill_left = bits_left - (64 - skip - 32);  // at least 57 bits loaded
    }

    bool NeedsFill() const { return bits_left < refill_left; }

    void Consume(int n) {
        bits <<= n;
        bits_left -= n;
    }

    void Store(AacBitReader* r) const {
        r->pos = Pos();
        r->bits_left = bits_left;
    }

    // After the reader moved on its own: take its state and reload the cache.
    void Load(const AacBitReader* r) {
        start_pos = r->pos;
        start_left = r->bits_left;
        bits_left = r->bits_left;
        Fill();
    }
};

// q[0..kCount) = value[0..kCount), the bytes widened with their signs.
template <int kCount>
inline void StoreValues(const int8_t* value, int32_t* q) {
#if defined(__SSE2__)
    int32_t packed;
    memcpy(&packed, value, 4);
    __m128i v = _mm_cvtsi32_si128(packed);
    v = _mm_unpacklo_epi8(v, v);
    v = _mm_srai_epi32(_mm_unpacklo_epi16(v, v), 24);
    if (kCount == 4) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(q), v);
    } else {
        _mm_storel_epi64(reinterpret_cast<__m128i*>(q), v);
    }
#else
    for (int i = 0; i < kCount; ++i) q[i] = value[i];
#endif
}

// One band of one kind of codebook: tuple size, sign bits, escapes known at compile time.
template <int kCount, bool kUnsigned, bool kEscape>
int32_t ReadBand(AacBitReader* r, const AacCodebookInfo& cb, const Entry* table, const uint16_t* nodes, int32_t* q,
                 int n) {
    BandReader c(r);
    c.Fill();
    for (int k = 0; k < n; k += kCount) {
        // A table codeword (up to kLookupBits) and its sign bits (up to 4) fit in 32.
        if (c.NeedsFill()) c.Fill();
        uint32_t index = static_cast<uint32_t>(c.bits >> (64 - kLookupBits));
        const Entry* e = &table[index];
        Entry slow;
        if (e->bits) {
            c.Consume(e->bits);
        } else {
            c.Consume(kLookupBits);
            c.Store(r);
            Unpack(cb, WalkFrom(r, cb.tree, nodes[index]), &slow);
            e = &slow;
            c.Load(r);
        }
        if (!kEscape && !(kUnsigned && e->nonzero)) {
            // No sign bits to read (or already applied): the entry's values as they stand.
            StoreValues<kCount>(e->value, q + k);
            if (c.bits_left < 0) {
                c.Store(r);
                return kAacErrBandData;
            }
            continue;
        }
        int32_t v[kCount];
        for (int i = 0; i < kCount; ++i) v[i] = e->value[i];
        if (kUnsigned && e->nonzero) {
            uint32_t signs = static_cast<uint32_t>(c.bits >> (64 - e->nonzero));
            c.Consume(e->nonzero);
            for (int i = 0; i < kCount; ++i) {
                int32_t negate = -static_cast<int32_t>((signs >> SignShift(*e, i)) & 1);
                v[i] = (v[i] ^ negate) - negate;
            }
        }
        if (kEscape) {
            for (int i = 0; i < kCount; ++i) {
                int32_t x = v[i];
                if (x == 16 || x == -16) {
                    c.Store(r);
                    x = AacReadEscape(r, x);
                    c.Load(r);
                    if (x > 8191 || x < -8191) return kAacErrBandData;
                }
                q[k + i] = x;
            }
        } else {
            for (int i = 0; i < kCount; ++i) q[k + i] = v[i];
        }
        if (c.bits_left < 0) {
            c.Store(r);
            return kAacErrBandData;
        }
    }
    c.Store(r);
    return kAacOk;
}

}  // namespace

int32_t AacReadCodewordsFast(AacBitReader* r, const AacCodebookInfo& cb, int32_t* q, int n) {
    auto index = &cb - kAacCodebooks;
    const Entry* table = g_lookup[index];
    const uint16_t* nodes = g_node[index];
    if (cb.has_escape) {
        if (cb.tuple_size != 2 || !cb.is_unsigned) return AacReadCodewordsReference(r, cb, q, n);
        return ReadBand<2, true, true>(r, cb, table, nodes, q, n);
    }
    if (cb.tuple_size == 4) {
        return cb.is_unsigned ? ReadBand<4, true, false>(r, cb, table, nodes, q, n)
                              : ReadBand<4, false, false>(r, cb, table, nodes, q, n);
    }
    return cb.is_unsigned ? ReadBand<2, true, false>(r, cb, table, nodes, q, n)
                          : ReadBand<2, false, false>(r, cb, table, nodes, q, n);
}
