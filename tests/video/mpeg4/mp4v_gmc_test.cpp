// Global motion compensation units: warps from zero to three points and their reduction to
// a translation, the trajectory syntax (dmv_length, the markers DivX 5.00 leaves out),
// the average vector, prediction at and beyond the picture edges, and trajectories made
// of the longest codes (the sanitizer builds check the arithmetic stays defined). Also the
// chroma vectors of quarter-sample macroblocks.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/video/mpeg4/mp4v_context.h"

namespace {

struct Bits {
    std::vector<uint8_t> bytes;
    size_t n = 0;
    void Put(uint32_t v, int len) {
        for (int i = len - 1; i >= 0; --i) {
            if (n / 8 >= bytes.size())
                bytes.push_back(0);
            if ((v >> i) & 1)
                bytes[n / 8] = static_cast<uint8_t>(bytes[n / 8] | (0x80 >> (n % 8)));
            n++;
        }
    }
    void PutString(const char* s) {
        for (; *s; ++s)
            Put(*s == '1' ? 1 : 0, 1);
    }
};

// A context with a header record, the kernel table and three planes, enough for the GMC
// entry points.
struct GmcFixture {
    Mp4vDecoderContext ctx{};
    Mp4vHeaderRecord hdr{};
    Mp4vFrameRecord past{};
    std::vector<uint8_t> planes;
    uint8_t edge[2 * 18 * 24];

    GmcFixture(int w, int h) {
        hdr.width = w;
        hdr.height = h;
        hdr.spriteEnable = 2;
        hdr.fcodeForward = 7;
        ctx.hdr = &hdr;
        ctx.k = Mp4vGetKernels();
        ctx.stride = (w + 15) & ~15;
        ctx.height16 = (h + 15) & ~15;
        ctx.mbw = ctx.stride / 16;
        ctx.mbh = ctx.height16 / 16;
        const size_t luma = static_cast<size_t>(ctx.stride) * ctx.height16;
        planes.resize(luma * 3 / 2);
        for (size_t i = 0; i < planes.size(); ++i)
            planes[i] = static_cast<uint8_t>((i * 7 + (i / ctx.stride) * 13) & 255);
        past.y = planes.data();
        past.u = past.y + luma;
        past.v = past.u + luma / 4;
        ctx.past = &past;
        ctx.edge = edge;
    }
    void Warp(int points, int accuracy, std::initializer_list<int> du, std::initializer_list<int> dv) {
        Mp4vGmcInput in{};
        in.width16 = ctx.stride;
        in.height16 = ctx.height16;
        in.points = points;
        in.accuracy = accuracy;
        int i = 0;
        for (int v : du)
            in.du[i++] = v;
        i = 0;
        for (int v : dv)
            in.dv[i++] = v;
        hdr.spritePoints = points;
        hdr.spriteAccuracy = accuracy;
        Mp4vGmcComputeWarp(&in, &ctx.gmc);
    }
    std::vector<int> AverageMv(int mbx, int mby) {
        ctx.mbx = mbx;
        ctx.mby = mby;
        int16_t mv[2];
        Mp4vGmcAverageMv(&ctx, mv);
        return {mv[0], mv[1]};
    }
    uint8_t Luma(int x, int y) const {
        x = x < 0 ? 0 : (x >= ctx.stride ? ctx.stride - 1 : x);
        y = y < 0 ? 0 : (y >= ctx.height16 ? ctx.height16 - 1 : y);
        return planes[static_cast<size_t>(y) * ctx.stride + x];
    }
};

TEST(Mp4vGmc, ZeroAndOnePointAreTranslations) {
    GmcFixture f(96, 64);
    for (int acc = 0; acc < 4; ++acc) {
        f.Warp(0, acc, {}, {});
        EXPECT_EQ(f.ctx.gmc.points, 1);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(f.ctx.gmc.p[i], 0);
        EXPECT_EQ(f.AverageMv(2, 1), (std::vector<int>{0, 0}));
        // The prediction is the co-located macroblock.
        f.ctx.mbx = 2;
        f.ctx.mby = 1;
        alignas(16) uint8_t pred[384];
        Mp4vGmcPredictMb(&f.ctx, pred);
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x)
                ASSERT_EQ(pred[y * 16 + x], f.Luma(32 + x, 16 + y)) << acc;
    }
    // du0 = 3, dv0 = -2 half samples at accuracy 1: (1.5, -1) samples, 1/16 units 24, -16;
    // the average half-sample vector is (3, -2), the quarter-sample one (6, -4).
    f.Warp(1, 1, {3}, {-2});
    EXPECT_EQ(f.ctx.gmc.points, 1);
    EXPECT_EQ(f.ctx.gmc.p[0], 24);
    EXPECT_EQ(f.ctx.gmc.p[1], -16);
    EXPECT_EQ(f.AverageMv(0, 0), (std::vector<int>{3, -2}));
    f.hdr.quarterSample = 1;
    EXPECT_EQ(f.AverageMv(0, 0), (std::vector<int>{6, -4}));
    f.hdr.quarterSample = 0;
    // Whole-sample shift (2, -1): the prediction is the reference moved, the edge repeated.
    f.Warp(1, 3, {4}, {-2});
    f.ctx.mbx = 0;
    f.ctx.mby = 0;
    alignas(16) uint8_t pred[384];
    Mp4vGmcPredictMb(&f.ctx, pred);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            ASSERT_EQ(pred[y * 16 + x], f.Luma(x + 2, y - 1));
}

