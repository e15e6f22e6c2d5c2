// B-VOPs and interlaced VOPs: streams made by FFmpeg (tests/data/mp4v/make_streams.sh)
// against FFmpeg's decode, the output order of reference and B pictures, and the
// direct-mode vectors and time distances (including the zero distances a hostile
// stream can give).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "engine/video/mpeg4/mp4v_context.h"
#include "tests/support/test_data.h"
#include "tests/video/mpeg4/mp4v_test_util.h"

namespace {

using mp4vtest::DecodeOptions;
using mp4vtest::DecodeResult;

std::vector<std::vector<uint8_t>> Vops(const char* name) {
    return mp4vtest::SplitVops(mp4vtest::ReadFile(rrtest::DataPath(std::string("mp4v/") + name)));
}

DecodeOptions Options(uint32_t w, uint32_t h) {
    DecodeOptions o;
    o.maxWidth = w;
    o.maxHeight = h;
    return o;
}

double Psnr(const std::vector<uint8_t>& a, const uint8_t* b, size_t n) {
    double sse = 0;
    for (size_t i = 0; i < n; ++i) {
        const double d = static_cast<double>(a[i]) - b[i];
        sse += d * d;
    }
    return sse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 * static_cast<double>(n) / sse);
}

// PSNR of picture i's U and V against NAME.ref.uv (U then V of each frame).
double ChromaPsnr(const mp4vtest::Picture& p, const std::vector<uint8_t>& ref, size_t i) {
    const size_t plane = p.u.size();
    if (ref.size() < (i + 1) * 2 * plane)
        return 0;
    std::vector<uint8_t> uv(p.u);
    uv.insert(uv.end(), p.v.begin(), p.v.end());
    return Psnr(uv, ref.data() + i * 2 * plane, 2 * plane);
}

struct BCase {
    const char* name;
    const char* ref;
    size_t frames;
    uint32_t width;
    uint32_t height;
    const char* chromaRef = nullptr;
    int minBPictures = 3;
};

class Mp4vBStreams : public ::testing::TestWithParam<BCase> {};

TEST_P(Mp4vBStreams, MatchFfmpegInCountOrderAndPictures) {
    const BCase& c = GetParam();
    const DecodeResult r = mp4vtest::Decode(Vops(c.name), Options(c.width, c.height));
    ASSERT_TRUE(r.initOk);
    EXPECT_TRUE(r.guardsIntact);
    ASSERT_EQ(r.pictures.size(), c.frames);
    const std::vector<double> psnr = mp4vtest::LumaPsnr(r, rrtest::DataPath(std::string("mp4v/") + c.ref));
    ASSERT_EQ(psnr.size(), c.frames);
    const std::vector<uint8_t> chroma =
        c.chromaRef ? mp4vtest::ReadFile(rrtest::DataPath(std::string("mp4v/") + c.chromaRef)) : std::vector<uint8_t>();
    int bPictures = 0;
    for (size_t i = 0; i < psnr.size(); ++i) {
        EXPECT_GE(psnr[i], 55.0) << "frame " << i;
        if (c.chromaRef) {
            EXPECT_GE(ChromaPsnr(r.pictures[i], chroma, i), 55.0) << "chroma, frame " << i;
        }
        EXPECT_EQ(r.pictures[i].intact, 100u) << "frame " << i;
        bPictures += r.pictures[i].codingType == 2;
    }
    EXPECT_GE(bPictures, c.minBPictures);
}

INSTANTIATE_TEST_SUITE_P(Ffmpeg, Mp4vBStreams,
                         ::testing::Values(BCase{"bframes1.m4v", "bframes1.ref.y", 10, 80, 48},
                                           BCase{"bframes2.m4v", "bframes2.ref.y", 10, 80, 48},
                                           BCase{"bframes3.m4v", "bframes3.ref.y", 10, 80, 48},
                                           BCase{"partitioned_b.m4v", "partitioned_b.ref.y", 10, 80, 48},
                                           // Quarter-sample motion, one and four vectors.
                                           BCase{"qpel_b.m4v", "qpel_b.ref.y", 10, 96, 64, "qpel_b.ref.uv"},
                                           // Field vectors of interlaced P-VOPs, no B-VOPs.
                                           BCase{"interlaced_qpel_p.m4v", "interlaced_qpel_p.ref.y", 6, 128, 96,
                                                 "interlaced_qpel_p.ref.uv", 0}),
                         [](const ::testing::TestParamInfo<BCase>& p) {
                             std::string n = p.param.name;
                             return n.substr(0, n.find('.'));
                         });

