// SSE2 versions of the 4x4 inverse transform with reconstruction (ITU-T H.264 clause
// 8.5.12) and of its DC-only shortcut: the same integer arithmetic as H264IdctAdd4x4,
// on 32-bit lanes so every 16-bit input gives the reference result. One register holds a row (or, after a
// transpose, a column); the row pass runs on columns, the column pass on rows. Other
// targets keep the reference kernel.
#include <cstring>

#include "engine/video/h264/h264_kernel_fillers.h"

#if defined(__SSE2__)
#include <emmintrin.h>

namespace {

inline void Transpose4(__m128i& a, __m128i& b, __m128i& c, __m128i& d) {
    const __m128i t0 = _mm_unpacklo_epi32(a, b);
    const __m128i t1 = _mm_unpacklo_epi32(c, d);
    const __m128i t2 = _mm_unpackhi_epi32(a, b);
    const __m128i t3 = _mm_unpackhi_epi32(c, d);
    a = _mm_unpacklo_epi64(t0, t1);
    b = _mm_unpackhi_epi64(t0, t1);
    c = _mm_unpacklo_epi64(t2, t3);
    d = _mm_unpackhi_epi64(t2, t3);
}

// One 1-D pass over four vectors x0..x3 (the four inputs of each lane's transform).
inline void Butterfly(__m128i& x0, __m128i& x1, __m128i& x2, __m128i& x3) {
    const __m128i e = _mm_add_epi32(x0, x2);
    const __m128i f = _mm_sub_epi32(x0, x2);
    const __m128i g = _mm_sub_epi32(_mm_srai_epi32(x1, 1), x3);
    const __m128i h = _mm_add_epi32(x1, _mm_srai_epi32(x3, 1));
    x0 = _mm_add_epi32(e, h);
    x1 = _mm_add_epi32(f, g);
    x2 = _mm_sub_epi32(f, g);
    x3 = _mm_sub_epi32(e, h);
}

inline __m128i LoadRow4(const uint8_t* p) {
    int32_t v;
    std::memcpy(&v, p, 4);
    return _mm_cvtsi32_si128(v);
}

inline void StoreRow4(uint8_t* p, __m128i v) {
    const int32_t w = _mm_cvtsi128_si32(v);
    std::memcpy(p, &w, 4);
}

void IdctAdd4x4Sse2(uint8_t* dst, int stride, const int16_t* coeffs) {
    const __m128i c01 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(coeffs));
    const __m128i c23 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(coeffs + 8));
    // Sign-extended rows.
    __m128i r0 = _mm_srai_epi32(_mm_unpacklo_epi16(c01, c01), 16);
    __m128i r1 = _mm_srai_epi32(_mm_unpackhi_epi16(c01, c01), 16);
    __m128i r2 = _mm_srai_epi32(_mm_unpacklo_epi16(c23, c23), 16);
    __m128i r3 = _mm_srai_epi32(_mm_unpackhi_epi16(c23, c23), 16);
    Transpose4(r0, r1, r2, r3);   // columns: lane i is row i
    Butterfly(r0, r1, r2, r3);    // horizontal transform of every row
    Transpose4(r0, r1, r2, r3);   // rows again: lane j is column j
    Butterfly(r0, r1, r2, r3);    // vertical transform of every column
    const __m128i round = _mm_set1_epi32(32);
    r0 = _mm_srai_epi32(_mm_add_epi32(r0, round), 6);
    r1 = _mm_srai_epi32(_mm_add_epi32(r1, round), 6);
    r2 = _mm_srai_epi32(_mm_add_epi32(r2, round), 6);
    r3 = _mm_srai_epi32(_mm_add_epi32(r3, round), 6);
    const __m128i res01 = _mm_packs_epi32(r0, r1);
    const __m128i res23 = _mm_packs_epi32(r2, r3);
    const __m128i zero = _mm_setzero_si128();
    const __m128i d01 = _mm_unpacklo_epi8(_mm_unpacklo_epi32(LoadRow4(dst), LoadRow4(dst + stride)), zero);
    const __m128i d23 =
        _mm_unpacklo_epi8(_mm_unpacklo_epi32(LoadRow4(dst + 2 * stride), LoadRow4(dst + 3 * stride)), zero);
    const __m128i out = _mm_packus_epi16(_mm_adds_epi16(d01, res01), _mm_adds_epi16(d23, res23));
    StoreRow4(dst, out);
    StoreRow4(dst + stride, _mm_srli_si128(out, 4));
    StoreRow4(dst + 2 * stride, _mm_srli_si128(out, 8));
    StoreRow4(dst + 3 * stride, _mm_srli_si128(out, 12));
}

// DC-only block: (dc + 32) >> 6 added to every sample with clipping.
void IdctDcAdd4x4Sse2(uint8_t* dst, int stride, int dc) {
    const int add = (dc + 32) >> 6;
    const __m128i zero = _mm_setzero_si128();
    // |add| can exceed the 16-bit range only for coefficients no stream can carry; the
    // saturating conversion keeps the result the reference's (any |add| >= 255 clips
    // every sample the same way).
    const __m128i v = _mm_set1_epi16(static_cast<int16_t>(add < -32768 ? -32768 : (add > 32767 ? 32767 : add)));
    const __m128i d01 = _mm_unpacklo_epi8(_mm_unpacklo_epi32(LoadRow4(dst), LoadRow4(dst + stride)), zero);
    const __m128i d23 =
        _mm_unpacklo_epi8(_mm_unpacklo_epi32(LoadRow4(dst + 2 * stride), LoadRow4(dst + 3 * stride)), zero);
    const __m128i out = _mm_packus_epi16(_mm_adds_epi16(d01, v), _mm_adds_epi16(d23, v));
    StoreRow4(dst, out);
    StoreRow4(dst + stride, _mm_srli_si128(out, 4));
    StoreRow4(dst + 2 * stride, _mm_srli_si128(out, 8));
    StoreRow4(dst + 3 * stride, _mm_srli_si128(out, 12));
}

}  // namespace

void H264FillFastTransformKernels(H264KernelTable* table) {
    table->idctAdd = IdctAdd4x4Sse2;
    table->idctDcAdd = IdctDcAdd4x4Sse2;
}

#else

void H264FillFastTransformKernels(H264KernelTable*) {}

#endif
