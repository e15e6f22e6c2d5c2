// SBR envelope and noise-floor decoding (see sbr_envelope.h).
#include "engine/audio/sbr/sbr_envelope.h"

#include <cstring>

#include "engine/audio/sbr/sbr_freq_bands.h"
#include "engine/audio/sbr/sbr_mant_exp.h"

namespace {

constexpr int kTimeSlots = 16;

int16_t Sat16(int32_t v) {
    return AacSaturate16(v);
}

int BandsOf(const SbrFreqBandData* fb, int res) {
    return res ? fb->n_high : fb->n_low;
}

// A computed level as a packed word: mantissa rounded to its upper 10 bits, field f.
int16_t PackLevel(SbrMantExp x, int field) {
    int32_t m = AacSaturate16(int32_t{x.m} + 32);
    return static_cast<int16_t>((m & ~63) | (field & 63));
}

void DeltaDecode(const SbrFreqBandData* fb, SbrFrameData* fd, SbrPrevFrameData* prev) {
    int16_t* v = fd->env;
    const int d = 2 * fb->n_low - fb->n_high;
    for (int e = 0; e < fd->info.num_env; ++e) {
        const int res = fd->info.freq_res[e];
        const int n = BandsOf(fb, res);
        for (int k = 0; k < n; ++k) {
            const int i = res ? k : (k < d ? k : 2 * k - d);
            if (fd->df_env[e] == 0) {
                if (k > 0) v[k] = Sat16(v[k - 1] + v[k]);
            } else {
                v[k] = Sat16(v[k] + prev->env[i]);
            }
            prev->env[i] = v[k];
            if (!res && k >= d && i + 1 < 48) prev->env[i + 1] = v[k];
        }
        v += n;
    }
}

// True when a value is above the limit; negative values become 0.
bool CheckEnvelope(SbrFrameData* fd, SbrPrevFrameData* prev, int n_high) {
    const int16_t limit = fd->amp_res ? 35 : 70;
    bool over = false;
    for (int i = 0; i < fd->num_values; ++i) {
        if (fd->env[i] > limit) over = true;
        if (fd->env[i] < 0) fd->env[i] = 0;
    }
    for (int i = 0; i < n_high; ++i) {
        if (prev->env[i] < 0) prev->env[i] = 0;
        if (prev->env[i] > limit) prev->env[i] = limit;
    }
    return over;
}

void PackEnvelope(SbrFrameData* fd) {
    for (int i = 0; i < fd->num_values; ++i) fd->env[i] = SbrPackEnvelopeValue(fd->env[i], fd->amp_res);
}

// The frame becomes one envelope coded in time that continues the previous frame and
// moves 3 dB toward the target level; the noise floor is held.
void ConcealEnvelope(const SbrFreqBandData* fb, SbrFrameData* fd, const SbrPrevFrameData* prev) {
    fd->amp_res = prev->amp_res;
    fd->coupling = prev->coupling;
    memcpy(fd->invf, prev->invf, sizeof(fd->invf));
    const uint8_t start = static_cast<uint8_t>(prev->last_border > kTimeSlots ? prev->last_border - kTimeSlots : 0);
    SbrFrameInfo& g = fd->info;
    g.num_env = 1;
    g.borders[0] = start;
    g.borders[1] = kTimeSlots;
    g.freq_res[0] = 1;
    g.transient = -1;
    g.num_noise = 1;
    g.noise_borders[0] = start;
    g.noise_borders[1] = kTimeSlots;
    fd->num_values = fb->n_high;
    fd->df_env[0] = 1;
    int16_t target = fd->coupling == 2 ? 12 : 0;
    int16_t step = 1;
    if (fd->amp_res == 0) {
        target = static_cast<int16_t>(2 * target);
        step = 2;
    }
    for (int k = 0; k < fb->n_high; ++k) fd->env[k] = static_cast<int16_t>(prev->env[k] > target ? -step : step);
    fd->df_noise[0] = 1;
    for (int k = 0; k < 10; ++k) fd->noise[k] = 0;
    memset(fd->add_harmonic, 0, sizeof(fd->add_harmonic));
}

// A frame after a damaged one whose first border does not continue the previous frame:
// the first envelope is stretched back to where the previous frame ended and its level
// corrected by the log2 ratio of the two lengths.
void TimeCompensateFirstEnvelope(const SbrFreqBandData* fb, SbrFrameData* fd, const SbrPrevFrameData* prev) {
    SbrFrameInfo& g = fd->info;
    int est = prev->last_border - kTimeSlots;
    int length = g.borders[1] - est;
    if (length < 1) {
        est = g.borders[0];
        length = g.borders[1] - g.borders[0];
    }
    if (length < 1) return;
    const int16_t delta =
        static_cast<int16_t>(static_cast<int16_t>(SbrLog2Q12(g.borders[1] - g.borders[0]) - SbrLog2Q12(length)) >>
                             (13 - fd->amp_res));
    g.borders[0] = static_cast<uint8_t>(est);
    g.noise_borders[0] = static_cast<uint8_t>(est);
    if (fd->coupling == 2) return;
    // A first envelope coded in frequency holds differences after its start value: the
    // start value alone carries the change to every band.
    const int n = fd->df_env[0] == 0 ? 1 : BandsOf(fb, g.freq_res[0]);
    for (int k = 0; k < n; ++k) fd->env[k] = Sat16(fd->env[k] + delta);
}

void DecodeEnvelope(SbrHeaderData* h, const SbrFreqBandData* fb, SbrFrameData* fd, SbrPrevFrameData* prev,
                    const SbrPrevFrameData* partner) {
    if (!h->error && !h->prev_error && fd->info.borders[0] != prev->last_border - kTimeSlots) {
        if (fd->df_env[0]) {
            h->error = 1;
        } else {
            h->prev_error = 1;
        }
    }
    if (!h->error) {
        if (h->prev_error) {
            TimeCompensateFirstEnvelope(fb, fd, prev);
            if (fd->coupling != prev->coupling && fb->n_high != 0) {
                for (int k = 0; k < fb->n_high; ++k) {
                    if (prev->coupling != 2) {
                        if (fd->coupling == 1)
                            prev->env[k] = static_cast<int16_t>((Sat16(prev->env[k] + partner->env[k]) + 1) >> 1);
                        else if (fd->coupling == 2)
                            prev->env[k] = 12;
                    } else {
                        prev->env[k] = partner->env[k];
                    }
                }
            }
        }
        int16_t saved[48];
        memcpy(saved, prev->env, sizeof(saved));
        DeltaDecode(fb, fd, prev);
        if (!CheckEnvelope(fd, prev, fb->n_high)) {
            PackEnvelope(fd);
            return;
        }
        h->error = 1;
        memcpy(prev->env, saved, sizeof(saved));
    }
    ConcealEnvelope(fb, fd, prev);
    DeltaDecode(fb, fd, prev);
    CheckEnvelope(fd, prev, fb->n_high);
    PackEnvelope(fd);
}

void DecodeNoiseFloor(const SbrFreqBandData* fb, SbrFrameData* fd, SbrPrevFrameData* prev) {
    const int nq = fb->n_noise;
    int16_t* q0 = fd->noise;
    for (int k = 0; k < nq; ++k) {
        if (fd->df_noise[0] == 0) {
            if (k > 0) q0[k] = static_cast<int16_t>(q0[k] + q0[k - 1]);
        } else {
            q0[k] = static_cast<int16_t>(q0[k] + prev->noise[k]);
        }
    }
    if (fd->info.num_noise == 2) {
        int16_t* q1 = fd->noise + nq;
        for (int k = 0; k < nq; ++k) {
            if (fd->df_noise[1]) {
                q1[k] = static_cast<int16_t>(q1[k] + q0[k]);
            } else if (k > 0) {
                q1[k] = static_cast<int16_t>(q1[k] + q1[k - 1]);
            }
        }
    }
    const int total = fd->info.num_noise * nq;
    for (int i = 0; i < total; ++i) {
        if (fd->noise[i] < 0) fd->noise[i] = 0;
        if (fd->noise[i] > 35) fd->noise[i] = 35;
    }
    memcpy(prev->noise, fd->noise + (fd->info.num_noise - 1) * nq, static_cast<size_t>(nq) * sizeof(int16_t));
    if (fd->coupling == 0)
        for (int i = 0; i < total; ++i) fd->noise[i] = static_cast<int16_t>(0x4000 | ((237 - fd->noise[i]) & 63));
}

void UncoupleChannels(const SbrFreqBandData* fb, SbrFrameData* level, SbrFrameData* balance) {
    const SbrMantExp one = {0x4000, 1};
    for (int i = 0; i < level->num_values && i < balance->num_values; ++i) {
        SbrMantExp r = SbrUnpackLevel(balance->env[i], 34);
        SbrMantExp t = SbrAddMantExp(r, one);
        SbrMantExp l = SbrUnpackLevel(level->env[i], 15);
        SbrMantExp q = SbrDivMantExp(l, t);
        balance->env[i] = PackLevel(q, q.e + 16);
        SbrMantExp rq = SbrMulMantExp(r, q);
        level->env[i] = PackLevel(rq, rq.e + 16);
    }
    const int total = level->info.num_noise * fb->n_noise;
    for (int i = 0; i < total; ++i) {
        const int q1 = level->noise[i];
        const int q2 = balance->noise[i];
        SbrMantExp p = {0x4000, static_cast<int8_t>(q2 - 12 + 1)};  // 2^(Q2 - 12)
        SbrMantExp t = SbrAddMantExp(p, one);
        SbrMantExp q = SbrDivMantExp({0x4000, static_cast<int8_t>(7 - q1 + 1)}, t);  // 2^(7 - Q1) / t
        balance->noise[i] = PackLevel(q, q.e + 38);
        SbrMantExp lq = {q.m, static_cast<int8_t>(q.e + q2 - 12)};
        level->noise[i] = PackLevel(lq, lq.e + 38);
    }
}

}  // namespace

