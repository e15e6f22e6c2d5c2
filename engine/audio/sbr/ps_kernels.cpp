// Reference parametric-stereo kernels and the tables.
#include "engine/audio/sbr/ps_kernels.h"

#include "engine/audio/aac/aac_fixed.h"
#include "engine/audio/sbr/ps_tables.h"

namespace {

// The entries are positional and must follow the field order of AacPsKernelTable: mix, delay,
// power, gains, allpass, hybrid8, hybrid2.
const AacPsKernelTable kReference = {AacPsMixReference,     AacPsDelayReference,   AacPsPowerReference,
                                     AacPsGainsReference,   AacPsAllpassReference, AacPsHybrid8Reference,
                                     AacPsHybrid2Reference};
// Only mixing and delay have their own entries at this level; the other five are the reference's.
const AacPsKernelTable kSse2 = {AacPsMixFast,          AacPsDelayFast,        AacPsPowerReference,
                                AacPsGainsReference,   AacPsAllpassReference, AacPsHybrid8Reference,
                                AacPsHybrid2Reference};
#if defined(__x86_64__) || defined(__i386__)
const AacPsKernelTable kAvx2 = {AacPsMixAvx2,     AacPsDelayAvx2,   AacPsPowerAvx2,  AacPsGainsAvx2,
                                AacPsAllpassAvx2, AacPsHybrid8Avx2, AacPsHybrid2Avx2};
#endif

// Half a unit is added before the shift, so ties go upwards: 2^29 gives 1 and -2^29 gives 0.
int32_t Round30(int64_t acc) {
    return AacSaturate32((acc + (int64_t{1} << 29)) >> 30);
}

// The sum is clamped before it is doubled and the result clamped again; faster entries must give
// the same integers at both limits.
int32_t Doubled(int32_t a, int32_t b) {
    return AacSaturate32(2 * static_cast<int64_t>(AacSaturate32(int64_t{a} + b)));
}

}  // namespace

void AacPsMixCoefficients(int32_t* now, const int32_t* step, int16_t (*h)[kAacPsSpreadBands], int count) {
    for (int c = 0; c < 4; ++c) {
        int32_t* row = now + c * kAacPsSpreadBands;
        for (int i = 0; i < count; ++i) {
            // The step is added to the stored Q30 row and only the copy in h is rounded, so
            // rounding errors do not build up from slot to slot. The unsigned addition makes a
            // wrap well defined.
            if (step)
                row[i] = static_cast<int32_t>(static_cast<uint32_t>(row[i]) +
                                              static_cast<uint32_t>(step[c * kAacPsSpreadBands + i]));
            h[c][i] = AacPsRoundQ14(row[i]);
        }
    }
}

void AacPsMixWith(int32_t* l_re, int32_t* l_im, int32_t* r_re, int32_t* r_im, const int16_t (*h)[kAacPsSpreadBands],
                  int first, int end) {
    int32_t* const left[2] = {l_re, l_im};
    int32_t* const right[2] = {r_re, r_im};
    for (int c = 0; c < 2; ++c) {
        for (int i = first; i < end; ++i) {
            // Both inputs are read before either output is written, as the mixing is done in
            // place. A Q14 coefficient in a Q15 product gives half the value, which Doubled
            // restores: m = 1000 with h = 16384 (1.0) gives 500, then 1000.
            int32_t m = left[c][i];
            int32_t d = right[c][i];
            left[c][i] = Doubled(MulQ15Sat(m, h[0][i]), MulQ15Sat(d, h[2][i]));
            right[c][i] = Doubled(MulQ15Sat(m, h[1][i]), MulQ15Sat(d, h[3][i]));
        }
    }
}

void AacPsMixReference(int32_t* l_re, int32_t* l_im, int32_t* r_re, int32_t* r_im, int32_t* now, const int32_t* step,
                       int count) {
    int16_t h[4][kAacPsSpreadBands];
    AacPsMixCoefficients(now, step, h, count);
    AacPsMixWith(l_re, l_im, r_re, r_im, h, 0, count);
}

