// SBR envelope adjuster (see sbr_env_adjust.h).
#include "engine/audio/sbr/sbr_env_adjust.h"

#include <cstring>

#include "engine/audio/aac/aac_fixed.h"
#include "engine/audio/sbr/sbr_mant_exp.h"

namespace {

constexpr SbrMantExp kOne = {0x4000, 1};
// Limiter gains as energy ratios by bs_limiter_gains: 10^-0.3, 1, 10^0.3, 10^20 (none).
constexpr SbrMantExp kLimiterGains[4] = {{16423, 0}, {16384, 1}, {32690, 1}, {22204, 67}};
constexpr SbrMantExp kMaxBoost = {0x5061, 2};  // 1.584893^2
// Weight of the previous gain in the first four slots of an envelope: the standard's
// smoothing filter summed over the taps that still reach into the previous envelope.
constexpr int16_t kSmoothing[4] = {21845, 11966, 4817, 1043};

SbrMantExp Normalised(SbrMantExp x) {
    return SbrNormaliseMantExp(x);
}

// a > b for non-negative numbers a and b that are normalised or have a mantissa of 0.
bool GreaterNormalised(SbrMantExp a, SbrMantExp b) {
    if (a.m == 0) return false;
    if (b.m == 0) return true;
    return a.e > b.e || (a.e == b.e && a.m > b.m);
}

// a > b for non-negative numbers.
bool Greater(SbrMantExp a, SbrMantExp b) {
    return GreaterNormalised(Normalised(a), Normalised(b));
}

// Normalised(x) for an x that is normalised or has a mantissa of 0: only a zero's
// exponent changes. The gains are such numbers until the boost multiplies them.
SbrMantExp NormalisedZero(SbrMantExp x) {
    return x.m == 0 ? SbrMantExp{0, -16} : x;
}

// 16-bit mantissa moved from exponent `from` to exponent `to`, rounded and saturated.
int16_t Rescale16(int16_t m, int from, int to) {
    int n = from - to;
    if (n > 32) n = 32;
    if (n < -32) n = -32;
    return RoundSat16(ShiftLeftSat(static_cast<int32_t>(m) * 65536, n));
}

struct BandValues {
    int16_t e_orig_m[48], e_curr_m[48], g_m[48], q_m[48], s_m[48], num_m[48], den_m[48];
    int8_t e_orig_e[48], e_curr_e[48], g_e[48], q_e[48], s_e[48], num_e[48], den_e[48];
    uint8_t no_sine[48];  // the band's scale-factor band holds no sinusoid
    uint8_t direct[48];   // the gain is E / (1 + E_curr)
    int16_t boost_m[48];  // the limiter band's boost, where `boosted` is set
    int8_t boost_e[48];
    uint8_t boosted[48];
};

SbrMantExp Get(const int16_t* m, const int8_t* e, int k) {
    return {m[k], e[k]};
}

void Put(int16_t* m, int8_t* e, int k, SbrMantExp v) {
    m[k] = v.m;
    e[k] = v.e;
}

// What the bands of one scale-factor band that share a noise band have in common: the
// envelope level, 1 + Q, E Q, the noise level E Q / (1 + Q) and the sinusoid level
// E / (1 + Q) (energy form).
struct SharedLevels {
    SbrMantExp e_orig, one_q, one_q_norm, orig_q, noise, sine;
};

SharedLevels MakeSharedLevels(SbrMantExp e_orig, SbrMantExp q) {
    SharedLevels s;
    s.e_orig = e_orig;
    s.one_q = SbrAddMantExp(kOne, q);
    s.one_q_norm = Normalised(s.one_q);
    s.orig_q = SbrMulMantExp(e_orig, q);
    s.noise = SbrDivMantExp(s.orig_q, s.one_q);
    s.sine = SbrDivMantExp(e_orig, s.one_q);
    return s;
}

// Noise and sinusoid levels of one band (energy form) and the terms of its gain for the
// kernel table's band_gains: E Q / ((1 + E_curr)(1 + Q)) with a sinusoid in the band,
// else E / (1 + E_curr) in a transient envelope, else E / ((1 + E_curr)(1 + Q)).
void ComputeBandLevels(BandValues* v, int k, const SharedLevels& l, bool sine_in_band, bool sine_here,
                       bool transient) {
    Put(v->e_orig_m, v->e_orig_e, k, l.e_orig);
    Put(v->q_m, v->q_e, k, l.noise);
    Put(v->num_m, v->num_e, k, sine_in_band ? l.orig_q : l.e_orig);
    Put(v->den_m, v->den_e, k, l.one_q_norm);
    v->direct[k] = !sine_in_band && transient ? 1 : 0;
    Put(v->s_m, v->s_e, k, sine_in_band && sine_here ? l.sine : SbrMantExp{0, 0});
}

void Limit(BandValues* v, int lo, int hi, SbrMantExp limiter_gain, bool transient) {
    SbrMantExp sum_orig = {1, 0};
    SbrMantExp sum_curr = {1, 0};
    for (int k = lo; k < hi; ++k) {
        sum_orig = SbrAddMantExp(sum_orig, Get(v->e_orig_m, v->e_orig_e, k));
        sum_curr = SbrAddMantExp(sum_curr, Get(v->e_curr_m, v->e_curr_e, k));
    }
    SbrMantExp g_max = Normalised(SbrMulMantExp(SbrDivMantExp(sum_orig, sum_curr), limiter_gain));
    if (g_max.e > 33) g_max = {0x4000, 34};
    // The gains are quotients, normalised or 0, as is g_max.
    for (int k = lo; k < hi; ++k) {
        const SbrMantExp g = Get(v->g_m, v->g_e, k);
        if (GreaterNormalised(g, g_max)) {
            Put(v->q_m, v->q_e, k, SbrMulMantExp(Get(v->q_m, v->q_e, k), SbrDivMantExp(g_max, g)));
            Put(v->g_m, v->g_e, k, g_max);
        }
    }
    SbrMantExp d = {0, 0};
    for (int k = lo; k < hi; ++k) {
        d = SbrAddMantExp(d, SbrMulMantExp(NormalisedZero(Get(v->g_m, v->g_e, k)),
                                           Normalised(Get(v->e_curr_m, v->e_curr_e, k))));
        if (v->s_m[k] != 0) {
            d = SbrAddMantExp(d, Get(v->s_m, v->s_e, k));
        } else if (!transient) {
            d = SbrAddMantExp(d, Get(v->q_m, v->q_e, k));
        }
    }
    SbrMantExp boost = d.m > 0 ? SbrDivMantExp(sum_orig, d) : kMaxBoost;
    if (Greater(boost, kMaxBoost)) boost = kMaxBoost;
    // The kernel table's apply_boost multiplies the levels once every limiter band is done.
    for (int k = lo; k < hi; ++k) {
        Put(v->boost_m, v->boost_e, k, boost);
        v->boosted[k] = 1;
    }
}

// Brings the previous and the current gain of every band to one exponent.
void AlignGainExponents(int16_t* pm, int8_t* pe, int16_t* cm, int8_t* ce, int m) {
    for (int k = 0; k < m; ++k) {
        const int diff = ce[k] - pe[k];
        if (diff > 0) {
            pm[k] = Rescale16(pm[k], pe[k], ce[k]);
            pe[k] = ce[k];
        } else if (diff < 0) {
            const int head = pm[k] == 0 ? 16 : SbrNorm16(pm[k]);
            const int up = head < -diff ? head : -diff;
            pm[k] = Rescale16(pm[k], pe[k], pe[k] - up);
            const int common = pe[k] - up;
            if (common > ce[k]) cm[k] = Rescale16(cm[k], ce[k], common);
            pe[k] = static_cast<int8_t>(common);
            ce[k] = static_cast<int8_t>(common);
        }
    }
}

}  // namespace

