// The SBR frame driver: the QMF pass-through (delay and gain of both kernel sets), the
// one-call payload delay, result codes that still give output at the output rate, damaged
// payload lists, and HE-AAC through the core against FFmpeg below the SBR crossover.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "engine/audio/sbr/sbr_decoder.h"
#include "engine/base/media_types.h"
#include "tests/audio/aac/aac_test_util.h"
#include "tests/support/test_data.h"

namespace {

// Band-limited test signal at the core rate: a few tones below 0.45 of its Nyquist band.
std::vector<int16_t> Tones(int frames) {
    std::vector<int16_t> x(static_cast<size_t>(frames) * 1024);
    for (size_t n = 0; n < x.size(); ++n) {
        double t = static_cast<double>(n);
        double v = 6000 * std::sin(0.031 * t) + 5000 * std::sin(0.77 * t + 1) + 4000 * std::sin(2.9 * t + 2);
        x[n] = static_cast<int16_t>(std::lround(v));
    }
    return x;
}

struct Driver {
    std::unique_ptr<SbrDecoder> d = std::make_unique<SbrDecoder>();
    std::vector<SbrQmfSlot> work = std::vector<SbrQmfSlot>(kSbrFrameSlots);
    std::vector<int16_t> pcm = std::vector<int16_t>(4096);

