// HE-AAC (SBR) decoding speed against FFmpeg, both as whole processes writing the same
// raw PCM (aac_bench_decode.h): five alternating pairs of `mediatool decode-audio FILE
// OUT` and `ffmpeg -v error -threads 1 -i FILE -f s16le OUT`, medians of their CPU times
// and ratio = ours / FFmpeg's (smaller is better).
// - BM_HeAacStereoLowPower4min: he1_44s (44.1 kHz stereo, 6 s) repeated 40 times, 240 s,
//   decoded with low-power SBR (the plug-in's choice for a stereo stream); the source
//   may be replaced through $RR_HEAAC_STREAM.
// - BM_HeAacMonoHighQuality4min: he1_32m (32 kHz mono, 6.2 s) repeated 40 times, 246 s,
//   decoded with high-quality SBR (the choice for a mono stream); FFmpeg writes it as
//   two equal channels, twice our output. Source: $RR_HEAAC_MONO_STREAM.
// The sources default to the repository's tests/data/aac/ (or $RR_TEST_DATA/aac/).
#include <benchmark/benchmark.h>

#include "bench/aac_bench_decode.h"

namespace {

void BM_HeAacStereoLowPower4min(benchmark::State& state) {
    aacbench::RunRepeatedVersusFfmpeg(state, "RR_HEAAC_STREAM", aacbench::TestDataPath("aac/he1_44s.aac"), 40,
                                      "rr_he_aac_bench.aac");
}
BENCHMARK(BM_HeAacStereoLowPower4min)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_HeAacMonoHighQuality4min(benchmark::State& state) {
    aacbench::RunRepeatedVersusFfmpeg(state, "RR_HEAAC_MONO_STREAM", aacbench::TestDataPath("aac/he1_32m.aac"), 40,
                                      "rr_he_aac_mono_bench.aac");
}
BENCHMARK(BM_HeAacMonoHighQuality4min)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
