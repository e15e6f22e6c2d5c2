// Decoding speed of the H.264 core on 720p and 1080p Baseline streams, one access unit
// per AvcDecFrame call, and side by side with FFmpeg on one thread.
//
// The streams are read from $RR_TEST_DATA/h264/x264/ and are not committed; make them
// with (a missing one is skipped)
//   ffmpeg -f lavfi -i testsrc2=size=1280x720:rate=30 -t 10 -c:v libx264 -profile:v baseline
//          -preset medium -crf 23 -bf 0 bench_720p.264
// and the same with size=1920x1080 into bench_1080p.264. The "noise" streams give the
// picture camera-like sensor noise, which makes the coded data (and the share of entropy
// decoding) several times larger: the same commands with
//   -i testsrc2=size=1280x720:rate=30,noise=alls=8:allf=t   into bench_720p_noise.264
// (and 1920x1080 into bench_1080p_noise.264).
//
// BM_H264Decode* time the decoder in this process. BM_H264VsFfmpeg* run, five times in
// turn, a child process that reads the stream and decodes it with the engine and
// `ffmpeg -threads 1 -i STREAM -f null -`, and compare the children's whole-process CPU
// time (user + system, from wait4): the medians and their ratio (ours / FFmpeg) are
// printed and reported as counters, with each side's peak resident memory. Skipped when
// ffmpeg is not on the PATH. Run with
//   RR_TEST_DATA=DIR build/bench/bench/h264_decode_bench --benchmark_filter=VsFfmpeg
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "engine/base/mem.h"
#include "engine/video/h264/h264_annexb.h"
#include "engine/video/h264/h264_decoder.h"

namespace {

std::string StreamPath(const char* name) {
    const char* dir = std::getenv("RR_TEST_DATA");
    return std::string(dir ? dir : "tests/data") + "/h264/x264/" + name;
}

// The stream with its access units (a new one at every slice with first_mb_in_slice 0
// after a slice). The units are decoded where they stand: the decoder's temporary start
// code after a unit overwrites the next unit's first bytes and restores them, and the
// last unit has padding for it.
struct Stream {
    std::vector<uint8_t> bytes;
    std::vector<std::pair<size_t, size_t>> units;   // begin, end
};

Stream LoadStream(const std::string& path) {
    Stream s;
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    const std::streamoff length = in ? static_cast<std::streamoff>(in.tellg()) : 0;
    if (length <= 0) {
        return s;
    }
    const size_t size = static_cast<size_t>(length);
    s.bytes.resize(size + 3);
    in.seekg(0);
    if (!in.read(reinterpret_cast<char*>(s.bytes.data()), length)) {
        return s;
    }
    size_t pos = 0, begin = 0, end = 0;
    while (H264NextAccessUnit(s.bytes.data(), size, &pos, &begin, &end)) {
        s.units.emplace_back(begin, end);
    }
    return s;
}

// Picture buffers of one decoder; the decoder's own memory is made by each run.
struct Frames {
    std::vector<AvcFrameBuffer> buffers;
    Frames(uint32_t w, uint32_t h, uint32_t count) : buffers(count) {
        for (auto& f : buffers) {
            f.y = static_cast<uint8_t*>(MemAlloc(w * h + 16));
            f.u = static_cast<uint8_t*>(MemAlloc(w * h / 4 + 16));
            f.v = static_cast<uint8_t*>(MemAlloc(w * h / 4 + 16));
        }
    }
    ~Frames() {
        for (auto& f : buffers) {
            MemFree(f.y);
            MemFree(f.u);
            MemFree(f.v);
        }
    }
};

constexpr uint32_t kRefs = 3;

// Decodes every unit once with a fresh decoder; returns the number of pictures.
int64_t DecodeUnits(Stream& stream, Frames& frames, uint32_t w, uint32_t h) {
    AvcDecConfig cfg{};
    cfg.frameBuffers = frames.buffers.data();
    cfg.maxWidth = w;
    cfg.maxHeight = h;
    cfg.refFrameCount = kRefs;
    AvcMemBlock blocks[kAvcMemBlockCount] = {};
    AvcCheckParams(&cfg, blocks);
    for (auto& b : blocks) {
        b.pointer = MemAlloc(b.size);
    }
    AvcDecInstance inst{};
    AvcDecInput input{};
    inst.errorMode = 2;
    inst.patchPosition = -1;
    inst.input = &input;
    AvcDecInit(&inst, blocks, &cfg);
    int64_t pictures = 0;
    for (const auto& [begin, end] : stream.units) {
        input.length = static_cast<uint32_t>(end - begin);
        input.data = stream.bytes.data() + begin;
        benchmark::DoNotOptimize(AvcDecFrame(&inst));
        ++pictures;
    }
    for (auto& b : blocks) {
        MemFree(b.pointer);
    }
    return pictures;
}

void DecodeStream(benchmark::State& state, const char* name, uint32_t w, uint32_t h) {
    Stream stream = LoadStream(StreamPath(name));
    if (stream.units.empty()) {
        state.SkipWithError((std::string(name) + " not found (set RR_TEST_DATA)").c_str());
        return;
    }
    Frames frames(w, h, kRefs + 1);
    int64_t pictures = 0;
    for (auto _ : state) {
        pictures += DecodeUnits(stream, frames, w, h);
    }
    state.counters["fps"] = benchmark::Counter(static_cast<double>(pictures), benchmark::Counter::kIsRate);
}

// CPU seconds and peak memory of one finished child; false when it failed.
struct ChildCost {
    double cpuSeconds = 0;
    double peakMiB = 0;
};

bool WaitChild(pid_t pid, ChildCost* cost) {
    int status = 0;
    rusage usage{};
    if (pid < 0 || wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return false;
    }
    cost->cpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                       static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    cost->peakMiB = static_cast<double>(usage.ru_maxrss) / 1024.0;
    return true;
}

// The engine in a child process: read the stream, decode it, exit.
bool RunOurs(const std::string& path, uint32_t w, uint32_t h, ChildCost* cost) {
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        Stream stream = LoadStream(path);
        Frames frames(w, h, kRefs + 1);
        _exit(!stream.units.empty() && DecodeUnits(stream, frames, w, h) > 0 ? 0 : 1);
    }
    return WaitChild(pid, cost);
}

