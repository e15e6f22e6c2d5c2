// AVX2 QMF windows, the reference windows' integers (sbr_qmf.cpp): the synthesis windows
// eight outputs at a time, their exact 64-bit sums with the products of even and odd
// outputs in two 64-bit accumulators (the four-slot entry sums 16-bit halves of the V
// values by madd in 32 bits instead, below); the analysis window sixteen at a time, its
// 16 x 16-bit products summed in pairs by madd and then in 32 bits (the five taps of any
// output add up to less than 2^15 x 2^15 in magnitude, so neither a pair nor the
// reference's sum saturates). The synthesis windows take their
// coefficients from tables laid out for the 64-bit multiplies (one coefficient in the
// low half of each 64-bit lane, even and odd outputs apart), and the odd outputs' V
// values from a load one value further on, so a tap costs two multiplies and two adds.
#include <immintrin.h>

#include "engine/audio/sbr/sbr_kernels.h"
#include "engine/audio/sbr/sbr_tables.h"

namespace {

struct Sums {
    __m256i even;  // outputs 0, 2, 4, 6 of the eight
    __m256i odd;
};

// The products of one tap: V values v[0..7] with the coefficients of the even and the odd
// outputs (w[0], w[1]). The odd values come from the loads at v + 1 (their low halves),
// except at the window's last value, which has nothing after it to read.
inline void Accumulate(Sums* s, const int32_t* v, __m256i w_even, __m256i w_odd, bool last) {
    const __m256i even = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(v));
    const __m256i odd = last ? _mm256_srli_epi64(even, 32) : _mm256_loadu_si256(reinterpret_cast<const __m256i*>(v + 1));
    s->even = _mm256_add_epi64(s->even, _mm256_mul_epi32(even, w_even));
    s->odd = _mm256_add_epi64(s->odd, _mm256_mul_epi32(odd, w_odd));
}

// The eight rounded sums (acc + 2^22) >> 23 as 32-bit lanes. Every sum is below 2^50 in
// magnitude, so its shifted value fits 32 bits and the logical shift's low half is the
// arithmetic shift's.
inline __m256i Round23(const Sums& s) {
    const __m256i half = _mm256_set1_epi64x(int64_t{1} << 22);
    const __m256i even = _mm256_srli_epi64(_mm256_add_epi64(s.even, half), 23);
    const __m256i odd = _mm256_slli_epi64(_mm256_add_epi64(s.odd, half), 9);
    return _mm256_blend_epi32(even, odd, 0xAA);
}

// A synthesis window's coefficients per group of eight outputs m..m + 7 and tap t
// (0..9; even t: c(128 (t / 2) + m'), odd t: c(128 (t / 2) + 64 + m'), with m' = m or
// 2 m): the even outputs' four, then the odd outputs'.
template <int kOut>
struct SynthesisCoefs {
    __m256i w[kOut / 8][10][2];
};

template <int kOut>
SynthesisCoefs<kOut> MakeSynthesisCoefs() {
    constexpr int kStep = kOut == 32 ? 2 : 1;
    SynthesisCoefs<kOut> t;
    for (int g = 0; g < kOut / 8; ++g) {
        for (int tap = 0; tap < 10; ++tap) {
            alignas(32) int64_t lanes[2][4];
            for (int o = 0; o < 8; ++o) {
                const int n = 8 * g + o;
                lanes[o & 1][o >> 1] = kSbrQmfWindow[128 * (tap / 2) + 64 * (tap & 1) + kStep * n];
            }
            for (int h = 0; h < 2; ++h) t.w[g][tap][h] = _mm256_load_si256(reinterpret_cast<const __m256i*>(lanes[h]));
        }
    }
    return t;
}

// The analysis window's coefficient pairs per block of sixteen outputs n0 .. n0 + 15:
// for the low and the high unpacks of taps (0, 1), (2, 3) and (4, none), 16-bit lane
// pair e holds c(2n + 128 j) and c(2n + 128 (j + 1)) (0 for the missing tap) with
// n = n0 + 15 - e, in the unpacks' lane order.
struct AnalysisCoefs {
    __m256i w[4][6];
};

AnalysisCoefs MakeAnalysisCoefs() {
    AnalysisCoefs t;
    for (int b = 0; b < 4; ++b) {
        for (int v = 0; v < 6; ++v) {
            const int j = 2 * (v / 2);
            const bool high = (v & 1) != 0;
            alignas(32) int16_t lanes[16];
            for (int p = 0; p < 8; ++p) {
                // Pair p of an unpack: 128-bit half p / 4, element p % 4 of the half's low
                // (or high) four.
                const int e = 8 * (p / 4) + (high ? 4 : 0) + p % 4;
                const int n = 16 * b + 15 - e;
                lanes[2 * p] = kSbrQmfWindow[2 * n + 128 * j];
                lanes[2 * p + 1] = j + 1 < 5 ? kSbrQmfWindow[2 * n + 128 * (j + 1)] : int16_t{0};
            }
            t.w[b][v] = _mm256_load_si256(reinterpret_cast<const __m256i*>(lanes));
        }
    }
    return t;
}