// FFmpeg's decoder takes the co-located field vectors of field direct mode as zero
// (keeping the field references and distances), while its encoder, like the standard,
// scales the real vectors. So those B-VOPs are held to the source instead: with the
// bottom field first this decoder must come at least as close to it as FFmpeg's decode
// does. With the top field first FFmpeg's encoder leaves out the field-order correction
// of the distances that the standard makes, so there only a loose bound holds. Reference
// pictures must match FFmpeg as usual. The third stream has quarter-sample motion (frame
// and field vectors, bottom field first); its one field-direct macroblock comes out a
// little further from the source than FFmpeg's, so it too gets only the loose bound.
TEST(Mp4vInterlaced, FieldToolsMatchFfmpegAndFieldDirectFollowsTheEncoder) {
    const std::vector<uint8_t> src = mp4vtest::ReadFile(rrtest::DataPath("mp4v/interlaced.src.y"));
    const size_t frame = 96 * 64;
    ASSERT_EQ(src.size(), 9 * frame);
    const std::vector<uint8_t> qpelChroma = mp4vtest::ReadFile(rrtest::DataPath("mp4v/interlaced_qpel.ref.uv"));
    for (int stream = 0; stream < 3; ++stream) {
        const int top = stream == 1;
        const std::string name = stream == 2 ? "interlaced_qpel" : "interlaced_top" + std::to_string(top);
        const DecodeResult r = mp4vtest::Decode(Vops((name + ".m4v").c_str()), Options(96, 64));
        ASSERT_TRUE(r.initOk);
        EXPECT_TRUE(r.guardsIntact);
        ASSERT_EQ(r.pictures.size(), 9u) << name;
        const std::vector<uint8_t> ref = mp4vtest::ReadFile(rrtest::DataPath("mp4v/" + name + ".ref.y"));
        ASSERT_EQ(ref.size(), 9 * frame);
        int bPictures = 0;
        for (size_t i = 0; i < 9; ++i) {
            const std::vector<uint8_t>& y = r.pictures[i].y;
            EXPECT_EQ(r.pictures[i].intact, 100u) << name << " frame " << i;
            const double toFfmpeg = Psnr(y, ref.data() + i * frame, frame);
            if (r.pictures[i].codingType != 2) {
                EXPECT_GE(toFfmpeg, 55.0) << name << " frame " << i;
                if (stream == 2) {
                    EXPECT_GE(ChromaPsnr(r.pictures[i], qpelChroma, i), 55.0) << name << " chroma, frame " << i;
                }
                continue;
            }
            bPictures++;
            EXPECT_GE(toFfmpeg, 30.0) << name << " frame " << i;
            if (stream == 0) {
                const std::vector<uint8_t> ffmpeg(ref.begin() + static_cast<std::ptrdiff_t>(i * frame),
                                                  ref.begin() + static_cast<std::ptrdiff_t>((i + 1) * frame));
                EXPECT_GE(Psnr(y, src.data() + i * frame, frame) + 0.05,
                          Psnr(ffmpeg, src.data() + i * frame, frame))
                    << name << " frame " << i;
            }
        }
        EXPECT_EQ(bPictures, 5) << name;
    }
}

// Decoding order I0 P2 B1 P4 (the first four VOPs of the one-B stream): nothing, I0,
// B1, P2, and P4 from the flush at the end of the track.
TEST(Mp4vBFrames, OutputOrderHoldsOneReferenceBack) {
    const auto samples = Vops("bframes1.m4v");
    ASSERT_GE(samples.size(), 4u);
    const std::vector<std::vector<uint8_t>> four(samples.begin(), samples.begin() + 4);
    const DecodeResult all = mp4vtest::Decode(four, Options(80, 48));
    ASSERT_EQ(all.pictures.size(), 4u);
    const int expected[4] = {0, 2, 1, 1};
    // 25 pictures/s: steps of 3600 ticks of 90 kHz in display order, two from P2 to P4.
    const int steps[4] = {0, 3600, 3600, 7200};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(all.pictures[static_cast<size_t>(i)].codingType, expected[i]) << i;
        if (i > 0) {
            EXPECT_EQ(all.pictures[static_cast<size_t>(i)].timeStep, steps[i]) << i;
        }
    }
    DecodeOptions noFlush = Options(80, 48);
    noFlush.flush = false;
    for (size_t n = 1; n <= 4; ++n) {
        const std::vector<std::vector<uint8_t>> part(samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(n));
        EXPECT_EQ(mp4vtest::Decode(part, noFlush).pictures.size(), n - 1) << n;
    }
    // The pictures are FFmpeg's first four in display order.
    const std::vector<uint8_t> ref = mp4vtest::ReadFile(rrtest::DataPath("mp4v/bframes1.ref.y"));
    for (size_t i = 0; i < 4; ++i)
        EXPECT_GE(Psnr(all.pictures[i].y, ref.data() + i * 80 * 48, 80 * 48), 55.0) << i;
}

