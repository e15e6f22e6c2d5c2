// HE-AAC v2 through the plug-in and the core against FFmpeg's float decoder
// (tests/data/aac/ps_reference.py): he2_44s opens as codec 253 in stereo at 44.1 kHz,
// each channel follows FFmpeg's waveform at lag 0, and the stereo image (level
// difference and coherence per parameter band) matches FFmpeg's, over the stream and
// frame by frame. Low power asked for still decodes parametric stereo on the complex
// path. A stream cut before its first SBR header plays the mono signal on both channels
// until the header and ps_data arrive when the stream is known to be v2, and stays mono
// (one channel, never one side of the stereo image) when nothing announced it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "tests/audio/aac/aac_test_util.h"
#include "tests/support/test_data.h"

namespace {

std::vector<uint8_t> Stream() {
    return aactest::LoadFile(rrtest::DataPath("aac/he2_44s.aac"));
}

struct ImageRef {
    std::vector<double> level, coherence;
    std::vector<std::vector<double>> frames;
};

ImageRef LoadImage() {
    ImageRef ref;
    for (const std::vector<double>& row : aactest::LoadBandTable(rrtest::DataPath("aac/he2_44s.image"))) {
        if (row.size() == 3) {
            ref.level.push_back(row[1]);
            ref.coherence.push_back(row[2]);
        } else {
            ref.frames.push_back(row);
        }
    }
    return ref;
}

double ChannelSnr(const std::vector<int16_t>& ours, const std::vector<int16_t>& ref, size_t first, int c) {
    double sig = 0, err = 0;
    for (size_t i = 0; i * 2 < ref.size(); ++i) {
        const double r = ref[2 * i + static_cast<size_t>(c)];
        const double e = ours[(first + i) * 2 + static_cast<size_t>(c)] - r;
        sig += r * r;
        err += e * e;
    }
    return 10 * std::log10(sig / std::max(err, 1e-9));
}

TEST(PsReferenceTest, PlaysInStereoAndFollowsFfmpeg) {
    const aactest::Decoded d = aactest::DecodeWithPlugin(Stream(), 255, 22050, 1);
    ASSERT_EQ(d.errors, 0);
    EXPECT_EQ(d.codec_id, 253u);
    EXPECT_EQ(d.sample_rate, 44100);
    ASSERT_EQ(d.channels, 2);
    EXPECT_NEAR(static_cast<double>(d.pcm.size() / 2), 272384.0, 2048.0);  // FFmpeg's sample count

    const std::vector<int16_t> ref = aactest::LoadPcm(rrtest::DataPath("aac/he2_44s.ref"));
    ASSERT_EQ(ref.size(), 2u * 8192u);
    ASSERT_GE(d.pcm.size(), 2u * (32768u + 8192u));
    for (int c = 0; c < 2; ++c) {
        const double snr = ChannelSnr(d.pcm, ref, 32768, c);
        EXPECT_GE(snr, 40.0) << "channel " << c;
        ::testing::Test::RecordProperty("he2_44s_ch" + std::to_string(c) + "_snr_db", std::to_string(snr));
    }

    const ImageRef want = LoadImage();
    ASSERT_EQ(want.level.size(), 20u);
    const aactest::StereoImage got = aactest::StereoImageOf(d.pcm, 44100);
    for (size_t b = 0; b < 20; ++b) {
        EXPECT_NEAR(got.level[b], want.level[b], 0.5) << "band " << b;
        EXPECT_NEAR(got.coherence[b], want.coherence[b], 0.05) << "band " << b;
    }
    // Frame by frame (frames within 60 dB of the loudest): the 95th percentile of the
    // differences over every band (1.33 dB and 0.058 at the time of writing: bands far
    // below the rest of their frame, where our 16-bit rounding meets FFmpeg's floats,
    // make most of it; a wrong parameter shows as many dB).
    ASSERT_GE(got.frames.size(), want.frames.size() - 1);
    double loudest = 0;
    for (const auto& row : want.frames) loudest = std::max(loudest, row[0]);
    std::vector<double> dl, dc;
    for (size_t f = 0; f < want.frames.size() && f < got.frames.size(); ++f) {
        if (want.frames[f][0] < loudest - 60) continue;
        for (size_t i = 1; i < want.frames[f].size(); i += 2) {
            dl.push_back(std::abs(got.frames[f][i] - want.frames[f][i]));
            dc.push_back(std::abs(got.frames[f][i + 1] - want.frames[f][i + 1]));
        }
    }
    std::sort(dl.begin(), dl.end());
    std::sort(dc.begin(), dc.end());
    const size_t p95 = dl.size() * 95 / 100;
    EXPECT_LE(dl[p95], 2.0);
    EXPECT_LE(dc[p95], 0.1);
    ::testing::Test::RecordProperty("he2_44s_frame_level_p95_db", std::to_string(dl[p95]));
    ::testing::Test::RecordProperty("he2_44s_frame_coherence_p95", std::to_string(dc[p95]));
}

TEST(PsReferenceTest, LowPowerAskedForStillRunsTheComplexPath) {
    const aactest::Decoded hq = aactest::DecodeWithCore(Stream(), 0, 2, 0, 1);
    const aactest::Decoded lp = aactest::DecodeWithCore(Stream(), 0, 1, 0, 1);
    ASSERT_EQ(hq.channels, 2);
    EXPECT_EQ(lp.channels, 2);
    EXPECT_TRUE(lp.pcm == hq.pcm);
}

// The down-sampled SBR synthesis keeps the core rate and still gives the stereo image:
// two different channels whose level difference over the stream is the full-rate
// decode's (within 1 dB).
TEST(PsReferenceTest, DownsampledSynthesisPlaysInStereo) {
    const aactest::Decoded full = aactest::DecodeWithCore(Stream(), 0, 0, 0, 1);
    const aactest::Decoded down = aactest::DecodeWithCore(Stream(), 0, 0, 1, 1);
    ASSERT_EQ(down.channels, 2);
    EXPECT_EQ(down.sample_rate, 22050);
    EXPECT_EQ(down.errors, 0);
    ASSERT_NEAR(static_cast<double>(down.pcm.size()) * 2, static_cast<double>(full.pcm.size()), 8192.0);
    auto level = [](const std::vector<int16_t>& pcm, size_t frames_wanted) {
        double l = 0, r = 0;
        for (size_t i = 0; i < frames_wanted && 2 * i + 1 < pcm.size(); ++i) {
            l += static_cast<double>(pcm[2 * i]) * pcm[2 * i];
            r += static_cast<double>(pcm[2 * i + 1]) * pcm[2 * i + 1];
        }
        return 10 * std::log10(l / r);
    };
    EXPECT_NEAR(level(down.pcm, down.pcm.size() / 2), level(full.pcm, full.pcm.size() / 2), 1.0);
    bool differ = false;
    for (size_t i = 0; i + 1 < down.pcm.size() && !differ; i += 2) differ = down.pcm[i] != down.pcm[i + 1];
    EXPECT_TRUE(differ);
}

TEST(PsReferenceTest, StreamCutBeforeItsFirstHeader) {
    const std::vector<uint8_t> data = Stream();
    const std::vector<aactest::AdtsFrame> frames = aactest::SplitAdts(data);
    ASSERT_GT(frames.size(), 40u);
    const size_t cut = frames[1].offset;  // the next SBR header comes with frame 9
    const aactest::Decoded full = aactest::DecodeWithCore(data, 0, 0, 0, 1);
    {
        // Known to be v2: stereo throughout, the mono signal on both channels until the
        // header, then the stereo of the whole stream's decode.
        const aactest::Decoded d = aactest::DecodeWithCore(data, cut, 0, 0, 1);
        ASSERT_EQ(d.channels, 2);
        ASSERT_EQ(d.errors, 0);
        for (size_t i = 0; i < 2048 * 7; ++i) ASSERT_EQ(d.pcm[2 * i], d.pcm[2 * i + 1]) << "sample " << i;
        bool differ = false;
        for (size_t i = 2048 * 12; i < 2048 * 16; ++i) differ |= d.pcm[2 * i] != d.pcm[2 * i + 1];
        EXPECT_TRUE(differ);
        // After the header the left channel is the whole stream's (from frame 12 on, once
        // the filters have settled). The right channel is not: the stream codes its
        // parametric-stereo indices as differences in time, whose first values the cut
        // lost; FFmpeg's decode of the cut stream departs from its full decode in the same
        // way (right channel 28 dB at frame 10, 20 dB at frame 30).
        std::vector<int16_t> tail(full.pcm.begin() + 2 * 2048 * 13, full.pcm.begin() + 2 * 2048 * 31);
        EXPECT_GE(ChannelSnr(d.pcm, tail, 2048 * 12, 0), 45.0);
    }
    {
        // Nothing announced v2 before the first header: a mono stream, and it stays one.
        const aactest::Decoded d = aactest::DecodeWithPlugin(std::vector<uint8_t>(data.begin() + static_cast<std::ptrdiff_t>(cut), data.end()), 255, 22050, 1);
        EXPECT_EQ(d.errors, 0);
        EXPECT_EQ(d.channels, 1);
        EXPECT_EQ(d.codec_id, 254u);
        EXPECT_GT(d.pcm.size(), 2048u * 100);
    }
}

}  // namespace
