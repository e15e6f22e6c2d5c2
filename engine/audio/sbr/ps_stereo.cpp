// Parametric-stereo decorrelation and mixing.
#include "engine/audio/sbr/ps_stereo.h"

#include <cstring>

#include "engine/audio/aac/aac_fixed.h"
#include "engine/audio/sbr/ps_hybrid.h"
#include "engine/audio/sbr/ps_tables.h"

namespace {

constexpr int kFirstAllpassQmf = 3;
constexpr int kLastAllpassQmf = 22;
constexpr int kSpreadBands = kAacPsSpreadBands;

// The stereo band of spread band i: hybrid sub-band i below 10, QMF band i - 10 above
// (the padding at the end takes band 0).
inline int SpreadBand(int i) {
    if (i < kAacPsHybridBands) return kAacPsHybridStereoBand[i];
    return i < kAacPsHybridBands + kAacPsQmfBands ? kAacPsQmfStereoBand[i - kAacPsHybridBands] : 0;
}

struct SpreadMap {
    uint8_t band[kSpreadBands];
};

// SpreadBand of each spread band, as a table.
const SpreadMap& Spread() {
    static const SpreadMap spread = [] {
        SpreadMap m;
        for (int i = 0; i < kSpreadBands; ++i) m.band[i] = static_cast<uint8_t>(SpreadBand(i));
        return m;
    }();
    return spread;
}

// Copies count (0..20) values of the all-pass QMF bands; the usual 20 (band counts from
// 23 up) at a fixed size, which the compiler turns into a few vector moves.
inline void CopyAllpassQmf(int32_t* dst, const int32_t* src, int count) {
    constexpr int kAll = kLastAllpassQmf + 1 - kFirstAllpassQmf;
    if (count == kAll) memcpy(dst, src, kAll * sizeof(int32_t));
    else memcpy(dst, src, static_cast<size_t>(count) * sizeof(int32_t));
}

// Clears the decorrelator memories of QMF bands [from, to).
void ClearBands(AacPsState* ps, int from, int to) {
    for (int k = from; k < to; ++k) {
        if (k <= kLastAllpassQmf) {
            int b = kAacPsHybridBands + k - kFirstAllpassQmf;
            for (int s = 0; s < kAacPsAllpassRing; ++s) {
                ps->allpass_re[s][b] = 0;
                ps->allpass_im[s][b] = 0;
            }
        } else if (k < kAacPsFirstShortDelay) {
            for (int s = 0; s < kAacPsLongDelay; ++s) {
                ps->delay_re[s][k - kAacPsFirstLongDelay] = 0;
                ps->delay_im[s][k - kAacPsFirstLongDelay] = 0;
            }
        } else {
            ps->delay1_re[k - kAacPsFirstShortDelay] = 0;
            ps->delay1_im[k - kAacPsFirstShortDelay] = 0;
        }
    }
}

// One slot's decorrelated signal into the right row and right hybrid sub-bands.
void Decorrelate(AacPsState* ps, const AacPsKernelTable* k, const int32_t* l_re, const int32_t* l_im,
                 int32_t* r_re, int32_t* r_im) {
    const int n = ps->num_bands;
    uint64_t power[kAacPsStereoBands];
    k->power(ps->hyb_re[0], ps->hyb_im[0], l_re, l_im, n, power);
    int16_t gain[kAacPsStereoBands];
    k->gains(ps->peak, ps->smooth_power, ps->smooth_diff, power, gain);

    // The all-pass bands in a row: the hybrid sub-bands, then QMF bands 3..22 copied
    // after them (and the outputs of the latter copied back to the right row).
    const int allpass_end = n < kLastAllpassQmf + 1 ? n : kLastAllpassQmf + 1;
    const int qmf_count = allpass_end > kFirstAllpassQmf ? allpass_end - kFirstAllpassQmf : 0;
    CopyAllpassQmf(ps->hyb_re[0] + kAacPsHybridBands, l_re + kFirstAllpassQmf, qmf_count);
    CopyAllpassQmf(ps->hyb_im[0] + kAacPsHybridBands, l_im + kFirstAllpassQmf, qmf_count);
    k->allpass(ps->allpass_re, ps->allpass_im, ps->ring, ps->hyb_re[0], ps->hyb_im[0], gain, ps->hyb_re[1],
               ps->hyb_im[1], kAacPsHybridBands + qmf_count);
    CopyAllpassQmf(r_re + kFirstAllpassQmf, ps->hyb_re[1] + kAacPsHybridBands, qmf_count);
    CopyAllpassQmf(r_im + kFirstAllpassQmf, ps->hyb_im[1] + kAacPsHybridBands, qmf_count);
    // Above the all-pass bands, one stereo band per delay length.
    if (n > kAacPsFirstLongDelay) {
        const int q = kAacPsFirstLongDelay;
        const int long_end = n < kAacPsFirstShortDelay ? n : kAacPsFirstShortDelay;
        k->delay(l_re + q, l_im + q, ps->delay_re[ps->ring14], ps->delay_im[ps->ring14], r_re + q, r_im + q,
                 gain[kAacPsQmfStereoBand[q]], long_end - q);
    }
    if (n > kAacPsFirstShortDelay) {
        const int q = kAacPsFirstShortDelay;
        k->delay(l_re + q, l_im + q, ps->delay1_re, ps->delay1_im, r_re + q, r_im + q, gain[kAacPsQmfStereoBand[q]],
                 n - q);
    }
    ps->ring = static_cast<uint8_t>((ps->ring + 1) & 15);
    ps->ring14 = static_cast<uint8_t>(ps->ring14 + 1 == kAacPsLongDelay ? 0 : ps->ring14 + 1);
}

void Mix(AacPsState* ps, const AacPsKernelTable* k, int t, int32_t* l_re, int32_t* l_im, int32_t* r_re,
         int32_t* r_im) {
    const int e = ps->env - 1;
    const int len = ps->border[e + 1] - ps->border[e];
    const int k_slot = t - ps->border[e] + 1;
    // The hybrid sub-bands' coefficients, then the QMF bands' at 10 + q: the running
    // matrix at step k_slot (1..len - 1) of the current envelope, rounded to Q14 (the
    // envelope's last slot takes the target itself). step = (target - start) / len,
    // rounded toward zero, so start + step k lies between start and the target: the
    // 32-bit sum (taken modulo 2^32) is exact and never saturates.
    int32_t* now = ps->band_now[0];
    const int32_t* step = nullptr;
    if (k_slot >= len) {
        now = ps->band_target[0];
    } else {
        // One step on from the previous slot's matrix (the same sum modulo 2^32), or the
        // product where a slot was not run.
        if (k_slot == ps->band_k + 1) {
            // The mixing steps the coefficients of the bands it mixes; the others (QMF
            // bands 0..2 and from num_bands on) stand still until the next envelope
            // forms band_now afresh, before the band count can change.
            step = ps->band_step[0];
        } else {
            auto sum = [](int32_t a, uint32_t b) { return static_cast<int32_t>(static_cast<uint32_t>(a) + b); };
            const uint32_t steps = static_cast<uint32_t>(k_slot);
            const SpreadMap& spread = Spread();
            for (int c = 0; c < 4; ++c)
                for (int i = 0; i < kSpreadBands; ++i) {
                    const int32_t start = ps->h_start[c][spread.band[i]];
                    ps->band_now[c][i] = sum(start, static_cast<uint32_t>(ps->band_step[c][i]) * steps);
                }
        }
        ps->band_k = k_slot;
    }
    k->mix(ps->hyb_re[0], ps->hyb_im[0], ps->hyb_re[1], ps->hyb_im[1], now, step, kAacPsHybridBands);
    const int count = ps->num_bands - kFirstAllpassQmf;
    if (count > 0) {
        const int q = kFirstAllpassQmf;
        const int i = kAacPsHybridBands + q;
        k->mix(l_re + q, l_im + q, r_re + q, r_im + q, now + i, step ? step + i : nullptr, count);
    }
}

}  // namespace

