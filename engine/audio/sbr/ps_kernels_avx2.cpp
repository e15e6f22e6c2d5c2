// AVX2 parametric-stereo kernels, the reference's integers (ps_kernels.cpp).
// - Mixing: eight bands at a time (the last run masked), the running matrix stepped and
//   rounded on the way, the products taken in 16-bit halves by multiply-adds.
// - Delays eight bands at a time; stereo band powers and transient gains four at a time
//   in 64-bit lanes (the gains' division in doubles, corrected exactly).
// - All-pass decorrelator: eight bands at a time (even and odd bands in the 64-bit
//   lanes of two vectors), the products exact (32 x 32 bits); where the ring values
//   read are small enough that no sum can saturate (always, for real signals) the
//   roundings need no clamping, otherwise the group goes the reference way.
// - 8-band hybrid filter: the twelve sums of a slot in the lanes of three vectors, one
//   tap at a time (mirrored taps as one where the values allow), added modulo 2^64 like
//   the reference's sums.
#include <immintrin.h>

#include "engine/audio/sbr/ps_kernels.h"
#include "engine/audio/sbr/ps_tables.h"

namespace {

inline __m256i Mul(__m256i a, __m256i b) {
    return _mm256_mul_epi32(a, b);
}

// Eight coefficients sign-extended to 32-bit lanes.
inline __m256i LoadCoef(const int16_t* c) {
    return _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(c)));
}

// MulQ15Sat of eight values by eight gains from 0 to 32767 (nothing saturates): with
// x = 2^16 xh + xl (xl unsigned), x g >> 16 = xh g + (xl g >> 16), the first a
// multiply-add of the high word by the gain moved up a word, the second the unsigned high
// product of the low word (the high word's product there is by 0).
inline __m256i MulQ15Gain(__m256i x, __m256i g) {
    const __m256i sum = _mm256_add_epi32(_mm256_madd_epi16(x, _mm256_slli_epi32(g, 16)), _mm256_mulhi_epu16(x, g));
    return _mm256_add_epi32(sum, sum);
}

// 4 s per lane, saturated to 32 bits (|s| < 2^31).
inline __m256i Quadrupled(__m256i s) {
    const __m256i top = _mm256_set1_epi32((1 << 29) - 1);
    const __m256i low = _mm256_slli_epi32(_mm256_max_epi32(s, _mm256_set1_epi32(-(1 << 29))), 2);
    return _mm256_blendv_epi8(low, _mm256_set1_epi32(INT32_MAX), _mm256_cmpgt_epi32(s, top));
}

// A mixing row's operands in 16-bit halves: per 32-bit lane, the two values' high halves
// (signed) and their low halves (unsigned), the first value in the lane's low word.
struct MixHalves {
    __m256i high, low;
};

inline MixHalves SplitPair(__m256i m, __m256i d) {
    return {_mm256_blend_epi16(_mm256_srli_epi32(m, 16), d, 0xAA), _mm256_blend_epi16(m, _mm256_slli_epi32(d, 16), 0xAA)};
}

// A coefficient pair (h, k) in the words of each lane, and where each is negative.
struct MixPair {
    __m256i hk, negative;
};

// From two Q30 rows already clamped and offset for the rounding (the Q14 value in bits
// 16..31).
inline MixPair CoefficientPair(__m256i h, __m256i k) {
    const __m256i hk = _mm256_blend_epi16(_mm256_srli_epi32(h, 16), k, 0xAA);
    return {hk, _mm256_srai_epi16(hk, 15)};
}

// One mixing output, 2 (MulQ15Sat(M, h) + MulQ15Sat(D, k)) with the sum and the
// doubling saturated: as MulQ15Sat(x, c) = 2 (x c >> 16), that is 4 s with
// s = (M h >> 16) + (D k >> 16) saturated once, s exact in 32 bits. With x = 2^16 xh + xl
// (xl unsigned), x c >> 16 = xh c + (xl c >> 16): the high halves' products summed by
// one multiply-add, the low halves' (each within 16 bits: the unsigned high product, less
// xl where c < 0) by another.
inline __m256i MixOutput(const MixHalves& x, const MixPair& c) {
    const __m256i low = _mm256_sub_epi16(_mm256_mulhi_epu16(x.low, c.hk), _mm256_and_si256(x.low, c.negative));
    return Quadrupled(_mm256_add_epi32(_mm256_madd_epi16(x.high, c.hk), _mm256_madd_epi16(low, _mm256_set1_epi16(1))));
}

}  // namespace

