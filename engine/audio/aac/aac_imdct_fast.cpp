// Inverse MDCT core, fast version of AacImdctReference (same DCT-IV through an N/2-point
// complex FFT, same Q15 pre-twiddle and Q31 FFT and post-twiddle factors, same rounding
// and saturation of every value).
//
// What differs is only the bookkeeping: the pre-twiddle writes each complex value
// straight to its bit-reversed slot of a local buffer (no separate reordering pass),
// the twiddle factors come from tables built once instead of a quadrant switch, and
// the butterflies with the factor 1 (k = 0) skip the multiplication and the saturation,
// which cannot trigger there: halved inputs sum and subtract within the 32-bit range.
#include <cstring>

#include "engine/audio/aac/aac_fixed.h"
#include "engine/audio/aac/aac_internal.h"
#include "engine/audio/aac/aac_kernels.h"
#include "engine/audio/aac/aac_tables.h"

namespace {

struct CosSin {
    int32_t c;
    int32_t s;
};

// cos and sin of i x pi / 1024 for 0 <= i < 1024 (angles in [0, pi)), Q31, from the
// quarter-sine table as the reference computes them.
CosSin g_twiddle[1024];
// Bit reversal of 9-bit (512-point FFT) indices; 6-bit indices are these shifted by 3.
uint16_t g_bit_reverse[512];

inline int32_t Sat(int64_t v) {
    return AacSaturate32(v);
}

inline int32_t RotateRe(int32_t re, int32_t im, CosSin t) {
    return static_cast<int32_t>((static_cast<int64_t>(re) * t.c + static_cast<int64_t>(im) * t.s +
                                 (int64_t{1} << 30)) >> 31);
}

inline int32_t RotateIm(int32_t re, int32_t im, CosSin t) {
    return static_cast<int32_t>((static_cast<int64_t>(im) * t.c - static_cast<int64_t>(re) * t.s +
                                 (int64_t{1} << 30)) >> 31);
}

// True when every |x[i]| <= 2^30. Then a general butterfly cannot saturate: |ar| <= 2^29,
// |br c + bi s| <= 2^29 (|c| + |s|) <= 2^61, so |tr| <= 2^30 + 1 and |ar +- tr| < 2^31.
bool FitsWithoutSaturation(const int32_t* x, int count) {
    uint32_t acc = 0;
    for (int i = 0; i < count; ++i) acc |= static_cast<uint32_t>(x[i] ^ (x[i] >> 31));
    return acc < (1u << 30);
}

// One radix-2 stage of butterflies of length `len` >= 4. kSaturate selects the
// reference's saturating sums; the caller drops them only where they cannot trigger.
template <bool kSaturate>
void Stage(int32_t* x, int n, int len) {
    int half = len >> 1;
    int step = 2048 / len;
    for (int base = 0; base < n; base += len) {
        int32_t* a = x + 2 * base;
        int32_t* b = a + 2 * half;
        {
            int32_t ar = a[0] >> 1, ai = a[1] >> 1;
            int32_t br = b[0] >> 1, bi = b[1] >> 1;
            a[0] = ar + br;
            a[1] = ai + bi;
            b[0] = ar - br;
            b[1] = ai - bi;
        }
        for (int k = 1; k < half; ++k) {
            CosSin t = g_twiddle[k * step];
            int32_t ar = a[2 * k] >> 1, ai = a[2 * k + 1] >> 1;
            int32_t br = b[2 * k] >> 1, bi = b[2 * k + 1] >> 1;
            int32_t tr = RotateRe(br, bi, t);
            int32_t ti = RotateIm(br, bi, t);
            if (kSaturate) {
                a[2 * k] = Sat(static_cast<int64_t>(ar) + tr);
                a[2 * k + 1] = Sat(static_cast<int64_t>(ai) + ti);
                b[2 * k] = Sat(static_cast<int64_t>(ar) - tr);
                b[2 * k + 1] = Sat(static_cast<int64_t>(ai) - ti);
            } else {
                a[2 * k] = ar + tr;
                a[2 * k + 1] = ai + ti;
                b[2 * k] = ar - tr;
                b[2 * k + 1] = ai - ti;
            }
        }
    }
}

// Radix-2 stages on bit-reversed input, halving at every stage.
void Fft(int32_t* x, int n) {
    // First stage: factor 1 only.
    for (int i = 0; i < 2 * n; i += 4) {
        int32_t ar = x[i] >> 1, ai = x[i + 1] >> 1;
        int32_t br = x[i + 2] >> 1, bi = x[i + 3] >> 1;
        x[i] = ar + br;
        x[i + 1] = ai + bi;
        x[i + 2] = ar - br;
        x[i + 3] = ai - bi;
    }
    for (int len = 4; len <= n; len <<= 1) {
        if (FitsWithoutSaturation(x, 2 * n)) {
            Stage<false>(x, n, len);
        } else {
            Stage<true>(x, n, len);
        }
    }
}

}  // namespace

