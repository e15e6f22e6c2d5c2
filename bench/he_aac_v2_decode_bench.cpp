// HE-AAC v2 (SBR with parametric stereo) decoding speed against FFmpeg, both as whole
// processes writing the same raw PCM (aac_bench_decode.h): he2_44s (44.1 kHz stereo from
// a mono core, 6 s) repeated 80 times, 485 s, decoded in stereo; five alternating pairs
// of `mediatool decode-audio FILE OUT` and `ffmpeg -v error -threads 1 -i FILE -f s16le
// OUT`, medians of their CPU times and ratio = ours / FFmpeg's (smaller is better).
// The source defaults to the repository's tests/data/aac/he2_44s.aac (or
// $RR_TEST_DATA/aac/); $RR_HEAAC_V2_STREAM may name another.
#include <benchmark/benchmark.h>

#include "bench/aac_bench_decode.h"

namespace {

void BM_HeAacV2VersusFfmpeg8min(benchmark::State& state) {
    aacbench::RunRepeatedVersusFfmpeg(state, "RR_HEAAC_V2_STREAM", aacbench::TestDataPath("aac/he2_44s.aac"), 80,
                                      "rr_he_aac_v2_bench.aac");
}
BENCHMARK(BM_HeAacV2VersusFfmpeg8min)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