void AacPsMixAvx2(int32_t* l_re, int32_t* l_im, int32_t* r_re, int32_t* r_im, int32_t* now, const int32_t* step,
                  int count) {
    int32_t* const left[2] = {l_re, l_im};
    int32_t* const right[2] = {r_re, r_im};
    const __m256i top = _mm256_set1_epi32(0x7FFF7FFF);
    const __m256i half = _mm256_set1_epi32(0x8000);
    for (int i = 0; i < count; i += 8) {
        // The last run's lanes past count are neither read nor written (the matrix rows
        // are read there, not written).
        const bool whole = i + 8 <= count;
        const __m256i live = _mm256_cmpgt_epi32(_mm256_set1_epi32(count - i), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
        // The four coefficients, stepped, clamped and offset: AacPsRoundQ14's value in
        // the high halves.
        __m256i h[4];
        for (int c = 0; c < 4; ++c) {
            int* const p = now + c * kAacPsSpreadBands + i;
            __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
            if (step) {
                v = _mm256_add_epi32(v, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(step + c * kAacPsSpreadBands + i)));
                if (whole) _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
                else _mm256_maskstore_epi32(p, live, v);
            }
            h[c] = _mm256_add_epi32(_mm256_min_epi32(v, top), half);
        }
        // left = M h11 + D h21, right = M h12 + D h22.
        const MixPair to_left = CoefficientPair(h[0], h[2]), to_right = CoefficientPair(h[1], h[3]);
        for (int c = 0; c < 2; ++c) {
            int* const lp = left[c] + i;
            int* const rp = right[c] + i;
            const __m256i m = whole ? _mm256_loadu_si256(reinterpret_cast<const __m256i*>(lp)) : _mm256_maskload_epi32(lp, live);
            const __m256i d = whole ? _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rp)) : _mm256_maskload_epi32(rp, live);
            const MixHalves x = SplitPair(m, d);
            const __m256i l = MixOutput(x, to_left);
            const __m256i r = MixOutput(x, to_right);
            if (whole) {
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(lp), l);
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(rp), r);
            } else {
                _mm256_maskstore_epi32(lp, live, l);
                _mm256_maskstore_epi32(rp, live, r);
            }
        }
    }
}

void AacPsDelayAvx2(const int32_t* in_re, const int32_t* in_im, int32_t* line_re, int32_t* line_im, int32_t* out_re,
                    int32_t* out_im, int16_t gain, int count) {
    const __m256i g = _mm256_set1_epi32(gain);
    const int32_t* const in[2] = {in_re, in_im};
    int32_t* const line[2] = {line_re, line_im};
    int32_t* const out[2] = {out_re, out_im};
    for (int i = 0; i < count; i += 8) {
        const bool whole = i + 8 <= count;
        const __m256i live = _mm256_cmpgt_epi32(_mm256_set1_epi32(count - i), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
        for (int c = 0; c < 2; ++c) {
            int* const lp = line[c] + i;
            int* const op = out[c] + i;
            const int* const ip = in[c] + i;
            if (whole) {
                const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(lp));
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(op), MulQ15Gain(v, g));
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(lp), _mm256_loadu_si256(reinterpret_cast<const __m256i*>(ip)));
            } else {
                const __m256i v = _mm256_maskload_epi32(lp, live);
                _mm256_maskstore_epi32(op, live, MulQ15Gain(v, g));
                _mm256_maskstore_epi32(lp, live, _mm256_maskload_epi32(ip, live));
            }
        }
    }
}

