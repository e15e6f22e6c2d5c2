// HE-AAC (SBR) decoding speed: 120 s of he1_44s (44.1 kHz stereo, ADTS, repeated 20
// times) through the fixed-point core (the plug-in's default quality for a stereo
// stream: low power), and in the same run FFmpeg's decoder with one thread on the same
// bytes (when ffmpeg is on the PATH). Times are CPU times (ours: this process's; FFmpeg's:
// the child's user + system time). Counters: frames/s, our CPU time per pass, FFmpeg's,
// and ratio = ours / FFmpeg's (smaller is better).
// The stream is read from $RR_HEAAC_STREAM, else from the team corpus
// (/work/shared/corpus/aac/he1_44s.aac); a missing stream skips the benchmark.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/aac_bench_decode.h"

namespace {

void BM_DecodeHeAac120s(benchmark::State& state) {
    const char* env = std::getenv("RR_HEAAC_STREAM");
    std::vector<uint8_t> one = aacbench::LoadFile(env && env[0] ? env : "/work/shared/corpus/aac/he1_44s.aac");
    if (one.empty()) {
        state.SkipWithError("HE-AAC stream not found");
        return;
    }
    std::vector<uint8_t> stream;
    for (int i = 0; i < 20; ++i) stream.insert(stream.end(), one.begin(), one.end());
    std::string tmp = "/tmp/rr_he_aac_bench.aac";
    if (FILE* f = fopen(tmp.c_str(), "wb")) {
        fwrite(stream.data(), 1, stream.size(), f);
        fclose(f);
    }
    aacbench::DecoderBlocks blocks;
    std::vector<int16_t> pcm(4096);
    int64_t frames = 0;
    double ours = 0;
    int64_t passes = 0;
    for (auto _ : state) {
        const double t0 = aacbench::ProcessCpuSeconds();
        frames += aacbench::DecodePass(blocks, stream, pcm);
        benchmark::DoNotOptimize(pcm.data());
        ours += aacbench::ProcessCpuSeconds() - t0;
        ++passes;
    }
    state.counters["frames/s"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
    double per_pass = passes ? ours / static_cast<double>(passes) : 0;
    state.counters["ours_s"] = per_pass;
    double ff = aacbench::ChildCpuSeconds({"ffmpeg", "-nostdin", "-threads", "1", "-i", tmp, "-f", "null", "-"});
    if (ff > 0) {
        state.counters["ffmpeg_s"] = ff;
        state.counters["ratio"] = per_pass / ff;
    }
    std::remove(tmp.c_str());
}
BENCHMARK(BM_DecodeHeAac120s)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