int AacPsInit(AacPsState* ps) {
    memset(ps, 0, sizeof(*ps));
    for (int b = 0; b < kAacPsStereoBands; ++b) {
        ps->h_start[0][b] = ps->h_target[0][b] = 1 << 30;
        ps->h_start[1][b] = ps->h_target[1][b] = 1 << 30;
    }
    ps->num_env = 1;
    ps->border[1] = kAacPsSlots;
    AacPsInitHybrid(&ps->hybrid);
    return 0;
}

void AacPsTransientGains(AacPsState* ps, const uint64_t* power, int16_t* gain) {
    AacPsGainsReference(ps->peak, ps->smooth_power, ps->smooth_diff, power, gain);
}

void AacPsUpdateMixMatrix(AacPsState* ps, int e, int upper) {
    if (e == 0) {
        if (upper > kAacPsQmfBands) upper = kAacPsQmfBands;
        if (upper < 0) upper = 0;
        if (upper > ps->num_bands && ps->num_bands != 0)
            ClearBands(ps, ps->num_bands < kFirstAllpassQmf ? kFirstAllpassQmf : ps->num_bands, upper);
        ps->num_bands = static_cast<uint8_t>(upper);
    }
    const AacPsTables& t = AacPsGetTables();
    const int len = ps->border[e + 1] > ps->border[e] ? ps->border[e + 1] - ps->border[e] : 1;
    for (int b = 0; b < kAacPsStereoBands; ++b) {
        int icc = ClampInt(ps->icc[e][b], 0, 7);
        const int32_t* h = ps->iid_fine ? t.mix_fine[ClampInt(ps->iid[e][b], -15, 15) + 15][icc]
                                        : t.mix_coarse[ClampInt(ps->iid[e][b], -7, 7) + 7][icc];
        for (int c = 0; c < 4; ++c) {
            ps->h_start[c][b] = ps->h_target[c][b];
            ps->h_target[c][b] = h[c];
            // (target - start) / len rounded toward zero, through a double division (far
            // cheaper than a 64-bit one): the difference (below 2^33) and len are exact,
            // the quotient is off by at most 2^-20, while a non-integer one lies at least
            // 1 / len from any integer, so the truncation is the integer division's.
            const double diff = static_cast<double>(int64_t{h[c]} - ps->h_start[c][b]);
            ps->h_step[c][b] = static_cast<int32_t>(static_cast<int64_t>(diff / len));
        }
    }
    const SpreadMap& spread = Spread();
    for (int c = 0; c < 4; ++c) {
        for (int i = 0; i < kSpreadBands; ++i) {
            const int b = spread.band[i];
            ps->band_now[c][i] = ps->h_start[c][b];
            ps->band_step[c][i] = ps->h_step[c][b];
            ps->band_target[c][i] = ps->h_target[c][b];
        }
    }
    ps->band_k = 0;  // band_now holds the matrix at step 0, the start
}