namespace {

// (re^2 + im^2) >> 16 of four values, in 64-bit lanes.
inline __m256i Power4(__m128i re, __m128i im) {
    const __m256i r = _mm256_cvtepi32_epi64(re), i = _mm256_cvtepi32_epi64(im);
    return _mm256_srli_epi64(_mm256_add_epi64(_mm256_mul_epi32(r, r), _mm256_mul_epi32(i, i)), 16);
}

// The powers of values q..q + 3, those from n on taken as 0 (and not read).
inline __m256i Power4Below(const int32_t* re, const int32_t* im, int q, int n) {
    if (q + 4 <= n)
        return Power4(_mm_loadu_si128(reinterpret_cast<const __m128i*>(re + q)),
                      _mm_loadu_si128(reinterpret_cast<const __m128i*>(im + q)));
    if (q >= n) return _mm256_setzero_si256();
    const __m128i live = _mm_cmpgt_epi32(_mm_set1_epi32(n - q), _mm_setr_epi32(0, 1, 2, 3));
    return Power4(_mm_maskload_epi32(re + q, live), _mm_maskload_epi32(im + q, live));
}

inline uint64_t Total(__m256i v) {
    const __m128i s = _mm_add_epi64(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
    return static_cast<uint64_t>(_mm_cvtsi128_si64(s)) + static_cast<uint64_t>(_mm_extract_epi64(s, 1));
}

}  // namespace

void AacPsPowerAvx2(const int32_t* hyb_re, const int32_t* hyb_im, const int32_t* qmf_re, const int32_t* qmf_im, int n,
                    uint64_t* power) {
    // The hybrid sub-bands and QMF bands 3..22 one by one, then the stereo bands' sums
    // (the band map of ps_tables.cpp).
    alignas(32) uint64_t h[12];
    alignas(32) uint64_t q[20];
    for (int s = 0; s < 12; s += 4)
        _mm256_store_si256(reinterpret_cast<__m256i*>(h + s), Power4Below(hyb_re, hyb_im, s, kAacPsHybridBands));
    for (int k = 0; k < 20; k += 4)
        _mm256_store_si256(reinterpret_cast<__m256i*>(q + k), Power4Below(qmf_re, qmf_im, 3 + k, n));
    power[0] = h[0] + h[5];
    power[1] = h[1] + h[4];
    power[2] = h[2];
    power[3] = h[3];
    power[4] = h[7];
    power[5] = h[6];
    power[6] = h[8];
    power[7] = h[9];
    for (int k = 0; k < 6; ++k) power[8 + k] = q[k];  // QMF bands 3..8
    power[14] = q[6] + q[7];                          // 9, 10
    power[15] = q[8] + q[9] + q[10];                  // 11..13
    power[16] = q[11] + q[12] + q[13] + q[14];        // 14..17
    power[17] = q[15] + q[16] + q[17] + q[18] + q[19];  // 18..22
    power[18] = Total(_mm256_add_epi64(_mm256_add_epi64(Power4Below(qmf_re, qmf_im, 23, n), Power4Below(qmf_re, qmf_im, 27, n)),
                                       Power4Below(qmf_re, qmf_im, 31, n)));  // 23..34
    __m256i high = _mm256_setzero_si256();
    for (int k = 35; k < n; k += 4) high = _mm256_add_epi64(high, Power4Below(qmf_re, qmf_im, k, n));
    power[19] = Total(high);
}

namespace {

// a < b per 64-bit lane, unsigned.
inline __m256i Below(__m256i a, __m256i b) {
    const __m256i sign = _mm256_set1_epi64x(INT64_MIN);
    return _mm256_cmpgt_epi64(_mm256_xor_si256(b, sign), _mm256_xor_si256(a, sign));
}

// Values below 2^52 as doubles, exactly.
inline __m256d ToDouble(__m256i v) {
    const __m256i magic = _mm256_set1_epi64x(0x4330000000000000);  // 2^52
    return _mm256_sub_pd(_mm256_castsi256_pd(_mm256_or_si256(v, magic)), _mm256_castsi256_pd(magic));
}

}  // namespace

void AacPsGainsAvx2(uint64_t* peak, uint64_t* smooth_power, uint64_t* smooth_diff, const uint64_t* power,
                    int16_t* gain) {
    const __m256i decay = _mm256_set1_epi64x(50196);  // 0.76592833836465 in Q16
    const __m256i low16 = _mm256_set1_epi64x(0xFFFF);
    const __m256i full = _mm256_set1_epi64x(32767);
    auto load = [](const uint64_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); };
    auto store = [](uint64_t* p, __m256i v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); };
    for (int b = 0; b < kAacPsStereoBands; b += 4) {
        const __m256i p = load(power + b);
        // peak x decay in Q16, modulo 2^64: (peak >> 16) x decay taken as its bits 0..31
        // and 32..47 apart.
        const __m256i old = load(peak + b);
        const __m256i high = _mm256_srli_epi64(old, 16);
        __m256i pk = _mm256_add_epi64(_mm256_mul_epu32(high, decay),
                                      _mm256_slli_epi64(_mm256_mul_epu32(_mm256_srli_epi64(high, 32), decay), 32));
        pk = _mm256_add_epi64(pk, _mm256_srli_epi64(_mm256_mul_epu32(_mm256_and_si256(old, low16), decay), 16));
        pk = _mm256_blendv_epi8(pk, p, Below(pk, p));
        store(peak + b, pk);
        __m256i diff = load(smooth_diff + b);
        diff = _mm256_add_epi64(_mm256_sub_epi64(diff, _mm256_srli_epi64(diff, 2)),
                                _mm256_srli_epi64(_mm256_sub_epi64(pk, p), 2));
        store(smooth_diff + b, diff);
        __m256i e = load(smooth_power + b);
        e = _mm256_add_epi64(_mm256_sub_epi64(e, _mm256_srli_epi64(e, 2)), _mm256_srli_epi64(p, 2));
        store(smooth_power + b, e);
        const __m256i limit = _mm256_add_epi64(diff, _mm256_srli_epi64(diff, 1));
        const __m256i attenuated = Below(e, limit);
        __m256i g;
        // Limits from 2^47 up (never for real signals) take the reference's way; the
        // others always go through the division (no branch on the signal itself).
        if (!_mm256_testz_si256(attenuated, _mm256_srli_epi64(limit, 47))) {
            alignas(32) uint64_t ev[4], lv[4], gv[4];
            store(ev, e);
            store(lv, limit);
            for (int j = 0; j < 4; ++j)
                gv[j] = ev[j] >= lv[j] ? 32767 : static_cast<uint64_t>(AacPsTransientGain(ev[j], lv[j]));
            g = load(gv);
        } else {
            // e < limit < 2^47: (e << 15) / limit as the reference's one double division
            // (both exact in doubles), truncated, then corrected by one. The quotient is
            // below 32768 as e < limit (the reference's clamp only bites where both were
            // halved). Lanes not attenuated divide 0 by 1 (no floating-point exception)
            // and keep 32767.
            const __m256i num_i = _mm256_and_si256(e, attenuated);
            const __m256i den = _mm256_blendv_epi8(_mm256_set1_epi64x(1), limit, attenuated);
            const __m256d num = _mm256_mul_pd(ToDouble(num_i), _mm256_set1_pd(32768.0));
            __m256i q = _mm256_cvtepi32_epi64(_mm256_cvttpd_epi32(_mm256_div_pd(num, ToDouble(den))));
            const __m256i product = _mm256_add_epi64(
                _mm256_mul_epu32(q, den), _mm256_slli_epi64(_mm256_mul_epu32(q, _mm256_srli_epi64(den, 32)), 32));
            const __m256i rest = _mm256_sub_epi64(_mm256_slli_epi64(num_i, 15), product);
            q = _mm256_add_epi64(q, _mm256_cmpgt_epi64(_mm256_setzero_si256(), rest));  // rest < 0: one less
            q = _mm256_sub_epi64(q, _mm256_andnot_si256(_mm256_cmpgt_epi64(den, rest), _mm256_set1_epi64x(-1)));
            g = _mm256_blendv_epi8(full, q, attenuated);
        }
        // The four gains from the lanes' low halves.
        const __m256i packed = _mm256_permutevar8x32_epi32(g, _mm256_setr_epi32(0, 2, 4, 6, 0, 2, 4, 6));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(gain + b), _mm_packs_epi32(_mm256_castsi256_si128(packed),
                                                                              _mm256_castsi256_si128(packed)));
    }
}