bool RunFfmpeg(const std::string& path, ChildCost* cost) {
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        const int devNull = open("/dev/null", O_WRONLY);
        if (devNull >= 0) {
            dup2(devNull, 1);
            dup2(devNull, 2);
        }
        execlp("ffmpeg", "ffmpeg", "-nostdin", "-v", "error", "-threads", "1", "-i", path.c_str(), "-f", "null", "-",
               static_cast<char*>(nullptr));
        _exit(127);
    }
    return WaitChild(pid, cost);
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void VsFfmpeg(benchmark::State& state, const char* name, uint32_t w, uint32_t h) {
    const std::string path = StreamPath(name);
    ChildCost probe;
    if (!std::ifstream(path)) {
        state.SkipWithError((std::string(name) + " not found (set RR_TEST_DATA)").c_str());
        return;
    }
    if (!RunFfmpeg(path, &probe)) {
        state.SkipWithError("ffmpeg missing or failed");
        return;
    }
    constexpr int kRuns = 5;
    std::vector<double> ours, theirs, oursMem, theirsMem;
    for (auto _ : state) {
        for (int i = 0; i < kRuns; ++i) {
            ChildCost a, b;
            if (!RunOurs(path, w, h, &a) || !RunFfmpeg(path, &b)) {
                state.SkipWithError("a decoding child failed");
                return;
            }
            ours.push_back(a.cpuSeconds);
            theirs.push_back(b.cpuSeconds);
            oursMem.push_back(a.peakMiB);
            theirsMem.push_back(b.peakMiB);
        }
    }
    const double o = Median(ours), f = Median(theirs);
    state.counters["ours_s"] = o;
    state.counters["ffmpeg_s"] = f;
    state.counters["ratio"] = o / f;
    state.counters["ours_MiB"] = Median(oursMem);
    state.counters["ffmpeg_MiB"] = Median(theirsMem);
    std::printf("%s: ours %.3f s, FFmpeg %.3f s CPU (medians of %zu), ours/FFmpeg %.2f; peak %.1f / %.1f MiB\n",
                name, o, f, ours.size(), o / f, Median(oursMem), Median(theirsMem));
}

void BM_H264Decode720p(benchmark::State& state) {
    DecodeStream(state, "bench_720p.264", 1280, 720);
}

void BM_H264Decode1080p(benchmark::State& state) {
    DecodeStream(state, "bench_1080p.264", 1920, 1088);
}

void BM_H264VsFfmpeg720p(benchmark::State& state) {
    VsFfmpeg(state, "bench_720p.264", 1280, 720);
}

void BM_H264VsFfmpeg1080p(benchmark::State& state) {
    VsFfmpeg(state, "bench_1080p.264", 1920, 1088);
}

void BM_H264VsFfmpeg720pNoise(benchmark::State& state) {
    VsFfmpeg(state, "bench_720p_noise.264", 1280, 720);
}

void BM_H264VsFfmpeg1080pNoise(benchmark::State& state) {
    VsFfmpeg(state, "bench_1080p_noise.264", 1920, 1088);
}

BENCHMARK(BM_H264Decode720p)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_H264Decode1080p)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_H264VsFfmpeg720p)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_H264VsFfmpeg1080p)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_H264VsFfmpeg720pNoise)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_H264VsFfmpeg1080pNoise)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