// The window is constant-initialised, so it is complete before these are made.
const SynthesisCoefs<64> kSynthesisCoefs = MakeSynthesisCoefs<64>();
const SynthesisCoefs<32> kSynthesisCoefsDown = MakeSynthesisCoefs<32>();
const AnalysisCoefs kAnalysisCoefs = MakeAnalysisCoefs();

// Sixteen 32-bit values saturated to 16 bits, in order.
inline void Store16(int16_t* out, __m256i a, __m256i b) {
    const __m256i packed = _mm256_permute4x64_epi64(_mm256_packs_epi32(a, b), 0xD8);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), packed);
}

// Both synthesis windows: kOut outputs from V values kOut x 4 apart per tap pair (the
// 64-band window's coefficients c(128 i + n) and c(128 i + 64 + n), the down-sampled
// one's every second coefficient, c(128 i + 2 n) and c(128 i + 64 + 2 n)).
template <int kOut>
void SynthesisWindow(const int32_t* v, int16_t* out, const SynthesisCoefs<kOut>& coefs) {
    for (int n = 0; n < kOut; n += 16) {
        __m256i half[2];
        for (int h = 0; h < 2; ++h) {
            const int m = n + 8 * h;
            const auto& w = coefs.w[m / 8];
            Sums s{_mm256_setzero_si256(), _mm256_setzero_si256()};
            for (int i = 0; i < 5; ++i) {
                Accumulate(&s, v + 4 * kOut * i + m, w[2 * i][0], w[2 * i][1], false);
                Accumulate(&s, v + 4 * kOut * i + 3 * kOut + m, w[2 * i + 1][0], w[2 * i + 1][1],
                           i == 4 && m + 8 == kOut);
            }
            half[h] = Round23(s);
        }
        Store16(out + n, half[0], half[1]);
    }
}

// The four-slot 64-band window in 32-bit sums. Each V value splits as
// v = 2^16 hi + 2^15 + lo with hi = v >> 16 and lo = (v mod 2^16) - 2^15, both 16-bit,
// so that a slot's sum is 2^16 H + L + 2^15 S with H and L madd sums over the ten
// taps' hi and lo values and S the sum of the output's ten coefficients. No magnitude
// passes 2^31: the ten coefficients of any output add up to at most 57,308 in magnitude,
// so H and L stay within 57,308 x 2^15. The rounded (sum + 2^22) >> 23 is then
// (H + Qh + ((L + Ql) >> 16)) >> 7 with 2^15 S + 2^22 = 2^16 Qh + Ql, 0 <= Ql < 2^16,
// exactly (floor divisions compose); H and L start at Qh and Ql.
//
// Per group of eight outputs m .. m + 7 and tap pair i: 32-bit lane n of pair[i] holds
// c(128 i + m + n) in its low and c(128 i + 64 + m + n) in its high 16 bits, matching
// the lanes built from the V values at 256 i + m + n and 256 i + 192 + m + n.
struct Window4Coefs {
    __m256i pair[8][5];
    __m256i start_high[8];
    __m256i start_low[8];
};

Window4Coefs MakeWindow4Coefs() {
    Window4Coefs t;
    for (int g = 0; g < 8; ++g) {
        alignas(32) int32_t high[8], low[8];
        for (int n = 0; n < 8; ++n) {
            const int m = 8 * g + n;
            int64_t sum = 0;
            for (int i = 0; i < 5; ++i) sum += kSbrQmfWindow[128 * i + m] + kSbrQmfWindow[128 * i + 64 + m];
            const int64_t q = (sum << 15) + (int64_t{1} << 22);
            high[n] = static_cast<int32_t>(q >> 16);
            low[n] = static_cast<int32_t>(q & 0xFFFF);
        }
        t.start_high[g] = _mm256_load_si256(reinterpret_cast<const __m256i*>(high));
        t.start_low[g] = _mm256_load_si256(reinterpret_cast<const __m256i*>(low));
        for (int i = 0; i < 5; ++i) {
            alignas(32) int32_t lanes[8];
            for (int n = 0; n < 8; ++n) {
                const auto a = static_cast<uint16_t>(kSbrQmfWindow[128 * i + 8 * g + n]);
                const auto b = static_cast<uint16_t>(kSbrQmfWindow[128 * i + 64 + 8 * g + n]);
                lanes[n] = static_cast<int32_t>(a | (uint32_t{b} << 16));
            }
            t.pair[g][i] = _mm256_load_si256(reinterpret_cast<const __m256i*>(lanes));
        }
    }
    return t;
}

const Window4Coefs kWindow4Coefs = MakeWindow4Coefs();

// The lo and hi lanes of one tap pair: the V values at p and p + 192, eight outputs.
inline void SplitPair(const int32_t* p, __m256i* lo, __m256i* hi) {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 192));
    *lo = _mm256_xor_si256(_mm256_blend_epi16(a, _mm256_slli_epi32(b, 16), 0xAA), _mm256_set1_epi32(INT32_MIN | 0x8000));
    *hi = _mm256_blend_epi16(_mm256_srli_epi32(a, 16), b, 0xAA);
}

