// The output post-filter (edge classes and values, plane passes, the shown picture
// filtered while references stay unfiltered) and the edge padding of old encoders.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/video/mpeg4/mp4v_context.h"
#include "engine/video/mpeg4/mp4v_postfilter.h"
#include "tests/support/test_data.h"
#include "tests/video/mpeg4/mp4v_test_util.h"

namespace {

TEST(Mp4vPostFilter, EdgeClasses) {
    struct Case {
        int qp;
        uint8_t in[6];      // p2 p1 p0 | q0 q1 q2
        uint8_t out[6];
    };
    const Case cases[] = {
        // Flat at QP 31: d' = -10, a = -2, b = -3.
        {31, {100, 100, 100, 110, 110, 110}, {101, 103, 105, 105, 107, 109}},
        // Flat at QP 2 as well (A = 0), d' clipped to -4: a = -1, b = -1.
        {2, {100, 100, 100, 110, 110, 110}, {100, 101, 102, 108, 109, 110}},
        // Busy: A = 10; d' clipped to -4, delta -1; only p0 and q0 move.
        {2, {90, 90, 100, 110, 110, 110}, {90, 90, 101, 109, 110, 110}},
        // In between (2A < QP <= 8A): p1, q1 averaged with p0, q0; delta (3 * -10 + 4) >> 3 = -4.
        {12, {100, 97, 100, 110, 110, 110}, {100, 99, 104, 106, 110, 110}},
        // A full-range step, d' clipped to -62: a = -8, b = -19.
        {31, {0, 0, 0, 255, 255, 255}, {11, 19, 27, 228, 236, 244}},
        {31, {255, 255, 255, 250, 250, 250}, {253, 253, 253, 252, 252, 252}},
    };
    for (const Case& c : cases) {
        // Vertical edge: eight rows of the line, the edge between columns 3 and 4.
        uint8_t block[8 * 8];
        for (int y = 0; y < 8; ++y) {
            block[y * 8 + 0] = 7;
            std::memcpy(block + y * 8 + 1, c.in, 6);
            block[y * 8 + 7] = 9;
        }
        uint8_t copy[8 * 8];
        std::memset(copy, 0xEE, sizeof(copy));
        Mp4vDeblockVertEdgeCopy(copy + 4, block + 4, c.qp, 8);
        Mp4vDeblockVertEdge(block + 4, c.qp, 8);
        for (int y = 0; y < 8; ++y) {
            ASSERT_EQ(0, std::memcmp(block + y * 8 + 1, c.out, 6)) << "qp " << c.qp << " row " << y;
            ASSERT_EQ(0, std::memcmp(block + y * 8, copy + y * 8, 8)) << "copy, qp " << c.qp;
        }
        // Horizontal edge: the same line down eight columns.
        uint8_t rows[8 * 8] = {};
        for (int y = 0; y < 6; ++y)
            std::memset(rows + (y + 1) * 8, c.in[y], 8);
        Mp4vDeblockHorizEdge(rows + 4 * 8, c.qp, 8);
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 8; ++x)
                ASSERT_EQ(rows[(y + 1) * 8 + x], c.out[y]) << "horizontal, qp " << c.qp;
    }
}