namespace {

constexpr int kAllpassGroups = kAacPsAllpassStride / 8;

// The all-pass coefficients in the lanes the AVX2 entry uses: per group of eight bands
// the even bands of the group (0, 2, 4, 6) and the odd ones, each value in the low half
// of a 64-bit lane (what _mm256_mul_epi32 reads); bands past the last are zero.
// A group's gains are eight stereo bands' from gain_base on, permuted by gain_index.
// Each group's values lie together, all reached from one address.
struct AllpassGroupLanes {
    __m256i phi_re[2], phi_im[2];
    __m256i link_re[3][2], link_im[3][2], coef[3][2];
    __m256i gain_index;
    int gain_base;
};

struct AllpassLanes {
    AllpassGroupLanes group[kAllpassGroups];
};

const AllpassLanes& GetAllpassLanes() {
    static const AllpassLanes lanes = [] {
        const AacPsTables& t = AacPsGetTables();
        AllpassLanes l;
        for (int g = 0; g < kAllpassGroups; ++g) {
            AllpassGroupLanes& lg = l.group[g];
            auto put = [g](__m256i* dst, const int32_t* src) {
                for (int s = 0; s < 2; ++s) {
                    int64_t v[4];
                    for (int j = 0; j < 4; ++j) {
                        const int b = 8 * g + 2 * j + s;
                        v[j] = b < kAacPsAllpassBands ? src[b] : 0;
                    }
                    dst[s] = _mm256_setr_epi64x(v[0], v[1], v[2], v[3]);
                }
            };
            put(lg.phi_re, t.phi_re);
            put(lg.phi_im, t.phi_im);
            for (int m = 0; m < 3; ++m) {
                put(lg.link_re[m], t.link_re[m]);
                put(lg.link_im[m], t.link_im[m]);
                put(lg.coef[m], t.link_coef[m]);
            }
            const int first = 8 * g, end = first + 8 < kAacPsAllpassBands ? first + 8 : kAacPsAllpassBands;
            int base = AacPsAllpassStereoBand(first);
            for (int b = first; b < end; ++b) base = AacPsAllpassStereoBand(b) < base ? AacPsAllpassStereoBand(b) : base;
            if (base > kAacPsStereoBands - 8) base = kAacPsStereoBands - 8;  // keep the eight read inside
            int32_t index[8] = {};
            for (int b = first; b < end; ++b) index[b - first] = AacPsAllpassStereoBand(b) - base;
            lg.gain_base = base;
            lg.gain_index = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(index));
        }
        return l;
    }();
    return lanes;
}

