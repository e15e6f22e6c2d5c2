// HE-AAC v2 (SBR with parametric stereo) decoding speed: 120 s of he2_44s (44.1 kHz
// stereo from a mono core, ADTS, repeated 20 times) through the fixed-point core in
// stereo, side by side with `ffmpeg -threads 1 -i FILE -f null -` on the same file, five
// rounds alternating. Counters: the medians of CPU time (ours: this process over reading
// and decoding the file; FFmpeg: the child's user + system time, start-up included) and
// ratio = ours / FFmpeg's (smaller is better).
// The stream is read from $RR_HEAAC_V2_STREAM, else from the team corpus
// (/work/shared/corpus/aac/he2_44s.aac); a missing stream or ffmpeg skips the benchmark.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/aac_bench_decode.h"

namespace {

void BM_HeAacV2VersusFfmpeg120s(benchmark::State& state) {
    const char* env = std::getenv("RR_HEAAC_V2_STREAM");
    std::vector<uint8_t> one = aacbench::LoadFile(env && env[0] ? env : "/work/shared/corpus/aac/he2_44s.aac");
    if (one.empty()) {
        state.SkipWithError("HE-AAC v2 stream not found");
        return;
    }
    const std::string path = "/tmp/rr_he_aac_v2_bench.aac";
    if (FILE* f = fopen(path.c_str(), "wb")) {
        for (int i = 0; i < 20; ++i) fwrite(one.data(), 1, one.size(), f);
        fclose(f);
    }
    std::vector<double> ours, theirs;
    int64_t frames = 0;
    for (auto _ : state) {
        if (!aacbench::RoundsVersusFfmpeg(path, 5, true, &ours, &theirs, &frames)) {
            state.SkipWithError("ffmpeg failed");
            return;
        }
    }
    std::remove(path.c_str());
    state.counters["frames"] = static_cast<double>(frames);
    state.counters["ours_s"] = aacbench::Median(ours);
    state.counters["ffmpeg_s"] = aacbench::Median(theirs);
    state.counters["ratio"] = aacbench::Median(ours) / aacbench::Median(theirs);
}
BENCHMARK(BM_HeAacV2VersusFfmpeg120s)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
