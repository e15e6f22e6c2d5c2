// The operands of chroma motion compensation with both fractions by pmaddubsw, shared by
// the SSE4.1 and the AVX2 kernels: rows of 8 samples as byte pairs (s0 s1, s1 s2, ...)
// and the bilinear weights as byte pairs to multiply them by. The weights (at most 64
// together) fit signed bytes, and the byte-pair products with their sums stay below
// 2^15, so pmaddubsw gives the exact sums of
//   (wa s0 + wb s1 + wc t0 + wd t1 + 32) >> 6.
// Each kernel file includes this header, so the functions have internal linkage: every
// file keeps its own copy, encoded for its own target.
#pragma once

#include <emmintrin.h>

#include <cstdint>

namespace {

// Eight samples from p and the eight from p + 1, interleaved (s0 s1 s1 s2 ... s7 s8).
inline __m128i Pairs8(const uint8_t* p) {
    return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)),
                             _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + 1)));
}

// The weights of the top row (wa, wb) and of the bottom row (wc, wd) as 16-bit lanes of
// low and high byte.
struct ChromaPairWeights {
    int16_t top;
    int16_t bottom;
};

inline ChromaPairWeights ChromaWeights(int fx, int fy) {
    const int wa = (8 - fx) * (8 - fy);
    const int wb = fx * (8 - fy);
    const int wc = (8 - fx) * fy;
    const int wd = fx * fy;
    return {static_cast<int16_t>(wa | (wb << 8)), static_cast<int16_t>(wc | (wd << 8))};
}

}  // namespace
