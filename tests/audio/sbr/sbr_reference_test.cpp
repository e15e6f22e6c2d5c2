// HE-AAC through the core against FFmpeg's float decoder: the waveform in high quality
// (full band at lag 0, and the band below the crossover), the band energies above the
// crossover in low power (per frame and third-octave band, against the committed tables
// of tests/data/aac/sbr_reference.py), low power against high quality, and the
// down-sampled synthesis against the full-rate decode.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tests/audio/aac/aac_test_util.h"
#include "tests/support/test_data.h"

namespace {

struct Stream {
    const char* name;
    int rate;
    int channels;
    int kx;  // the stream's SBR crossover band
};

const Stream kStreams[] = {{"he1_32m", 32000, 1, 29}, {"he1_44s", 44100, 2, 23}};

aactest::Decoded Decode(const Stream& s, int quality, int downsampled = 0) {
    return aactest::DecodeWithCore(aactest::LoadFile(rrtest::DataPath(std::string("aac/") + s.name + ".aac")), 0,
                                   quality, downsampled);
}

// Windowed-sinc low-pass (Blackman, 255 taps, centred: no delay) at `cutoff` of `rate`,
// channel c.
std::vector<double> LowPass(const std::vector<int16_t>& x, int channels, int c, double cutoff, int rate) {
    const int taps = 255;
    std::vector<double> h(taps);
    const double fc = cutoff / rate;
    for (int i = 0; i < taps; ++i) {
        const double m = i - (taps - 1) / 2.0;
        const double sinc = m == 0 ? 2 * fc : std::sin(2 * M_PI * fc * m) / (M_PI * m);
        h[i] = sinc * (0.42 - 0.5 * std::cos(2 * M_PI * i / (taps - 1)) + 0.08 * std::cos(4 * M_PI * i / (taps - 1)));
    }
    const size_t n = x.size() / static_cast<size_t>(channels);
    std::vector<double> y(n, 0.0);
    for (size_t k = taps / 2; k + taps / 2 < n; ++k) {
        double a = 0;
        for (int i = 0; i < taps; ++i) a += h[i] * x[(k + taps / 2 - i) * channels + c];
        y[k] = a;
    }
    return y;
}

double Snr(const std::vector<double>& a, const std::vector<double>& b) {
    double sig = 0, err = 0;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
        sig += b[i] * b[i];
        err += (a[i] - b[i]) * (a[i] - b[i]);
    }
    return 10 * std::log10(sig / err);
}

// Our output samples 32,768 .. 40,959 (every channel), the span of the reference excerpts.
std::vector<int16_t> Excerpt(const aactest::Decoded& d, int channels) {
    const size_t first = 32768 * static_cast<size_t>(channels);
    return std::vector<int16_t>(d.pcm.begin() + static_cast<std::ptrdiff_t>(first),
                                d.pcm.begin() + static_cast<std::ptrdiff_t>(first + 8192 * channels));
}

std::vector<double> Channel(const std::vector<int16_t>& x, int channels, int c) {
    std::vector<double> y;
    for (size_t i = static_cast<size_t>(c); i < x.size(); i += static_cast<size_t>(channels)) y.push_back(x[i]);
    return y;
}

// Full band at lag 0 and the band below the crossover band, per channel.
void ExpectWaveform(const Stream& s, int quality, double full_db, double low_db) {
    aactest::Decoded d = Decode(s, quality);
    ASSERT_EQ(d.sample_rate, s.rate);
    ASSERT_EQ(d.channels, s.channels);
    ASSERT_GE(d.pcm.size(), (32768u + 8192u) * static_cast<size_t>(s.channels));
    std::vector<int16_t> ref = aactest::LoadPcm(rrtest::DataPath(std::string("aac/") + s.name + ".ref"));
    std::vector<int16_t> ours = Excerpt(d, s.channels);
    // he1_32m.ref holds channel 0 of FFmpeg's two equal channels.
    ASSERT_EQ(ref.size(), ours.size());
    const double low_edge = (s.kx - 1) * s.rate / 128.0;
    for (int c = 0; c < s.channels; ++c) {
        const double full = Snr(Channel(ours, s.channels, c), Channel(ref, s.channels, c));
        const double low = Snr(LowPass(ours, s.channels, c, low_edge, s.rate), LowPass(ref, s.channels, c, low_edge, s.rate));
        EXPECT_GE(full, full_db) << s.name << " quality " << quality << " channel " << c;
        EXPECT_GE(low, low_db) << s.name << " quality " << quality << " channel " << c;
        ::testing::Test::RecordProperty(std::string(s.name) + "_q" + std::to_string(quality) + "_ch" + std::to_string(c) + "_full_db",
                       std::to_string(full));
        ::testing::Test::RecordProperty(std::string(s.name) + "_q" + std::to_string(quality) + "_ch" + std::to_string(c) + "_low_db",
                       std::to_string(low));
    }
}

