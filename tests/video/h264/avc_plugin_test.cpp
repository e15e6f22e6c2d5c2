// The H.264 plug-in over a minimal VideoDec record: init paths and their failures,
// probing, and decoding into VideoPicture.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "engine/base/mem.h"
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
}

// Decodes every access unit of a stream through a wrapper made at the track's stated
// size, and hashes the shown window of each picture as the wrapper would cut it.
std::string DecodeShown(Wrapper* w, const std::vector<std::vector<uint8_t>>& units) {
    rrtest::Md5 md5;
    for (const auto& u : units) {
        VideoPicture pic;
        EXPECT_TRUE(w->Decode(u, &pic));
        if (!pic.y) {
            continue;
        }
        const uint32_t x = w->dec.crop_x, y0 = w->dec.crop_y;
        for (uint32_t y = 0; y < w->dec.crop_height; ++y) {
            md5.Update(pic.y + (y0 + y) * pic.stride + x, w->dec.crop_width);
        }
        for (const uint8_t* plane : {pic.u, pic.v}) {
            for (uint32_t y = 0; y < w->dec.crop_height / 2; ++y) {
                md5.Update(plane + (y0 / 2 + y) * (pic.stride / 2) + x / 2, w->dec.crop_width / 2);
            }
        }
    }
    return md5.Finish();
}

TEST(AvcPlugin, SizesFromTheSpsNotFromTheTrack) {
    // Containers without a configuration record (AVI, ASF) state the shown size, which
    // need not be whole macroblocks (120x90 codes 128x96, 1920x1080 codes 1920x1088), or
    // a wrong size: the pictures are FFmpeg's all the same, cut to the SPS's window.
    struct Case {
        const char* name;
        uint32_t trackWidth, trackHeight;
        uint32_t codedWidth, codedHeight, shownWidth, shownHeight;
    };
    const Case cases[] = {
        {"crop_120x90.264", 120, 90, 128, 96, 120, 90},
        {"crop_120x90.264", 0, 0, 128, 96, 120, 90},
        {"crop_120x90.264", 64, 48, 128, 96, 120, 90},
        {"size_1080p.264", 1920, 1080, 1920, 1088, 1920, 1080},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " as " + std::to_string(c.trackWidth) + "x" +
                     std::to_string(c.trackHeight));
        auto units = Units((std::string("h264/x264/") + c.name).c_str());
        Wrapper w(c.trackWidth, c.trackHeight);
        ASSERT_EQ(w.Init(&units[0]), kSdkOk);
        EXPECT_EQ(w.dec.width, c.codedWidth);
        EXPECT_EQ(w.dec.height, c.codedHeight);
        EXPECT_EQ(w.dec.crop_width, c.shownWidth);
        EXPECT_EQ(w.dec.crop_height, c.shownHeight);
        EXPECT_EQ(DecodeShown(&w, units),
                  h264test::LookupMd5(rrtest::DataPath("h264/x264/reference_md5.txt"), c.name));
    }
}

// An Annex B access unit: an SPS of the given size in macroblocks and reference frame
// count, a PPS and an IDR slice header with no macroblock data.
std::vector<uint8_t> CraftedAccessUnit(uint32_t mbWidth, uint32_t mbHeight, uint32_t refs) {
    h264test::BitWriter idr;
    idr.Ue(0);          // first_mb_in_slice
    idr.Ue(7);          // I slice
    idr.Ue(0);          // pic_parameter_set_id
    idr.Bits(0, 4);     // frame_num
    idr.Ue(0);          // idr_pic_id
    idr.Bits(0, 2);     // no_output_of_prior_pics_flag, long_term_reference_flag
    idr.Se(0);          // slice_qp_delta
    idr.Ue(1);          // disable_deblocking_filter_idc
    idr.Trailing();
    std::vector<uint8_t> au = h264test::Sps(static_cast<int>(mbWidth), static_cast<int>(mbHeight), refs);
    for (const std::vector<uint8_t>& unit : {h264test::Pps(), idr.Nal(0x65)}) {
        au.insert(au.end(), unit.begin(), unit.end());
    }
    return au;
}

TEST(AvcPlugin, RefusesPicturesBeyondTheLimitsBeforeAllocating) {
    // Level 5.1 bounds a Baseline stream: 36,864 macroblocks a frame and a decoded
    // picture buffer of 184,320 macroblocks; the engine decodes at most 4096 a side.
    struct Case {
        uint32_t mbWidth, mbHeight, refs;
        SdkStatus status;
    };
    const Case cases[] = {
        {1024, 1024, 16, kSdkErrVideoDecoderInit},  // 16384x16384: 1,048,576 macroblocks
        {257, 16, 1, kSdkErrVideoDecoderInit},      // 4112 wide
        {16, 257, 1, kSdkErrVideoDecoderInit},
        {256, 145, 1, kSdkErrVideoDecoderInit},     // 37,120 macroblocks
        {256, 144, 6, kSdkErrVideoDecoderInit},     // 6 frames of 36,864 do not fit the buffer
        {256, 144, 5, kSdkOk},                      // 4096x2304: level 5.1's largest
        {120, 68, 16, kSdkOk},                      // 1920x1088 with every reference frame
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.mbWidth) + "x" + std::to_string(c.mbHeight) + " macroblocks, " +
                     std::to_string(c.refs) + " references");
        auto au = CraftedAccessUnit(c.mbWidth, c.mbHeight, c.refs);
        // The stated size is the track's, as an AVI would give it: it changes nothing.
        Wrapper w(640, 360);
        MemFailAllocation(UINT64_MAX);  // counts the allocations, fails none
        const SdkStatus status = w.Init(&au);
        const uint64_t allocations = MemAllocationCount();
        MemFailAllocation(0);
        EXPECT_EQ(status, c.status);
        if (c.status != kSdkOk) {
            // Only the plug-in's context was allocated, and it is freed again.
            EXPECT_EQ(allocations, 1u);
            EXPECT_EQ(w.dec.context, nullptr);
            continue;
        }
        EXPECT_EQ(w.dec.width, c.mbWidth * 16);
        EXPECT_EQ(w.dec.height, c.mbHeight * 16);
        VideoPicture pic;
        // The slice carries no macroblock: the picture is concealed and not shown.
        EXPECT_FALSE(w.Decode(au, &pic));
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
