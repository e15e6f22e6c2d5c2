// The MPEG-4 kernel table: every SSE2 entry against its plain reference entry on random
// and worst-case inputs inside a larger plane (the guard area around the written block
// must stay untouched and identical), and the inverse DCT against a double-precision
// transform within the IEEE 1180 accuracy limits.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "engine/base/cpu_level.h"
#include "engine/video/mpeg4/mp4v_kernels.h"

namespace {

// Every level this processor runs, the reference level included.
std::vector<CpuLevel> Levels() {
    std::vector<CpuLevel> out;
    for (int l = kCpuLevelReference; l <= CpuDetectedLevel(); ++l)
        out.push_back(static_cast<CpuLevel>(l));
    return out;
}

constexpr int kStride = 48;
constexpr int kRows = 40;
constexpr int kOrigin = 12 * kStride + 16;

enum class Fill { Random, Smooth, Extremes, Flat0, Flat255, OddEven };

std::vector<uint8_t> MakePlane(Fill fill, std::mt19937& rng) {
    std::vector<uint8_t> plane(kStride * kRows);
    std::uniform_int_distribution<int> any(0, 255);
    const int base = any(rng);
    for (size_t i = 0; i < plane.size(); ++i) {
        int v = 0;
        switch (fill) {
            case Fill::Random: v = any(rng); break;
            case Fill::Smooth: v = base + (any(rng) & 3) - 1; break;
            case Fill::Extremes: v = (any(rng) & 1) ? 255 : 0; break;
            case Fill::Flat0: v = 0; break;
            case Fill::Flat255: v = 255; break;
            // Neighbours one apart: every average sits exactly on a rounding boundary.
            case Fill::OddEven: v = 100 + static_cast<int>(i & 1); break;
        }
        plane[i] = static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
    }
    return plane;
}

TEST(Mp4vKernelCheck, HalfSampleKernelsMatchTheReference) {
  const Mp4vKernelTable* ref = Mp4vGetReferenceKernels();
  for (CpuLevel level : Levels()) {
    SCOPED_TRACE(CpuLevelName(level));
    const Mp4vKernelTable* fast = Mp4vGetKernelsForLevel(level);
    std::mt19937 rng(1234);
    for (Fill fill : {Fill::Random, Fill::Smooth, Fill::Extremes, Fill::Flat0, Fill::Flat255, Fill::OddEven}) {
        for (int round = 0; round < 20; ++round) {
            const std::vector<uint8_t> src = MakePlane(fill, rng);
            const std::vector<uint8_t> dst = MakePlane(Fill::Random, rng);
            for (int rows : {8, 4}) {
                for (int kind = 0; kind < 12; ++kind) {
                    const Mp4vMcKernel r = kind < 8 ? ref->mc[kind / 4][kind % 4] : ref->mcAvg[kind - 8];
                    const Mp4vMcKernel f = kind < 8 ? fast->mc[kind / 4][kind % 4] : fast->mcAvg[kind - 8];
                    std::vector<uint8_t> a = dst, b = dst;
                    r(a.data() + kOrigin, src.data() + kOrigin + 1, kStride, kStride, rows);
                    f(b.data() + kOrigin, src.data() + kOrigin + 1, kStride, kStride, rows);
                    ASSERT_EQ(a, b) << "kernel " << kind << " rows " << rows << " fill " << static_cast<int>(fill);
                }
            }
            std::vector<uint8_t> a = dst, b = dst;
            ref->copy16x16(a.data() + kOrigin, src.data() + 3, kStride, kStride);
            fast->copy16x16(b.data() + kOrigin, src.data() + 3, kStride, kStride);
            ASSERT_EQ(a, b);
            ref->copy8x8(a.data() + kOrigin + 5, src.data() + 7, kStride, kStride);
            fast->copy8x8(b.data() + kOrigin + 5, src.data() + 7, kStride, kStride);
            ASSERT_EQ(a, b);
        }
    }
  }
}

TEST(Mp4vKernelCheck, InverseDctMatchesTheReference) {
  const Mp4vKernelTable* ref = Mp4vGetReferenceKernels();
  for (CpuLevel level : Levels()) {
    SCOPED_TRACE(CpuLevelName(level));
    const Mp4vKernelTable* fast = Mp4vGetKernelsForLevel(level);
    std::mt19937 rng(4321);
    std::uniform_int_distribution<int> small(-300, 300);
    std::uniform_int_distribution<int> big(-2048, 2047);
    std::uniform_int_distribution<int> any(-32768, 32767);
    for (int n = 0; n < 6000; ++n) {
        int16_t a[64], b[64];
        const int kind = n % 6;
        for (int i = 0; i < 64; ++i) {
            int v = 0;
            switch (kind) {
                case 0: v = (rng() & 3) ? 0 : small(rng); break;      // sparse, typical
                case 1: v = small(rng); break;
                case 2: v = big(rng); break;                          // the saturation range
                case 3: v = (rng() & 1) ? 2047 : -2048; break;        // worst case
                case 4: v = any(rng); break;                          // beyond any stream
                case 5: v = i == static_cast<int>(rng() % 64) ? big(rng) : 0; break;
            }
            a[i] = b[i] = static_cast<int16_t>(v);
        }
        const std::vector<uint8_t> pred = MakePlane(Fill::Random, rng);
        std::vector<uint8_t> x = MakePlane(Fill::Random, rng);
        std::vector<uint8_t> y = x;
        if (n & 1) {
            ref->idctAdd(x.data() + kOrigin, pred.data() + kOrigin, a, kStride, kStride, 1);
            fast->idctAdd(y.data() + kOrigin, pred.data() + kOrigin, b, kStride, kStride, 1);
        } else {
            ref->idctPut(x.data() + kOrigin, a, kStride, 1);
            fast->idctPut(y.data() + kOrigin, b, kStride, 1);
        }
        ASSERT_EQ(x, y) << "block " << n;
        ASSERT_EQ(0, std::memcmp(a, b, sizeof(a))) << "block " << n;
    }
  }
}

TEST(Mp4vKernelCheck, TablesFollowTheProcessorLevel) {
    EXPECT_EQ(Mp4vGetKernelsForLevel(kCpuLevelReference), Mp4vGetReferenceKernels());
    EXPECT_EQ(Mp4vGetKernels(), Mp4vGetKernelsForLevel(CpuActiveLevel()));
#if defined(__SSE2__)
    EXPECT_NE(Mp4vGetKernelsForLevel(kCpuLevelSse2)->qpel[0], Mp4vGetReferenceKernels()->qpel[0]);
#endif
}

// Quarter-sample passes, block averaging and the GMC interpolations of every level against
// the reference: all widths, fractions and rounding types, on the fills above, written into
// a larger plane whose guard area must stay as it was.
TEST(Mp4vKernelCheck, AdvancedSimpleKernelsMatchTheReference) {
  const Mp4vKernelTable* ref = Mp4vGetReferenceKernels();
  for (CpuLevel level : Levels()) {
    SCOPED_TRACE(CpuLevelName(level));
    const Mp4vKernelTable* fast = Mp4vGetKernelsForLevel(level);
    std::mt19937 rng(777);
    for (Fill fill : {Fill::Random, Fill::Smooth, Fill::Extremes, Fill::Flat0, Fill::Flat255, Fill::OddEven}) {
        for (int round = 0; round < 4; ++round) {
            const std::vector<uint8_t> src = MakePlane(fill, rng);
            const std::vector<uint8_t> dst = MakePlane(Fill::Random, rng);
            for (int width : {8, 16}) {
                for (int rows : {8, 16}) {
                    for (int f = 0; f < 16; ++f) {
                        const int fx = f & 3, fy = f >> 2;
                        for (int kind = 0; kind < 3; ++kind) {
                            if ((kind == 0 && fy) || (kind == 1 && fx))
                                continue;
                            for (int rounding = 0; rounding < 2; ++rounding) {
                                std::vector<uint8_t> a = dst, b = dst;
                                ref->qpel[kind](a.data() + kOrigin, src.data() + kOrigin, kStride, kStride, width,
                                                rows, fx, fy, rounding);
                                fast->qpel[kind](b.data() + kOrigin, src.data() + kOrigin, kStride, kStride, width,
                                                 rows, fx, fy, rounding);
                                ASSERT_EQ(a, b) << "qpel " << kind << " " << width << "x" << rows << " fraction " << fx
                                                << "," << fy << " rounding " << rounding;
                            }
                        }
                    }
                    std::vector<uint8_t> a = dst, b = dst;
                    ref->avgBlock(a.data() + kOrigin, src.data() + 5, kStride, kStride, width, rows);
                    fast->avgBlock(b.data() + kOrigin, src.data() + 5, kStride, kStride, width, rows);
                    ASSERT_EQ(a, b) << "average " << width << "x" << rows;
                }
            }
            for (int f = 0; f < 256; f += 7) {
                for (int rounding = 0; rounding < 2; ++rounding) {
                    std::vector<uint8_t> a = dst, b = dst;
                    ref->gmcBilinear8(a.data() + kOrigin, src.data() + kOrigin, kStride, 16, f & 15, f >> 4, rounding);
                    fast->gmcBilinear8(b.data() + kOrigin, src.data() + kOrigin, kStride, 16, f & 15, f >> 4,
                                       rounding);
                    ASSERT_EQ(a, b) << "bilinear " << f << " rounding " << rounding;
                }
            }
            // Warps inside the plane, across its edges and far outside it (each coordinate
            // clamps on its own), at every accuracy.
            std::uniform_int_distribution<int64_t> pos(-(int64_t{80} << 16), int64_t{80} << 16);
            std::uniform_int_distribution<int64_t> step(-(int64_t{40} << 16), int64_t{40} << 16);
            for (int n = 0; n < 40; ++n) {
                const int rho = n & 3;
                const int64_t far = (n % 5 == 0) ? (int64_t{1} << 40) : 0;
                const int64_t x = pos(rng) + far, y = pos(rng) - far;
                const int64_t dxdx = step(rng), dxdy = step(rng), dydx = step(rng), dydy = step(rng);
                std::vector<uint8_t> a = dst, b = dst;
                ref->gmcAffine8(a.data() + kOrigin, src.data(), 16, kStride, kRows, x, y, dxdx, dxdy, dydx, dydy, rho,
                                n & 1);
                fast->gmcAffine8(b.data() + kOrigin, src.data(), 16, kStride, kRows, x, y, dxdx, dxdy, dydx, dydy,
                                 rho, n & 1);
                ASSERT_EQ(a, b) << "affine " << n;
            }
        }
    }
  }
}

TEST(Mp4vKernelCheck, QuarterSampleFilterValues) {
    for (CpuLevel level : Levels()) {
        const Mp4vKernelTable* k = Mp4vGetKernelsForLevel(level);
        // A flat block gives its value at every position and rounding type.
        uint8_t flat[24 * 17];
        std::memset(flat, 100, sizeof(flat));
        for (int f = 0; f < 16; ++f)
            for (int rounding = 0; rounding < 2; ++rounding) {
                uint8_t out[16 * 16];
                const int kind = (f >> 2) == 0 ? 0 : ((f & 3) == 0 ? 1 : 2);
                k->qpel[kind](out, flat, 16, 24, 16, 16, f & 3, f >> 2, rounding);
                for (uint8_t v : out)
                    ASSERT_EQ(v, 100) << f << " " << rounding;
            }
        // A step from 0 to 255 between samples 3 and 4 of a 9-sample row: the half
        // position between them is (20 * 255 - 6 * 255 + 3 * 255 - 255 + 16 - r) >> 5,
        // 128 with rounding type 0 and 127 with 1.
        uint8_t row[24] = {};
        for (int i = 4; i < 9; ++i)
            row[i] = 255;
        uint8_t out[8];
        k->qpel[0](out, row, 8, 24, 8, 1, 2, 0, 0);
        EXPECT_EQ(out[3], 128);
        k->qpel[0](out, row, 8, 24, 8, 1, 2, 0, 1);
        EXPECT_EQ(out[3], 127);
        k->qpel[0](out, row, 8, 24, 8, 1, 1, 0, 0);
        EXPECT_EQ(out[3], 64);          // (128 + 0 + 1) >> 1
        k->qpel[0](out, row, 8, 24, 8, 1, 3, 0, 0);
        EXPECT_EQ(out[3], 192);         // (128 + 255 + 1) >> 1
        // Mirroring: the far end repeats s8, s7, s6, so the last half position of the
        // step row stays 255, and the first (mirrored 0, 0, 0 | 0 0 0 0 255) undershoots to 0.
        k->qpel[0](out, row, 8, 24, 8, 1, 2, 0, 0);
        EXPECT_EQ(out[7], 255);
        EXPECT_EQ(out[0], 0);
    }
}

TEST(Mp4vKernelCheck, HalfSampleKernelsFollowTheRoundingRules) {
    const Mp4vKernelTable* k = Mp4vGetKernels();
    uint8_t src[32 * 3];
    for (int i = 0; i < 32 * 3; ++i)
        src[i] = (i & 1) ? 2 : 1;   // 1, 2, 1, 2 ... in every row
    uint8_t out[8 * 2];
    k->mc[1][1](out, src, 8, 32, 1);
    EXPECT_EQ(out[0], 1);           // (1 + 2) >> 1
    k->mc[0][1](out, src, 8, 32, 1);
    EXPECT_EQ(out[0], 2);           // (1 + 2 + 1) >> 1
    k->mc[0][3](out, src, 8, 32, 1);
    EXPECT_EQ(out[0], 2);           // (1 + 2 + 1 + 2 + 2) >> 2
    k->mc[1][3](out, src, 8, 32, 1);
    EXPECT_EQ(out[0], 1);           // (6 + 1) >> 2
}

// Reference: the separable inverse DCT in double precision, rounded to integers.
void DoubleIdct(const int16_t in[64], int out[64]) {
    double c[8][8];
    for (int k = 0; k < 8; ++k)
        for (int n = 0; n < 8; ++n)
            c[k][n] = (k == 0 ? std::sqrt(0.125) : 0.5) * std::cos((2 * n + 1) * k * M_PI / 16.0);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            double s = 0;
            for (int v = 0; v < 8; ++v)
                for (int u = 0; u < 8; ++u)
                    s += c[v][y] * c[u][x] * in[v * 8 + u];
            out[y * 8 + x] = static_cast<int>(std::floor(s + 0.5));
        }
}