TEST(SbrReferenceTest, HighQualityFollowsFfmpegsWaveform) {
    for (const Stream& s : kStreams) ExpectWaveform(s, 2, 45.0, 60.0);
}

TEST(SbrReferenceTest, LowPowerFollowsFfmpegBelowTheCrossover) {
    for (const Stream& s : kStreams) ExpectWaveform(s, 1, 10.0, 55.0);
}

// Band energies above the crossover, per frame: low power against FFmpeg and against our
// high quality, high quality against FFmpeg.
TEST(SbrReferenceTest, BandEnergiesAboveTheCrossover) {
    for (const Stream& s : kStreams) {
        const double crossover = s.kx * s.rate / 128.0;
        const auto ref = aactest::LoadBandTable(rrtest::DataPath(std::string("aac/") + s.name + ".bands"));
        ASSERT_GT(ref.size(), 90u) << s.name;
        const auto hq = aactest::FrameBandTable(Decode(s, 2).pcm, s.channels, s.rate, crossover);
        const auto lp = aactest::FrameBandTable(Decode(s, 1).pcm, s.channels, s.rate, crossover);
        double mean = 0, p95 = 0;
        aactest::CompareBandTables(hq, ref, &mean, &p95);
        EXPECT_LE(mean, 0.3) << s.name << " high quality";
        EXPECT_LE(p95, 1.0) << s.name << " high quality";
        // Low power stays about 0.8 dB above FFmpeg (he1_32m 0.84 dB, he1_44s 1.01 dB on
        // average): the real bank keeps more of the generated bands' energy than the
        // complex one.
        aactest::CompareBandTables(lp, ref, &mean, &p95);
        EXPECT_LE(mean, 1.1) << s.name << " low power";
        EXPECT_LE(p95, 3.0) << s.name << " low power";
        ::testing::Test::RecordProperty(std::string(s.name) + "_lp_band_mean_db", std::to_string(mean));
        ::testing::Test::RecordProperty(std::string(s.name) + "_lp_band_p95_db", std::to_string(p95));
        aactest::CompareBandTables(lp, hq, &mean, &p95);
        EXPECT_LE(mean, 1.1) << s.name << " low power against high quality";
        EXPECT_LE(p95, 3.0) << s.name << " low power against high quality";
    }
}

// The down-sampled synthesis keeps the core rate and gives the full-rate decode's band
// below the crossover (the same core band through a 32-band synthesis), 1,024 samples a
// frame, with both kernel sets.
TEST(SbrReferenceTest, DownsampledSynthesisKeepsTheCoreBand) {
    const Stream& s = kStreams[0];
    const aactest::Decoded full = Decode(s, 2);
    for (int quality : {1, 2}) {
        const aactest::Decoded down = Decode(s, quality, 1);
        ASSERT_EQ(down.sample_rate, s.rate / 2);
        ASSERT_EQ(down.pcm.size() * 2, full.pcm.size());
        // Full-rate output decimated by two after a low-pass well below the crossover.
        std::vector<double> a = LowPass(full.pcm, 1, 0, 6000, s.rate);
        std::vector<double> ref(a.size() / 2);
        for (size_t i = 0; i < ref.size(); ++i) ref[i] = a[2 * i];
        // The down-sampled bank's delay is 481 core samples against the full rate's 962
        // output samples: the same time.
        std::vector<double> ours = LowPass(down.pcm, 1, 0, 6000, s.rate / 2);
        std::vector<double> x(ours.begin() + 1024, ours.end()), y(ref.begin() + 1024, ref.end());
        EXPECT_GE(Snr(x, y), 40.0) << "quality " << quality;
    }
}

}  // namespace

