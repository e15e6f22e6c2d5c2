// Faster kernels against the reference kernels: both run on the same random and
// worst-case inputs inside a larger plane, and the whole plane (the guard area around
// the written block included) must come out identical. Every processor level the
// machine offers is checked, not only the one in force.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "engine/base/cpu_level.h"
#include "engine/video/h264/h264_deblock_tables.h"
#include "engine/video/h264/h264_kernels.h"

namespace {

constexpr int kStride = 64;
constexpr int kRows = 48;
constexpr int kOrigin = 16 * kStride + 24;   // block origin inside the plane

// Plane contents a kernel is checked on.
enum class Fill { Random, Texture, Smooth, Step, Extremes, Flat0, Flat255 };
constexpr Fill kFills[] = {Fill::Random,   Fill::Texture, Fill::Smooth, Fill::Step,
                           Fill::Extremes, Fill::Flat0,   Fill::Flat255};

std::vector<uint8_t> MakePlane(Fill fill, std::mt19937& rng) {
    std::vector<uint8_t> plane(kStride * kRows);
    std::uniform_int_distribution<int> any(0, 255);
    std::uniform_int_distribution<int> small(-3, 3);
    std::uniform_int_distribution<int> texture(-24, 24);
    const int base = any(rng);
    const int step = std::uniform_int_distribution<int>(-40, 40)(rng);
    for (int y = 0; y < kRows; ++y) {
        for (int x = 0; x < kStride; ++x) {
            int v = 0;
            switch (fill) {
                case Fill::Random: v = any(rng); break;
                // Mid-range detail: interpolated values rarely clip, so rounding shows.
                case Fill::Texture: v = 64 + (base >> 1) + texture(rng); break;
                case Fill::Smooth: v = base + small(rng); break;
                // A step across both the vertical and the horizontal edge through the origin.
                case Fill::Step: v = base + small(rng) + ((x >= 24) != (y >= 16) ? step : 0); break;
                case Fill::Extremes: v = any(rng) & 1 ? 255 - (any(rng) & 3) : (any(rng) & 3); break;
                case Fill::Flat0: v = 0; break;
                case Fill::Flat255: v = 255; break;
            }
            plane[static_cast<size_t>(y * kStride + x)] = static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
        }
    }
    return plane;
}

// The levels above the reference that this processor offers.
std::vector<CpuLevel> FastLevels() {
    std::vector<CpuLevel> levels;
    for (int l = kCpuLevelSse2; l <= CpuDetectedLevel(); ++l) {
        levels.push_back(static_cast<CpuLevel>(l));
    }
    return levels;
}

// Runs `call` on two copies of a plane, one with each table, and compares the planes.
template <typename Call>
void ExpectSame(const H264KernelTable* fastTable, const std::vector<uint8_t>& plane, Call call,
                const std::string& what) {
    std::vector<uint8_t> ref = plane;
    std::vector<uint8_t> fast = plane;
    call(H264GetReferenceKernels(), ref.data() + kOrigin);
    call(fastTable, fast.data() + kOrigin);
    for (size_t i = 0; i < ref.size(); ++i) {
        if (ref[i] != fast[i]) {
            FAIL() << what << ": sample " << (static_cast<int>(i) % kStride) << "," << (static_cast<int>(i) / kStride)
                   << " reference " << int(ref[i]) << " fast " << int(fast[i]);
        }
    }
}

TEST(H264KernelCheck, DeblockingMatchesReference) {
    for (CpuLevel level : FastLevels()) {
        SCOPED_TRACE(CpuLevelName(level));
        const H264KernelTable* fast = H264GetKernelsForLevel(level);
        const H264KernelTable* ref = H264GetReferenceKernels();
        std::mt19937 rng(1234);
        std::uniform_int_distribution<int> bsPick(0, 4);
        const uint8_t fixedBs[][4] = {{4, 4, 4, 4}, {3, 3, 3, 3}, {2, 2, 2, 2}, {1, 1, 1, 1},
                                      {0, 1, 2, 3}, {0, 0, 0, 1}, {4, 0, 0, 4}};
        for (int dir = 0; dir < 2; ++dir) {
            for (int chroma = 0; chroma < 2; ++chroma) {
                const bool same = chroma ? fast->deblockChroma[dir] == ref->deblockChroma[dir]
                                         : fast->deblockLuma[dir] == ref->deblockLuma[dir];
                if (same) {
                    continue;
                }
                for (Fill fill : kFills) {
                    for (int indexA = 16; indexA < 52; ++indexA) {
                        for (int round = 0; round < 12; ++round) {
                            uint8_t bs[4];
                            if (round < 7) {
                                std::memcpy(bs, fixedBs[round], 4);
                            } else {
                                for (uint8_t& b : bs) {
                                    b = static_cast<uint8_t>(bsPick(rng));
                                }
                            }
                            const int indexB = round == 0 ? 51 : std::uniform_int_distribution<int>(16, 51)(rng);
                            const int alpha = kH264Alpha[indexA];
                            const int beta = kH264Beta[indexB];
                            const std::vector<uint8_t> plane = MakePlane(fill, rng);
                            const uint8_t* tc0 = kH264Tc0[indexA];
                            ExpectSame(
                                fast, plane,
                                [&](const H264KernelTable* k, uint8_t* pix) {
                                    if (chroma) {
                                        // The second component 12 columns to the right of the first.
                                        k->deblockChroma[dir](pix, pix + 12, kStride, bs, alpha, beta, tc0);
                                    } else {
                                        k->deblockLuma[dir](pix, kStride, bs, alpha, beta, tc0);
                                    }
                                },
                                "deblock dir " + std::to_string(dir) + " chroma " + std::to_string(chroma) +
                                    " indexA " + std::to_string(indexA));
                            if (HasFatalFailure() || HasFailure()) {
                                return;
                            }
                        }
                    }
                }
            }
        }
    }
}

TEST(H264KernelCheck, MotionCompensationMatchesReference) {
    for (CpuLevel level : FastLevels()) {
        SCOPED_TRACE(CpuLevelName(level));
        const H264KernelTable* fast = H264GetKernelsForLevel(level);
        const H264KernelTable* ref = H264GetReferenceKernels();
        std::mt19937 rng(99);
        const int lumaSizes[][2] = {{16, 16}, {16, 8}, {8, 16}, {8, 8}, {8, 4}, {4, 8}, {4, 4}};
        for (int round = 0; round < 6 * 8; ++round) {
            const Fill fill = kFills[round % 6 == 0 ? round / 6 % 7 : 1];   // mostly texture
            const std::vector<uint8_t> plane = MakePlane(fill, rng);
            for (int frac = 0; frac < 16; ++frac) {
                const int kind = kH264LumaMcKind[frac];
                if (fast->lumaMc[kind] == ref->lumaMc[kind]) {
                    continue;
                }
                for (const auto& sz : lumaSizes) {
                    // Source: a plane of its own, read around (8, 8); destination at the origin.
                    ExpectSame(
                        fast, plane,
                        [&](const H264KernelTable* k, uint8_t* dst) {
                            k->lumaMc[kind](dst, kStride, plane.data() + 8 * kStride + 8, kStride, sz[0], sz[1], frac);
                        },
                        "luma frac " + std::to_string(frac) + " size " + std::to_string(sz[0]) + "x" +
                            std::to_string(sz[1]));
                    if (HasFailure()) {
                        return;
                    }
                }
            }
            for (int fy = 0; fy < 8; ++fy) {
                for (int fx = 0; fx < 8; ++fx) {
                    const int kind = (fx ? 1 : 0) | (fy ? 2 : 0);
                    if (fast->chromaMc[kind] == ref->chromaMc[kind]) {
                        continue;
                    }
                    for (const auto& sz : lumaSizes) {
                        ExpectSame(
                            fast, plane,
                            [&](const H264KernelTable* k, uint8_t* dst) {
                                k->chromaMc[kind](dst, kStride, plane.data() + 8 * kStride + 8, kStride, sz[0] / 2,
                                                  sz[1] / 2, fx, fy);
                            },
                            "chroma " + std::to_string(fx) + "," + std::to_string(fy) + " size " +
                                std::to_string(sz[0] / 2));
                        if (HasFailure()) {
                            return;
                        }
                    }
                }
            }
        }
    }
}

TEST(H264KernelCheck, InverseTransformMatchesReference) {
    for (CpuLevel level : FastLevels()) {
        SCOPED_TRACE(CpuLevelName(level));
        const H264KernelTable* fast = H264GetKernelsForLevel(level);
        const H264KernelTable* ref = H264GetReferenceKernels();
        if (fast->idctAdd == ref->idctAdd) {
            continue;   // no faster inverse transform at this level
        }
        std::mt19937 rng(5);
        std::uniform_int_distribution<int> full(-32768, 32767);
        std::uniform_int_distribution<int> typical(-600, 600);
        for (int round = 0; round < 600; ++round) {
            int16_t coeffs[16];
            for (int i = 0; i < 16; ++i) {
                int v;
                switch (round % 4) {
                    case 0: v = full(rng); break;                                 // beyond what streams may carry
                    case 1: v = typical(rng); break;
                    case 2: v = (i + round / 4) % 3 == 0 ? 0 : typical(rng); break;   // sparse
                    default: v = (rng() & 1) ? 32767 : -32768; break;             // extremes
                }
                coeffs[i] = static_cast<int16_t>(v);
            }
            const std::vector<uint8_t> plane = MakePlane(kFills[round % 7], rng);
            ExpectSame(
                fast, plane, [&](const H264KernelTable* k, uint8_t* dst) { k->idctAdd(dst, kStride, coeffs); },
                "idct round " + std::to_string(round));
            if (HasFailure()) {
                return;
            }
        }
    }
}

TEST(H264KernelCheck, DcOnlyTransformMatchesReference) {
    for (CpuLevel level : FastLevels()) {
        SCOPED_TRACE(CpuLevelName(level));
        const H264KernelTable* fast = H264GetKernelsForLevel(level);
        const H264KernelTable* ref = H264GetReferenceKernels();
        if (fast->idctDcAdd == ref->idctDcAdd) {
            continue;   // no faster DC-only transform at this level
        }
        std::mt19937 rng(17);
        // Every rounding step around zero and both clipping ends, then random values, then
        // values far beyond what a 16-bit coefficient allows.
        std::vector<int> dcs;
        for (int dc = -17000; dc <= 17000; dc += 37) {
            dcs.push_back(dc);
        }
        for (int dc = -100; dc <= 100; ++dc) {
            dcs.push_back(dc);
        }
        for (int i = 0; i < 200; ++i) {
            dcs.push_back(std::uniform_int_distribution<int>(-(1 << 20), 1 << 20)(rng));
        }
        dcs.push_back(INT32_MAX - 32);
        dcs.push_back(INT32_MIN);
        for (size_t i = 0; i < dcs.size(); ++i) {
            const std::vector<uint8_t> plane = MakePlane(kFills[i % 7], rng);
            const int dc = dcs[i];
            ExpectSame(
                fast, plane, [&](const H264KernelTable* k, uint8_t* dst) { k->idctDcAdd(dst, kStride, dc); },
                "dc " + std::to_string(dc));
            if (HasFailure()) {
                return;
            }
        }
    }
}

// The decoder's table is the active level's; a level above the processor's gives the
// processor's own table, never kernels it cannot run.
TEST(H264KernelCheck, TablesFollowTheProcessorLevel) {
    EXPECT_EQ(H264GetKernels(), H264GetKernelsForLevel(CpuActiveLevel()));
    EXPECT_EQ(H264GetKernelsForLevel(kCpuLevelReference), H264GetReferenceKernels());
    EXPECT_EQ(H264GetKernelsForLevel(kCpuLevelAvx2), H264GetKernelsForLevel(CpuDetectedLevel()));
}

}  // namespace