void SbrInitEnvAdjust(SbrEnvAdjustState* st) {
    memset(st, 0, sizeof(*st));
    st->startup = 1;
    st->prev_transient = -1;
}

void SbrClearEnvAdjust(SbrEnvAdjustState* st) {
    memset(st->prev_noise, 0, sizeof(st->prev_noise));
    st->noise_index = 0;
    st->prev_noise_exp = 0;
    st->startup = 1;
}

void SbrMapSinusoids(const SbrFreqBandData* fb, const uint8_t* add_harmonic, uint16_t* prev_words, int transient,
                     int8_t* map) {
    memset(map, 5, 48);
    uint16_t word = 0;
    int bit = 0;
    int index = 0;
    for (int i = fb->n_high - 1; i >= 0; --i) {
        if (add_harmonic[i]) {
            word = static_cast<uint16_t>(word | (1u << bit));
            const int band = ((fb->high[i + 1] + fb->high[i]) >> 1) - fb->kx;
            if (band >= 0 && band < 48)
                map[band] = static_cast<int8_t>((prev_words[index] >> bit) & 1 ? 0 : transient);
        }
        if (++bit == 16 || i == 0) {
            if (index < 3) prev_words[index] = word;
            ++index;
            word = 0;
            bit = 0;
        }
    }
}

