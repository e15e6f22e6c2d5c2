// Envelope-side reference kernels of both SBR kernel sets: energy estimation per QMF
// subband and per scale-factor band, the gains, their boost and the levels' square roots, the
// per-slot adjustment (gain, smoothing, noise, sinusoids) and the low-power aliasing
// reduction.
#include <cstdint>

#include "engine/audio/aac/aac_fixed.h"
#include "engine/audio/sbr/sbr_adjust_band.h"
#include "engine/audio/sbr/sbr_kernels.h"
#include "engine/audio/sbr/sbr_mant_exp.h"
#include "engine/audio/sbr/sbr_qmf.h"
#include "engine/audio/sbr/sbr_tables.h"

namespace {

// Sums over slots [s0, s1) of (re >> 3)^2 (+ (im >> 3)^2 in the complex set), per band
// b0 .. b1 - 1.
template <bool kComplex>
void BandSums(SbrQmfSlot* const* slots, int b0, int b1, int s0, int s1, uint64_t* sums) {
    for (int b = b0; b < b1; ++b) {
        // The shift by 3 bounds each value by 2^28 and its square by 2^56, so the 64-bit sum has
        // room for 255 squares before it could wrap. The energy exponents computed later add the 6
        // bits back.
        uint64_t acc = 0;
        for (int s = s0; s < s1; ++s) {
            const int64_t r = slots[s]->re[b] >> 3;
            acc += static_cast<uint64_t>(r * r);
            if (kComplex) {
                const int64_t i = slots[s]->im[b] >> 3;
                acc += static_cast<uint64_t>(i * i);
            }
        }
        sums[b - b0] = acc;
    }
}

}  // namespace

// Returns a rounded 16-bit mantissa and a shift k with acc close to mantissa x 2^(48 - k), the
// same relation on all three paths. An acc of 0 gives mantissa 0, which callers test before they
// use k.
int16_t SbrNormalise64(uint64_t acc, int* k) {
    // Above this limit the high word would turn negative in the signed cast below.
    if (acc > static_cast<uint64_t>(INT64_MAX)) acc = static_cast<uint64_t>(INT64_MAX);
    const int32_t hi = static_cast<int32_t>(acc >> 32);
    const uint32_t lo = static_cast<uint32_t>(acc);
    if (hi != 0) {
        *k = NormL(hi);
        return RoundHigh16(static_cast<int32_t>((acc << *k) >> 32));
    }
    // With the high word empty, the low word can be normalised as a signed value only while its
    // top bit is clear.
    if (lo < 0x80000000u) {
        *k = 32 + NormL(static_cast<int32_t>(lo));
        return RoundHigh16(static_cast<int32_t>(lo << (*k - 32)));
    }
    *k = 31;
    // The low word's top bit is set, so it is halved to fit a signed word: 0x80000000 becomes
    // 0x40000000, mantissa 0x4000, and 0x4000 x 2^(48 - 31) is 2^31 again.
    return static_cast<int16_t>(RoundHigh16(static_cast<int32_t>(lo >> 1)) & 0x7FFF);
}

// Turns each band's sum into a mean over the slots, as m / 2^15 x 2^e. A zero sum or slot count
// gives 0 with exponent 0.
void SbrSubbandEnergiesFromSums(const uint64_t* sums, int count, int slots, int scale, bool complex, int16_t* m,
                                int8_t* e) {
    for (int b = 0; b < count; ++b) {
        int k = 0;
        int16_t mant = SbrNormalise64(sums[b], &k);
        int8_t expo = 0;
        if (mant != 0 && slots > 0) {
            mant = RoundSat16(AacSaturate32(2 * static_cast<int64_t>(mant) * SbrInverseTable()[slots]));
            // With samples read as fractions of 2^31, a square carries 2^-62. The 6 bits dropped
            // before squaring and the mantissa's 2^(63 - k) leave 7 - k. The real set has no
            // imaginary part to add, so its 8 doubles the energy.
            expo = static_cast<int8_t>(2 * scale - k + (complex ? 7 : 8));
        } else {
            mant = 0;
        }
        m[b] = mant;
        e[b] = expo;
    }
}

// Averages over slots and over the bands of each scale-factor band, then writes that one energy to
// all of its bands. The table holds band edges, and sums, m and e are indexed from its first edge.
void SbrBandEnergiesFromSums(const uint64_t* sums, int count, const uint8_t* table, int slots, int scale,
                             bool complex, int16_t* m, int8_t* e) {
    const int16_t* inv = SbrInverseTable();
    for (int i = 0; i < count; ++i) {
        const int lo = table[i] - table[0];
        const int hi = table[i + 1] - table[0];
        uint64_t acc = 0;
        // Dropping 4 bits per band leaves room for adding many bands, and the exponent below is 4
        // higher than in the per-subband case to make up for it.
        for (int b = lo; b < hi; ++b) acc += sums[b] >> 4;
        int k = 0;
        int16_t mant = SbrNormalise64(acc, &k);
        int8_t expo = 0;
        if (mant != 0 && slots > 0 && hi > lo) {
            if (complex) {
                // Adding 2^14 and shifting by 15 rounds like the real branch's doubled product
                // rounded at bit 16.
                mant = static_cast<int16_t>((mant * inv[slots] + 16384) >> 15);
                mant = static_cast<int16_t>((mant * inv[hi - lo] + 16384) >> 15);
            } else {
                mant = RoundSat16(AacSaturate32(2 * static_cast<int64_t>(mant) * inv[slots]));
                mant = RoundSat16(AacSaturate32(2 * static_cast<int64_t>(mant) * inv[hi - lo]));
            }
            expo = static_cast<int8_t>(2 * scale - k + (complex ? 11 : 12));
        } else {
            mant = 0;
        }
        for (int b = lo; b < hi; ++b) {
            m[b] = mant;
            e[b] = expo;
        }
    }
}