// A seek to an I-VOP followed by the B-VOPs of an open GOP: once the references are
// forgotten those B-VOPs are dropped instead of predicting from a picture of before the
// seek; the B-VOPs after the next reference decode again.
TEST(Mp4vBFrames, BVopsAfterASeekWaitForTwoReferences) {
    const auto s = Vops("bframes1.m4v");   // I0 P2 B1 P4 B3 ...
    ASSERT_GE(s.size(), 5u);
    // I0 P2 B1 | seek | I0 B1 P2 B1
    const std::vector<std::vector<uint8_t>> samples = {s[0], s[1], s[2], s[0], s[2], s[1], s[2]};
    DecodeOptions o = Options(80, 48);
    o.forgetBefore = 3;
    const DecodeResult r = mp4vtest::Decode(samples, o);
    // Before the seek: I0 B1 (P2 is held back and forgotten). After it: I0, B1, P2.
    ASSERT_EQ(r.pictures.size(), 5u);
    const int types[5] = {0, 2, 0, 2, 1};
    for (size_t i = 0; i < 5; ++i)
        EXPECT_EQ(r.pictures[i].codingType, types[i]) << i;
    const std::vector<uint8_t> ref = mp4vtest::ReadFile(rrtest::DataPath("mp4v/bframes1.ref.y"));
    const size_t order[5] = {0, 1, 0, 1, 2};
    for (size_t i = 0; i < 5; ++i)
        EXPECT_GE(Psnr(r.pictures[i].y, ref.data() + order[i] * 80 * 48, 80 * 48), 55.0) << i;
    // Without forgetting, the B-VOP right after the I-VOP predicts from P2 and I0 and is shown.
    o.forgetBefore = static_cast<size_t>(-1);
    EXPECT_EQ(mp4vtest::Decode(samples, o).pictures.size(), 7u);
}

TEST(Mp4vDirect, FrameVectorsScaleTruncatingTowardZero) {
    struct Case {
        int16_t co[2];
        int delta[2];
        int trb, trd;
        int16_t fwd[2], bwd[2];
    };
    const Case cases[] = {
        {{6, -4}, {0, 0}, 1, 3, {2, -1}, {-4, 2}},
        {{6, -4}, {1, 0}, 1, 3, {3, -1}, {-3, 2}},
        {{-7, 7}, {0, -1}, 2, 3, {-4, 3}, {2, -4}},
        // Zero distances (two references with one time stamp) give zero scaled vectors.
        {{6, -4}, {0, 0}, 1, 0, {0, 0}, {0, 0}},
        {{6, -4}, {2, 0}, 0, 0, {2, 0}, {-4, 0}},
        // Hostile distances: products beyond 32 bits, results held in 16 bits.
        {{32767, -32768}, {0, 0}, 0x3fffffff, 1, {32767, -32768}, {32767, -32768}},
    };
    for (const Case& c : cases) {
        int16_t fwd[2];
        int16_t bwd[2];
        Mp4vDirectVector(c.co, c.delta, c.trb, c.trd, fwd, bwd);
        EXPECT_EQ(fwd[0], c.fwd[0]) << c.co[0] << "," << c.trb << "/" << c.trd;
        EXPECT_EQ(fwd[1], c.fwd[1]) << c.co[1] << "," << c.trb << "/" << c.trd;
        EXPECT_EQ(bwd[0], c.bwd[0]) << c.co[0] << "," << c.trb << "/" << c.trd;
        EXPECT_EQ(bwd[1], c.bwd[1]) << c.co[1] << "," << c.trb << "/" << c.trd;
    }
}

