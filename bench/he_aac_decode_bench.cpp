// HE-AAC (SBR) decoding speed: 120 s of he1_44s (44.1 kHz stereo, ADTS, repeated 20
// times) through the fixed-point core (the plug-in's default quality for a stereo
// stream: low power), and in the same run FFmpeg's decoder with one thread on the same
// bytes (when ffmpeg is on the PATH). Times are CPU times (ours: this process's; FFmpeg's:
// the child's user + system time). Counters: frames/s, our CPU time per pass, FFmpeg's,
// and ratio = ours / FFmpeg's (smaller is better).
// The stream is read from $RR_HEAAC_STREAM, else from the team corpus
// (/work/shared/corpus/aac/he1_44s.aac); a missing stream skips the benchmark.
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "bench/aac_bench_decode.h"

namespace {

double ChildrenCpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_CHILDREN, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}

double ProcessCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// CPU seconds FFmpeg needs to decode `path` with one thread (negative when it cannot run).
double FfmpegSeconds(const std::string& path) {
    std::string cmd = "ffmpeg -nostdin -hide_banner -loglevel error -threads 1 -i '" + path + "' -f null - 2>/dev/null";
    const double before = ChildrenCpuSeconds();
    int rc = std::system(cmd.c_str());
    if (rc != 0) return -1;
    return ChildrenCpuSeconds() - before;
}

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
        const double t0 = ProcessCpuSeconds();
        frames += aacbench::DecodePass(blocks, stream, pcm);
        benchmark::DoNotOptimize(pcm.data());
        ours += ProcessCpuSeconds() - t0;
        ++passes;
    }
    state.counters["frames/s"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
    double per_pass = passes ? ours / static_cast<double>(passes) : 0;
    state.counters["ours_s"] = per_pass;
    double ff = FfmpegSeconds(tmp);
    if (ff > 0) {
        state.counters["ffmpeg_s"] = ff;
        state.counters["ratio"] = per_pass / ff;
    }
    std::remove(tmp.c_str());
}
BENCHMARK(BM_DecodeHeAac120s)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