// IEEE 1180: random blocks from the forward DCT of random samples in [-L, H], clipped to
// [-2048, 2047]; peak error <= 1, per-position mean square error <= 0.06 and mean error
// <= 0.015, overall mean square error <= 0.02 and mean error <= 0.0015.
void Ieee1180(int low, int high, int sign, const std::string& what) {
    const Mp4vKernelTable* k = Mp4vGetKernels();
    std::mt19937 rng(static_cast<uint32_t>(low * 131 + high * 7 + sign + 5));
    std::uniform_int_distribution<int> sample(-low, high);
    double fc[8][8];
    for (int u = 0; u < 8; ++u)
        for (int x = 0; x < 8; ++x)
            fc[u][x] = (u == 0 ? std::sqrt(0.125) : 0.5) * std::cos((2 * x + 1) * u * M_PI / 16.0);
    const int blocks = 10000;
    double err[64] = {}, sq[64] = {};
    int peak = 0;
    uint8_t pred[64];
    for (int b = 0; b < blocks; ++b) {
        int pixels[64];
        for (int& p : pixels)
            p = sign * sample(rng);
        int16_t coeffs[64];
        for (int v = 0; v < 8; ++v)
            for (int u = 0; u < 8; ++u) {
                double s = 0;
                for (int y = 0; y < 8; ++y)
                    for (int x = 0; x < 8; ++x)
                        s += fc[v][y] * fc[u][x] * pixels[y * 8 + x];
                const int q = static_cast<int>(std::floor(s + 0.5));
                coeffs[v * 8 + u] = static_cast<int16_t>(q < -2048 ? -2048 : (q > 2047 ? 2047 : q));
            }
        int expected[64];
        DoubleIdct(coeffs, expected);
        // Residuals through the add form over a mid-grey prediction (no clipping).
        std::memset(pred, 128, sizeof(pred));
        uint8_t outPix[64];
        int16_t work[64];
        std::memcpy(work, coeffs, sizeof(work));
        uint32_t mask = 0;
        for (int i = 1; i < 64; ++i)
            if (coeffs[i])
                mask = 1;
        k->idctAdd(outPix, pred, work, 8, 8, mask);
        for (int i = 0; i < 64; ++i) {
            int e0 = expected[i] + 128;
            e0 = e0 < 0 ? 0 : (e0 > 255 ? 255 : e0);
            const int e = static_cast<int>(outPix[i]) - e0;
            err[i] += e;
            sq[i] += e * e;
            peak = std::max(peak, std::abs(e));
        }
    }
    double total = 0, totalSq = 0;
    for (int i = 0; i < 64; ++i) {
        EXPECT_LE(sq[i] / blocks, 0.06) << what << " position " << i;
        EXPECT_LE(std::fabs(err[i]) / blocks, 0.015) << what << " position " << i;
        total += err[i];
        totalSq += sq[i];
    }
    EXPECT_LE(peak, 1) << what;
    EXPECT_LE(totalSq / (64.0 * blocks), 0.02) << what;
    EXPECT_LE(std::fabs(total) / (64.0 * blocks), 0.0015) << what;
}