TEST(Mp4vGmc, WarpsThatMoveEveryPointAlikeReduceToTranslations) {
    GmcFixture f(176, 144);
    // Two and three points with only the first point moved: a translation by it.
    for (int points : {2, 3}) {
        for (int acc = 0; acc < 4; ++acc) {
            f.Warp(points, acc, {6, 0, 0}, {-4, 0, 0});
            EXPECT_EQ(f.ctx.gmc.points, 1) << points << " " << acc;
            // 6 half samples = 3 samples = 48/16; -4 = -2 samples = -32/16.
            EXPECT_EQ(f.ctx.gmc.p[0], 48) << points << " " << acc;
            EXPECT_EQ(f.ctx.gmc.p[1], -32) << points << " " << acc;
            EXPECT_EQ(f.AverageMv(3, 2), (std::vector<int>{6, -4}));
        }
    }
    // Moving a second point makes a real warp.
    f.Warp(2, 3, {0, 8}, {0, 0});
    EXPECT_EQ(f.ctx.gmc.points, 2);
    f.Warp(3, 3, {0, 0, 0}, {0, 0, 8});
    EXPECT_EQ(f.ctx.gmc.points, 3);
}

TEST(Mp4vGmc, AZoomWarpsAboutTheOrigin) {
    GmcFixture f(256, 256);   // W = W' and H = H': no virtual-point rounding
    // Three points: the right and bottom corners pushed out by 32 half samples = 16
    // samples over 256: a zoom by 17/16 from the top-left corner, at accuracy 3 (s = 16).
    f.Warp(3, 3, {0, 32, 0}, {0, 0, 32});
    ASSERT_EQ(f.ctx.gmc.points, 3);
    // The average vector of a macroblock grows with its position: at (mbx, mby) the
    // displacement is 1/16 of the position, in half samples 2/16 of it.
    EXPECT_EQ(f.AverageMv(0, 0), (std::vector<int>{1, 1}));       // centre 7.5 -> 0.94 half samples
    EXPECT_EQ(f.AverageMv(8, 4), (std::vector<int>{17, 9}));      // centre (135.5, 71.5)
    // Sample (x, y) of the prediction reads the reference at 17/16 (x, y).
    f.ctx.mbx = 4;
    f.ctx.mby = 4;
    alignas(16) uint8_t pred[384];
    Mp4vGmcPredictMb(&f.ctx, pred);
    for (int y = 0; y < 16; y += 5)
        for (int x = 0; x < 16; x += 5) {
            const int px = (64 + x) * 17;   // in 1/16 sample
            const int py = (64 + y) * 17;
            const int fx = px & 15, fy = py & 15;
            const int ix = px >> 4, iy = py >> 4;
            const int expect = ((16 - fx) * (16 - fy) * f.Luma(ix, iy) + fx * (16 - fy) * f.Luma(ix + 1, iy) +
                                (16 - fx) * fy * f.Luma(ix, iy + 1) + fx * fy * f.Luma(ix + 1, iy + 1) + 128) >>
                               8;
            EXPECT_EQ(pred[y * 16 + x], expect) << x << "," << y;
        }
}