// Ring values from -2^28 up to 2^28 (exclusive) keep every sum of the chain below 2^31
// in magnitude (the links grow a value by at most 4.1 times), so nothing saturates:
// each rounding is then an add and a shift whose lane's low half is the 32-bit result.
constexpr int32_t kAllpassSafe = 1 << 28;

// All-pass bands b..end - 1 (end - b at most 8; fewer only when kPartial). Returns false,
// having stored nothing, when a ring value it reads is outside the safe range.
template <bool kPartial>
bool AllpassGroup(AacPsRing ring_re, AacPsRing ring_im, int i, int b, int end, const int32_t* u_re,
                  const int32_t* u_im, const int32_t* gain, int32_t* y_re, int32_t* y_im, const AllpassGroupLanes& l) {
    // Rows read: the delayed input at i, the old link states at i + 2, i + 5, i + 9; rows
    // written: the input at i + 2, the new link states at i + 5, i + 9, i + 14.
    const int rows[4] = {i, (i + kAacPsLinkRead[0]) & 15, (i + kAacPsLinkRead[1]) & 15, (i + kAacPsLinkRead[2]) & 15};
    auto load = [](const int32_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); };
    __m256i in[4][2];
    __m256i out_of_range = _mm256_setzero_si256();
    const __m256i bias = _mm256_set1_epi32(kAllpassSafe);
    for (int r = 0; r < 4; ++r) {
        in[r][0] = load(ring_re[rows[r]] + b);
        in[r][1] = load(ring_im[rows[r]] + b);
        out_of_range = _mm256_or_si256(out_of_range, _mm256_add_epi32(in[r][0], bias));
        out_of_range = _mm256_or_si256(out_of_range, _mm256_add_epi32(in[r][1], bias));
    }
    const __m256i live = kPartial ? _mm256_cmpgt_epi32(_mm256_set1_epi32(end - b), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7))
                                  : _mm256_set1_epi32(-1);
    if (!_mm256_testz_si256(out_of_range, _mm256_and_si256(live, _mm256_set1_epi32(static_cast<int32_t>(0xE0000000)))))
        return false;

    const __m256i half = _mm256_set1_epi64x(int64_t{1} << 29);
    auto round30 = [&](__m256i acc) { return _mm256_srli_epi64(_mm256_add_epi64(acc, half), 30); };
    // s = 0: the even bands of the group, whose values already sit in the lanes' low
    // halves; s = 1: the odd ones, shifted down.
    auto lane = [](__m256i v, int s) { return s ? _mm256_srli_epi64(v, 32) : v; };
    // The even and odd bands' low halves back into band order.
    auto join = [](__m256i even, __m256i odd) { return _mm256_blend_epi32(even, _mm256_slli_epi64(odd, 32), 0xAA); };
    auto store = [&](int32_t* p, __m256i v) {
        if (kPartial) _mm256_maskstore_epi32(reinterpret_cast<int*>(p), live, v);
        else _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
    };
    __m256i xr[2], xi[2];
    for (int s = 0; s < 2; ++s) {
        const __m256i dr = lane(in[0][0], s), di = lane(in[0][1], s);
        const __m256i pr = l.phi_re[s], pi = l.phi_im[s];
        xr[s] = round30(_mm256_sub_epi64(Mul(dr, pr), Mul(di, pi)));
        xi[s] = round30(_mm256_add_epi64(Mul(dr, pi), Mul(di, pr)));
    }
    if (kPartial) {
        store(ring_re[rows[1]] + b, _mm256_maskload_epi32(u_re + b, live));
        store(ring_im[rows[1]] + b, _mm256_maskload_epi32(u_im + b, live));
    } else {
        store(ring_re[rows[1]] + b, load(u_re + b));
        store(ring_im[rows[1]] + b, load(u_im + b));
    }
    for (int m = 0; m < 3; ++m) {
        __m256i wr[2], wi[2];
        for (int s = 0; s < 2; ++s) {
            const __m256i prev_r = lane(in[m + 1][0], s), prev_i = lane(in[m + 1][1], s);
            const __m256i c = l.coef[m][s], lr = l.link_re[m][s], li = l.link_im[m][s];
            const __m256i outr =
                round30(_mm256_sub_epi64(_mm256_sub_epi64(Mul(lr, prev_r), Mul(li, prev_i)), Mul(c, xr[s])));
            const __m256i outi =
                round30(_mm256_sub_epi64(_mm256_add_epi64(Mul(lr, prev_i), Mul(li, prev_r)), Mul(c, xi[s])));
            wr[s] = _mm256_add_epi32(xr[s], round30(Mul(c, outr)));
            wi[s] = _mm256_add_epi32(xi[s], round30(Mul(c, outi)));
            xr[s] = outr;
            xi[s] = outi;
        }
        const int row = (i + kAacPsLinkWrite[m]) & 15;
        store(ring_re[row] + b, join(wr[0], wr[1]));
        store(ring_im[row] + b, join(wi[0], wi[1]));
    }
    const __m256i g32 = _mm256_permutevar8x32_epi32(
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(gain + l.gain_base)), l.gain_index);
    store(y_re + b, MulQ15Gain(join(xr[0], xr[1]), g32));
    store(y_im + b, MulQ15Gain(join(xi[0], xi[1]), g32));
    return true;
}

}  // namespace