TEST(Mp4vKernelCheck, InverseDctMeetsIeee1180) {
    // The standard's three ranges, both signs. Residuals are compared through the add
    // form over a mid-grey prediction; where both results clip, they agree.
    Ieee1180(256, 255, 1, "L=256 H=255");
    Ieee1180(256, 255, -1, "L=256 H=255 negated");
    Ieee1180(5, 5, 1, "L=H=5");
    Ieee1180(5, 5, -1, "L=H=5 negated");
    Ieee1180(300, 300, 1, "L=H=300");
    Ieee1180(300, 300, -1, "L=H=300 negated");
}

TEST(Mp4vKernelCheck, InverseDctShortcutsAndFormsAgree) {
    const Mp4vKernelTable* k = Mp4vGetKernels();
    // DC only: the fill and the full transform give the same samples.
    for (int dc : {-2048, -12, -4, 0, 3, 1020, 2047}) {
        int16_t a[64] = {}, b[64] = {};
        a[0] = b[0] = static_cast<int16_t>(dc);
        uint8_t fill[64], full[64];
        k->idctPut(fill, a, 8, 0);
        k->idctPut(full, b, 8, 1);
        EXPECT_EQ(0, std::memcmp(fill, full, 64)) << dc;
    }
    int16_t c[64] = {};
    c[0] = 1020;
    uint8_t out[64];
    k->idctPut(out, c, 8, 0);
    EXPECT_EQ(out[0], 128);
    int16_t d[64] = {};
    d[0] = -12;
    uint8_t zero[64] = {};
    k->idctAdd(out, zero, d, 8, 8, 0);
    EXPECT_EQ(out[0], 0);
    // Put and add of an all-zero residual.
    int16_t z[64] = {};
    uint8_t pred[64];
    for (int i = 0; i < 64; ++i)
        pred[i] = static_cast<uint8_t>(i * 3);
    k->idctAdd(out, pred, z, 8, 8, 0);
    EXPECT_EQ(0, std::memcmp(out, pred, 64));
    // Blocks no valid stream makes (every coefficient at a saturation limit, alternating
    // signs) keep to defined arithmetic (the sanitizer builds check) and give samples.
    for (int pattern = 0; pattern < 4; ++pattern) {
        int16_t e[64];
        for (int i = 0; i < 64; ++i)
            e[i] = static_cast<int16_t>(((pattern & 1) && (i & 1)) || ((pattern & 2) && (i & 8)) ? -2048 : 2047);
        k->idctPut(out, e, 8, 1);
    }
    // Reference and fast tables agree on random blocks.
    std::mt19937 rng(99);
    std::uniform_int_distribution<int> coef(-300, 300);
    for (int n = 0; n < 2000; ++n) {
        int16_t x[64], y[64];
        for (int i = 0; i < 64; ++i)
            x[i] = y[i] = static_cast<int16_t>((rng() & 3) ? 0 : coef(rng));
        uint8_t o1[64], o2[64];
        Mp4vGetReferenceKernels()->idctPut(o1, x, 8, 1);
        k->idctPut(o2, y, 8, 1);
        ASSERT_EQ(0, std::memcmp(o1, o2, 64));
    }
}

}  // namespace