int16_t SbrPackEnvelopeValue(int32_t value, int amp_res) {
    const int s = 1 - amp_res;
    int16_t mant = 0x4000;
    if (!amp_res && (value & 1)) mant = 0x5A80;
    return static_cast<int16_t>(mant | (((value >> s) + 23) & 63));
}

void SbrDecodeEnvelopeData(SbrHeaderData* h, const SbrFreqBandData* fb, SbrFrameData* fd0, SbrPrevFrameData* prev0,
                           SbrFrameData* fd1, SbrPrevFrameData* prev1) {
    DecodeEnvelope(h, fb, fd0, prev0, prev1 ? prev1 : prev0);
    DecodeNoiseFloor(fb, fd0, prev0);
    if (!fd1 || !prev1) return;
    const uint8_t error_before = h->error;
    DecodeEnvelope(h, fb, fd1, prev1, prev0);
    DecodeNoiseFloor(fb, fd1, prev1);
    if (!error_before && h->error) DecodeEnvelope(h, fb, fd0, prev0, prev1);
    if (fd0->coupling != 0) UncoupleChannels(fb, fd0, fd1);
}

void SbrRecordPrevFrame(const SbrFrameData* fd, SbrPrevFrameData* prev, int num_noise_bands) {
    prev->last_border = fd->info.borders[fd->info.num_env];
    prev->amp_res = static_cast<uint8_t>(fd->amp_res);
    prev->coupling = fd->coupling;
    for (int k = 0; k < 5; ++k) prev->invf[k] = k < num_noise_bands ? fd->invf[k] : 0;
}