void AacPsDelayReference(const int32_t* in_re, const int32_t* in_im, int32_t* line_re, int32_t* line_im,
                         int32_t* out_re, int32_t* out_im, int16_t gain, int count) {
    for (int i = 0; i < count; ++i) {
        // The line must be read out before the new input replaces it, so the output is what the
        // previous call on this line stored.
        out_re[i] = MulQ15Sat(line_re[i], gain);
        out_im[i] = MulQ15Sat(line_im[i], gain);
        line_re[i] = in_re[i];
        line_im[i] = in_im[i];
    }
}

void AacPsPowerReference(const int32_t* hyb_re, const int32_t* hyb_im, const int32_t* qmf_re, const int32_t* qmf_im,
                         int n, uint64_t* power) {
    // Each square can reach 2^62, so their sum can reach 2^63, which fits only the unsigned type;
    // hence the casts before the addition.
    auto p = [](int32_t re, int32_t im) {
        return (static_cast<uint64_t>(int64_t{re} * re) + static_cast<uint64_t>(int64_t{im} * im)) >> 16;
    };
    for (int b = 0; b < kAacPsStereoBands; ++b) power[b] = 0;
    for (int s = 0; s < kAacPsHybridBands; ++s) power[kAacPsHybridStereoBand[s]] += p(hyb_re[s], hyb_im[s]);
    // QMF bands 0 to 2 are left out because their power is already counted through the hybrid
    // sub-bands.
    for (int q = 3; q < n; ++q) power[kAacPsQmfStereoBand[q]] += p(qmf_re[q], qmf_im[q]);
}

namespace {

// Peak decay 0.76592833836465 in Q16.
constexpr uint64_t kPeakDecayQ16 = 50196;

// Splitting p gives the exact p * c >> 16 without a 128-bit product, for c below 2^16: 100000 by
// 50196 is 50196 + 26397 = 76593.
uint64_t MulQ16(uint64_t p, uint64_t c) {
    return (p >> 16) * c + (((p & 0xFFFF) * c) >> 16);
}

// num / den rounded down, for num < 2^62, 0 < den < 2^47 and a quotient up to 2^15: one
// double division (den is exact in a double, num off by at most 2^-53 of itself, so the
// truncated estimate is off by at most one) and an exact integer correction, far cheaper
// than a 64-bit integer division.
inline uint64_t SmallQuotient(uint64_t num, uint64_t den) {
    uint64_t q = static_cast<uint64_t>(static_cast<double>(num) / static_cast<double>(den));
    const int64_t rest = static_cast<int64_t>(num) - static_cast<int64_t>(q * den);
    if (rest < 0) --q;
    else if (rest >= static_cast<int64_t>(den)) ++q;
    return q;
}

}  // namespace

int16_t AacPsTransientGain(uint64_t e, uint64_t limit) {
    // Both are halved together to keep their ratio. With limit below 2^47 and e no larger, e << 15
    // stays below 2^62 as SmallQuotient requires. For e = 100 and limit = 400 the gain is 3276800
    // / 400 = 8192, a quarter in Q15.
    while (limit >= (uint64_t{1} << 47)) {
        limit >>= 1;
        e >>= 1;
    }
    // Halving both can make them equal (e < limit before): 1.0 is then kept at 32767
    // rather than wrapping to -32768.
    const uint64_t q = SmallQuotient(e << 15, limit);
    return static_cast<int16_t>(q < 32767 ? q : 32767);
}

void AacPsGainsReference(uint64_t* peak, uint64_t* smooth_power, uint64_t* smooth_diff, const uint64_t* power,
                         int16_t* gain) {
    for (int b = 0; b < kAacPsStereoBands; ++b) {
        const uint64_t p = power[b];
        uint64_t pk = MulQ16(peak[b], kPeakDecayQ16);
        // Lifting the peak to p also keeps pk - p below from wrapping under zero.
        if (pk < p) pk = p;
        peak[b] = pk;
        // First-order smoothing, 3/4 of the old value and 1/4 of the new.
        smooth_diff[b] = smooth_diff[b] - (smooth_diff[b] >> 2) + ((pk - p) >> 2);
        smooth_power[b] = smooth_power[b] - (smooth_power[b] >> 2) + (p >> 2);
        const uint64_t limit = smooth_diff[b] + (smooth_diff[b] >> 1);  // 1.5 x the smoothed difference
        // In silence both sides are 0 and the comparison holds, so the division is never reached
        // with a zero limit.
        gain[b] = smooth_power[b] >= limit ? 32767 : AacPsTransientGain(smooth_power[b], limit);
    }
}