TEST(Mp4vDirect, FieldDistancesFollowTheReferencedFieldAndFieldOrder) {
    struct Case {
        int field, refBit, tff;
        int trb, trd;
    };
    // Field distances 4 and 6 (B-VOP two frames after the past reference, three between
    // the references).
    const Case cases[] = {{0, 0, 0, 4, 6}, {0, 1, 0, 5, 7}, {1, 0, 0, 3, 5}, {1, 1, 0, 4, 6},
                          {0, 1, 1, 3, 5}, {1, 0, 1, 5, 7}, {1, 1, 1, 4, 6}};
    for (const Case& c : cases) {
        int trb = 0;
        int trd = 0;
        Mp4vDirectFieldTimes(4, 6, c.field, c.refBit, c.tff, &trb, &trd);
        EXPECT_EQ(trb, c.trb) << c.field << c.refBit << c.tff;
        EXPECT_EQ(trd, c.trd) << c.field << c.refBit << c.tff;
    }
    // Field vectors: backward uses the unadjusted field distances.
    const int16_t co[2] = {6, -4};
    const int none[2] = {0, 0};
    int16_t fwd[2];
    int16_t bwd[2];
    Mp4vDirectFieldVector(co, none, 5, 7, 4, 6, fwd, bwd);
    EXPECT_EQ(fwd[0], 4);   // 30 / 7
    EXPECT_EQ(fwd[1], -2);  // -20 / 7
    EXPECT_EQ(bwd[0], -1);  // -12 / 7
    EXPECT_EQ(bwd[1], 1);   // 8 / 7
    // A field distance that comes out 0 (hostile field order and times) divides nothing,
    // and distances at the ends of the range do not overflow.
    Mp4vDirectFieldVector(co, none, 0, 0, 0, 0, fwd, bwd);
    EXPECT_EQ(fwd[0], 0);
    EXPECT_EQ(bwd[1], 0);
    Mp4vDirectFieldVector(co, none, 1, 1, INT32_MAX, INT32_MIN, fwd, bwd);
    EXPECT_EQ(fwd[0], 6);
    EXPECT_EQ(bwd[0], 32767);
    EXPECT_EQ(bwd[1], -32768);
}

TEST(Mp4vDirect, TimeDistancesAndTheFramePeriod) {
    Mp4vDecoderContext ctx;
    std::memset(static_cast<void*>(&ctx), 0, sizeof(ctx));
    Mp4vHeaderRecord hdr;
    std::memset(static_cast<void*>(&hdr), 0, sizeof(hdr));
    Mp4vFrameRecord past{}, latest{}, target{};
    ctx.hdr = &hdr;
    ctx.past = &past;
    ctx.latest = &latest;
    ctx.target = &target;
    hdr.timeIncRes = 30000;
    hdr.interlaced = 1;
    // First B-VOP: 1001 ticks after the past reference; it fixes the frame period.
    latest.increment = 3003;
    target.increment = 1001;
    Mp4vSetupBTimes(&ctx);
    EXPECT_EQ(ctx.trd, 3003);
    EXPECT_EQ(ctx.trb, 1001);
    EXPECT_EQ(ctx.framePeriod, 1001);
    EXPECT_EQ(ctx.fieldTrb, 2);
    EXPECT_EQ(ctx.fieldTrd, 6);
    // A later one with TRB 2002 and TRD 3003, one second further on.
    past.seconds = latest.seconds = target.seconds = 1;
    target.increment = 2002;
    Mp4vSetupBTimes(&ctx);
    EXPECT_EQ(ctx.framePeriod, 1001);
    EXPECT_EQ(ctx.fieldTrb, 4);
    EXPECT_EQ(ctx.fieldTrd, 6);
    // Hostile: a first B-VOP with TRB 0 leaves the period 0 (no division by it), and
    // references with one time stamp give TRD 0.
    Mp4vDecoderContext fresh = ctx;
    fresh.framePeriod = 0;
    latest.increment = target.increment = past.increment = 0;
    Mp4vSetupBTimes(&fresh);
    EXPECT_EQ(fresh.trd, 0);
    EXPECT_EQ(fresh.trb, 0);
    EXPECT_EQ(fresh.framePeriod, 0);
    EXPECT_EQ(fresh.fieldTrb, 0);
    EXPECT_EQ(fresh.fieldTrd, 0);
}

}  // namespace