struct Sums32 {
    __m256i high, low;
};

// The empty asm keeps the sums in this order: left free, the compiler forms every
// product first and adds them in a tree, which spills them.
inline void AddPair(Sums32* s, __m256i lo, __m256i hi, __m256i c) {
    s->low = _mm256_add_epi32(s->low, _mm256_madd_epi16(lo, c));
    s->high = _mm256_add_epi32(s->high, _mm256_madd_epi16(hi, c));
    asm("" : "+x"(s->low), "+x"(s->high));
}

inline __m256i Finish(const Sums32& s) {
    return _mm256_srai_epi32(_mm256_add_epi32(s.high, _mm256_srai_epi32(s.low, 16)), 7);
}

// Slots a and a + 2, whose V values are 256 apart (a + 2's at v - 256): tap pair i of
// slot a reads the values at 256 i and tap pair i of slot a + 2 those at 256 (i - 1),
// so that each tap pair's loads and splits serve both.
void Window4SlotPair(const int32_t* v, int16_t* out_a, int16_t* out_b) {
    for (int n = 0; n < 64; n += 16) {
        __m256i res_a[2], res_b[2];
        for (int h = 0; h < 2; ++h) {
            const int g = n / 8 + h;
            const int32_t* p = v + 8 * g;
            const __m256i* c = kWindow4Coefs.pair[g];
            Sums32 a{kWindow4Coefs.start_high[g], kWindow4Coefs.start_low[g]};
            Sums32 b = a;
            __m256i lo, hi;
            SplitPair(p - 256, &lo, &hi);
            AddPair(&b, lo, hi, c[0]);
            for (int i = 0; i < 4; ++i) {
                SplitPair(p + 256 * i, &lo, &hi);
                AddPair(&a, lo, hi, c[i]);
                AddPair(&b, lo, hi, c[i + 1]);
            }
            SplitPair(p + 1024, &lo, &hi);
            AddPair(&a, lo, hi, c[4]);
            res_a[h] = Finish(a);
            res_b[h] = Finish(b);
        }
        Store16(out_a + n, res_a[0], res_a[1]);
        Store16(out_b + n, res_b[0], res_b[1]);
    }
}

}  // namespace

void SbrQmfAnalysisWindowAvx2(const int16_t* newest, int32_t* u) {
    // Sixteen outputs n0 .. n0 + 15 at a time. Tap j's sixteen samples are read forwards
    // from the oldest, so 16-bit lane e holds output n0 + 15 - e; taps 0 and 1, 2 and 3,
    // and 4 with zeros are interleaved into pairs for madd, whose sums come out in lanes
    // e = 0..3, 8..11 (the low unpacks) and 4..7, 12..15 (the high ones).
    const __m256i zero = _mm256_setzero_si256();
    for (int b = 0; b < 4; ++b) {
        const int n0 = 16 * b;
        __m256i x[5];
        for (int j = 0; j < 5; ++j)
            x[j] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(newest - (n0 + 64 * j) - 15));
        const __m256i* c = kAnalysisCoefs.w[b];
        __m256i lo = _mm256_madd_epi16(_mm256_unpacklo_epi16(x[0], x[1]), c[0]);
        __m256i hi = _mm256_madd_epi16(_mm256_unpackhi_epi16(x[0], x[1]), c[1]);
        lo = _mm256_add_epi32(lo, _mm256_madd_epi16(_mm256_unpacklo_epi16(x[2], x[3]), c[2]));
        hi = _mm256_add_epi32(hi, _mm256_madd_epi16(_mm256_unpackhi_epi16(x[2], x[3]), c[3]));
        lo = _mm256_add_epi32(lo, _mm256_madd_epi16(_mm256_unpacklo_epi16(x[4], zero), c[4]));
        hi = _mm256_add_epi32(hi, _mm256_madd_epi16(_mm256_unpackhi_epi16(x[4], zero), c[5]));
        // Outputs n0 .. n0 + 7 are lanes e = 15 .. 8, n0 + 8 .. n0 + 15 lanes 7 .. 0.
        const __m256i first = _mm256_shuffle_epi32(_mm256_permute2x128_si256(hi, lo, 0x31), 0x1B);
        const __m256i second = _mm256_shuffle_epi32(_mm256_permute2x128_si256(hi, lo, 0x20), 0x1B);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(u + n0), first);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(u + n0 + 8), second);
    }
}

void SbrQmfSynthesisWindowAvx2(const int32_t* v, int16_t* out) {
    SynthesisWindow<64>(v, out, kSynthesisCoefs);
}

void SbrQmfSynthesisWindow4Avx2(const int32_t* v, int16_t* out) {
    Window4SlotPair(v, out, out + 128);
    Window4SlotPair(v - 128, out + 64, out + 192);
}

void SbrQmfSynthesisWindowDownAvx2(const int32_t* v, int16_t* out) {
    SynthesisWindow<32>(v, out, kSynthesisCoefsDown);
}
