// Stereo-to-mono merge of two channels' decoded SBR frame data (see sbr_merge.h).
#include "engine/audio/sbr/sbr_merge.h"

#include <cstring>

#include "engine/audio/sbr/sbr_mant_exp.h"

namespace {

// The average of two packed level words: both whole words added as mantissas with their
// fields as exponents, the sum's field lowered by one (halved) and packed again.
int16_t AverageWords(int16_t a, int16_t b) {
    const SbrMantExp sum = SbrAddMantExp({a, static_cast<int8_t>(a & 63)}, {b, static_cast<int8_t>(b & 63)});
    int field = sum.e - 1;
    if (field < 0) field = 0;  // no lower field: the level is clamped
    return static_cast<int16_t>((sum.m & ~63) | (field & 63));
}

int BandsOf(const SbrFreqBandData* fb, int res) {
    return res ? fb->n_high : fb->n_low;
}

const uint8_t* TableOf(const SbrFreqBandData* fb, int res) {
    return res ? fb->high : fb->low;
}

// Offset of envelope e's values in a frame's value list.
int EnvelopeOffset(const SbrFrameData* fd, const SbrFreqBandData* fb, int e) {
    int offset = 0;
    for (int i = 0; i < e; ++i) offset += BandsOf(fb, fd->info.freq_res[i]);
    return offset;
}

void RemoveAt(uint8_t* borders, int* count, int i) {
    for (int k = i; k + 1 < *count; ++k) borders[k] = borders[k + 1];
    --*count;
}

// The merged envelope borders (at most 6 after step d).
int MergeBorders(const SbrFrameInfo& g0, const SbrFrameInfo& g1, uint8_t* out) {
    const int start = g0.borders[0] > g1.borders[0] ? g0.borders[0] : g1.borders[0];
    const int end = g0.borders[g0.num_env] > g1.borders[g1.num_env] ? g0.borders[g0.num_env] : g1.borders[g1.num_env];
    uint8_t b[16];
    int n = 0;
    b[n++] = static_cast<uint8_t>(start);
    int i0 = 0, i1 = 0;
    while (i0 <= g0.num_env && g0.borders[i0] <= start) ++i0;
    while (i1 <= g1.num_env && g1.borders[i1] <= start) ++i1;
    while (i0 <= g0.num_env && i1 <= g1.num_env && n < 14) {
        if (g0.borders[i0] <= g1.borders[i1]) {
            b[n++] = g0.borders[i0++];
        } else {
            b[n++] = g1.borders[i1++];
        }
    }
    b[n++] = static_cast<uint8_t>(end);
    // Borders less than 2 slots above the one below go (never the end), then a last
    // envelope shorter than 2 slots loses its lower border.
    for (int k = 1; k < n - 1;) {
        if (b[k] < b[k - 1] + 2 || b[k] >= end) {
            RemoveAt(b, &n, k);
        } else {
            ++k;
        }
    }
    if (n > 2 && b[n - 1] < b[n - 2] + 2) RemoveAt(b, &n, n - 2);
    // At most five envelopes: from the top, the first one shorter than 4 slots loses its
    // lower border (its upper one when it is the first envelope).
    while (n - 1 > 5) {
        int k = n - 2;
        while (k > 0 && b[k + 1] - b[k] >= 4) --k;
        RemoveAt(b, &n, k > 0 ? k : 1);
    }
    memcpy(out, b, static_cast<size_t>(n));
    return n - 1;
}

}  // namespace

