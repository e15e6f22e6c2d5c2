// SSE4.1 kernels of the H.264 decoder (this file is compiled for SSE4.1, which includes
// SSSE3, and reached only through the SSE4.1 and AVX2 kernel tables, after the processor
// check).
//
// Chroma motion compensation with both fractions, 8 wide: the bilinear weights applied
// to byte pairs (s0 s1, s1 s2, ...) by pmaddubsw, two multiplies per row instead of
// four on widened samples.
#include <cstdint>

#include "engine/video/h264/h264_kernel_fillers.h"

#if defined(__SSE4_1__)

#include <smmintrin.h>

namespace {

// Eight samples from p and the eight from p + 1, interleaved (s0 s1 s1 s2 ... s7 s8).
inline __m128i Pairs8(const uint8_t* p) {
    return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)),
                             _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + 1)));
}

// (wa s0 + wb s1 + wc t0 + wd t1 + 32) >> 6: the weights (at most 64 together) fit
// signed bytes, and the byte-pair products with their sums stay below 2^15, so
// pmaddubsw gives the exact sums.
void ChromaBoth8(uint8_t* dst, int ds, const uint8_t* src, int ss, int h, int fx, int fy) {
    const int wa = (8 - fx) * (8 - fy);
    const int wb = fx * (8 - fy);
    const int wc = (8 - fx) * fy;
    const int wd = fx * fy;
    const __m128i top = _mm_set1_epi16(static_cast<int16_t>(wa | (wb << 8)));
    const __m128i bottom = _mm_set1_epi16(static_cast<int16_t>(wc | (wd << 8)));
    const __m128i round = _mm_set1_epi16(32);
    __m128i row = Pairs8(src);
    for (int y = 0; y < h; ++y) {
        const __m128i next = Pairs8(src + (y + 1) * ss);
        const __m128i sum = _mm_add_epi16(_mm_maddubs_epi16(row, top), _mm_maddubs_epi16(next, bottom));
        const __m128i out = _mm_srli_epi16(_mm_add_epi16(sum, round), 6);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + y * ds), _mm_packus_epi16(out, out));
        row = next;
    }
}

// The entry of the table below this level, for the other widths.
H264ChromaMcKernel gOtherChroma;

void Sse41ChromaBothEntry(uint8_t* dst, int ds, const uint8_t* src, int ss, int w, int h, int fx, int fy) {
    if (w == 8) {
        ChromaBoth8(dst, ds, src, ss, h, fx, fy);
    } else {
        gOtherChroma(dst, ds, src, ss, w, h, fx, fy);
    }
}

}  // namespace

void H264FillSse41Kernels(H264KernelTable* table) {
    gOtherChroma = table->chromaMc[3];
    table->chromaMc[3] = Sse41ChromaBothEntry;
}

#else

void H264FillSse41Kernels(H264KernelTable*) {}

#endif