void AacPsAllpassReference(AacPsRing ring_re, AacPsRing ring_im, int ring, const int32_t* u_re, const int32_t* u_im,
                           const int16_t* gain, int32_t* y_re, int32_t* y_im, int count) {
    AacPsAllpassRange(ring_re, ring_im, ring, u_re, u_im, gain, y_re, y_im, 0, count);
}

// Each band touches only its own ring column, so a slot's bands can be split into ranges and run
// in any order, but each band only once per slot, since its ring entries are overwritten.
void AacPsAllpassRange(AacPsRing ring_re, AacPsRing ring_im, int ring, const int32_t* u_re, const int32_t* u_im,
                       const int16_t* gain, int32_t* y_re, int32_t* y_im, int first, int end) {
    const AacPsTables& t = AacPsGetTables();
    const int i = ring;
    const int read0 = (i + kAacPsLinkRead[0]) & 15;
    for (int b = first; b < end; ++b) {
        // u(n - 2) delayed by the fraction.
        const int64_t dr = ring_re[i][b], di = ring_im[i][b];
        int32_t xr = Round30(dr * t.phi_re[b] - di * t.phi_im[b]);
        int32_t xi = Round30(dr * t.phi_im[b] + di * t.phi_re[b]);
        // This position still holds the first link's old state, so it must be fetched before the
        // new input takes its place. With the ring position moving on by one per slot, that input
        // is read back two slots later.
        int32_t prev_r = ring_re[read0][b];
        int32_t prev_i = ring_im[read0][b];
        ring_re[read0][b] = u_re[b];
        ring_im[read0][b] = u_im[b];
        for (int m = 0; m < 3; ++m) {
            const int64_t c = t.link_coef[m][b];
            const int64_t lr = t.link_re[m][b], li = t.link_im[m][b];
            // y = Q w(n - d) - c x, rounded once.
            int32_t outr = Round30(lr * prev_r - li * prev_i - c * xr);
            int32_t outi = Round30(lr * prev_i + li * prev_r - c * xi);
            const int w = (i + kAacPsLinkWrite[m]) & 15;
            // The positions written by links 0 and 1 hold the old states that links 1 and 2 read,
            // so each is saved before it is overwritten. The last link has no successor to fetch
            // for.
            if (m < 2) {
                prev_r = ring_re[w][b];
                prev_i = ring_im[w][b];
            }
            // The stored state is x + c * y, built from this stage's input and its already rounded
            // output; xr and xi may only move on to the output afterwards.
            ring_re[w][b] = AacSaturate32(int64_t{xr} + Round30(c * outr));
            ring_im[w][b] = AacSaturate32(int64_t{xi} + Round30(c * outi));
            xr = outr;
            xi = outi;
        }
        const int16_t g = gain[AacPsAllpassStereoBand(b)];
        y_re[b] = MulQ15Sat(xr, g);
        y_im[b] = MulQ15Sat(xi, g);
    }
}

const AacPsKernelTable* AacPsGetKernelsForLevel(CpuLevel level) {
    // The level is capped first, so asking for more than the processor offers gives a lower table,
    // not unsupported instructions.
    level = CpuUsableLevel(level);
#if defined(__x86_64__) || defined(__i386__)
    if (level >= kCpuLevelAvx2) return &kAvx2;
#endif
    return level >= kCpuLevelSse2 ? &kSse2 : &kReference;
}

const AacPsKernelTable* AacPsGetKernels() {
    // Chosen on the first call and kept, so a later change of the active level has no effect here.
    static const AacPsKernelTable* const active = AacPsGetKernelsForLevel(CpuActiveLevel());
    return active;
}

const AacPsKernelTable* AacPsGetReferenceKernels() {
    return &kReference;
}