void AacImdctFastInit() {
    for (int i = 0; i < 1024; ++i) {
        int r = i & 511;
        int32_t a = kAacQuarterSineQ31[r];
        int32_t b = kAacQuarterSineQ31[512 - r];
        g_twiddle[i] = i < 512 ? CosSin{b, a} : CosSin{-a, b};
    }
    for (int i = 0; i < 512; ++i) {
        int v = 0;
        for (int bit = 0; bit < 9; ++bit) v |= ((i >> bit) & 1) << (8 - bit);
        g_bit_reverse[i] = static_cast<uint16_t>(v);
    }
}

void AacImdctFast(int32_t* x, int n) {
    alignas(16) int32_t y[1024];
    const int16_t* w = n == 1024 ? kAacSineLong : kAacSineShort;
    int half = n / 2;
    int rev_shift = n == 1024 ? 0 : 3;
    for (int k = 0; k < n / 4; ++k) {
        int64_t a = x[2 * k], b = x[n - 1 - 2 * k];
        int64_t c = x[2 * k + 1], d = x[n - 2 - 2 * k];
        int64_t cos0 = w[n - 1 - 2 * k], sin0 = w[2 * k];
        int64_t cos1 = w[n - 2 - 2 * k], sin1 = w[2 * k + 1];
        int m0 = g_bit_reverse[k] >> rev_shift;
        int m1 = g_bit_reverse[half - 1 - k] >> rev_shift;
        y[2 * m0] = Sat((a * cos0 + b * sin0) >> 16);
        y[2 * m0 + 1] = Sat((b * cos0 - a * sin0) >> 16);
        y[2 * m1] = Sat((c * cos1 + d * sin1) >> 16);
        y[2 * m1 + 1] = Sat((c * sin1 - d * cos1) >> 16);
    }
    Fft(y, half);
    int step = 1024 / n;
    for (int k = 0; k < half / 2; ++k) {
        int k2 = half - 1 - k;
        CosSin t1 = g_twiddle[k * step];
        CosSin t2 = g_twiddle[k2 * step];
        int32_t zr = y[2 * k], zi = y[2 * k + 1];
        int32_t yr = y[2 * k2], yi = y[2 * k2 + 1];
        int32_t re1 = Sat((static_cast<int64_t>(zr) * t1.c + static_cast<int64_t>(zi) * t1.s + (int64_t{1} << 30)) >> 31);
        int32_t im1 = Sat((static_cast<int64_t>(zi) * t1.c - static_cast<int64_t>(zr) * t1.s + (int64_t{1} << 30)) >> 31);
        int32_t re2 = Sat((static_cast<int64_t>(yr) * t2.c + static_cast<int64_t>(yi) * t2.s + (int64_t{1} << 30)) >> 31);
        int32_t im2 = Sat((static_cast<int64_t>(yi) * t2.c - static_cast<int64_t>(yr) * t2.s + (int64_t{1} << 30)) >> 31);
        x[2 * k] = re1;
        x[n - 1 - 2 * k] = im1 == INT32_MIN ? INT32_MAX : -im1;
        x[2 * k2] = re2;
        x[n - 1 - 2 * k2] = im2 == INT32_MIN ? INT32_MAX : -im2;
    }
}