void AacPsAllpassAvx2(AacPsRing ring_re, AacPsRing ring_im, int ring, const int32_t* u_re, const int32_t* u_im,
                      const int16_t* gain, int32_t* y_re, int32_t* y_im, int count) {
    const AllpassLanes& l = GetAllpassLanes();
    // The stereo bands' gains as 32-bit values.
    alignas(32) int32_t gain32[24];
    _mm256_store_si256(reinterpret_cast<__m256i*>(gain32), LoadCoef(gain));
    _mm256_store_si256(reinterpret_cast<__m256i*>(gain32 + 8), LoadCoef(gain + 8));
    _mm256_store_si256(reinterpret_cast<__m256i*>(gain32 + 16),
                       _mm256_cvtepi16_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(gain + 16))));
    for (int b = 0; b < count; b += 8) {
        const int end = b + 8 < count ? b + 8 : count;
        const AllpassGroupLanes& lanes = l.group[b >> 3];
        const bool done = end - b == 8
                              ? AllpassGroup<false>(ring_re, ring_im, ring, b, end, u_re, u_im, gain32, y_re, y_im, lanes)
                              : AllpassGroup<true>(ring_re, ring_im, ring, b, end, u_re, u_im, gain32, y_re, y_im, lanes);
        if (!done) AacPsAllpassRange(ring_re, ring_im, ring, u_re, u_im, gain, y_re, y_im, b, end);
    }
}

namespace {

// The 8-band hybrid filter's coefficients by tap, the twelve sums of a slot (six real,
// six imaginary outputs) in the 64-bit lanes of three vectors: {re 0..3}, {im 0..3},
// {re 4, re 5, im 4, im 5}. Sum j takes xr[p] times real[p][j] plus xi[p] times
// imag[p][j] (the imaginary coefficients negated in the real sums). Coefficients are
// Q28, so the negation is exact.
// The filter is symmetric (symmetric: real coefficients of taps p and 12 - p equal,
// imaginary ones opposite), so that taps p and 12 - p take (xr[p] + xr[12 - p]) and
// (xr[p] - xr[12 - p]) (likewise xi) by tap p's coefficients.
struct Hybrid8Lanes {
    __m256i real[13][3];
    __m256i imag[13][3];
    bool symmetric;
};

const Hybrid8Lanes& GetHybrid8Lanes() {
    static const Hybrid8Lanes lanes = [] {
        const AacPsTables& t = AacPsGetTables();
        Hybrid8Lanes l;
        l.symmetric = true;
        for (int o = 0; o < 6; ++o) {
            for (int p = 0; p < 6; ++p) {
                if (t.hyb8_re[o][12 - p] != t.hyb8_re[o][p] || t.hyb8_im[o][12 - p] != -int64_t{t.hyb8_im[o][p]})
                    l.symmetric = false;
            }
        }
        for (int p = 0; p < 13; ++p) {
            auto lane = [&](int o, bool im_sum, bool for_xr) -> int64_t {
                // re[o] = sum xr hr - xi hi; im[o] = sum xr hi + xi hr.
                if (for_xr) return im_sum ? t.hyb8_im[o][p] : t.hyb8_re[o][p];
                return im_sum ? t.hyb8_re[o][p] : -int64_t{t.hyb8_im[o][p]};
            };
            for (int f = 0; f < 2; ++f) {
                __m256i* dst = f == 0 ? l.real[p] : l.imag[p];
                const bool xr = f == 0;
                dst[0] = _mm256_setr_epi64x(lane(0, false, xr), lane(1, false, xr), lane(2, false, xr), lane(3, false, xr));
                dst[1] = _mm256_setr_epi64x(lane(0, true, xr), lane(1, true, xr), lane(2, true, xr), lane(3, true, xr));
                dst[2] = _mm256_setr_epi64x(lane(4, false, xr), lane(5, false, xr), lane(4, true, xr), lane(5, true, xr));
            }
        }
        return l;
    }();
    return lanes;
}

// (acc + 2^27) >> 28 (arithmetic, on the sum taken modulo 2^64), saturated to 32 bits.
inline __m256i Round28(__m256i acc) {
    const __m256i r = _mm256_add_epi64(acc, _mm256_set1_epi64x(int64_t{1} << 27));
    const __m256i sign = _mm256_cmpgt_epi64(_mm256_setzero_si256(), r);
    __m256i v = _mm256_or_si256(_mm256_srli_epi64(r, 28), _mm256_slli_epi64(sign, 36));
    const __m256i hi = _mm256_set1_epi64x(INT32_MAX);
    const __m256i lo = _mm256_set1_epi64x(INT32_MIN);
    v = _mm256_blendv_epi8(v, hi, _mm256_cmpgt_epi64(v, hi));
    return _mm256_blendv_epi8(v, lo, _mm256_cmpgt_epi64(lo, v));
}

// Values within -2^30..2^30 - 1 in all four vectors, so that the sum and the difference
// of two fit 32 bits.
inline bool PairsFit(__m256i a, __m256i b, __m256i c, __m256i d) {
    const __m256i bias = _mm256_set1_epi32(1 << 30);
    const __m256i all = _mm256_or_si256(_mm256_or_si256(_mm256_add_epi32(a, bias), _mm256_add_epi32(b, bias)),
                                        _mm256_or_si256(_mm256_add_epi32(c, bias), _mm256_add_epi32(d, bias)));
    return _mm256_testz_si256(all, _mm256_set1_epi32(INT32_MIN));
}

// Values 0..7 of a window and, in lane p, value 12 - p (lanes 6 and 7: 6 and 5). The
// newest value (12), just stored on its own, is read on its own: a vector load spanning
// it would wait for the store.
inline __m256i Window(const int32_t* x) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(x));
}

