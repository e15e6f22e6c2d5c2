// The windowed-sinc resampler: its filter table, its exact stepping, and its frequency
// response measured on tones against the response of the filter it was designed from.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "engine/output/audio/resampler.h"

namespace {

constexpr double kAmplitude = 12000;

// Response (dB) of the prototype filter, all phases interleaved, at f Hz for an input
// rate: the design that the measured gain and images are checked against.
double DesignGainDb(const Resampler* r, double f, uint32_t input_rate) {
    const int half = static_cast<int>((r->taps - 1) / 2);
    const uint32_t phases = r->phase_mask + 1;
    double re = 0;
    double im = 0;
    for (uint32_t p = 0; p < phases; p++) {
        for (uint32_t t = 0; t < r->taps; t++) {
            const double d = (static_cast<int>(t) - half) - static_cast<double>(p) / phases;
            const double h = r->table[p * r->taps + t] / 32768.0 / phases;
            re += h * std::cos(2 * M_PI * f * d / input_rate);
            im -= h * std::sin(2 * M_PI * f * d / input_rate);
        }
    }
    return 20 * std::log10(std::hypot(re, im) + 1e-15);
}

// Resamples a tone the way the rate converter does: blocks appended to an accumulator,
// consumed samples dropped from its front.
std::vector<int16_t> ResampleTone(uint32_t in_rate, uint32_t out_rate, double hz, uint32_t seconds_ms) {
    Resampler* r = ResamplerCreate(out_rate, in_rate, 16, 10, 0, 1.0);
    EXPECT_NE(r, nullptr);
    const uint32_t total = in_rate * seconds_ms / 1000;
    std::vector<int16_t> acc;
    std::vector<int16_t> out;
    std::vector<int16_t> chunk(8192);
    uint32_t fed = 0;
    while (fed < total) {
        const uint32_t n = std::min<uint32_t>(1000, total - fed);
        for (uint32_t i = 0; i < n; i++)
            acc.push_back(static_cast<int16_t>(std::lround(kAmplitude * std::sin(2 * M_PI * hz * (fed + i) / in_rate))));
        fed += n;
        uint32_t consumed = 0;
        const uint32_t produced = ResamplerProcess(r, chunk.data(), acc.data(), &consumed,
                                                   static_cast<uint32_t>(acc.size()), 8192, 1);
        out.insert(out.end(), chunk.begin(), chunk.begin() + produced);
        acc.erase(acc.begin(), acc.begin() + consumed);
    }
    ResamplerDestroy(r);
    return out;
}

struct ToneFit {
    double gain_db;      // of the tone
    double residual_db;  // everything else, relative to the tone
};

ToneFit FitTone(const std::vector<int16_t>& y, double hz, uint32_t rate) {
    // Least squares with sine, cosine and DC over the middle of the output.
    const size_t from = y.size() / 5;
    const size_t to = y.size() - y.size() / 5;
    const double w = 2 * M_PI * hz / rate;
    double ss = 0, cc = 0, sc = 0, ys = 0, yc = 0;
    for (size_t k = from; k < to; k++) {
        const double s = std::sin(w * k), c = std::cos(w * k);
        ss += s * s;
        cc += c * c;
        sc += s * c;
        ys += y[k] * s;
        yc += y[k] * c;
    }
    const double det = ss * cc - sc * sc;
    const double a = (ys * cc - yc * sc) / det;
    const double b = (yc * ss - ys * sc) / det;
    double err = 0;
    for (size_t k = from; k < to; k++) {
        const double e = y[k] - (a * std::sin(w * k) + b * std::cos(w * k));
        err += e * e;
    }
    const double amp = std::hypot(a, b);
    const double rms = std::sqrt(err / (to - from));
    return {20 * std::log10(amp / kAmplitude), 20 * std::log10(rms / (amp / std::sqrt(2.0)))};
}

TEST(Resampler, FiguresOfTheDesign) {
    Resampler* r = ResamplerCreate(44100, 48000, 16, 10, 0, 1.0);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->taps, 18u);  // ceil(16 / 0.91875)
    EXPECT_EQ(r->step_numerator, 49152000u);
    EXPECT_EQ(r->step_numerator / r->output_rate, 1114u);
    EXPECT_EQ(r->step_numerator % r->output_rate, 24600u);
    ResamplerDestroy(r);