namespace {

// The crafted variants of tests/data/aac/sbr_variants.py (rewritten SBR payloads:
// header settings, CRC, grids, envelopes, sinusoids, coupling, a header that resets the
// band tables mid-stream) against FFmpeg's band energies, in both qualities. A header
// that changes only the limiter settings keeps the limiter band table of the last reset,
// where FFmpeg rebuilds it: those variants are held to a looser bound.
TEST(SbrReferenceTest, CraftedVariantsFollowFfmpeg) {
    struct Variant {
        const char* name;
        int stream;  // index into kStreams
        double hq_mean, lp_mean;
    };
    const Variant variants[] = {
        {"he1_32m_smoothing", 0, 0.3, 1.2},       {"he1_32m_interpol0", 0, 0.3, 1.2},
        {"he1_32m_limiter0_gains3", 0, 0.3, 1.2}, {"he1_32m_limiter3_gains0", 0, 0.3, 1.2},
        {"he1_32m_header_change", 0, 1.0, 1.2},   {"he1_32m_crc", 0, 0.3, 1.2},
        {"he1_32m_fixvar", 0, 0.3, 1.2},          {"he1_32m_varvar", 0, 0.3, 1.2},
        {"he1_32m_fixfix4", 0, 0.3, 1.2},         {"he1_32m_sines", 0, 0.3, 1.2},
        {"he1_32m_header_reset", 0, 0.3, 1.2},    {"he1_44s_smoothing", 1, 0.3, 1.5},
        {"he1_44s_interpol0", 1, 0.3, 1.5},       {"he1_44s_limiter0_gains3", 1, 0.3, 1.5},
        {"he1_44s_limiter3_gains0", 1, 0.3, 1.5}, {"he1_44s_header_change", 1, 1.5, 2.0},
        {"he1_44s_crc", 1, 0.3, 1.5},             {"he1_44s_fixvar", 1, 0.3, 1.5},
        {"he1_44s_varvar", 1, 0.3, 1.5},          {"he1_44s_fixfix4", 1, 0.3, 1.5},
        {"he1_44s_sines", 1, 0.3, 1.5},           {"he1_44s_coupling", 1, 0.3, 1.6},
    };
    for (const Variant& v : variants) {
        const Stream& s = kStreams[v.stream];
        const std::string base = std::string("aac/sbr_variants/") + v.name;
        const std::vector<uint8_t> data = aactest::LoadFile(rrtest::DataPath(base + ".aac"));
        const auto ref = aactest::LoadBandTable(rrtest::DataPath(base + ".bands"));
        ASSERT_GT(ref.size(), 20u) << v.name;
        const double crossover = s.kx * s.rate / 128.0;
        for (int quality : {2, 1}) {
            aactest::Decoded d = aactest::DecodeWithCore(data, 0, quality);
            ASSERT_EQ(d.sample_rate, s.rate) << v.name;
            ASSERT_EQ(d.errors, 0) << v.name;
            double mean = 0, p95 = 0;
            aactest::CompareBandTables(aactest::FrameBandTable(d.pcm, s.channels, s.rate, crossover), ref, &mean,
                                       &p95);
            EXPECT_LE(mean, quality == 2 ? v.hq_mean : v.lp_mean) << v.name << " quality " << quality;
        }
    }
}

}  // namespace

namespace {

// A stereo HE-AAC stream decoded to mono (the mono-downmix option): one channel at the
// output rate, SBR run once on the merged frame data whose levels are the mean of the two
// channels' levels: per frame and band, the high band's energy follows the mean of the
// stereo decode's two channel energies.
TEST(SbrReferenceTest, MonoDownmixOfAStereoStreamKeepsItsHighBand) {
    const Stream& s = kStreams[1];
    const std::vector<uint8_t> data = aactest::LoadFile(rrtest::DataPath("aac/he1_44s.aac"));
    aactest::CoreDecoder core(0, kAacStreamRaw, 0, 1);
    std::vector<int16_t> mono;
    size_t pos = 0;
    while (pos < data.size()) {
        ASSERT_EQ(core.Decode(data.data() + pos, data.size() - pos, &mono), kAacOk);
        ASSERT_EQ(core.info().channels, 1);
        ASSERT_EQ(core.info().sample_rate, s.rate);
        if (core.info().bytes_consumed <= 0) break;
        pos += static_cast<size_t>(core.info().bytes_consumed);
    }
    const double crossover = s.kx * s.rate / 128.0;
    auto stereo = aactest::FrameBandTable(Decode(s, 0).pcm, 2, s.rate, crossover);
    for (auto& row : stereo) {
        const size_t bands = (row.size() - 1) / 2;
        std::vector<double> mean_row = {row[0]};
        for (size_t b = 1; b <= bands; ++b)
            mean_row.push_back(10 * std::log10((std::pow(10, row[b] / 10) + std::pow(10, row[b + bands] / 10)) / 2));
        row = mean_row;
    }
    double mean = 0, p95 = 0;
    aactest::CompareBandTables(aactest::FrameBandTable(mono, 1, s.rate, crossover), stereo, &mean, &p95);
    EXPECT_LE(mean, 0.5);
    EXPECT_LE(p95, 2.0);
    ::testing::Test::RecordProperty("mono_band_mean_db", std::to_string(mean));
    ::testing::Test::RecordProperty("mono_band_p95_db", std::to_string(p95));
}

}  // namespace
