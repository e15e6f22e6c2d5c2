// Colour conversion and scaling of 1280 x 720 pictures, as the video outputs use them.
#include <benchmark/benchmark.h>

#include <vector>

#include "engine/pixel/yuv_convert.h"
#include "engine/pixel/yuv_kernels.h"

namespace {

constexpr uint32_t kW = 1280, kH = 720;

struct Source {
    std::vector<uint8_t> planes = std::vector<uint8_t>(kW * kH * 3 / 2);
    Source() {
        for (size_t i = 0; i < planes.size(); i++)
            planes[i] = static_cast<uint8_t>(i * 7 + i / kW);
    }
    const uint8_t* y() const { return planes.data(); }
    const uint8_t* u() const { return planes.data() + kW * kH; }
    const uint8_t* v() const { return planes.data() + kW * kH * 5 / 4; }
};

void BM_YuvToRgb(benchmark::State& state) {
    const Source src;
    const uint32_t bytes = static_cast<uint32_t>(state.range(0)) / 8;
    std::vector<uint8_t> out(kW * kH * bytes);
    for (auto _ : state) {
        if (bytes == 2)
            YuvToRgb16Rows(out.data(), kW, kH, kW * bytes, src.y(), src.u(), src.v(), kW);
        else if (bytes == 3)
            YuvToRgb24Rows(out.data(), kW, kH, kW * bytes, src.y(), src.u(), src.v(), kW);
        else
            YuvToRgb32Rows(out.data(), kW, kH, kW * bytes, src.y(), src.u(), src.v(), kW);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * kW * kH);
}
BENCHMARK(BM_YuvToRgb)->Arg(16)->Arg(24)->Arg(32);

void BM_I420ToYuy2(benchmark::State& state) {
    const Source src;
    std::vector<uint8_t> out(kW * kH * 2);
    for (auto _ : state) {
        I420ToYuy2(out.data(), kW, kH, kW * 2, src.y(), src.u(), src.v(), kW);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * kW * kH);
}
BENCHMARK(BM_I420ToYuy2);

void BM_ScaleYuv420(benchmark::State& state) {
    const Source src;
    const uint32_t w = static_cast<uint32_t>(state.range(0)), h = static_cast<uint32_t>(state.range(1));
    std::vector<uint8_t> out(static_cast<size_t>(w) * h * 3 / 2);
    const YuvPlanes in{src.y(), src.u(), src.v(), kW, kH, 0, 0, kW};
    const YuvPlanesOut dst{out.data(), out.data() + w * h, out.data() + w * h * 5 / 4, w, h, w};
    for (auto _ : state) {
        ScaleYuv420(in, dst);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * w * h);
}
BENCHMARK(BM_ScaleYuv420)->Args({640, 360})->Args({1920, 1080})->Args({800, 450});

// The video window's path: the picture scaled by nearest sampling and converted to
// 32-bit RGB at the window's display rectangle (the main window's 480 x 272, and
// enlarged to 1920 x 1072), one row kernel per level (argument: CpuLevel).
void BM_NearestRgb32(benchmark::State& state) {
    const Source src;
    const auto level = static_cast<CpuLevel>(state.range(0));
    const uint32_t w = static_cast<uint32_t>(state.range(1)), h = static_cast<uint32_t>(state.range(2));
    if (level > CpuDetectedLevel()) {
        state.SkipWithError("level not offered by this processor");
        return;
    }
    const auto row = YuvKernelsForLevel(level)->nearest_row_rgb32;
    std::vector<uint8_t> out(static_cast<size_t>(w) * h * 4);
    std::vector<uint32_t> cols(w);
    for (uint32_t x = 0; x < w; x++)
        cols[x] = static_cast<uint32_t>(static_cast<uint64_t>(x) * kW / w);
    for (auto _ : state) {
        for (uint32_t r = 0; r < h; r++) {
            const uint32_t sy = r * kH / h;
            row(out.data() + static_cast<size_t>(r) * w * 4, src.y() + sy * kW, src.u() + (sy / 2) * (kW / 2),
                src.v() + (sy / 2) * (kW / 2), cols.data(), w);
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * w * h);
}
BENCHMARK(BM_NearestRgb32)
    ->ArgsProduct({{kCpuLevelReference, kCpuLevelSse2, kCpuLevelAvx2}, {480}, {272}})
    ->Args({kCpuLevelReference, 1920, 1072})
    ->Args({kCpuLevelAvx2, 1920, 1072});

}  // namespace