    // One call on `in` (1,024 samples per channel); appends channel 0's output to out.
    int32_t Call(const int16_t* in, int channels, const SbrPayloadList* list, const uint8_t* input,
                 uint32_t size, std::vector<int16_t>* out, int* out_channels = nullptr) {
        for (int c = 0; c < channels; ++c) memcpy(pcm.data() + c * 2048, in, 1024 * sizeof(int16_t));
        int32_t ch = channels;
        SbrFrameCall call = {list, input, size, pcm.data(), &ch, 1, 0, 0, work.data()};
        int32_t r = SbrDecodeFrame(d.get(), &call);
        if (out) out->insert(out->end(), pcm.begin(), pcm.begin() + 2048);
        if (out_channels) *out_channels = ch;
        return r;
    }
};

// Output sample 2n + 962 against input sample n: the QMF banks' 577 samples and the six
// history slots (384 samples).
double PassThroughSnr(const std::vector<int16_t>& in, const std::vector<int16_t>& out, int* max_error) {
    double sig = 0, err = 0;
    *max_error = 0;
    for (size_t n = 2048; 2 * n + 962 < out.size(); ++n) {
        double e = out[2 * n + 962] - in[n];
        sig += static_cast<double>(in[n]) * in[n];
        err += e * e;
        if (std::fabs(e) > *max_error) *max_error = static_cast<int>(std::fabs(e));
    }
    return 10 * std::log10(sig / err);
}

TEST(SbrDecoderTest, PassThroughInterpolatesByTwoWithTheQmfDelay) {
    for (int hq = 0; hq < 2; ++hq) {
        Driver drv;
        ASSERT_EQ(SbrDecoderInit(drv.d.get(), 16000, 1024, hq), 1);
        std::vector<int16_t> in = Tones(12), out;
        SbrPayloadList none = {};
        for (int f = 0; f < 12; ++f) EXPECT_EQ(drv.Call(in.data() + 1024 * f, 1, &none, nullptr, 0, &out), 0);
        EXPECT_EQ(drv.d->header.status, 1);
        int max_error = 0;
        double snr = PassThroughSnr(in, out, &max_error);
        EXPECT_GT(snr, 55.0) << "kernel set " << hq;
        EXPECT_LE(max_error, 40) << "kernel set " << hq;
    }
}

TEST(SbrDecoderTest, UnsupportedRatesAndFrameLengthsFailTheSetUp) {
    auto d = std::make_unique<SbrDecoder>();
    EXPECT_EQ(SbrDecoderInit(d.get(), 64000, 1024, 1), 0);
    EXPECT_EQ(SbrDecoderInit(d.get(), 7350, 1024, 1), 0);
    EXPECT_EQ(SbrDecoderInit(d.get(), 24000, 960, 1), 0);
    EXPECT_EQ(SbrDecoderInit(d.get(), 8000, 1024, 1), 1);
    EXPECT_EQ(SbrDecoderInit(d.get(), 48000, 1024, 0), 1);
}

// A payload of two bytes after the 4-bit extension type in a buffer of its own.
struct Payload {
    std::vector<uint8_t> bytes;
    SbrPayloadList list = {};
    Payload(std::initializer_list<uint8_t> b, int element, int type = 13) : bytes(b) {
        list.count = 1;
        list.entries[0] = {static_cast<uint8_t>(element), static_cast<uint8_t>(type),
                           static_cast<uint16_t>(bytes.size()), 4};
    }
};

TEST(SbrDecoderTest, PayloadsApplyOneCallLateAndAHeaderReachesStatusTwo) {
    Driver drv;
    ASSERT_EQ(SbrDecoderInit(drv.d.get(), 22050, 1024, 1), 1);
    // bs_header_flag 1, amp_res 0, start 5, stop 9, xover 0, reserved, no extras.
    // After the 4-bit type 13: 1 0 0101 1001 000 00 0 0.
    Payload p({0xD9, 0x64, 0x00, 0x00}, 0);
    std::vector<int16_t> in = Tones(1);
    EXPECT_EQ(drv.Call(in.data(), 1, &p.list, p.bytes.data(), static_cast<uint32_t>(p.bytes.size()), nullptr), 0);
    EXPECT_EQ(drv.d->header.status, 1);  // the first call applies the set-up's empty payload
    SbrPayloadList none = {};
    EXPECT_EQ(drv.Call(in.data(), 1, &none, nullptr, 0, nullptr), 0);
    EXPECT_EQ(drv.d->header.status, 2);
    EXPECT_EQ(drv.d->header.start_freq, 5);
    EXPECT_EQ(drv.d->header.stop_freq, 9);
    EXPECT_EQ(drv.d->header.element_mode, 1);
    // A frame without SBR data after valid ones falls back to pass-through.
    EXPECT_EQ(drv.Call(in.data(), 1, &none, nullptr, 0, nullptr), 0);
    EXPECT_EQ(drv.d->header.status, 1);
}

// A header whose band tables cannot be built (k2 - k0 of 36 at 44.1 kHz) falls back to
// the default header; the next usable header is taken.
TEST(SbrDecoderTest, UnusableHeaderFallsBackToTheDefaultHeader) {
    Driver drv;
    ASSERT_EQ(SbrDecoderInit(drv.d.get(), 22050, 1024, 1), 1);
    Payload bad({0xDA, 0x7C, 0x00, 0x00}, 0);   // start 9, stop 15
    Payload good({0xD9, 0x64, 0x00, 0x00}, 0);  // start 5, stop 9
    std::vector<int16_t> in = Tones(1);
    SbrPayloadList none = {};
    drv.Call(in.data(), 1, &bad.list, bad.bytes.data(), 4, nullptr);
    EXPECT_EQ(drv.Call(in.data(), 1, &good.list, good.bytes.data(), 4, nullptr), 0);
    EXPECT_EQ(drv.d->header.status, 1);
    EXPECT_EQ(drv.d->bands.kx, 32);
    EXPECT_EQ(drv.d->bands.high_subband, 32);
    EXPECT_EQ(drv.Call(in.data(), 1, &none, nullptr, 0, nullptr), 0);
    EXPECT_EQ(drv.d->header.status, 2);
    EXPECT_EQ(drv.d->bands.kx, 14);  // k0 at 44.1 kHz, bs_start_freq 5
    EXPECT_GT(drv.d->patches.num_patches, 0);
}

// Result 13 (a payload entry without bytes before any header) still leaves every channel
// at the output rate: the output keeps following the input through the banks.
TEST(SbrDecoderTest, ErrorResultsStillGiveOutputAtTheOutputRate) {
    Driver drv;
    ASSERT_EQ(SbrDecoderInit(drv.d.get(), 16000, 1024, 0), 1);
    drv.d->sets[0].entry[0].byte_count = 0;  // the first payload applied is empty
    std::vector<int16_t> in = Tones(12), out;
    SbrPayloadList none = {};
    int channels = 0;
    EXPECT_EQ(drv.Call(in.data(), 2, &none, nullptr, 0, &out, &channels), kSbrErrNoHeader);
    EXPECT_EQ(channels, 2);
    EXPECT_EQ(drv.d->header.status, 0);
    for (int f = 1; f < 12; ++f) drv.Call(in.data() + 1024 * f, 1, &none, nullptr, 0, &out);
    int max_error = 0;
    EXPECT_GT(PassThroughSnr(in, out, &max_error), 55.0);
}

// Two entries are two single channel elements; a channel pair among them makes the frame
// damaged instead of being parsed as a single channel element.
TEST(SbrDecoderTest, TwoEntryListWithAChannelPairIsDamaged) {
    Driver drv;
    ASSERT_EQ(SbrDecoderInit(drv.d.get(), 24000, 1024, 1), 1);
    std::vector<uint8_t> bytes = {0xD9, 0x64, 0x00, 0x00, 0xD9, 0x64, 0x00, 0x00};
    SbrPayloadList list = {};
    list.count = 2;
    list.entries[0] = {0, 13, 4, 4};
    list.entries[1] = {1, 13, 4, 36};
    std::vector<int16_t> in = Tones(1);
    drv.Call(in.data(), 2, &list, bytes.data(), static_cast<uint32_t>(bytes.size()), nullptr);
    SbrPayloadList none = {};
    drv.Call(in.data(), 2, &none, nullptr, 0, nullptr);
    EXPECT_EQ(drv.d->header.error, 1);
    EXPECT_EQ(drv.d->header.status, 1);  // the header of the damaged list was not taken
    // The same list with two single channel elements is read.
    Driver ok;
    ASSERT_EQ(SbrDecoderInit(ok.d.get(), 24000, 1024, 1), 1);
    list.entries[1].previous_element = 0;
    ok.Call(in.data(), 2, &list, bytes.data(), static_cast<uint32_t>(bytes.size()), nullptr);
    ok.Call(in.data(), 2, &none, nullptr, 0, nullptr);
    EXPECT_EQ(ok.d->header.status, 2);
}

// A payload that runs past the end of the input is copied only as far as the input goes
// (the rest reads as zero bits), however large its byte count.
TEST(SbrDecoderTest, PayloadCopiesStopAtTheInputEnd) {
    Driver drv;
    ASSERT_EQ(SbrDecoderInit(drv.d.get(), 16000, 1024, 1), 1);
    std::vector<uint8_t> bytes = {0x0A, 0xCC};
    SbrPayloadList list = {};
    list.count = 1;
    list.entries[0] = {0, 13, 268, 4};
    std::vector<int16_t> in = Tones(1);
    drv.Call(in.data(), 1, &list, bytes.data(), static_cast<uint32_t>(bytes.size()), nullptr);
    const SbrPayloadCopy& saved = drv.d->sets[drv.d->saved].entry[0];
    EXPECT_EQ(saved.byte_count, 268);
    EXPECT_EQ(saved.data[0], 0x0A);
    EXPECT_EQ(saved.data[1], 0xCC);
    for (size_t i = 2; i < sizeof(saved.data); ++i) ASSERT_EQ(saved.data[i], 0) << i;
    // Bit positions beyond the input copy nothing at all.
    list.entries[0].bit_position = 8 * 100;
    drv.Call(in.data(), 1, &list, bytes.data(), static_cast<uint32_t>(bytes.size()), nullptr);
    for (uint8_t b : drv.d->sets[drv.d->saved].entry[0].data) ASSERT_EQ(b, 0);
}

// HE-AAC through the core: below the SBR crossover the output is FFmpeg's at lag 0.
TEST(SbrDecoderTest, LowBandMatchesFfmpegThroughTheCore) {
    std::vector<uint8_t> stream = aactest::LoadFile(rrtest::DataPath("aac/he1_32m.aac"));
    std::vector<int16_t> ref = aactest::LoadPcm(rrtest::DataPath("aac/he1_32m.ref"));
    ASSERT_EQ(ref.size(), 8192u);
    aactest::Decoded ours = aactest::DecodeWithCore(stream);
    ASSERT_EQ(ours.sample_rate, 32000);
    ASSERT_EQ(ours.channels, 1);
    ASSERT_GE(ours.pcm.size(), 32768u + 8192u);
    // Both through the same low-pass (127-tap Blackman windowed sinc at 4 kHz of 32 kHz),
    // which keeps the band well below the crossover.
    const int taps = 127;
    std::vector<double> h(taps);
    for (int i = 0; i < taps; ++i) {
        double m = i - (taps - 1) / 2.0;
        double sinc = m == 0 ? 0.25 : std::sin(M_PI * 0.25 * m) / (M_PI * m);
        double w = 0.42 - 0.5 * std::cos(2 * M_PI * i / (taps - 1)) + 0.08 * std::cos(4 * M_PI * i / (taps - 1));
        h[i] = sinc * w;
    }
    double sig = 0, err = 0;
    for (size_t n = taps; n < ref.size(); ++n) {
        double a = 0, b = 0;
        for (int i = 0; i < taps; ++i) {
            a += h[i] * ours.pcm[32768 + n - i];
            b += h[i] * ref[n - i];
        }
        sig += b * b;
        err += (a - b) * (a - b);
    }
    double snr = 10 * std::log10(sig / err);
    EXPECT_GT(snr, 60.0);
    RecordProperty("low_band_snr_db", std::to_string(snr));
}

}  // namespace