    r = ResamplerCreate(44100, 22050, 16, 10, 0, 1.0);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->taps, 16u);
    EXPECT_EQ(r->position, -7168);
    EXPECT_EQ(r->step_numerator / r->output_rate, 512u);
    EXPECT_EQ(r->step_numerator % r->output_rate, 0u);
    // Phase 0 at full cutoff: 32767 at the centre tap, the rounding error (1) carried to
    // the next, zero elsewhere.
    for (uint32_t t = 0; t < 16; t++)
        EXPECT_EQ(r->table[t], t == 7 ? 32767 : (t == 8 ? 1 : 0)) << t;
    // Every row sums to unity gain exactly.
    for (uint32_t p = 0; p < 1024; p += 37) {
        int32_t sum = 0;
        for (uint32_t t = 0; t < 16; t++)
            sum += r->table[p * 16 + t];
        EXPECT_EQ(sum, 32768) << p;
    }
    ResamplerDestroy(r);
    EXPECT_EQ(ResamplerCreate(0, 44100, 16, 10, 0, 1.0), nullptr);
    EXPECT_EQ(RoundToInt(2.5f), 3);
    EXPECT_EQ(RoundToInt(-2.5f), -3);
}

TEST(Resampler, MirroredStartThenWaitsForInput) {
    Resampler* r = ResamplerCreate(44100, 22050, 16, 10, 0, 1.0);
    std::vector<int16_t> in(40);
    for (size_t i = 0; i < in.size(); i++)
        in[i] = static_cast<int16_t>(100 * i);
    std::vector<int16_t> out(200);
    uint32_t consumed = 99;
    // Doubling the rate: output k sits at input k / 2; the first ones draw on the input
    // mirrored around sample 0, and output 2k is input k exactly (phase 0 is a unit
    // impulse up to the carried rounding).
    const uint32_t produced = ResamplerProcess(r, out.data(), in.data(), &consumed, 40, 200, 1);
    EXPECT_GT(produced, 40u);
    EXPECT_EQ(out[0], 0);
    EXPECT_NEAR(out[2], 100, 1);
    EXPECT_NEAR(out[20], 1000, 1);
    EXPECT_GT(out[1], 0);  // between samples 0 and 1, from the mirrored side
    EXPECT_LT(out[1], 100);
    EXPECT_EQ(consumed + 0u, (static_cast<uint32_t>(-7168 + 512 * produced) >> 10));
    // Past sample 0, too little input produces and consumes nothing.
    uint32_t consumed2 = 99;
    EXPECT_EQ(ResamplerProcess(r, out.data(), in.data(), &consumed2, 10, 200, 1), 0u);
    EXPECT_EQ(consumed2, 0u);
    ResamplerDestroy(r);
}

TEST(Resampler, SaturatesInsteadOfWrapping) {
    Resampler* r = ResamplerCreate(48000, 44100, 16, 10, 0, 1.0);
    // A full-scale square wave (20-sample half periods) overshoots through the filter
    // next to each edge; there the result must clip at the plateau's extreme, where a
    // wrapped sum would flip to the other sign.
    std::vector<int16_t> in(4000);
    for (size_t i = 0; i < in.size(); i++)
        in[i] = (i / 20) % 2 ? -32768 : 32767;
    std::vector<int16_t> out(5000);
    uint32_t consumed = 0;
    const uint32_t produced = ResamplerProcess(r, out.data(), in.data(), &consumed, 4000, 5000, 1);
    ASSERT_GT(produced, 4000u);
    int clipped_high = 0, clipped_low = 0;
    for (uint32_t k = 0; k < produced; k++) {
        clipped_high += out[k] == 32767;
        clipped_low += out[k] == -32768;
        const double x = k * 44100.0 / 48000.0;  // input position of output k
        const double into = std::fmod(x, 20.0);
        if (x < 20 || std::min(into, 20.0 - into) < 1.0)
            continue;
        const bool high = (static_cast<int>(x / 20) % 2) == 0;
        if (high) {
            EXPECT_GT(out[k], 20000) << k;
        } else {
            EXPECT_LT(out[k], -20000) << k;
        }
    }
    EXPECT_GT(clipped_high, 0);
    EXPECT_GT(clipped_low, 0);
    ResamplerDestroy(r);
}

struct RatePair {
    uint32_t in;
    uint32_t out;
};

std::vector<RatePair> AllPairs() {
    std::vector<RatePair> pairs;
    for (uint32_t out : {44100u, 48000u}) {
        for (uint32_t in : {8000u, 11025u, 16000u, 22050u, 32000u, 44100u, 48000u})
            pairs.push_back({in, out});
    }
    return pairs;
}

