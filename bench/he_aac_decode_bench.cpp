// HE-AAC (SBR) decoding speed: 120 s of he1_44s (44.1 kHz stereo, ADTS, repeated 20
// times) through the fixed-point core (the plug-in's default quality for a stereo
// stream: low power), side by side with `ffmpeg -threads 1 -i FILE -f null -` on the
// same file, five rounds alternating. Counters: the medians of CPU time (ours: this
// process over reading and decoding the file; FFmpeg: the child's user + system time,
// start-up included) and ratio = ours / FFmpeg's (smaller is better).
// The stream is read from $RR_HEAAC_STREAM, else from the team corpus
// (/work/shared/corpus/aac/he1_44s.aac); a missing stream or ffmpeg skips the benchmark.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "bench/aac_bench_decode.h"

namespace {

void BM_DecodeHeAac120s(benchmark::State& state) {
    const std::string path = "/tmp/rr_he_aac_bench.aac";
    if (!aacbench::WriteRepeatedStream("RR_HEAAC_STREAM", "/work/shared/corpus/aac/he1_44s.aac", 20, path)) {
        state.SkipWithError("HE-AAC stream not found");
        return;
    }
    aacbench::RunVersusFfmpeg(state, path, 5, false);
    std::remove(path.c_str());
}
BENCHMARK(BM_DecodeHeAac120s)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