namespace {

// Damage to an HE-AAC stream (flipped bits, random bytes in the SBR payloads, lost
// frames, a cut frame, a reset half-way) never changes the rate or the frame length:
// every frame call that gives output gives 2,048 samples per channel at the output rate.
// One stream of each kernel set's default: he1_32m (mono, high quality) and he1_44s
// (stereo, low power); and he2_44s, HE-AAC v2 taken for what it is (as its configuration
// would announce it), whose damaged parametric-stereo data never changes its two
// channels.
struct DamageCase {
    const char* name;
    int32_t rate;
    int32_t v2;
};

class SbrDamageTest : public ::testing::TestWithParam<DamageCase> {};

TEST_P(SbrDamageTest, DamagedStreamsKeepTheOutputRate) {
    const int32_t rate = GetParam().rate;
    const int32_t v2 = GetParam().v2;
    std::vector<uint8_t> clean = aactest::LoadFile(rrtest::DataPath(std::string("aac/") + GetParam().name));
    std::vector<aactest::AdtsFrame> frames = aactest::SplitAdts(clean);
    ASSERT_GT(frames.size(), 60u);
    uint32_t seed = 11;
    auto next = [&seed]() {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    const std::vector<std::pair<size_t, size_t>> payloads = aactest::SbrPayloadBytes(clean, frames);
    for (const auto& span : payloads) ASSERT_GT(span.second, 0u);
    for (int variant = 0; variant < 4; ++variant) {
        std::vector<uint8_t> s = clean;
        auto core = std::make_unique<aactest::CoreDecoder>(0, kAacStreamRaw, 0, 0, v2);
        std::vector<int16_t> pcm;
        for (size_t i = 0; i < frames.size(); ++i) {
            const aactest::AdtsFrame& f = frames[i];
            uint8_t* p = s.data() + f.offset;
            size_t size = f.size;
            bool lost = false;
            if (variant == 0) p[7 + next() % (f.size - 7)] ^= static_cast<uint8_t>(1u << (next() % 8));
            if (variant == 1)  // random SBR payload bytes
                for (size_t k = 0; k < payloads[i].second; ++k) s[payloads[i].first + k] = static_cast<uint8_t>(next());
            if (variant == 2) lost = next() % 4 == 0;
            if (variant == 3) {
                if (i == frames.size() / 2)  // as after a seek
                    core = std::make_unique<aactest::CoreDecoder>(0, kAacStreamRaw, 0, 0, v2);
                if (i % 7 == 3) size = f.size / 2;
            }
            size_t before = pcm.size();
            core->Decode(p, size, &pcm, lost);
            size_t produced = pcm.size() - before;
            const size_t channels = static_cast<size_t>(core->info().channels > 0 ? core->info().channels : 1);
            ASSERT_TRUE(produced == 0 || produced == 2048 * channels) << "variant " << variant << " frame " << i;
            if (produced) {
                ASSERT_EQ(core->info().sample_rate, rate) << "variant " << variant << " frame " << i;
                if (v2) {
                    ASSERT_EQ(channels, 2u) << "variant " << variant << " frame " << i;
                }
            }
        }
        EXPECT_GT(pcm.size(), frames.size() * 2048 / 2) << "variant " << variant;
    }
}

INSTANTIATE_TEST_SUITE_P(Streams, SbrDamageTest,
                         ::testing::Values(DamageCase{"he1_32m.aac", 32000, 0}, DamageCase{"he1_44s.aac", 44100, 0},
                                           DamageCase{"he2_44s.aac", 44100, 1}),
                         [](const ::testing::TestParamInfo<DamageCase>& param_info) {
                             return std::string(param_info.param.name).substr(0, 7);
                         });

}  // namespace

namespace {

// With the mono-downmix option a stereo core becomes one channel: the average of the
// two, resampled like a mono stream.
TEST(SbrDecoderTest, MonoDownmixAveragesTheCoreChannels) {
    Driver mixed, mono;
    ASSERT_EQ(SbrDecoderInit(mixed.d.get(), 16000, 1024, 1), 1);
    ASSERT_EQ(SbrDecoderInit(mono.d.get(), 16000, 1024, 1), 1);
    std::vector<int16_t> in = Tones(3);
    SbrPayloadList none = {};
    for (int f = 0; f < 3; ++f) {
        std::vector<int16_t> average(1024);
        for (size_t i = 0; i < 1024; ++i) {
            const int16_t left = in[1024 * static_cast<size_t>(f) + i];
            const int16_t right = static_cast<int16_t>(-left / 3);
            mixed.pcm[i] = left;
            mixed.pcm[2048 + i] = right;
            average[i] = static_cast<int16_t>((right >> 1) + (left >> 1));
        }
        int32_t channels = 2;
        SbrFrameCall call = {&none, nullptr, 0, mixed.pcm.data(), &channels, 1, 0, 1, mixed.work.data()};
        EXPECT_EQ(SbrDecodeFrame(mixed.d.get(), &call), 0);
        EXPECT_EQ(channels, 1);
        std::vector<int16_t> out;
        mono.Call(average.data(), 1, &none, nullptr, 0, &out);
        for (size_t i = 0; i < 2048; ++i) ASSERT_EQ(mixed.pcm[i], out[i]) << i;
    }
}

}  // namespace

namespace {

// The down-sampled bank (32-band synthesis) gives the core signal back at the core rate,
// 481 samples late, with both kernel sets.
TEST(SbrDecoderTest, DownsampledPassThroughDelaysBy481) {
    for (int hq = 0; hq < 2; ++hq) {
        Driver drv;
        ASSERT_EQ(SbrDecoderInit(drv.d.get(), 16000, 1024, hq, 1), 1);
        std::vector<int16_t> in = Tones(12), out;
        SbrPayloadList none = {};
        for (int f = 0; f < 12; ++f) {
            EXPECT_EQ(drv.Call(in.data() + 1024 * f, 1, &none, nullptr, 0, nullptr), 0);
            out.insert(out.end(), drv.pcm.begin(), drv.pcm.begin() + 1024);
        }
        double sig = 0, err = 0;
        int max_error = 0;
        for (size_t n = 1024; n + 481 < out.size(); ++n) {
            const double e = out[n + 481] - in[n];
            sig += static_cast<double>(in[n]) * in[n];
            err += e * e;
            if (std::fabs(e) > max_error) max_error = static_cast<int>(std::fabs(e));
        }
        EXPECT_GT(10 * std::log10(sig / err), 55.0) << "kernel set " << hq;
        EXPECT_LE(max_error, 40) << "kernel set " << hq;
    }
}

}  // namespace

namespace {

// A stream whose first frames carry no SBR plays at the core rate through the plug-in,
// ignoring the SBR data that comes later, as FFmpeg does (it gives 137,216 samples per
// channel at 22,050 Hz for this stream: 1,024 for each of its 134 frames), and no frame
// is cut however little room the output block has left.
TEST(SbrDecoderTest, SbrStartingAfterOpenKeepsTheOpenRate) {
    std::vector<uint8_t> lc = aactest::LoadFile(rrtest::DataPath("aac/s22k_64.aac"));
    std::vector<uint8_t> he = aactest::LoadFile(rrtest::DataPath("aac/he1_44s.aac"));
    std::vector<aactest::AdtsFrame> first = aactest::SplitAdts(lc);
    ASSERT_GE(first.size(), 2u);
    std::vector<uint8_t> stream(lc.begin() + static_cast<std::ptrdiff_t>(first[0].offset),
                                lc.begin() + static_cast<std::ptrdiff_t>(first[1].offset + first[1].size));
    stream.insert(stream.end(), he.begin(), he.end());
    const size_t frames = aactest::SplitAdts(stream).size();
    aactest::Decoded roomy = aactest::DecodeWithPlugin(stream, kCodecAac, 22050, 2, 1 << 16);
    aactest::Decoded tight = aactest::DecodeWithPlugin(stream, kCodecAac, 22050, 2, 2560);
    EXPECT_EQ(roomy.sample_rate, 22050);
    EXPECT_EQ(roomy.pcm.size(), frames * 1024u * 2u);
    EXPECT_EQ(tight.pcm, roomy.pcm);
    // HE-AAC into blocks of a core frame: each doubled frame comes out in two calls (the
    // drain then has no room for the last frame).
    std::vector<uint8_t> mono = aactest::LoadFile(rrtest::DataPath("aac/he1_32m.aac"));
    aactest::Decoded whole = aactest::DecodeWithPlugin(mono, 254, 32000, 1, 1 << 16);
    aactest::Decoded halves = aactest::DecodeWithPlugin(mono, 254, 32000, 1, 1024);
    ASSERT_GT(whole.pcm.size(), 90u * 2048u);
    ASSERT_EQ(halves.pcm.size(), whole.pcm.size() - 2048u);
    EXPECT_TRUE(std::equal(halves.pcm.begin(), halves.pcm.end(), whole.pcm.begin()));
}

}  // namespace
