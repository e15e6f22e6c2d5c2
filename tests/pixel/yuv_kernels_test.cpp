// The pixel kernels at every processor level this machine offers, against the
// reference entries (bit-exact, guard bytes around the output), and the nearest-sampled
// RGB scaler against a per-pixel formula.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "engine/base/cpu_level.h"
#include "engine/pixel/yuv_convert.h"
#include "engine/pixel/yuv_kernels.h"

namespace {

constexpr size_t kGuard = 64;
constexpr uint8_t kGuardByte = 0xA5;

std::vector<CpuLevel> Levels() {
    std::vector<CpuLevel> levels;
    for (int l = kCpuLevelReference; l <= CpuDetectedLevel(); l++)
        levels.push_back(static_cast<CpuLevel>(l));
    return levels;
}

// One row through a level's entry into a guarded buffer; false when a guard changed.
bool RunRow(const YuvKernelTable* table, const std::vector<uint8_t>& y, const std::vector<uint8_t>& u,
            const std::vector<uint8_t>& v, const std::vector<uint32_t>& cols, std::vector<uint8_t>* out) {
    const size_t bytes = cols.size() * 4;
    std::vector<uint8_t> buffer(bytes + 2 * kGuard, kGuardByte);
    table->nearest_row_rgb32(buffer.data() + kGuard, y.data(), u.data(), v.data(), cols.data(),
                             static_cast<uint32_t>(cols.size()));
    out->assign(buffer.begin() + kGuard, buffer.begin() + static_cast<long>(kGuard + bytes));
    for (size_t i = 0; i < kGuard; i++) {
        if (buffer[i] != kGuardByte || buffer[kGuard + bytes + i] != kGuardByte)
            return false;
    }
    return true;
}

TEST(YuvKernels, NearestRowsMatchTheReferenceAtEveryLevel) {
    const YuvKernelTable* reference = YuvKernelsForLevel(kCpuLevelReference);
    ASSERT_EQ(reference->nearest_row_rgb32, &YuvNearestRowRgb32Reference);
    std::mt19937 rng(29);
    constexpr uint32_t kSourceWidth = 200;
    for (CpuLevel level : Levels()) {
        SCOPED_TRACE(CpuLevelName(level));
        const YuvKernelTable* table = YuvKernelsForLevel(level);
        // Random samples, then the extremes that drive every channel into both clamps.
        for (int pass = 0; pass < 3; pass++) {
            std::vector<uint8_t> y(kSourceWidth), u(kSourceWidth / 2), v(kSourceWidth / 2);
            for (uint32_t i = 0; i < kSourceWidth; i++) {
                const uint32_t r = rng();
                y[i] = pass == 0 ? static_cast<uint8_t>(r) : (r & 1) ? 255 : 0;
                if (i < kSourceWidth / 2) {
                    u[i] = pass == 0 ? static_cast<uint8_t>(r >> 8) : (r & 2) ? 255 : 0;
                    v[i] = pass == 0 ? static_cast<uint8_t>(r >> 16) : pass == 2 ? static_cast<uint8_t>(255 - u[i])
                                                                                 : (r & 4) ? 255 : 0;
                }
            }
            // Every length up to past two of the widest steps, so that each tail runs.
            for (uint32_t count = 0; count <= 40; count++) {
                std::vector<uint32_t> cols(count);
                for (uint32_t& c : cols)
                    c = rng() % kSourceWidth;
                std::vector<uint8_t> want, got;
                ASSERT_TRUE(RunRow(reference, y, u, v, cols, &want));
                ASSERT_TRUE(RunRow(table, y, u, v, cols, &got)) << "a write outside the row, count " << count;
                ASSERT_EQ(got, want) << "count " << count << " pass " << pass;
            }
        }
    }
}

// The whole scaler: enlarging (rows repeat), shrinking and odd sizes, with a pitch wider
// than the row whose padding must stay untouched.
TEST(YuvKernels, NearestScalerShowsTheSourcePixelOfEachDestinationPixel) {
    struct Size {
        uint32_t sw, sh, dw, dh;
    };
    std::mt19937 rng(7);
    for (const Size s : {Size{64, 48, 160, 112}, Size{320, 240, 50, 37}, Size{33, 17, 33, 17}, Size{16, 16, 1, 1}}) {
        SCOPED_TRACE(s.dw);
        const uint32_t stride = s.sw + 6;
        const uint32_t chroma_rows = (s.sh + 1) / 2;
        std::vector<uint8_t> y(static_cast<size_t>(stride) * s.sh), u(static_cast<size_t>(stride / 2) * chroma_rows),
            v(u.size());
        for (auto* plane : {&y, &u, &v})
            for (uint8_t& b : *plane)
                b = static_cast<uint8_t>(rng());
        const uint32_t pitch = s.dw * 4 + 12;
        std::vector<uint8_t> out(static_cast<size_t>(pitch) * s.dh, kGuardByte);
        std::vector<uint32_t> cols(s.dw);
        YuvToRgb32Nearest(out.data(), s.dw, s.dh, pitch, y.data(), u.data(), v.data(), stride, s.sw, s.sh,
                          cols.data());
        const auto clamp = [](int x) { return static_cast<uint8_t>(x < 0 ? 0 : x > 255 ? 255 : x); };
        for (uint32_t r = 0; r < s.dh; r++) {
            const uint32_t sy = r * s.sh / s.dh;
            for (uint32_t x = 0; x < s.dw; x++) {
                const uint32_t sx = x * s.sw / s.dw;
                const int luma = (y[sy * stride + sx] - 16) * 76309 + 32768;
                const int du = u[(sy / 2) * (stride / 2) + sx / 2] - 128;
                const int dv = v[(sy / 2) * (stride / 2) + sx / 2] - 128;
                const uint8_t* p = &out[static_cast<size_t>(r) * pitch + x * 4];
                ASSERT_EQ(p[0], clamp((luma + 132201 * du) >> 16)) << x << "," << r;
                ASSERT_EQ(p[1], clamp((luma - 25675 * du - 53279 * dv) >> 16)) << x << "," << r;
                ASSERT_EQ(p[2], clamp((luma + 104597 * dv) >> 16)) << x << "," << r;
                ASSERT_EQ(p[3], 0);
            }
            for (uint32_t i = s.dw * 4; i < pitch; i++)
                ASSERT_EQ(out[static_cast<size_t>(r) * pitch + i], kGuardByte) << r;
        }
    }
}

}  // namespace