// Besides serving as reference, these two exported sums are what the AVX2 code falls back on for
// ranges of fewer than eight bands.
void SbrBandSumsCplx(SbrQmfSlot* const* slots, int b0, int b1, int s0, int s1, uint64_t* sums) {
    BandSums<true>(slots, b0, b1, s0, s1, sums);
}

void SbrBandSumsReal(SbrQmfSlot* const* slots, int b0, int b1, int s0, int s1, uint64_t* sums) {
    BandSums<false>(slots, b0, b1, s0, s1, sums);
}

// The AVX2 versions pass their own summing function to the same templates, so the two sets share
// the step from sums to mantissa and exponent.
void SbrEnergyPerSubbandCplx(SbrQmfSlot* const* slots, int b0, int b1, int s0, int s1, int scale, int16_t* m,
                             int8_t* e) {
    SbrEnergyPerSubbandWith<true, BandSums<true>>(slots, b0, b1, s0, s1, scale, m, e);
}

void SbrEnergyPerSubbandReal(SbrQmfSlot* const* slots, int b0, int b1, int s0, int s1, int scale, int16_t* m,
                             int8_t* e) {
    SbrEnergyPerSubbandWith<false, BandSums<false>>(slots, b0, b1, s0, s1, scale, m, e);
}

void SbrEnergyPerBandCplx(SbrQmfSlot* const* slots, int n, const uint8_t* table, int s0, int s1, int scale,
                          int16_t* m, int8_t* e) {
    SbrEnergyPerBandWith<true, BandSums<true>>(slots, n, table, s0, s1, scale, m, e);
}

void SbrEnergyPerBandReal(SbrQmfSlot* const* slots, int n, const uint8_t* table, int s0, int s1, int scale,
                          int16_t* m, int8_t* e) {
    SbrEnergyPerBandWith<false, BandSums<false>>(slots, n, table, s0, s1, scale, m, e);
}

// Gains here are energy ratios, num / ((1 + E) den), or num / (1 + E) where direct is set. For E =
// 3, num = 16 and den = 2 the result is about 2, or 4 when direct. The added 1 keeps the divisor
// above zero for a silent band.
void SbrBandGains(const int16_t* em, const int8_t* ee, const int16_t* num_m, const int8_t* num_e, const int16_t* den_m,
                  const int8_t* den_e, const uint8_t* direct, int16_t* gm, int8_t* ge, int m) {
    for (int k = 0; k < m; ++k) {
        const SbrMantExp t = SbrAddMantExp({0x4000, 1}, {em[k], ee[k]});
        const SbrMantExp d = direct[k] ? t : SbrMulMantExp(SbrNormaliseMantExp(t), {den_m[k], den_e[k]});
        const SbrMantExp g = SbrDivMantExp({num_m[k], num_e[k]}, d);
        gm[k] = g.m;
        ge[k] = g.e;
    }
}

void SbrApplyBoost(int16_t* gm, int8_t* ge, int16_t* qm, int8_t* qe, int16_t* sm, int8_t* se, const int16_t* bm,
                   const int8_t* be, const uint8_t* boosted, int m) {
    auto boost = [](int16_t* xm, int8_t* xe, SbrMantExp b) {
        const SbrMantExp x = SbrMulMantExp(SbrNormaliseMantExp({*xm, *xe}), b);
        *xm = x.m;
        *xe = x.e;
    };
    for (int k = 0; k < m; ++k) {
        // Bands without a boost keep their exact mantissa and exponent, since even a boost of one
        // would renormalise and round them.
        if (!boosted[k]) continue;
        const SbrMantExp b = {bm[k], be[k]};
        boost(&gm[k], &ge[k], b);
        boost(&qm[k], &qe[k], b);
        // A zero sinusoid level means there is none, so its pair is left untouched.
        if (sm[k] != 0) boost(&sm[k], &se[k], b);
    }
}