void SbrCalculateEnvelope(SbrEnvAdjustState* st, const SbrHeaderData* h, const SbrFreqBandData* fb,
                          const SbrFrameData* fd, SbrQmfSlot* const* slots, const int16_t* degrees,
                          const SbrKernelTable* kernels) {
    const SbrFrameInfo& g = fd->info;
    const int kx = fb->kx;
    const int m_bands = fb->high_subband - kx;
    if (m_bands <= 0 || m_bands > 48) return;
    int8_t map[48];
    SbrMapSinusoids(fb, fd->add_harmonic, st->prev_sine, g.transient, map);
    const int nq = fb->n_noise;
    const int t = h->time_step;
    BandValues v;
    int noise_env = 0;
    const int16_t* env = fd->env;
    for (int l = 0; l < g.num_env; ++l) {
        const int res = g.freq_res[l];
        const int n_sf = res ? fb->n_high : fb->n_low;
        const uint8_t* table = res ? fb->high : fb->low;
        // Output exponent: about 6 bits above the envelope's loudest amplitude, and high
        // enough that the previous noise levels still fit 16 bits.
        int e_max = -16;
        for (int i = 0; i < n_sf; ++i) {
            const int e = (env[i] & 63) - 16;
            if (e > e_max) e_max = e;
        }
        int out_exp = ((e_max + 1) >> 1) + 6;
        if (!st->startup) {
            int16_t peak = 0;
            for (int k = 0; k < m_bands; ++k) {
                const int16_t a = st->prev_noise[k] < 0 ? static_cast<int16_t>(-st->prev_noise[k]) : st->prev_noise[k];
                if (a > peak) peak = a;
            }
            if (peak != 0 && st->prev_noise_exp - SbrNorm16(peak) > out_exp) out_exp = st->prev_noise_exp - SbrNorm16(peak);
        }
        if (noise_env + 1 < g.num_noise && g.borders[l] >= g.noise_borders[noise_env + 1]) ++noise_env;
        const bool transient = l == g.transient || l == st->prev_transient;
        const int smooth_len = (transient || h->smoothing_mode) ? 0 : 4;
        const int s0 = t * g.borders[l];
        int s1 = t * g.borders[l + 1];
        if (s1 > kSbrMatrixSlots) s1 = kSbrMatrixSlots;

        const int scale = 31 - kSbrHighScale;
        if (h->interpol_freq) {
            kernels->energy_per_subband(slots, kx, kx + m_bands, s0, s1, scale, v.e_curr_m, v.e_curr_e);
        } else {
            kernels->energy_per_band(slots, n_sf, table, s0, s1, scale, v.e_curr_m, v.e_curr_e);
        }
        int noise_band = 0;
        for (int i = 0; i < n_sf; ++i) {
            bool sine_in_band = false;
            for (int b = table[i]; b < table[i + 1]; ++b)
                if (map[b - kx] <= l) sine_in_band = true;
            const SbrMantExp e_orig = SbrUnpackLevel(env[i], 16);
            SharedLevels shared{};
            int shared_noise_band = -1;
            for (int b = table[i]; b < table[i + 1]; ++b) {
                const int k = b - kx;
                while (noise_band + 1 < nq && b >= fb->noise[noise_band + 1]) ++noise_band;
                if (noise_band != shared_noise_band) {
                    shared = MakeSharedLevels(e_orig, SbrUnpackLevel(fd->noise[noise_env * nq + noise_band], 38));
                    shared_noise_band = noise_band;
                }
                v.no_sine[k] = sine_in_band ? 0 : 1;
                ComputeBandLevels(&v, k, shared, sine_in_band, map[k] <= l, transient);
            }
        }
        kernels->band_gains(v.e_curr_m, v.e_curr_e, v.num_m, v.num_e, v.den_m, v.den_e, v.direct, v.g_m, v.g_e, m_bands);
        memset(v.boosted, 0, sizeof(v.boosted));
        for (int j = 0; j < fb->n_limiter; ++j) {
            int lo = fb->limiter[j];
            int hi = fb->limiter[j + 1];
            if (hi > m_bands) hi = m_bands;
            Limit(&v, lo, hi, kLimiterGains[h->limiter_gains & 3], transient);
        }
        kernels->apply_boost(v.g_m, v.g_e, v.q_m, v.q_e, v.s_m, v.s_e, v.boost_m, v.boost_e, v.boosted, m_bands);
        if (kernels->aliasing_reduction)
            kernels->aliasing_reduction(degrees + kx, v.g_m, v.g_e, v.e_curr_m, v.e_curr_e, v.no_sine, m_bands);

        int16_t noise16[48];
        kernels->envelope_roots(v.g_m, v.g_e, v.s_m, v.s_e, v.q_m, v.q_e, out_exp - 4, noise16, m_bands);
        if (st->startup) {
            st->prev_noise_exp = static_cast<int8_t>(out_exp);
            memcpy(st->prev_gain, v.g_m, sizeof(st->prev_gain));
            memcpy(st->prev_gain_exp, v.g_e, sizeof(st->prev_gain_exp));
            memcpy(st->prev_noise, noise16, sizeof(st->prev_noise));
            st->startup = 0;
        }
        AlignGainExponents(st->prev_gain, st->prev_gain_exp, v.g_m, v.g_e, m_bands);
        if (st->prev_noise_exp != out_exp) {
            for (int k = 0; k < m_bands; ++k) st->prev_noise[k] = Rescale16(st->prev_noise[k], st->prev_noise_exp, out_exp);
            st->prev_noise_exp = static_cast<int8_t>(out_exp);
        }
        SbrAdjustSlotArgs args = {kx, m_bands, v.g_m, st->prev_gain, v.g_e, noise16, st->prev_noise, v.s_m, v.s_e,
                                  0, out_exp, out_exp - scale, out_exp - (31 - kSbrLowScale), transient ? 1 : 0,
                                  &st->harmonic, &st->noise_index};
        for (int s = s0; s < s1; ++s) {
            args.weight = s - s0 < smooth_len ? kSmoothing[s - s0] : 0;
            kernels->adjust_slot(&args, slots[s]);
        }
        memcpy(st->prev_gain, v.g_m, sizeof(int16_t) * static_cast<size_t>(m_bands));
        memcpy(st->prev_gain_exp, v.g_e, sizeof(int8_t) * static_cast<size_t>(m_bands));
        memcpy(st->prev_noise, noise16, sizeof(int16_t) * static_cast<size_t>(m_bands));
        env += n_sf;
    }
    st->prev_transient = static_cast<int8_t>(g.transient == g.num_env ? 0 : -1);
}