void AacPsSlot(AacPsState* ps, const AacPsKernelTable* k, int t, int upper, int32_t* left_re, int32_t* left_im,
               const int32_t* ahead_re, const int32_t* ahead_im, int32_t* right_re, int32_t* right_im) {
    if (t == 0) ps->env = 0;
    if (ps->hybrid.pos >= kAacPsSlots) AacPsHybridFrameEnd(&ps->hybrid);
    while (ps->env < ps->num_env && t >= ps->border[ps->env]) {
        AacPsUpdateMixMatrix(ps, ps->env, upper);
        ++ps->env;
    }
    if (ps->env == 0) {  // no envelope starts at slot 0 (not after AacPsDecodeParameters)
        AacPsUpdateMixMatrix(ps, 0, upper);
        ps->env = 1;
    }
    // Bands 0..2 come from the hybrid synthesis, 3..num_bands - 1 from the decorrelator;
    // the rest stay silent.
    const size_t silent = static_cast<size_t>(kAacPsQmfBands - ps->num_bands) * sizeof(int32_t);
    memset(right_re + ps->num_bands, 0, silent);
    memset(right_im + ps->num_bands, 0, silent);
    AacPsHybridAnalysis(&ps->hybrid, k, ahead_re, ahead_im, ps->hyb_re[0], ps->hyb_im[0]);
    Decorrelate(ps, k, left_re, left_im, right_re, right_im);
    Mix(ps, k, t, left_re, left_im, right_re, right_im);
    AacPsHybridSynthesis(ps->hyb_re[0], ps->hyb_im[0], left_re, left_im);
    AacPsHybridSynthesis(ps->hyb_re[1], ps->hyb_im[1], right_re, right_im);
}

void AacPsFinishFrame(AacPsState* ps) {
    AacPsHybridFrameEnd(&ps->hybrid);
}
