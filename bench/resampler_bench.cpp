// The windowed-sinc resampler and the rate converter on one second of a stereo tone,
// at the rate pairs the engine meets (sources of 8 to 48 kHz to a 44.1 or 48 kHz device,
// and 48 kHz at half and double speed).
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "engine/output/audio/rate_converter.h"
#include "engine/output/audio/resampler.h"

namespace {

std::vector<int16_t> Tone(uint32_t rate, uint32_t n) {
    std::vector<int16_t> s(n);
    for (uint32_t i = 0; i < n; i++)
        s[i] = static_cast<int16_t>(std::lround(10000 * std::sin(2 * M_PI * 997.0 * i / rate)));
    return s;
}

// One channel, one second, in the converter's block size.
void BM_ResamplerProcess(benchmark::State& state) {
    const uint32_t in_rate = static_cast<uint32_t>(state.range(0));
    const uint32_t out_rate = static_cast<uint32_t>(state.range(1));
    const std::vector<int16_t> in = Tone(in_rate, in_rate + 64);
    std::vector<int16_t> out(out_rate * 2);
    for (auto _ : state) {
        Resampler* r = ResamplerCreate(out_rate, in_rate, 16, 10, 0, 1.0);
        uint32_t at = 0;
        uint32_t produced = 0;
        while (at + 4096 < in.size()) {
            uint32_t consumed = 0;
            produced += ResamplerProcess(r, out.data(), in.data() + at, &consumed, 4096, 8192, 1);
            at += consumed;
        }
        benchmark::DoNotOptimize(produced);
        ResamplerDestroy(r);
    }
    state.SetItemsProcessed(state.iterations() * in_rate);
}
BENCHMARK(BM_ResamplerProcess)
    ->Args({8000, 48000})
    ->Args({22050, 44100})
    ->Args({32000, 48000})
    ->Args({44100, 48000})
    ->Args({48000, 44100});

// Stereo blocks of 3,072 samples through the converter at a software speed.
void BM_RateConverterSpeed(benchmark::State& state) {
    const uint32_t speed = static_cast<uint32_t>(state.range(0));
    std::vector<int16_t> left = Tone(48000, 3072), right = Tone(48000, 3072);
    RateConverter* rc = RateConverterCreate(48000, 2, 1024, 3072);
    RateConverterSetSpeed(rc, speed);
    for (auto _ : state) {
        for (int b = 0; b < 16; b++) {  // about one second
            PcmBlock block{nullptr, {left.data(), right.data()}, 3072, 3072, 0};
            RateConverterConvert(rc, &block, nullptr);
            benchmark::DoNotOptimize(block.filled);
        }
    }
    RateConverterDestroy(rc);
    state.SetItemsProcessed(state.iterations() * 16 * 3072);
}
BENCHMARK(BM_RateConverterSpeed)->Arg(50)->Arg(200);

}  // namespace