// Takes the levels from energies to amplitudes, gain and sinusoid in place, so it must run once
// and after the boost, which multiplies energies.
void SbrEnvelopeRoots(int16_t* gm, int8_t* ge, int16_t* sm, int8_t* se, const int16_t* qm, const int8_t* qe,
                      int noise_exp, int16_t* noise, int m) {
    for (int k = 0; k < m; ++k) {
        if (sm[k] != 0) {
            const SbrMantExp s = SbrSqrtMantExp({sm[k], se[k]});
            sm[k] = s.m;
            se[k] = s.e;
        } else {
            se[k] = 0;
        }
        const SbrMantExp g = SbrSqrtMantExp({gm[k], ge[k]});
        gm[k] = g.m;
        ge[k] = g.e;
        const SbrMantExp q = SbrSqrtMantExp({qm[k], qe[k]});
        // All noise levels move to the one exponent noise_exp, so the slot loop can add noise
        // without a shift per band. A root of 0x4000 with exponent 1 becomes 0x1000 at noise_exp
        // 3; a level too large for that exponent saturates.
        noise[k] = RoundSat16(ShiftLeftSat(static_cast<int32_t>(q.m) * 65536, q.e - noise_exp));
    }
}

void SbrAdjustSlotCplx(const SbrAdjustSlotArgs* a, SbrQmfSlot* slot) {
    int idx = *a->noise_index;
    const int h = *a->harmonic;
    for (int k = 0; k < a->m; ++k) {
        // The index steps before use, so the stored value is the last entry used and the next slot
        // carries on from it. From 510, three bands take entries 511, 0 and 1.
        idx = (idx + 1) & 511;
        AdjustBandCplx(a, k, idx, h, slot);
    }
    *a->noise_index = idx;
    *a->harmonic = (h + 1) & 3;
}

void SbrAdjustSlotReal(const SbrAdjustSlotArgs* a, SbrQmfSlot* slot) {
    const int h = *a->harmonic;
    // This state carries neighbouring bands' sinusoid values and the noise index from band to
    // band, so the bands must be visited in ascending order.
    SbrRealAdjustState st = RealAdjustStart(a);
    for (int k = 0; k < a->m; ++k) AdjustBandReal(a, k, h, &st, slot);
    *a->noise_index = st.idx;
    *a->harmonic = (h + 1) & 3;
}

// Evens out gains within groups of adjacent bands while keeping each group's total output energy.
// Gains are still energy ratios here, so this belongs before the square roots.
void SbrAliasingReductionReal(const int16_t* degrees, int16_t* gm, int8_t* ge, const int16_t* em, const int8_t* ee,
                              const uint8_t* no_sine, int m) {
    int start = -1;
    int k = 0;
    auto reduce = [&](int lo, int hi) {
        if (hi <= lo) return;
        SbrMantExp e_sum = {0, 0};
        SbrMantExp eg_sum = {0, 0};
        for (int i = lo; i < hi; ++i) {
            const SbrMantExp ec = {em[i], ee[i]};
            e_sum = SbrAddMantExp(e_sum, ec);
            eg_sum = SbrAddMantExp(eg_sum, SbrMulMantExp({gm[i], ge[i]}, ec));
        }
        // Without energy or gain there is no average to form, and the group keeps its gains.
        if (e_sum.m <= 0 || eg_sum.m <= 0) return;
        const SbrMantExp avg = SbrDivMantExp(eg_sum, e_sum);
        SbrMantExp e_new = {0, 0};
        for (int i = lo; i < hi; ++i) {
            int16_t alpha = degrees[i];
            // A band is pulled towards the average by the larger of its own degree and the next
            // band's; the last band has no next one.
            if (i + 1 < m && degrees[i + 1] > alpha) alpha = degrees[i + 1];
            const SbrMantExp a = SbrMulMantExp(avg, {alpha, 0});
            const SbrMantExp b = SbrMulMantExp({gm[i], ge[i]}, {static_cast<int16_t>(32767 - alpha), 0});
            const SbrMantExp g = SbrAddMantExp(a, b);
            gm[i] = g.m;
            ge[i] = g.e;
            e_new = SbrAddMantExp(e_new, SbrMulMantExp(g, {em[i], ee[i]}));
        }
        if (e_new.m <= 0) return;
        // Unequal weights change the total, and this factor restores it. With energies 1 and 1,
        // gains 4 and 2 and weights 1 and 0.5, blending gives 3 and 2.5; scaling by 6 / 5.5 gives
        // about 3.27 and 2.73, which again sum to 6.
        const SbrMantExp factor = SbrDivMantExp(eg_sum, e_new);
        for (int i = lo; i < hi; ++i) {
            const SbrMantExp g = SbrMulMantExp({gm[i], ge[i]}, factor);
            gm[i] = g.m;
            ge[i] = g.e;
        }
    };
    for (k = 0; k < m - 1; ++k) {
        // Band k links to the next one when that band has a nonzero degree and k itself carries no
        // sinusoid.
        const bool joins = degrees[k + 1] != 0 && no_sine[k];
        if (joins) {
            if (start < 0) start = k;
            // A group closes at four bands, start to k, and band k + 1 may then open a new one.
            if (k + 1 - start >= 4) {
                reduce(start, k + 1);
                start = -1;
            }
        } else if (start >= 0) {
            // The band that breaks the chain still belongs to the group unless it carries a
            // sinusoid.
            reduce(start, no_sine[k] ? k + 1 : k);
            start = -1;
        }
    }
    // The loop ends at band m - 2, so a group still open there takes in the last band as well.
    if (start >= 0) reduce(start, m);
}
