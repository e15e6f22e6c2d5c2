// AAC-LC decoding speed: whole test streams through the fixed-point core, the IMDCT
// kernels alone, and 10 minutes of 44.1 kHz stereo side by side with FFmpeg.
//
// BM_VersusFfmpeg10min runs `mediatool decode-audio FILE OUT` and `ffmpeg -v error
// -threads 1 -i FILE -f s16le OUT` five times each, alternating, as whole processes
// writing the same raw PCM (aac_bench_decode.h), and reports the medians of their CPU
// times and ratio = ours / FFmpeg's (smaller is better). The file is
// $RR_AAC_LONG_STREAM, else /tmp/rr_aac_bench_600s.aac,
// made with FFmpeg's AAC encoder (128 kbit/s) when missing. Without ffmpeg on the PATH
// the benchmark is skipped.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "bench/aac_bench_decode.h"
#include "engine/audio/aac/aac_decoder.h"
#include "engine/audio/aac/aac_internal.h"

namespace {

std::vector<uint8_t> LoadStream(const char* name) {
    return aacbench::LoadFile(aacbench::TestDataPath(std::string("aac/") + name));
}

void DecodeStream(benchmark::State& state, const char* name) {
    std::vector<uint8_t> stream = LoadStream(name);
    if (stream.empty()) {
        state.SkipWithError("test stream not found");
        return;
    }
    aacbench::DecoderBlocks blocks;
    std::vector<int16_t> pcm(4096);
    int64_t frames = 0;
    for (auto _ : state) {
        frames += aacbench::DecodePass(blocks, stream, pcm);
        benchmark::DoNotOptimize(pcm.data());
    }
    state.counters["frames/s"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
}

void BM_DecodeStereo44k128(benchmark::State& state) {
    DecodeStream(state, "s44k_128_ms.aac");
}
BENCHMARK(BM_DecodeStereo44k128);

void BM_DecodeStereo48k320(benchmark::State& state) {
    DecodeStream(state, "s48k_320.aac");
}
BENCHMARK(BM_DecodeStereo48k320);

void BM_DecodeMono22kPns(benchmark::State& state) {
    DecodeStream(state, "m22k_48_pns.aac");
}
BENCHMARK(BM_DecodeMono22kPns);

void BM_Imdct(benchmark::State& state) {
    int n = static_cast<int>(state.range(0));
    std::vector<int32_t> x(static_cast<size_t>(n));
    uint32_t seed = 1;
    for (auto _ : state) {
        state.PauseTiming();
        for (int32_t& v : x) {
            seed = seed * 1664525u + 1013904223u;
            v = static_cast<int32_t>(seed) >> 2;
        }
        state.ResumeTiming();
        AacImdct(x.data(), n);
        benchmark::DoNotOptimize(x.data());
    }
}
BENCHMARK(BM_Imdct)->Arg(1024)->Arg(128);

void BM_VersusFfmpeg10min(benchmark::State& state) {
    const char* env = std::getenv("RR_AAC_LONG_STREAM");
    std::string path = env && env[0] ? env : "/tmp/rr_aac_bench_600s.aac";
    if (aacbench::LoadFile(path).empty() &&
        aacbench::ChildCpuSeconds({"ffmpeg", "-nostdin", "-y", "-f", "lavfi", "-i",
                         "sine=frequency=440:sample_rate=44100:duration=600", "-f", "lavfi", "-i",
                         "anoisesrc=color=pink:sample_rate=44100:duration=600:amplitude=0.2", "-filter_complex",
                         "[0][1]amerge=inputs=2,volume=0.8[a]", "-map", "[a]", "-ac", "2", "-c:a", "aac", "-b:a",
                         "128k", "-f", "adts", path}) < 0) {
        state.SkipWithError("no long stream and ffmpeg could not make one");
        return;
    }
    aacbench::RunVersusFfmpeg(state, path);
}
BENCHMARK(BM_VersusFfmpeg10min)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