inline __m256i MirroredWindow(const int32_t* x) {
    const __m256i from4 = _mm256_permutevar8x32_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(x + 4)),
                                                      _mm256_setr_epi32(0, 7, 6, 5, 4, 3, 2, 1));
    return _mm256_blend_epi32(from4, _mm256_set1_epi32(x[12]), 0x01);
}

}  // namespace

void AacPsHybrid8Avx2(const int32_t* xr, const int32_t* xi, int32_t* out_re, int32_t* out_im) {
    const Hybrid8Lanes& l = GetHybrid8Lanes();
    __m256i acc[3] = {_mm256_setzero_si256(), _mm256_setzero_si256(), _mm256_setzero_si256()};
    // One tap's products: r0, i0 multiply the real sums' coefficients (of xr and xi), r1,
    // i1 the imaginary sums'. _mm256_mul_epi32 reads the low half of each 64-bit lane.
    auto add_tap = [&](int p, __m256i r0, __m256i r1, __m256i i0, __m256i i1) {
        acc[0] = _mm256_add_epi64(acc[0], _mm256_add_epi64(_mm256_mul_epi32(r0, l.real[p][0]),
                                                           _mm256_mul_epi32(i0, l.imag[p][0])));
        acc[1] = _mm256_add_epi64(acc[1], _mm256_add_epi64(_mm256_mul_epi32(r1, l.real[p][1]),
                                                           _mm256_mul_epi32(i1, l.imag[p][1])));
        acc[2] = _mm256_add_epi64(acc[2], _mm256_add_epi64(_mm256_mul_epi32(_mm256_blend_epi32(r0, r1, 0xF0), l.real[p][2]),
                                                           _mm256_mul_epi32(_mm256_blend_epi32(i0, i1, 0xF0), l.imag[p][2])));
    };
    // The taps are kept loops: unrolled, the compiler forms all products first and
    // spills them.
    const __m256i r = Window(xr), r_mirror = MirroredWindow(xr);
    const __m256i i = Window(xi), i_mirror = MirroredWindow(xi);
    if (l.symmetric && PairsFit(r, r_mirror, i, i_mirror)) {
        // Taps p and 12 - p together (p = 0..5): the real sums take xr[p] + xr[12 - p] and
        // xi[p] - xi[12 - p], the imaginary ones xr[p] - xr[12 - p] and xi[p] + xi[12 - p].
        const __m256i r_sum = _mm256_add_epi32(r, r_mirror), r_diff = _mm256_sub_epi32(r, r_mirror);
        const __m256i i_sum = _mm256_add_epi32(i, i_mirror), i_diff = _mm256_sub_epi32(i, i_mirror);
        __m256i index = _mm256_setzero_si256();
#pragma GCC unroll 1
        for (int p = 0; p < 6; ++p) {
            add_tap(p, _mm256_permutevar8x32_epi32(r_sum, index), _mm256_permutevar8x32_epi32(r_diff, index),
                    _mm256_permutevar8x32_epi32(i_diff, index), _mm256_permutevar8x32_epi32(i_sum, index));
            index = _mm256_add_epi32(index, _mm256_set1_epi32(1));
        }
        const __m256i r6 = _mm256_set1_epi32(xr[6]), i6 = _mm256_set1_epi32(xi[6]);
        add_tap(6, r6, r6, i6, i6);
    } else {
#pragma GCC unroll 1
        for (int p = 0; p < 13; ++p) {
            const __m256i rp = _mm256_set1_epi32(xr[p]), ip = _mm256_set1_epi32(xi[p]);
            add_tap(p, rp, rp, ip, ip);
        }
    }
    const __m256i low = _mm256_setr_epi32(0, 2, 4, 6, 0, 2, 4, 6);
    const __m128i re = _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(Round28(acc[0]), low));
    const __m128i im = _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(Round28(acc[1]), low));
    const __m128i rest = _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(Round28(acc[2]), low));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out_re), re);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out_im), im);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out_re + 4), rest);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out_im + 4), _mm_unpackhi_epi64(rest, rest));
}