void SbrMergeStereoToMono(SbrFrameData* fd0, const SbrFrameData* fd1, const SbrFreqBandData* fb) {
    // Everything is built in locals from both inputs, then written over channel 0's.
    const SbrFrameData& a = *fd0;
    const SbrFrameData& b = *fd1;
    int32_t invf[5];
    uint8_t harmonic[48];
    for (int q = 0; q < 5; ++q) invf[q] = a.invf[q] > b.invf[q] ? a.invf[q] : b.invf[q];
    for (int k = 0; k < 48; ++k) harmonic[k] = static_cast<uint8_t>(a.add_harmonic[k] | b.add_harmonic[k]);

    SbrFrameInfo g = {};
    g.frame_class = a.info.frame_class;
    uint8_t borders[6];
    g.num_env = static_cast<uint8_t>(MergeBorders(a.info, b.info, borders));
    memcpy(g.borders, borders, static_cast<size_t>(g.num_env) + 1);
    const int la = a.info.transient, lb = b.info.transient;
    int transient = la < 0 ? lb : (lb < 0 ? la : (la < lb ? la : lb));
    if (transient > g.num_env) transient = g.num_env;
    g.transient = static_cast<int8_t>(transient);

    // Noise grid: the middle border of the channel that has one (the smaller of two),
    // moved up to the next envelope border.
    int middle = -1;
    if (a.info.num_noise == 2) middle = a.info.noise_borders[1];
    if (b.info.num_noise == 2 && (middle < 0 || b.info.noise_borders[1] < middle)) middle = b.info.noise_borders[1];
    g.num_noise = 1;
    g.noise_borders[0] = g.borders[0];
    if (middle >= 0 && g.num_env > 1) {
        int e = 1;
        while (e < g.num_env && g.borders[e] < middle) ++e;
        if (e < g.num_env) {
            g.num_noise = 2;
            g.noise_borders[1] = g.borders[e];
        }
    }
    g.noise_borders[g.num_noise] = g.borders[g.num_env];

    // Envelope levels: each new band averages the two channels' bands that cover it.
    int16_t env[240];
    int values = 0;
    int s0 = 0, s1 = 0;
    for (int e = 0; e < g.num_env; ++e) {
        while (s0 + 1 < a.info.num_env && g.borders[e + 1] > a.info.borders[s0 + 1]) ++s0;
        while (s1 + 1 < b.info.num_env && g.borders[e + 1] > b.info.borders[s1 + 1]) ++s1;
        const int r0 = a.info.freq_res[s0], r1 = b.info.freq_res[s1];
        const int res = r0 | r1;
        g.freq_res[e] = static_cast<uint8_t>(res);
        const uint8_t* table = TableOf(fb, res);
        const uint8_t* t0 = TableOf(fb, r0);
        const uint8_t* t1 = TableOf(fb, r1);
        const int16_t* v0 = a.env + EnvelopeOffset(&a, fb, s0);
        const int16_t* v1 = b.env + EnvelopeOffset(&b, fb, s1);
        int k0 = 0, k1 = 0;
        for (int k = 0; k < BandsOf(fb, res) && values < 240; ++k) {
            while (k0 + 1 < BandsOf(fb, r0) && table[k + 1] > t0[k0 + 1]) ++k0;
            while (k1 + 1 < BandsOf(fb, r1) && table[k + 1] > t1[k1 + 1]) ++k1;
            env[values++] = AverageWords(v0[k0], v1[k1]);
        }
    }

    // Noise levels: the same by noise border (the noise bands are common).
    int16_t noise[10];
    const int nq = fb->n_noise;
    int q0 = 0, q1 = 0;
    for (int q = 0; q < g.num_noise; ++q) {
        while (q0 + 1 < a.info.num_noise && g.noise_borders[q + 1] > a.info.noise_borders[q0 + 1]) ++q0;
        while (q1 + 1 < b.info.num_noise && g.noise_borders[q + 1] > b.info.noise_borders[q1 + 1]) ++q1;
        for (int k = 0; k < nq; ++k) noise[q * nq + k] = AverageWords(a.noise[q0 * nq + k], b.noise[q1 * nq + k]);
    }
    fd0->info = g;
    memcpy(fd0->invf, invf, sizeof(invf));
    memcpy(fd0->add_harmonic, harmonic, sizeof(harmonic));
    memcpy(fd0->env, env, sizeof(int16_t) * static_cast<size_t>(values));
    fd0->num_values = values;
    memcpy(fd0->noise, noise, sizeof(int16_t) * static_cast<size_t>(g.num_noise * nq));
}
