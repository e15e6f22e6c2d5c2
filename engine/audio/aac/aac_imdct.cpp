// Inverse MDCT core: the DCT-IV of N = 1,024 or 128 lines through an N/2-point complex
// FFT with pre- and post-twiddle.
//
//   u[n] = sum_k X[k] cos(pi/N (n + 1/2)(k + 1/2))
//   z[n] = (X[2n] + j X[N-1-2n]) e^(-j pi (n + 1/4)/N)      (pre-twiddle, halves)
//   Z    = FFT_{N/2}(z)                                     (each stage halves)
//   u[2k] = Re(Z[k] e^(-j pi k/N)),  u[N-1-2k] = -Im(Z[k] e^(-j pi k/N))
//
// The output is scaled by 2^-(1 + log2(N/2)) (growth 10 for long, 7 for short blocks),
// which the caller folds into the block exponent. Pre-twiddle factors are the Q15 sine
// window values (w[2n] = sin(pi (2n + 0.5)/2N), w[N-1-2n] its cosine); FFT and
// post-twiddle factors come from the Q31 quarter-sine table.
#include "engine/audio/aac/aac_fixed.h"
#include "engine/audio/aac/aac_internal.h"
#include "engine/audio/aac/aac_kernels.h"
#include "engine/audio/aac/aac_tables.h"

namespace {

// cos and sin of i x pi / 1024 for 0 <= i < 2048 (angles in [0, 2 pi)), Q31.
inline void Twiddle(int i, int32_t* c, int32_t* s) {
    int quadrant = i >> 9;
    int r = i & 511;
    int32_t a = kAacQuarterSineQ31[r];        // sin of the in-quadrant angle
    int32_t b = kAacQuarterSineQ31[512 - r];  // its cosine
    switch (quadrant) {
        case 0: *c = b; *s = a; break;
        case 1: *c = -a; *s = b; break;
        case 2: *c = -b; *s = -a; break;
        default: *c = a; *s = -b; break;
    }
}

void BitReversePairs(int32_t* x, int n) {
    for (int i = 1, j = 0; i < n; ++i) {
        int bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) {
            int32_t t0 = x[2 * i], t1 = x[2 * i + 1];
            x[2 * i] = x[2 * j];
            x[2 * i + 1] = x[2 * j + 1];
            x[2 * j] = t0;
            x[2 * j + 1] = t1;
        }
    }
}

}  // namespace

// One radix-2 stage: the butterflies of length len on bit-reversed data, halving.
void AacFftStageReference(int32_t* x, int n, int len) {
    int half = len >> 1;
    int step = 2048 / len;  // angle 2 pi k / len in units of pi / 1024
    for (int k = 0; k < half; ++k) {
        int32_t c, s;
        Twiddle(k * step, &c, &s);
        for (int i = k; i < n; i += len) {
            int32_t* a = x + 2 * i;
            int32_t* b = x + 2 * (i + half);
            int32_t ar = a[0] >> 1, ai = a[1] >> 1;
            int32_t br = b[0] >> 1, bi = b[1] >> 1;
            // b x e^(-j angle) = (br c + bi s) + j (bi c - br s)
            int32_t tr, ti;
            if (k == 0) {
                tr = br;
                ti = bi;
            } else {
                tr = static_cast<int32_t>((static_cast<int64_t>(br) * c + static_cast<int64_t>(bi) * s +
                                           (int64_t{1} << 30)) >> 31);
                ti = static_cast<int32_t>((static_cast<int64_t>(bi) * c - static_cast<int64_t>(br) * s +
                                           (int64_t{1} << 30)) >> 31);
            }
            a[0] = AacSaturate32(static_cast<int64_t>(ar) + tr);
            a[1] = AacSaturate32(static_cast<int64_t>(ai) + ti);
            b[0] = AacSaturate32(static_cast<int64_t>(ar) - tr);
            b[1] = AacSaturate32(static_cast<int64_t>(ai) - ti);
        }
    }
}

namespace {

// Forward complex FFT of n points (power of two) in place, halving at every stage.
void Fft(int32_t* x, int n) {
    BitReversePairs(x, n);
    for (int len = 2; len <= n; len <<= 1) AacFftStageReference(x, n, len);
}

}  // namespace

// Post-twiddle by e^(-j pi k / n) of the FFT output in x, in place; k and half - 1 - k
// share their four slots.
void AacImdctPostTwiddleReference(int32_t* x, int n) {
    int half = n / 2;
    int step = 1024 / n;  // pi k / n in units of pi / 1024
    for (int k = 0; k < half / 2; ++k) {
        int k2 = half - 1 - k;
        int32_t zr = x[2 * k], zi = x[2 * k + 1];
        int32_t yr = x[2 * k2], yi = x[2 * k2 + 1];
        int32_t c, s;
        Twiddle(k * step, &c, &s);
        int32_t re1 = AacSaturate32(((static_cast<int64_t>(zr) * c + static_cast<int64_t>(zi) * s) + (int64_t{1} << 30)) >> 31);
        int32_t im1 = AacSaturate32(((static_cast<int64_t>(zi) * c - static_cast<int64_t>(zr) * s) + (int64_t{1} << 30)) >> 31);
        Twiddle(k2 * step, &c, &s);
        int32_t re2 = AacSaturate32(((static_cast<int64_t>(yr) * c + static_cast<int64_t>(yi) * s) + (int64_t{1} << 30)) >> 31);
        int32_t im2 = AacSaturate32(((static_cast<int64_t>(yi) * c - static_cast<int64_t>(yr) * s) + (int64_t{1} << 30)) >> 31);
        x[2 * k] = re1;
        x[n - 1 - 2 * k] = im1 == INT32_MIN ? INT32_MAX : -im1;
        x[2 * k2] = re2;
        x[n - 1 - 2 * k2] = im2 == INT32_MIN ? INT32_MAX : -im2;
    }
}

void AacImdctReference(int32_t* x, int n) {
    const int16_t* w = n == 1024 ? kAacSineLong : kAacSineShort;
    // Pre-twiddle, halving: complex value m sits at x[2m], x[2m + 1].
    for (int k = 0; k < n / 4; ++k) {
        int32_t a = x[2 * k], b = x[n - 1 - 2 * k];
        int32_t c = x[2 * k + 1], d = x[n - 2 - 2 * k];
        int64_t cos0 = w[n - 1 - 2 * k], sin0 = w[2 * k];
        int64_t cos1 = w[n - 2 - 2 * k], sin1 = w[2 * k + 1];
        x[2 * k] = AacSaturate32((a * cos0 + b * sin0) >> 16);
        x[2 * k + 1] = AacSaturate32((b * cos0 - a * sin0) >> 16);
        x[n - 2 - 2 * k] = AacSaturate32((c * cos1 + d * sin1) >> 16);
        x[n - 1 - 2 * k] = AacSaturate32((c * sin1 - d * cos1) >> 16);
    }
    int half = n / 2;
    Fft(x, half);
    AacImdctPostTwiddleReference(x, n);
}