TEST(Mp4vPostFilter, PlanePassesLeaveBordersAndFilterInnerEdges) {
    // 32 x 16 luma of two macroblocks, blocks of alternating levels 100 / 104.
    const int w = 32, h = 16;
    std::vector<uint8_t> src(w * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            src[y * w + x] = static_cast<uint8_t>(100 + 4 * (((x >> 3) + (y >> 3)) & 1));
    const uint8_t qp[2] = {10, 10};
    std::vector<uint8_t> dst(w * h, 0);
    Mp4vPostFilterLumaCopy(dst.data(), src.data(), qp, w, h);
    std::vector<uint8_t> inPlace = src;
    Mp4vPostFilterLumaInPlace(inPlace.data(), qp, w, h);
    // Corners (no edge within three samples) are copied; samples next to an inner edge
    // move toward the other side.
    EXPECT_EQ(dst[0], src[0]);
    EXPECT_EQ(dst[w - 1], src[w - 1]);
    EXPECT_EQ(dst[(h - 1) * w], src[(h - 1) * w]);
    EXPECT_GT(dst[7], 100);
    EXPECT_LT(dst[8], 104);
    EXPECT_GT(dst[7 * w], 100);
    // With no horizontal edge interplay the in-place pass agrees on the first block row's
    // vertical edges.
    for (int x = 0; x < w; ++x)
        EXPECT_EQ(inPlace[2 * w + x], dst[2 * w + x]) << x;
    // A plane with the chroma QP indexing: one QP per 8x8 block.
    std::vector<uint8_t> c(16 * 8, 50), cd(16 * 8);
    for (int y = 0; y < 8; ++y)
        std::memset(c.data() + y * 16 + 8, 60, 8);
    const uint8_t cqp[2] = {1, 31};   // the edge's QP is that of the right block: 31, flat
    Mp4vPostFilterChromaCopy(cd.data(), c.data(), cqp, 16, 8);
    EXPECT_EQ(cd[7], 55);
    EXPECT_EQ(cd[8], 55);
}

// With the post-filter on, the shown pictures are the filtered decoded pictures, and the
// decoding itself (the references) is unchanged: each shown picture equals the filter
// applied to the picture decoded without it. The stream has one QP (-q:v 4) throughout.
TEST(Mp4vPostFilter, ShownPicturesAreFilteredReferencesAreNot) {
    const auto samples = mp4vtest::SplitVops(mp4vtest::ReadFile(rrtest::DataPath("mp4v/mv4_aic.m4v")));
    mp4vtest::DecodeOptions o;
    o.maxWidth = 80;
    o.maxHeight = 48;
    const mp4vtest::DecodeResult plain = mp4vtest::Decode(samples, o);
    o.postFilter = 1;
    const mp4vtest::DecodeResult filtered = mp4vtest::Decode(samples, o);
    ASSERT_EQ(plain.pictures.size(), 10u);
    ASSERT_EQ(filtered.pictures.size(), 10u);
    EXPECT_TRUE(filtered.guardsIntact);
    const std::vector<uint8_t> qp(5 * 3, 4);
    int differing = 0;
    for (size_t i = 0; i < plain.pictures.size(); ++i) {
        std::vector<uint8_t> expect(80 * 48);
        Mp4vPostFilterLumaCopy(expect.data(), plain.pictures[i].y.data(), qp.data(), 80, 48);
        EXPECT_EQ(expect, filtered.pictures[i].y) << "picture " << i;
        differing += expect != plain.pictures[i].y;
    }
    EXPECT_GT(differing, 5);
    // Three buffers leave no room for the filtered picture: the filter stays off.
    mp4vtest::DecodeOptions three;
    three.maxWidth = 80;
    three.maxHeight = 48;
    EXPECT_TRUE(mp4vtest::SamePictures(plain, mp4vtest::Decode(samples, three)));
}

TEST(Mp4vPostFilter, PaddingReplicatesTheLastColumnAndRow) {
    struct Size {
        int w, h;
    };
    for (const Size& s : {Size{180, 140}, Size{176, 144}, Size{17, 1}}) {
        Mp4vDecoderContext ctx{};
        ctx.setupWidth = s.w;
        ctx.setupHeight = s.h;
        ctx.stride = (s.w + 15) & ~15;
        ctx.height16 = (s.h + 15) & ~15;
        const int w16 = ctx.stride, h16 = ctx.height16;
        std::vector<uint8_t> y(w16 * h16), u(w16 * h16 / 4), v(w16 * h16 / 4);
        for (size_t i = 0; i < y.size(); ++i)
            y[i] = static_cast<uint8_t>(i * 31);
        for (size_t i = 0; i < u.size(); ++i)
            u[i] = v[i] = static_cast<uint8_t>(i * 17);
        const std::vector<uint8_t> before = y;
        Mp4vFrameRecord pic{y.data(), u.data(), v.data(), 0, 0, 0, 0};
        Mp4vPadToMacroblocks(&ctx, &pic);
        for (int r = 0; r < h16; ++r)
            for (int c = 0; c < w16; ++c) {
                const int sr = r < s.h ? r : s.h - 1;
                const int sc = c < s.w ? c : s.w - 1;
                ASSERT_EQ(y[r * w16 + c], before[sr * w16 + sc]) << s.w << "x" << s.h << " at " << c << "," << r;
            }
        const int cw = s.w / 2, ch = s.h / 2;
        if (cw > 0 && ch > 0) {
            EXPECT_EQ(u[(h16 / 2 - 1) * (w16 / 2) + w16 / 2 - 1], u[(ch - 1) * (w16 / 2) + cw - 1]);
        }
    }
}

}  // namespace
