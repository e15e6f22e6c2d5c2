// Reversible-VLC TCOEF readers, forward direction. The codeword's length follows from its
// bits alone (the termination rule), so a codeword is read whole and then looked up by
// value: short codewords in a 32-entry table per kind, longer ones by a binary search of
// the shared list of codewords.
#include <algorithm>

#include "engine/video/mpeg4/mp4v_tables.h"
#include "engine/video/mpeg4/mp4v_vlc.h"

namespace {

constexpr int kPeekBits = 15;

inline int ReadEvent(Mp4vBits* b, int kind, int* level) {
    const int c = Mp4vReadRvlcCodeword(b);
    if (c < 0)
        return -1;
    if (c == 0)
        return Mp4vReadRvlcEscape(b, level);
    int packed = 0;
    if (c < 32) {
        packed = kMp4vRvlcShort[kind][c];
    } else {
        const uint16_t* end = kMp4vRvlcLongCodes + kMp4vRvlcLongCount;
        const uint16_t* at = std::lower_bound(kMp4vRvlcLongCodes, end, static_cast<uint16_t>(c));
        if (at != end && *at == c)
            packed = kMp4vRvlcLongEvents[kind][at - kMp4vRvlcLongCodes];
    }
    const int negative = static_cast<int>(Mp4vBitsGet1(b));
    if (packed == 0)
        return -1;
    const int magnitude = packed >> 7;
    *level = negative ? -magnitude : magnitude;
    return packed & 127;
}

}  // namespace

int Mp4vReadRvlcCodeword(Mp4vBits* b) {
    const uint32_t v = Mp4vBitsShow(b, kPeekBits);
    const uint32_t top = uint32_t{1} << (kPeekBits - 1);
    // Bits after the first, left-aligned in 15 bits; the codeword ends one bit after the
    // first further 1 (leading 1) or the second further 0 (leading 0).
    const uint32_t rest = (v << 1) & ((uint32_t{1} << kPeekBits) - 1);
    int length = 0;
    if (v & top) {
        for (int i = 1; i < kPeekBits; ++i) {
            if (rest & (top >> (i - 1))) {
                length = i + 2;
                break;
            }
        }
    } else {
        int zeros = 0;
        for (int i = 1; i < kPeekBits; ++i) {
            if (!(rest & (top >> (i - 1))) && ++zeros == 2) {
                length = i + 2;
                break;
            }
        }
    }
    if (length == 0 || length > kPeekBits)
        return -1;
    Mp4vBitsSkip(b, length);
    return static_cast<int>(v >> (kPeekBits - length));
}

int Mp4vReadRvlcEscape(Mp4vBits* b, int* level) {
    // ignored bit, last, run (6), marker: 9 bits; level (11), marker, five sign bits: 17.
    const uint32_t head = Mp4vBitsGet(b, 9);
    const uint32_t tail = Mp4vBitsGet(b, 17);
    const int last = static_cast<int>((head >> 7) & 1);
    const int run = static_cast<int>((head >> 1) & 63);
    const int magnitude = static_cast<int>(tail >> 6);
    *level = (tail & 31) ? -magnitude : magnitude;
    return run | last << 6;
}

int Mp4vReadTcoefIntraRvlc(Mp4vBits* b, int* level) {
    return ReadEvent(b, 1, level);
}

int Mp4vReadTcoefInterRvlc(Mp4vBits* b, int* level) {
    return ReadEvent(b, 0, level);
}
