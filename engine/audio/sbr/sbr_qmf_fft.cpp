// The DCT-IV of the QMF modulations: pre-twiddle, an N/2-point complex FFT that halves
// at every stage, post-twiddle (sbr_qmf_fft.h). The FFT works on split real and
// imaginary arrays and leaves its results in bit-reversed order, which the post-twiddle
// reads through a table.
#include "engine/audio/sbr/sbr_qmf_fft.h"

#include <cmath>

namespace {

constexpr double kPi = 3.14159265358979323846;

// Tables of one transform length N (M = N / 2 FFT points), Q31.
template <int N>
struct Dct4Tables {
    static constexpr int M = N / 2;
    int32_t pre_cos[M], pre_sin[M];    // pi (4k + 1) / (4N)
    int32_t post_cos[M], post_sin[M];  // pi p / N
    int32_t fft_cos[M / 2], fft_sin[M / 2];  // 2 pi j / M
    uint8_t reversed[M];               // bit-reversed index of p

    Dct4Tables() {
        int bits = 0;
        while ((1 << bits) < M) ++bits;
        for (int k = 0; k < M; ++k) {
            pre_cos[k] = SbrQ31(std::cos(kPi * (4 * k + 1) / (4.0 * N)));
            pre_sin[k] = SbrQ31(std::sin(kPi * (4 * k + 1) / (4.0 * N)));
            post_cos[k] = SbrQ31(std::cos(kPi * k / N));
            post_sin[k] = SbrQ31(std::sin(kPi * k / N));
            int r = 0;
            for (int b = 0; b < bits; ++b) r |= ((k >> b) & 1) << (bits - 1 - b);
            reversed[k] = static_cast<uint8_t>(r);
        }
        for (int j = 0; j < M / 2; ++j) {
            fft_cos[j] = SbrQ31(std::cos(2 * kPi * j / M));
            fft_sin[j] = SbrQ31(std::sin(2 * kPi * j / M));
        }
    }
};

template <int N>
const Dct4Tables<N>& Tables() {
    static const Dct4Tables<N> tables;
    return tables;
}

inline int32_t HalfSum(int64_t a, int64_t b) {
    return static_cast<int32_t>((a + b + 1) >> 1);
}

// In-place FFT of M points, forward (exp(-2 pi i k m / M)), divided by M, output in
// bit-reversed order. Butterfly: a' = (a + b) / 2, b' = (a - b) W / 2; W = 1 and W = -i
// need no product.
template <int M>
void FftHalving(int32_t* re, int32_t* im, const int32_t* wc, const int32_t* ws) {
    for (int len = M; len >= 2; len /= 2) {
        const int half = len / 2;
        const int step = M / len;
        for (int start = 0; start < M; start += len) {
            for (int j = 0; j < half; ++j) {
                const int i0 = start + j;
                const int i1 = i0 + half;
                const int64_t ar = re[i0], ai = im[i0], br = re[i1], bi = im[i1];
                re[i0] = HalfSum(ar, br);
                im[i0] = HalfSum(ai, bi);
                const int64_t dr = ar - br;
                const int64_t di = ai - bi;
                if (j == 0) {
                    re[i1] = HalfSum(dr, 0);
                    im[i1] = HalfSum(di, 0);
                } else if (4 * j == len) {
                    re[i1] = HalfSum(di, 0);
                    im[i1] = HalfSum(-dr, 0);
                } else {
                    const int64_t c = wc[j * step];
                    const int64_t s = ws[j * step];
                    re[i1] = SbrHalfQ31(dr * c + di * s);
                    im[i1] = SbrHalfQ31(di * c - dr * s);
                }
            }
        }
    }
}

template <int N>
void Dct4(const int32_t* x, int64_t* y) {
    constexpr int M = N / 2;
    const Dct4Tables<N>& t = Tables<N>();
    int32_t re[M], im[M];
    for (int k = 0; k < M; ++k) {
        const int64_t a = x[2 * k];
        const int64_t b = x[N - 1 - 2 * k];
        const int64_t c = t.pre_cos[k];
        const int64_t s = t.pre_sin[k];
        re[k] = SbrHalfQ31(a * c + b * s);
        im[k] = SbrHalfQ31(b * c - a * s);
    }
    FftHalving<M>(re, im, t.fft_cos, t.fft_sin);
    for (int p = 0; p < M; ++p) {
        const int64_t zr = re[t.reversed[p]];
        const int64_t zi = im[t.reversed[p]];
        const int64_t c = t.post_cos[p];
        const int64_t s = t.post_sin[p];
        y[2 * p] = zr * c + zi * s;
        y[N - 1 - 2 * p] = zr * s - zi * c;
    }
}

}  // namespace

int32_t SbrQ31(double f) {
    const double v = std::nearbyint(f * 2147483648.0);
    return v >= 2147483647.0 ? INT32_MAX : v <= -2147483648.0 ? INT32_MIN : static_cast<int32_t>(v);
}

void SbrDct4x32(const int32_t* x, int64_t* y) {
    Dct4<32>(x, y);
}

void SbrDct4x64(const int32_t* x, int64_t* y) {
    Dct4<64>(x, y);
}