TEST(Mp4vGmc, HostileTrajectoriesStayDefinedAndInsideThePlane) {
    // The longest codes (14 bits) on every point, at the largest picture, every accuracy:
    // the products leave 32 bits (the sanitizer builds check 64-bit arithmetic is used),
    // predictions clamp into the plane and the vectors stay in range.
    for (int size : {16, 176, 4096}) {
        GmcFixture f(size, size == 4096 ? 32 : size);
        for (int acc = 0; acc < 4; ++acc) {
            for (int sign : {1, -1}) {
                const int m = sign * 16383;
                for (int points = 1; points <= 3; ++points) {
                    f.Warp(points, acc, {m, -m, m}, {-m, m, m});
                    for (int64_t p : f.ctx.gmc.p) {
                        EXPECT_LE(p, int64_t{1} << 40);
                        EXPECT_GE(p, -(int64_t{1} << 40));
                    }
                    for (int mb : {0, f.ctx.mbw - 1}) {
                        const std::vector<int> mv = f.AverageMv(mb, f.ctx.mbh - 1);
                        EXPECT_GE(mv[0], -(16 << 7));
                        EXPECT_LT(mv[1], 16 << 7);
                        alignas(16) uint8_t pred[384];
                        Mp4vGmcPredictMb(&f.ctx, pred);
                    }
                }
            }
        }
    }
}

TEST(Mp4vGmc, TrajectorySyntax) {
    // dmv_length codes, and a code longer than 14 is refused.
    struct Len {
        const char* bits;
        int length;
    };
    for (const Len& c : {Len{"00", 0}, Len{"010", 1}, Len{"011", 2}, Len{"100", 3}, Len{"101", 4}, Len{"110", 5},
                         Len{"1110", 6}, Len{"11110", 7}, Len{"111111111110", 14}, Len{"1111111111110", -1}}) {
        Bits b;
        b.PutString(c.bits);
        b.Put(0, 16);
        Mp4vBits r;
        Mp4vBitsInit(&r, b.bytes.data(), static_cast<uint32_t>(b.bytes.size()));
        EXPECT_EQ(Mp4vReadDmvLength(&r), c.length) << c.bits;
    }
    // du0 = 3 (length 2, code 11), dv0 = -2 (length 2, code 01), each followed by a marker
    // bit, then a quantiser the VOP header would read next. DivX 5.00 builds 370-413 leave
    // the markers out; reading them there would misplace everything after.
    for (int divx : {0, 1}) {
        Bits b;
        b.PutString("011");
        b.PutString("11");
        if (!divx)
            b.Put(1, 1);
        b.PutString("011");
        b.PutString("01");
        if (!divx)
            b.Put(1, 1);
        b.Put(21, 5);
        b.Put(0, 16);
        GmcFixture f(96, 64);
        f.hdr.spritePoints = 1;
        f.hdr.spriteAccuracy = 1;
        f.hdr.workarounds = divx ? 64 : 0;
        Mp4vBitsInit(&f.ctx.bits, b.bytes.data(), static_cast<uint32_t>(b.bytes.size()));
        ASSERT_EQ(Mp4vParseSpriteTrajectory(&f.ctx), 0);
        EXPECT_EQ(f.ctx.gmc.p[0], 24) << divx;
        EXPECT_EQ(f.ctx.gmc.p[1], -16) << divx;
        EXPECT_EQ(Mp4vBitsGet(&f.ctx.bits, 5), 21u) << divx;
    }
    EXPECT_EQ(Mp4vRoundShift(5, 1), 3);
    EXPECT_EQ(Mp4vRoundShift(-5, 1), -3);
    EXPECT_EQ(Mp4vRoundShift(-4, 3), -1);
    EXPECT_EQ(Mp4vRoundShift(-3, 3), 0);
    EXPECT_EQ(Mp4vRoundShift(-7, 0), -7);
}

TEST(Mp4vQpel, ChromaVectors) {
    struct Case {
        int v;
        int plain;
        int divx;
    };
    // One vector: halved toward zero, then to half samples; DivX 4/5 round differently.
    for (const Case& c : {Case{9, 2, 3}, Case{-1, 0, -1}, Case{10, 3, 3}, Case{0, 0, 0}, Case{-9, -2, -3}}) {
        const int16_t mv[4][2] = {{static_cast<int16_t>(c.v), 0}, {0, 0}, {0, 0}, {0, 0}};
        int out[2];
        Mp4vQpelChromaVector(mv, 0, 0, out);
        EXPECT_EQ(out[0], c.plain) << c.v;
        Mp4vQpelChromaVector(mv, 0, 32, out);
        EXPECT_EQ(out[0], c.divx) << c.v;
    }
    // Four vectors: each halved toward zero, summed, the sixteenths rounded by the table.
    const int16_t four[4][2] = {{3, -3}, {2, -2}, {2, -2}, {5, -5}};
    int out[2];
    Mp4vQpelChromaVector(four, 1, 0, out);
    EXPECT_EQ(out[0], 1);    // 1 + 1 + 1 + 2 = 5 -> 2 * 0 + 1
    EXPECT_EQ(out[1], -1);   // -5 -> 2 * (-1) + table[11] = -1
}

}  // namespace
