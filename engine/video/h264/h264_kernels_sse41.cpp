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

#include "engine/video/h264/h264_chroma_pairs.h"

namespace {

// (wa s0 + wb s1 + wc t0 + wd t1 + 32) >> 6 of 8 samples, one row per step (the
// operands and why their sums are exact: h264_chroma_pairs.h).
void ChromaBoth8(uint8_t* dst, int ds, const uint8_t* src, int ss, int h, int fx, int fy) {
    const ChromaPairWeights w = ChromaWeights(fx, fy);
    const __m128i top = _mm_set1_epi16(w.top);
    const __m128i bottom = _mm_set1_epi16(w.bottom);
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
