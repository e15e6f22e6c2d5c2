// The MPEG-4 Part 2 / H.263 plug-in behind the engine's VideoDec wrapper: routing, picture
// times (MPEG-4 one sample late, H.263 at once), the drain at the end of a track, samples
// that hold two VOPs, probing, and refusals.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/base/mem.h"
#include "engine/video/video_dec.h"
#include "tests/support/test_data.h"
#include "tests/video/mpeg4/mp4v_test_util.h"

namespace {

struct Shown {
    uint32_t time;
    uint8_t firstLuma;
};

VideoTrackInfo Track(const char* fourcc, uint32_t w, uint32_t h) {
    VideoTrackInfo t{};
    t.fourcc = MakeFourcc(fourcc[0], fourcc[1], fourcc[2], fourcc[3]);
    t.width = w;
    t.height = h;
    t.frame_rate = 25000;
    return t;
}

// Feeds the samples at 40 ms steps; collects every picture (and the drain's).
std::vector<Shown> Play(const char* fourcc, const std::vector<std::vector<uint8_t>>& samples, uint32_t w, uint32_t h,
                        SdkStatus* created = nullptr) {
    std::vector<Shown> shown;
    VideoTrackInfo track = Track(fourcc, w, h);
    VideoDec* dec = nullptr;
    std::vector<uint8_t> first = samples[0];
    SampleRequest s0{first.data(), static_cast<uint32_t>(first.size()), 0, 0, 40, 0, kTrackVideo, 1};
    const SdkStatus status = VideoDecCreate(&dec, &s0, &track, 1);
    if (created)
        *created = status;
    if (SdkFailed(status))
        return shown;
    for (size_t i = 0; i < samples.size(); ++i) {
        std::vector<uint8_t> bytes = samples[i];
        SampleRequest s{bytes.data(), static_cast<uint32_t>(bytes.size()), 0, static_cast<uint32_t>(40 * i), 40, 0,
                        kTrackVideo, 0};
        if (VideoDecProbe(dec, &s) == kSdkErrNoPicture)
            continue;
        for (int guard = 0; guard < 8; ++guard) {
            VideoPicture p{};
            const SdkStatus st = VideoDecDecode(dec, &s, &p);
            if (p.y)
                shown.push_back({p.time, p.y[0]});
            if (st != kSdkErrOutputFullInputLeft)
                break;
        }
    }
    VideoPicture last{};
    VideoDecDrain(dec, &last);
    if (last.y)
        shown.push_back({last.time, last.y[0]});
    VideoPicture again{};
    VideoDecDrain(dec, &again);
    EXPECT_EQ(again.y, nullptr);   // drained once only
    VideoDecDestroy(dec);
    return shown;
}

std::vector<std::vector<uint8_t>> Load(const char* name, bool h263) {
    const auto bytes = mp4vtest::ReadFile(rrtest::DataPath(std::string("mp4v/") + name));
    return h263 ? mp4vtest::SplitPictures(bytes) : mp4vtest::SplitVops(bytes);
}

TEST(Mp4vPlugin, H263PicturesCarryTheirOwnSampleTimesAndNoneIsLost) {
    for (const char* fourcc : {"H263", "S263"}) {
        const std::vector<Shown> shown = Play(fourcc, Load("subqcif.h263", true), 128, 96);
        ASSERT_EQ(shown.size(), 4u) << fourcc;
        for (size_t i = 0; i < shown.size(); ++i)
            EXPECT_EQ(shown[i].time, 40 * i) << fourcc;
    }
}

TEST(Mp4vPlugin, Mpeg4PicturesComeOneSampleLateWithTheirSampleTimeAndTheDrainGivesTheLast) {
    for (const char* fourcc : {"MP4V", "XVID", "DIVX", "DX50", "FMP4", "DIV5", "MP4S"}) {
        const std::vector<Shown> shown = Play(fourcc, Load("default.m4v", false), 80, 48);
        ASSERT_EQ(shown.size(), 10u) << fourcc;
        for (size_t i = 0; i < shown.size(); ++i)
            EXPECT_EQ(shown[i].time, 40 * i) << fourcc;
    }
}

TEST(Mp4vPlugin, ASampleHoldingTwoVopsGivesBothPictures) {
    auto samples = Load("default.m4v", false);
    // Join samples 1 and 2: the first Decode leaves the second VOP for another call.
    std::vector<std::vector<uint8_t>> joined{samples[0], samples[1]};
    joined[1].insert(joined[1].end(), samples[2].begin(), samples[2].end());
    for (size_t i = 3; i < samples.size(); ++i)
        joined.push_back(samples[i]);
    const std::vector<Shown> shown = Play("MP4V", joined, 80, 48);
    EXPECT_EQ(shown.size(), 10u);
}

TEST(Mp4vPlugin, ProbeTellsKeyFromOtherVopsAndRefusesDivX3) {
    const auto samples = Load("default.m4v", false);
    VideoTrackInfo track = Track("MP4V", 80, 48);
    std::vector<uint8_t> bytes = samples[0];
    SampleRequest s{bytes.data(), static_cast<uint32_t>(bytes.size()), 0, 0, 40, 0, kTrackVideo, 1};
    VideoDec* dec = nullptr;
    ASSERT_EQ(VideoDecCreate(&dec, &s, &track, 1), kSdkOk);
    EXPECT_EQ(track.width, 80u);
    EXPECT_EQ(track.height, 48u);
    EXPECT_EQ(dec->plugin.probe(dec, &s), kVideoProbeKey);
    std::vector<uint8_t> p = samples[1];
    SampleRequest sp{p.data(), static_cast<uint32_t>(p.size()), 0, 40, 40, 0, kTrackVideo, 0};
    EXPECT_EQ(dec->plugin.probe(dec, &sp), kVideoProbeNonKey);
    std::vector<uint8_t> none(8, 0);
    SampleRequest sn{none.data(), 8, 0, 0, 0, 0, kTrackVideo, 0};
    EXPECT_EQ(dec->plugin.probe(dec, &sn), kVideoProbeUnknown);
    VideoDecDestroy(dec);

    SdkStatus created = kSdkOk;
    EXPECT_TRUE(Play("DIV4", samples, 80, 48, &created).empty());
    EXPECT_EQ(created, kSdkErrUnsupportedVideoCodec);
}

TEST(Mp4vPlugin, AVolLargerThanTheTrackFailsInitAndASmallerOneEndsTheTrack) {
    const auto samples = Load("default.m4v", false);
    SdkStatus created = kSdkOk;
    // The track claims 64 x 32: the 80 x 48 VOL does not fit the decoder sized for it.
    EXPECT_TRUE(Play("MP4V", samples, 64, 32, &created).empty());
    EXPECT_EQ(created, kSdkErrVideoDecoderInit);

    // A stream whose VOL changes to another size: the Decode that meets it says so.
    auto odd = Load("odd_84x52.m4v", false);
    std::vector<std::vector<uint8_t>> mixed = samples;
    mixed.insert(mixed.end(), odd.begin(), odd.end());
    VideoTrackInfo track = Track("MP4V", 96, 64);
    std::vector<uint8_t> first = mixed[0];
    SampleRequest s0{first.data(), static_cast<uint32_t>(first.size()), 0, 0, 40, 0, kTrackVideo, 1};
    VideoDec* dec = nullptr;
    ASSERT_EQ(VideoDecCreate(&dec, &s0, &track, 1), kSdkOk);
    SdkStatus last = kSdkOk;
    for (auto& sample : mixed) {
        SampleRequest s{sample.data(), static_cast<uint32_t>(sample.size()), 0, 0, 40, 0, kTrackVideo, 0};
        VideoPicture p{};
        last = VideoDecDecode(dec, &s, &p);
        if (last == kSdkErrPictureSizeChanged)
            break;
    }
    EXPECT_EQ(last, kSdkErrPictureSizeChanged);
    VideoDecDestroy(dec);
}

// A VOL header (simple profile, rectangular, no VOP time increment fixed rate) of the
// given size, MSB first.
std::vector<uint8_t> CraftedVol(uint32_t width, uint32_t height) {
    std::vector<uint8_t> bytes = {0, 0, 1, 0x20};
    uint32_t acc = 0;
    int used = 0;
    auto put = [&](int n, uint32_t v) {
        for (int i = n - 1; i >= 0; --i) {
            acc = acc << 1 | ((v >> i) & 1);
            if (++used == 8) {
                bytes.push_back(static_cast<uint8_t>(acc));
                acc = 0;
                used = 0;
            }
        }
    };
    put(1, 0);          // random_accessible_vol
    put(8, 1);          // video_object_type_indication: simple
    put(1, 0);          // is_object_layer_identifier
    put(4, 1);          // aspect_ratio_info: square
    put(1, 0);          // vol_control_parameters
    put(2, 0);          // video_object_layer_shape: rectangular
    put(1, 1);
    put(16, 25);        // vop_time_increment_resolution
    put(1, 1);
    put(1, 0);          // fixed_vop_rate
    put(1, 1);
    put(13, width);
    put(1, 1);
    put(13, height);
    put(1, 1);
    put(1, 0);          // interlaced
    put(1, 1);          // obmc_disable
    put(1, 0);          // sprite_enable
    put(1, 0);          // not_8_bit
    put(1, 0);          // quant_type
    put(1, 1);          // complexity_estimation_disable
    put(1, 1);          // resync_marker_disable
    put(1, 0);          // data_partitioned
    put(1, 0);          // scalability
    put(1, 0);          // next_start_code: a zero, then ones to the byte boundary
    while (used != 0)
        put(1, 1);
    return bytes;
}

TEST(Mp4vPlugin, RefusesPicturesBeyondTheLargestSideBeforeAllocating) {
    struct Case {
        uint32_t trackWidth, trackHeight, volWidth, volHeight;
        SdkStatus status;
        bool allocatesNothing;  // only the wrapper's record and the plug-in's context
    };
    const Case cases[] = {
        {8000, 16, 8000, 16, kSdkErrVideoDecoderInit, true},
        {4112, 16, 4112, 16, kSdkErrVideoDecoderInit, true},
        {16, 4100, 16, 4100, kSdkErrVideoDecoderInit, true},
        // The buffers are made for the track's size: a larger VOL is refused by the core.
        {64, 32, 8000, 8000, kSdkErrVideoDecoderInit, false},
        {4096, 16, 4096, 16, kSdkOk, false},
        {64, 32, 64, 32, kSdkOk, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.volWidth) + "x" + std::to_string(c.volHeight) + " in a track of " +
                     std::to_string(c.trackWidth) + "x" + std::to_string(c.trackHeight));
        VideoTrackInfo track = Track("MP4V", c.trackWidth, c.trackHeight);
        std::vector<uint8_t> vol = CraftedVol(c.volWidth, c.volHeight);
        SampleRequest first{vol.data(), static_cast<uint32_t>(vol.size()), 0, 0, 40, 0, kTrackVideo, 1};
        VideoDec* dec = nullptr;
        MemFailAllocation(UINT64_MAX);  // counts the allocations, fails none
        const SdkStatus status = VideoDecCreate(&dec, &first, &track, 1);
        const uint64_t allocations = MemAllocationCount();
        MemFailAllocation(0);
        EXPECT_EQ(status, c.status);
        if (c.allocatesNothing) {
            EXPECT_EQ(allocations, 2u);
        }
        if (status == kSdkOk) {
            EXPECT_EQ(track.width, c.volWidth);
            EXPECT_EQ(track.height, c.volHeight);
        }
        VideoDecDestroy(dec);
    }
}

}  // namespace
