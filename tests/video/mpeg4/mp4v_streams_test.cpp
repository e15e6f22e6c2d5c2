// MPEG-4 Part 2 and H.263 streams made by FFmpeg (tests/data/mp4v/make_streams.sh)
// against FFmpeg's own decode: same picture count and order, per-frame luma PSNR, and
// the simple and general macroblock paths giving identical pictures.
#include <gtest/gtest.h>

#include <algorithm>

#include "engine/readers/parse/video_config.h"
#include "tests/support/test_data.h"
#include "tests/video/mpeg4/mp4v_test_util.h"

namespace {

using mp4vtest::DecodeOptions;
using mp4vtest::DecodeResult;

struct StreamCase {
    const char* name;       // stream file
    const char* ref;        // reference luma
    uint32_t width;
    uint32_t height;
    size_t frames;
    double minPsnr;
    int shortHeader;
};

std::vector<std::vector<uint8_t>> Samples(const StreamCase& c) {
    const auto bytes = mp4vtest::ReadFile(rrtest::DataPath(std::string("mp4v/") + c.name));
    return c.shortHeader ? mp4vtest::SplitPictures(bytes) : mp4vtest::SplitVops(bytes);
}

DecodeOptions Options(const StreamCase& c, bool general) {
    DecodeOptions o;
    o.maxWidth = (c.width + 15) & ~15u;
    o.maxHeight = (c.height + 15) & ~15u;
    o.shortHeader = c.shortHeader;
    o.forceGeneral = general;
    return o;
}

class Mp4vStreams : public ::testing::TestWithParam<StreamCase> {};

TEST_P(Mp4vStreams, MatchFfmpegAndBothMacroblockPaths) {
    const StreamCase& c = GetParam();
    const auto samples = Samples(c);
    ASSERT_FALSE(samples.empty());
    const DecodeResult simple = mp4vtest::Decode(samples, Options(c, false));
    ASSERT_TRUE(simple.initOk);
    EXPECT_TRUE(simple.guardsIntact);
    ASSERT_EQ(simple.pictures.size(), c.frames);
    EXPECT_EQ(simple.width, c.width);
    EXPECT_EQ(simple.height, c.height);
    const std::vector<double> psnr = mp4vtest::LumaPsnr(simple, rrtest::DataPath(std::string("mp4v/") + c.ref));
    ASSERT_EQ(psnr.size(), c.frames);
    for (size_t i = 0; i < psnr.size(); ++i)
        EXPECT_GE(psnr[i], c.minPsnr) << "frame " << i;
    for (const auto& p : simple.pictures)
        EXPECT_EQ(p.intact, 100u);
    const DecodeResult general = mp4vtest::Decode(samples, Options(c, true));
    EXPECT_TRUE(mp4vtest::SamePictures(simple, general));
}

// Limits: intra-only 60 dB, GOP up to 12 at 55 dB.
INSTANTIATE_TEST_SUITE_P(
    Ffmpeg, Mp4vStreams,
    ::testing::Values(StreamCase{"default.m4v", "default.ref.y", 80, 48, 10, 55.0, 0},
                      StreamCase{"mv4_aic.m4v", "mv4_aic.ref.y", 80, 48, 10, 55.0, 0},
                      StreamCase{"matrix.m4v", "matrix.ref.y", 80, 48, 8, 55.0, 0},
                      StreamCase{"resync.m4v", "resync.ref.y", 80, 48, 8, 55.0, 0},
                      StreamCase{"partitioned.m4v", "partitioned.ref.y", 80, 48, 8, 55.0, 0},
                      StreamCase{"intra.m4v", "intra.ref.y", 80, 48, 4, 60.0, 0},
                      StreamCase{"odd_84x52.m4v", "odd_84x52.ref.y", 84, 52, 6, 55.0, 0},
                      StreamCase{"qpel.m4v", "qpel.ref.y", 96, 64, 10, 55.0, 0},
                      StreamCase{"qpel_dp.m4v", "qpel_dp.ref.y", 96, 64, 10, 55.0, 0},
                      StreamCase{"gmc_zoom.m4v", "gmc_zoom.ref.y", 96, 64, 10, 55.0, 0},
                      StreamCase{"gmc_pan.m4v", "gmc_pan.ref.y", 96, 64, 10, 55.0, 0},
                      StreamCase{"gmc_qpel.m4v", "gmc_qpel.ref.y", 96, 64, 10, 55.0, 0},
                      StreamCase{"subqcif.h263", "subqcif.ref.y", 128, 96, 4, 55.0, 1},
                      StreamCase{"plusptype.h263", "subqcif.ref.y", 128, 96, 4, 55.0, 1}),
    [](const ::testing::TestParamInfo<StreamCase>& param) {
        std::string n = param.param.name;
        std::replace_if(n.begin(), n.end(), [](char ch) { return !isalnum(static_cast<unsigned char>(ch)); }, '_');
        return n;
    });

TEST(Mp4vStreamsDetail, IntraOnlyStaysWithinTwoOfFfmpeg) {
    const StreamCase c{"intra.m4v", "intra.ref.y", 80, 48, 4, 60.0, 0};
    const DecodeResult r = mp4vtest::Decode(Samples(c), Options(c, false));
    EXPECT_LE(mp4vtest::MaxLumaDiff(r, rrtest::DataPath("mp4v/intra.ref.y")), 2);
}

TEST(Mp4vStreamsDetail, PlusptypeCustomFormatDecodesLikeTheBaselineHeaders) {
    const StreamCase base{"subqcif.h263", "subqcif.ref.y", 128, 96, 4, 55.0, 1};
    const StreamCase plus{"plusptype.h263", "subqcif.ref.y", 128, 96, 4, 55.0, 1};
    const DecodeResult a = mp4vtest::Decode(Samples(base), Options(base, false));
    const DecodeResult b = mp4vtest::Decode(Samples(plus), Options(plus, false));
    ASSERT_EQ(a.pictures.size(), 4u);
    EXPECT_TRUE(mp4vtest::SamePictures(a, b));
}

// Rebuilds the pictures of the sub-QCIF stream with PLUSPTYPE headers that announce a
// custom picture clock: the first picture (UFEP 1) carries CPCFC and ETR, the others
// (UFEP 0) still carry ETR, which is sent as long as the custom clock is in force.
std::vector<std::vector<uint8_t>> CustomClockPictures(const std::vector<std::vector<uint8_t>>& baseline) {
    std::vector<std::vector<uint8_t>> out;
    for (size_t n = 0; n < baseline.size(); ++n) {
        const std::vector<uint8_t>& in = baseline[n];
        auto bit = [&in](size_t i) { return (in[i >> 3] >> (7 - (i & 7))) & 1; };
        auto field = [&](size_t at, int len) {
            uint32_t v = 0;
            for (int i = 0; i < len; ++i)
                v = (v << 1) | static_cast<uint32_t>(bit(at + static_cast<size_t>(i)));
            return v;
        };
        std::vector<int> bits;
        auto put = [&bits](uint32_t v, int len) {
            for (int i = len - 1; i >= 0; --i)
                bits.push_back(static_cast<int>((v >> i) & 1));
        };
        const uint32_t tr = field(22, 8);
        const uint32_t type = field(38, 1);
        const uint32_t quant = field(43, 5);
        put(0x20, 22);
        put(tr, 8);
        put(0x10, 5);
        put(7, 3);
        if (n == 0) {
            put(1, 3);        // UFEP 1
            put(1, 3);        // sub-QCIF
            put(1, 1);        // custom picture clock
            put(0, 10);
            put(8, 4);
        } else {
            put(0, 3);        // UFEP 0
        }
        put(type, 3);
        put(0, 3);
        put(1, 3);
        put(0, 1);            // CPM
        if (n == 0)
            put(0x81, 8);     // CPCFC
        put(n & 3, 2);        // ETR
        put(quant, 5);
        put(0, 1);            // PEI
        for (size_t i = 50; i < in.size() * 8; ++i)
            bits.push_back(bit(i));
        std::vector<uint8_t> bytes((bits.size() + 7) / 8, 0);
        for (size_t i = 0; i < bits.size(); ++i)
            if (bits[i])
                bytes[i >> 3] = static_cast<uint8_t>(bytes[i >> 3] | (0x80 >> (i & 7)));
        out.push_back(bytes);
    }
    return out;
}

TEST(Mp4vStreamsDetail, ExtendedTemporalReferenceIsReadWhileACustomClockIsInForce) {
    const StreamCase base{"subqcif.h263", "subqcif.ref.y", 128, 96, 4, 55.0, 1};
    const DecodeResult a = mp4vtest::Decode(Samples(base), Options(base, false));
    const DecodeResult b = mp4vtest::Decode(CustomClockPictures(Samples(base)), Options(base, false));
    ASSERT_EQ(a.pictures.size(), 4u);
    EXPECT_TRUE(mp4vtest::SamePictures(a, b));
}

// The streams really use the tools they are named for: data partitioning in the VOL,
// and more than one video packet per VOP (resync markers: 17 bits 0...01 after stuffing).
TEST(Mp4vStreamsDetail, ResilienceStreamsCarryTheirTools) {
    for (const char* name : {"resync.m4v", "partitioned.m4v"}) {
        const auto bytes = mp4vtest::ReadFile(rrtest::DataPath(std::string("mp4v/") + name));
        VideoTrackInfo track{};
        Mp4VolInfo vol{};
        ParseMpeg4Vol(bytes.data(), bytes.size(), &track, &vol);
        EXPECT_EQ(vol.data_partitioned, std::string(name) == "partitioned.m4v" ? 1u : 0u) << name;
        int markers = 0;
        for (size_t i = 1; i + 2 < bytes.size(); ++i)
            if (bytes[i] == 0 && bytes[i + 1] == 0 && (bytes[i + 2] & 0x80) && bytes[i - 1] != 0)
                markers++;
        EXPECT_GT(markers, 2) << name;
    }
}

// The GMC streams really are made of S-VOPs (vop_coding_type 3) for the most part.
TEST(Mp4vStreamsDetail, GmcStreamsCarrySVops) {
    for (const char* name : {"gmc_zoom.m4v", "gmc_pan.m4v", "gmc_qpel.m4v"}) {
        const auto bytes = mp4vtest::ReadFile(rrtest::DataPath(std::string("mp4v/") + name));
        int svops = 0;
        for (size_t i = 0; i + 4 < bytes.size(); ++i)
            if (bytes[i] == 0 && bytes[i + 1] == 0 && bytes[i + 2] == 1 && bytes[i + 3] == 0xb6 && (bytes[i + 4] >> 6) == 3)
                svops++;
        EXPECT_GE(svops, 2) << name;
    }
}

TEST(Mp4vStreamsDetail, H263PicturesComeWithoutDelayAndTemporalSteps) {
    const StreamCase c{"subqcif.h263", "subqcif.ref.y", 128, 96, 4, 55.0, 1};
    DecodeOptions o = Options(c, false);
    o.flush = false;
    const DecodeResult r = mp4vtest::Decode(Samples(c), o);
    ASSERT_EQ(r.pictures.size(), 4u);   // no delay: the flush is not needed
    EXPECT_EQ(r.pictures[0].codingType, 0);
    for (size_t i = 1; i < r.pictures.size(); ++i) {
        EXPECT_EQ(r.pictures[i].codingType, 1);
        // 25 pictures/s at 29.97 Hz temporal references: one or two ticks of 3003.
        EXPECT_EQ(r.pictures[i].timeStep % 3003, 0);
        EXPECT_GT(r.pictures[i].timeStep, 0);
    }
}

TEST(Mp4vStreamsDetail, Mpeg4PicturesComeOnePictureLateAndTheFlushGivesTheLast) {
    const StreamCase c{"default.m4v", "default.ref.y", 80, 48, 10, 55.0, 0};
    DecodeOptions o = Options(c, false);
    o.flush = false;
    const DecodeResult delayed = mp4vtest::Decode(Samples(c), o);
    EXPECT_EQ(delayed.pictures.size(), 9u);
    const DecodeResult flushed = mp4vtest::Decode(Samples(c), Options(c, false));
    ASSERT_EQ(flushed.pictures.size(), 10u);
    // 25 pictures/s: 3600 ticks of 90 kHz apart.
    for (size_t i = 1; i < flushed.pictures.size(); ++i)
        EXPECT_EQ(flushed.pictures[i].timeStep, 3600) << i;
    o.lowDelay = 1;
    o.flush = true;
    const DecodeResult low = mp4vtest::Decode(Samples(c), o);
    EXPECT_TRUE(mp4vtest::SamePictures(low, flushed));
}

}  // namespace