// Tones swept through the passband and the transition: the measured gain follows the
// design within 0.1 dB (flat within 0.1 dB up to 0.7 of the lower Nyquist frequency),
// and what is not the tone (images when up-sampling, aliases when down-sampling) stays
// at the design's level at the image frequency, or below the 16-bit noise floor.
TEST(Resampler, ToneSweepsFollowTheDesign) {
    for (const RatePair& pair : AllPairs()) {
        const double nyquist = 0.5 * std::min(pair.in, pair.out);
        Resampler* design = ResamplerCreate(pair.out, pair.in, 16, 10, 0, 1.0);
        for (double fraction : {0.05, 0.2, 0.4, 0.55, 0.7, 0.8, 0.9}) {
            const double hz = fraction * nyquist;
            const std::vector<int16_t> y = ResampleTone(pair.in, pair.out, hz, 300);
            const ToneFit fit = FitTone(y, hz, pair.out);
            if (pair.in == pair.out) {
                // Equal rates step whole samples through phase 0: the input comes out.
                EXPECT_NEAR(fit.gain_db, 0.0, 0.01) << pair.in << " at " << hz;
                EXPECT_LT(fit.residual_db, -84) << pair.in << " at " << hz;
                continue;
            }
            const double expect = DesignGainDb(design, hz, pair.in);
            if (fraction <= 0.7) {
                EXPECT_NEAR(fit.gain_db, 0.0, 0.1) << pair.in << "->" << pair.out << " at " << hz;
            }
            EXPECT_NEAR(fit.gain_db, expect, 0.1) << pair.in << "->" << pair.out << " at " << hz;
            // The strongest unwanted component: the image at in - hz (up-sampling) or the
            // alias of it (down-sampling), both attenuated by the design at in - hz.
            const double image_db = DesignGainDb(design, pair.in - hz, pair.in) - expect;
            // The phase table has 1/1024-sample steps and no interpolation: the timing
            // error of a tone of nu cycles per input sample is noise at
            // 2 pi nu / (1024 sqrt 12) of the tone.
            const double phase_noise_db = 20 * std::log10(2 * M_PI * hz / pair.in / (1024 * std::sqrt(12.0)));
            const double floor_db = std::max(phase_noise_db, -84.0);
            EXPECT_LT(fit.residual_db, std::max(image_db, floor_db) + 3) << pair.in << "->" << pair.out << " at " << hz;
        }
        ResamplerDestroy(design);
    }
}

// Down-sampling: a tone above the output's Nyquist frequency comes out as an alias no
// stronger than the design's stopband allows at that frequency.
TEST(Resampler, AliasesOfDownSamplingFollowTheDesign) {
    Resampler* design = ResamplerCreate(44100, 48000, 16, 10, 0, 1.0);
    for (double hz : {22500.0, 23000.0, 23800.0}) {
        const std::vector<int16_t> y = ResampleTone(48000, 44100, hz, 300);
        const double alias = 44100 - hz;
        const ToneFit fit = FitTone(y, alias, 44100);
        EXPECT_NEAR(fit.gain_db, DesignGainDb(design, hz, 48000), 0.5) << hz;
        EXPECT_LT(fit.gain_db, -7.0) << hz;
    }
    ResamplerDestroy(design);
}

TEST(Resampler, PcmHelpers) {
    const int16_t l[] = {1000, -32768, 7};
    const int16_t r[] = {-3, -32768, 8};
    int16_t mono[3];
    PcmStereoToMono(mono, l, r, 3);
    EXPECT_EQ(mono[0], 498);
    EXPECT_EQ(mono[1], -32768);
    EXPECT_EQ(mono[2], 7);
    int16_t inter[6];
    PcmInterleave(inter, l, r, 3);
    int16_t l2[3], r2[3];
    PcmDeinterleave(l2, r2, inter, 3);
    EXPECT_EQ(0, std::memcmp(l, l2, sizeof l));
    EXPECT_EQ(0, std::memcmp(r, r2, sizeof r));
    int16_t a[3], b[3];
    PcmMonoToStereo(a, b, l, 3);
    EXPECT_EQ(0, std::memcmp(a, l, sizeof a));
    EXPECT_EQ(0, std::memcmp(b, l, sizeof b));
}

}  // namespace
