// Decoding speed of the MPEG-4 Part 2 core on a 720p stream, one VOP per Mp4vDecFrame
// call, side by side with FFmpeg decoding the same stream on one thread (skipped when
// ffmpeg is not on the PATH), so that one run gives the ratio. The stream is read from
// $RR_TEST_DATA/mp4v/ and is not committed; make it with (a missing one is skipped)
//   ffmpeg -f lavfi -i testsrc2=size=1280x720:rate=25 -t 10 -c:v mpeg4 -g 50 -b:v 4M
//          -f m4v bench_720p.m4v
// and the quarter-sample case (Advanced Simple, no B-VOPs) with
//   ffmpeg -f lavfi -i testsrc2=size=1280x720:rate=25 -t 10 -c:v mpeg4 -g 50 -b:v 4M
//          -flags +qpel+mv4 -bf 0 -f m4v bench_720p_qpel.m4v
// The Advanced Simple case with quarter-sample motion and two B-VOPs between references
// (bench_720p_qpel_b.m4v) is made by the benchmark itself with ffmpeg into the temporary
// folder when RR_TEST_DATA does not hold it:
//   ffmpeg -f lavfi -i testsrc2=size=1280x720:rate=25 -t 10 -c:v mpeg4 -g 50 -b:v 4M
//          -flags +qpel+mv4 -bf 2 -f m4v bench_720p_qpel_b.m4v
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/base/mem.h"
#include "engine/video/mpeg4/mp4v_decoder.h"

namespace {

// Streams made at bench time: name and ffmpeg's encoding options.
struct Generated {
    const char* name;
    const char* options;
};
constexpr Generated kGenerated[] = {
    {"bench_720p_qpel_b.m4v", "-c:v mpeg4 -g 50 -b:v 4M -flags +qpel+mv4 -bf 2"},
};

std::string StreamPath(const char* name) {
    const char* dir = std::getenv("RR_TEST_DATA");
    const std::string path = std::string(dir ? dir : "tests/data") + "/mp4v/" + name;
    if (std::ifstream(path))
        return path;
    for (const Generated& g : kGenerated) {
        if (std::string(g.name) != name)
            continue;
        const std::string made = (std::filesystem::temp_directory_path() / name).string();
        if (!std::ifstream(made)) {
            const std::string cmd = std::string("ffmpeg -v error -y -f lavfi -i testsrc2=size=1280x720:rate=25 -t 10 ") +
                                    g.options + " -f m4v '" + made + "' > /dev/null 2>&1";
            if (std::system(cmd.c_str()) != 0)
                std::filesystem::remove(made);
        }
        return made;
    }
    return path;
}

// One sample per VOP (headers go with the VOP that follows them).
std::vector<std::vector<uint8_t>> LoadVops(const char* name) {
    std::ifstream in(StreamPath(name), std::ios::binary);
    std::vector<uint8_t> s((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<size_t> cuts;
    size_t pending = 0;
    bool headers = false;
    bool seen = false;
    for (size_t i = 0; i + 3 < s.size(); ++i) {
        if (s[i] || s[i + 1] || s[i + 2] != 1)
            continue;
        if (s[i + 3] == 0xB6) {
            if (seen)
                cuts.push_back(headers ? pending : i);
            seen = true;
            headers = false;
        } else if (seen && !headers) {
            headers = true;
            pending = i;
        }
    }
    std::vector<std::vector<uint8_t>> out;
    size_t begin = 0;
    for (size_t c : cuts) {
        out.emplace_back(s.begin() + static_cast<long>(begin), s.begin() + static_cast<long>(c));
        begin = c;
    }
    if (begin < s.size())
        out.emplace_back(s.begin() + static_cast<long>(begin), s.end());
    return out;
}

void BM_Mp4vDecode720p(benchmark::State& state, const char* name) {
    const auto vops = LoadVops(name);
    if (vops.empty()) {
        state.SkipWithError((std::string(name) + " not found (set RR_TEST_DATA)").c_str());
        return;
    }
    const uint32_t w = 1280, h = 720;
    std::vector<uint8_t> planes(static_cast<size_t>(w) * h * 9 / 2 + 64);
    Mp4vFrameBuffer frames[3];
    for (int i = 0; i < 3; ++i) {
        frames[i].y = planes.data() + static_cast<size_t>(i) * w * h * 3 / 2;
        frames[i].u = frames[i].y + w * h;
        frames[i].v = frames[i].u + w * h / 4;
    }
    int64_t pictures = 0;
    for (auto _ : state) {
        Mp4vStreamDesc desc{vops[0].data(), static_cast<uint32_t>(vops[0].size()), 0, 0, 0};
        Mp4vDecConfig config{&desc, frames, 3, w, h, nullptr};
        Mp4vMemBlock blocks[kMp4vMemBlockCount];
        Mp4vDecGetMemSizes(&config, blocks);
        for (auto& b : blocks)
            b.pointer = MemAlloc(b.size);
        Mp4vInitInfo info{};
        Mp4vDecoderContext* dec = Mp4vDecInit(blocks, &config, &info);
        for (const auto& v : vops) {
            Mp4vFrameInfo fi{};
            Mp4vFrameOut out{};
            out.info = &fi;
            Mp4vFrameIn in{v.data(), static_cast<uint32_t>(v.size()), 1, 0};
            benchmark::DoNotOptimize(Mp4vDecFrame(dec, &in, &out));
            ++pictures;
        }
        for (auto& b : blocks)
            MemFree(b.pointer);
    }
    state.counters["fps"] = benchmark::Counter(static_cast<double>(pictures), benchmark::Counter::kIsRate);
}

// FFmpeg on one thread, decoding to nothing; the time per run is the process's wall time.
void BM_FfmpegDecode720p(benchmark::State& state, const char* name) {
    const std::string path = StreamPath(name);
    if (std::system("ffmpeg -version > /dev/null 2>&1") != 0 || !std::ifstream(path)) {
        state.SkipWithError("ffmpeg or the stream missing");
        return;
    }
    const std::string cmd = "ffmpeg -v error -threads 1 -i '" + path + "' -f null - > /dev/null 2>&1";
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        if (std::system(cmd.c_str()) != 0)
            state.SkipWithError("ffmpeg failed");
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
}

BENCHMARK_CAPTURE(BM_Mp4vDecode720p, simple, "bench_720p.m4v")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FfmpegDecode720p, simple, "bench_720p.m4v")->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK_CAPTURE(BM_Mp4vDecode720p, qpel, "bench_720p_qpel.m4v")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FfmpegDecode720p, qpel, "bench_720p_qpel.m4v")->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK_CAPTURE(BM_Mp4vDecode720p, qpel_bvop, "bench_720p_qpel_b.m4v")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FfmpegDecode720p, qpel_bvop, "bench_720p_qpel_b.m4v")
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

}  // namespace
