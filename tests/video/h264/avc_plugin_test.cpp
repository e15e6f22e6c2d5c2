// The H.264 plug-in over a minimal VideoDec record: init paths and their failures,
// probing, and decoding into VideoPicture.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/video/h264/avc_plugin.h"
#include "tests/support/md5.h"
#include "tests/support/test_data.h"
#include "tests/video/h264/h264_test_util.h"

namespace {

std::vector<std::vector<uint8_t>> Units(const char* name) {
    return h264test::SplitAccessUnits(h264test::ReadFile(rrtest::DataPath(name)));
}

struct Wrapper {
    VideoDec dec{};
    VideoTrackInfo track{};
    Wrapper(uint32_t width, uint32_t height) {
        dec.source_fourcc = FourccFromText("AVC1");
        dec.output_fourcc = FourccFromText("I420");
        dec.width = width;
        dec.height = height;
        dec.restart = 1;
        track.fourcc = dec.source_fourcc;
        track.width = width;
        track.height = height;
        AvcPluginInstall(&dec.plugin);
    }
    SdkStatus Init(std::vector<uint8_t>* firstSample) {
        std::vector<uint8_t> buf = *firstSample;
        buf.resize(buf.size() + 3);
        SampleRequest req{};
        req.buffer = buf.data();
        req.length = static_cast<uint32_t>(firstSample->size());
        SdkStatus s = dec.plugin.init(&dec, &req, &track);
        if (SdkFailed(s)) {
            dec.plugin.close(&dec);
        }
        return s;
    }
    // Decodes a sample; returns true when a picture came out.
    bool Decode(const std::vector<uint8_t>& sample, VideoPicture* pic, uint32_t time = 40) {
        std::vector<uint8_t> buf = sample;
        buf.resize(buf.size() + 3);
        SampleRequest req{};
        req.buffer = buf.data();
        req.length = static_cast<uint32_t>(sample.size());
        req.time = time;
        *pic = VideoPicture{};
        EXPECT_EQ(dec.plugin.decode(&dec, &req, pic), kSdkOk);
        EXPECT_EQ(req.length, 0u);
        EXPECT_EQ(pic->time, time);
        return pic->y != nullptr;
    }
    ~Wrapper() {
        if (dec.context) {
            dec.plugin.close(&dec);
        }
    }
};

TEST(AvcPlugin, DecodesFromFirstSample) {
    auto units = Units("h264/x264/deblock_off.264");
    Wrapper w(176, 144);
    ASSERT_EQ(w.Init(&units[0]), kSdkOk);
    EXPECT_EQ(w.dec.output_transform, 1u);
    rrtest::Md5 md5;
    for (const auto& u : units) {
        VideoPicture pic;
        ASSERT_TRUE(w.Decode(u, &pic));
        EXPECT_EQ(pic.stride, 176u);
        for (int y = 0; y < 144; ++y) {
            md5.Update(pic.y + y * pic.stride, 176);
        }
        for (const uint8_t* plane : {pic.u, pic.v}) {
            for (int y = 0; y < 72; ++y) {
                md5.Update(plane + y * pic.stride / 2, 88);
            }
        }
    }
    EXPECT_EQ(md5.Finish(), h264test::LookupMd5(rrtest::DataPath("h264/x264/reference_md5.txt"), "deblock_off.264"));
}

TEST(AvcPlugin, ConfigurationBlockSetsCodedSizeAndCropWindow) {
    // The 120x90 stream codes 128x96; an Annex B configuration block gives that size.
    auto units = Units("h264/x264/crop_120x90.264");
    Wrapper w(128, 96);
    // Configuration: the SPS and PPS units of the first access unit, with start codes.
    std::vector<uint8_t> params;
    const std::vector<uint8_t>& u0 = units[0];
    for (size_t i = 0; i + 3 < u0.size(); ++i) {
        if (u0[i] == 0 && u0[i + 1] == 0 && u0[i + 2] == 1 && ((u0[i + 3] & 31) == 7 || (u0[i + 3] & 31) == 8)) {
            size_t end = i + 3;
            while (end + 2 < u0.size() && !(u0[end] == 0 && u0[end + 1] == 0 && u0[end + 2] == 1)) {
                ++end;
            }
            params.insert(params.end(), u0.begin() + static_cast<long>(i), u0.begin() + static_cast<long>(end));
        }
    }
    ASSERT_LE(params.size(), sizeof(w.track.config));
    ASSERT_FALSE(params.empty());
    std::memcpy(w.track.config, params.data(), params.size());
    w.track.config_length = static_cast<uint32_t>(params.size());
    w.dec.width = 120;
    w.dec.height = 90;
    w.track.width = 128;
    w.track.height = 96;
    std::vector<uint8_t> none;
    ASSERT_EQ(w.Init(&none), kSdkOk);
    EXPECT_EQ(w.dec.width, 128u);
    EXPECT_EQ(w.dec.height, 96u);
    // The SPS's crop window is reported for the wrapper to cut.
    EXPECT_EQ(w.dec.crop_x, 0u);
    EXPECT_EQ(w.dec.crop_y, 0u);
    EXPECT_EQ(w.dec.crop_width, 120u);
    EXPECT_EQ(w.dec.crop_height, 90u);
    VideoPicture pic;
    EXPECT_TRUE(w.Decode(units[0], &pic));
    EXPECT_EQ(pic.stride, 128u);
}

TEST(AvcPlugin, InitFailures) {
    auto units = Units("h264/x264/deblock_off.264");
    {
        // "WVC1" data holds no SPS.
        Wrapper w(176, 144);
        w.dec.source_fourcc = FourccFromText("WVC1");
        std::vector<uint8_t> vc1 = {0, 0, 1, 0x0F, 0xCA, 0x86, 0x1B, 0xF0, 0x8A, 0x3F};
        EXPECT_EQ(w.Init(&vc1), kSdkErrVideoDecoderInit);
        EXPECT_EQ(w.dec.context, nullptr);
    }
    {
        // Constraint byte 0xE0 (constrained Baseline, as every conformance stream has it)
        // is a Baseline stream like any other.
        Wrapper w(176, 144);
        std::vector<uint8_t> sample = units[0];
        for (size_t i = 0; i + 5 < sample.size(); ++i) {
            if (sample[i] == 0 && sample[i + 1] == 1 && (sample[i + 2] & 31) == 7) {
                sample[i + 4] = 0xE0;
                break;
            }
        }
        EXPECT_EQ(w.Init(&sample), kSdkOk);
    }
    {
        // A size that is not a multiple of 16 fails the limits: no memory blocks.
        Wrapper w(170, 144);
        EXPECT_EQ(w.Init(&units[0]), kSdkErrNoMemory);
    }
}

TEST(AvcPlugin, ProbeAndMissingPictures) {
    auto units = Units("h264/x264/deblock_off.264");
    Wrapper w(176, 144);
    ASSERT_EQ(w.Init(&units[0]), kSdkOk);
    auto probe = [&](std::vector<uint8_t> s) {
        SampleRequest req{};
        req.buffer = s.data();
        req.length = static_cast<uint32_t>(s.size());
        return w.dec.plugin.probe(&w.dec, &req);
    };
    EXPECT_EQ(probe(units[0]), kVideoProbeKey);
    EXPECT_EQ(probe(units[1]), kVideoProbeNonKey);
    EXPECT_EQ(probe({0, 0, 1, 0x67, 0x42}), kVideoProbeUnknown);
    EXPECT_EQ(probe({1, 2, 3}), kVideoProbeUnknown);
    // A P picture before any IDR picture: no reference, no picture.
    VideoPicture pic;
    EXPECT_FALSE(w.Decode(units[1], &pic));
    EXPECT_TRUE(w.Decode(units[0], &pic));
    EXPECT_TRUE(w.Decode(units[1], &pic));
}

}  // namespace
