// AVX2 entries of the pixel kernels (this file alone is compiled with -mavx2).
//
// Nearest-sampled rows to RGB: the arithmetic of yuv_kernels_sse2.cpp on sixteen pixels
// at a time. The unpacks work within each 128-bit half, so the halves hold pixels 0-7
// and 8-15 until the last step puts the four 4-pixel groups back in order.
#if defined(__x86_64__) || defined(__i386__)
#include <cstddef>

#include <immintrin.h>

#include "engine/pixel/yuv_kernels.h"

namespace {

inline __m256i Factors(int lo, int hi) {
    return _mm256_set1_epi32(static_cast<int>(static_cast<uint32_t>(hi) << 16 | (static_cast<uint32_t>(lo) & 0xFFFFu)));
}

// B, G, R of lanes 0-3 (lo) or 4-7 (hi) of each half, in 32-bit lanes before the shift.
template <bool kHigh>
inline void Terms(__m256i y, __m256i u, __m256i v, __m256i* b, __m256i* g, __m256i* r) {
    const auto unpack = [](__m256i a, __m256i c) {
        return kHigh ? _mm256_unpackhi_epi16(a, c) : _mm256_unpacklo_epi16(a, c);
    };
    const __m256i zero = _mm256_setzero_si256();
    const __m256i base = _mm256_add_epi32(unpack(zero, y), _mm256_set1_epi32(32768));
    const __m256i u16 = unpack(zero, u);
    const __m256i v16 = unpack(zero, v);
    const __m256i yu = unpack(y, u);
    *b = _mm256_add_epi32(_mm256_madd_epi16(yu, Factors(10773, 1129)),
                          _mm256_add_epi32(base, _mm256_slli_epi32(u16, 1)));
    *g = _mm256_add_epi32(_mm256_add_epi32(_mm256_madd_epi16(yu, Factors(10773, -25675)),
                                           _mm256_madd_epi16(unpack(v, zero), Factors(12257, 0))),
                          _mm256_sub_epi32(base, v16));
    *r = _mm256_add_epi32(_mm256_madd_epi16(unpack(y, v), Factors(10773, -26475)),
                          _mm256_add_epi32(base, _mm256_slli_epi32(v16, 1)));
}

inline __m256i Pack(__m256i lo, __m256i hi) {
    return _mm256_packs_epi32(_mm256_srai_epi32(lo, 16), _mm256_srai_epi32(hi, 16));
}

// Sixteen pixels B G R 0 to dst (64 bytes).
inline void Convert16(uint8_t* dst, __m256i y, __m256i u, __m256i v) {
    __m256i b0, g0, r0, b1, g1, r1;
    Terms<false>(y, u, v, &b0, &g0, &r0);
    Terms<true>(y, u, v, &b1, &g1, &r1);
    const __m256i zero = _mm256_setzero_si256();
    const __m256i b = _mm256_packus_epi16(Pack(b0, b1), zero);
    const __m256i g = _mm256_packus_epi16(Pack(g0, g1), zero);
    const __m256i r = _mm256_packus_epi16(Pack(r0, r1), zero);
    const __m256i bg = _mm256_unpacklo_epi8(b, g);
    const __m256i r8 = _mm256_unpacklo_epi8(r, zero);
    const __m256i lo = _mm256_unpacklo_epi16(bg, r8);  // pixels 0-3 | 8-11
    const __m256i hi = _mm256_unpackhi_epi16(bg, r8);  // pixels 4-7 | 12-15
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst), _mm256_permute2x128_si256(lo, hi, 0x20));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + 32), _mm256_permute2x128_si256(lo, hi, 0x31));
}

}  // namespace

void YuvNearestRowRgb32Avx2(uint8_t* dst, const uint8_t* y, const uint8_t* u, const uint8_t* v, const uint32_t* cols,
                            uint32_t count) {
    uint32_t i = 0;
    const __m256i luma_bias = _mm256_set1_epi16(16), chroma_bias = _mm256_set1_epi16(128);
    for (; i + 16 <= count; i += 16) {
        const uint32_t* c = cols + i;
        // Built in registers (no store and reload of a scratch array).
        const auto gather = [c](const uint8_t* p, int shift) {
            const auto at = [c, p, shift](int k) { return static_cast<short>(p[c[k] >> shift]); };
            return _mm256_set_epi16(at(15), at(14), at(13), at(12), at(11), at(10), at(9), at(8), at(7), at(6),
                                    at(5), at(4), at(3), at(2), at(1), at(0));
        };
        Convert16(dst + 4 * static_cast<size_t>(i), _mm256_sub_epi16(gather(y, 0), luma_bias),
                  _mm256_sub_epi16(gather(u, 1), chroma_bias), _mm256_sub_epi16(gather(v, 1), chroma_bias));
    }
    if (i < count)
        YuvNearestRowRgb32Sse2(dst + 4 * static_cast<size_t>(i), y, u, v, cols + i, count - i);
}
#endif