namespace {

// The 2-band filter's coefficients in the lanes of one window's two loads, a = taps
// 0..7 and b = taps 4..11 (each in the low halves of the 64-bit lanes, what
// _mm256_mul_epi32 reads): the odd taps 1, 3, 5, 7 of a and 5, 7, 9, 11 of b (both
// shifted down; 9 and 11 taken from b), the centre tap 6 of a. Mirrored taps take the reference's coefficient of the
// lower one; the even taps other than the centre are zero in the filter and not read.
struct Hybrid2Lanes {
    __m256i odd_a, odd_b, centre;
};

const Hybrid2Lanes& GetHybrid2Lanes() {
    static const Hybrid2Lanes lanes = [] {
        const int32_t* g = AacPsGetTables().hyb2;
        return Hybrid2Lanes{_mm256_setr_epi64x(g[1], g[3], g[5], g[5]), _mm256_setr_epi64x(0, 0, g[3], g[1]),
                            _mm256_setr_epi64x(0, 0, 0, g[6])};
    }();
    return lanes;
}

// The sums of the four 64-bit lanes of v0..v3, in that order.
inline __m256i LaneSums(__m256i v0, __m256i v1, __m256i v2, __m256i v3) {
    const __m256i t0 = _mm256_add_epi64(_mm256_unpacklo_epi64(v0, v1), _mm256_unpackhi_epi64(v0, v1));
    const __m256i t1 = _mm256_add_epi64(_mm256_unpacklo_epi64(v2, v3), _mm256_unpackhi_epi64(v2, v3));
    return _mm256_add_epi64(_mm256_permute2x128_si256(t0, t1, 0x20), _mm256_permute2x128_si256(t0, t1, 0x31));
}

}  // namespace

void AacPsHybrid2Avx2(const int32_t* rows, int stride, int32_t* out_re, int32_t* out_im) {
    const Hybrid2Lanes& l = GetHybrid2Lanes();
    // Per window: the odd taps' sum and the centre's product, as low = centre + odd and
    // high = centre - odd (lane sums taken afterwards).
    __m256i low[4], high[4];
    for (int w = 0; w < 4; ++w) {
        const int32_t* x = rows + w * stride;
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(x));
        // Taps 4..11: value 12, just stored on its own, is not read (a vector load spanning
        // it would wait for the store).
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(x + 4));
        const __m256i odd = _mm256_add_epi64(_mm256_mul_epi32(_mm256_srli_epi64(a, 32), l.odd_a),
                                             _mm256_mul_epi32(_mm256_srli_epi64(b, 32), l.odd_b));
        const __m256i centre = _mm256_mul_epi32(a, l.centre);
        low[w] = _mm256_add_epi64(centre, odd);
        high[w] = _mm256_sub_epi64(centre, odd);
    }
    // Lanes: band 1 re, band 1 im, band 2 re, band 2 im; their low 32-bit halves packed.
    const __m256i pack = _mm256_setr_epi32(0, 2, 4, 6, 0, 2, 4, 6);
    const __m128i lo = _mm256_castsi256_si128(
        _mm256_permutevar8x32_epi32(Round28(LaneSums(low[0], low[1], low[2], low[3])), pack));
    const __m128i hi = _mm256_castsi256_si128(
        _mm256_permutevar8x32_epi32(Round28(LaneSums(high[0], high[1], high[2], high[3])), pack));
    const __m128i band1 = _mm_unpacklo_epi32(lo, hi);  // re low, re high, im low, im high
    const __m128i band2 = _mm_unpackhi_epi32(lo, hi);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out_re), _mm_unpacklo_epi64(band1, band2));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out_im), _mm_unpackhi_epi64(band1, band2));
}
