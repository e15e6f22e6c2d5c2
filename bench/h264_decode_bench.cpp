// Decoding speed of the H.264 core on 720p and 1080p Baseline streams, one access unit
// per AvcDecFrame call. The streams are read from $RR_TEST_DATA/h264/x264/ and are not
// committed; make them with (a missing one is skipped)
//   ffmpeg -f lavfi -i testsrc2=size=1280x720:rate=30 -t 10 -c:v libx264 -profile:v baseline
//          -preset medium -crf 23 -bf 0 bench_720p.264
// and the same with size=1920x1080 into bench_1080p.264.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/base/mem.h"
#include "engine/video/h264/h264_annexb.h"
#include "engine/video/h264/h264_decoder.h"

namespace {

std::string StreamPath(const char* name) {
    const char* dir = std::getenv("RR_TEST_DATA");
    return std::string(dir ? dir : "tests/data") + "/h264/x264/" + name;
}

// Access units: a new one at every slice with first_mb_in_slice 0 after a slice.
std::vector<std::vector<uint8_t>> LoadUnits(const char* name) {
    std::ifstream in(StreamPath(name), std::ios::binary);
    std::vector<uint8_t> s((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::vector<uint8_t>> units;
    size_t pos = 0, begin = 0, end = 0;
    while (H264NextAccessUnit(s.data(), s.size(), &pos, &begin, &end)) {
        units.emplace_back(s.begin() + static_cast<long>(begin), s.begin() + static_cast<long>(end));
        units.back().resize(units.back().size() + 3);  // room for the decoder's temporary start code
    }
    return units;
}

void DecodeStream(benchmark::State& state, const char* name, uint32_t w, uint32_t h) {
    auto units = LoadUnits(name);
    if (units.empty()) {
        state.SkipWithError((std::string(name) + " not found (set RR_TEST_DATA)").c_str());
        return;
    }
    const uint32_t refs = 3;
    std::vector<AvcFrameBuffer> frames(refs + 1);
    for (auto& f : frames) {
        f.y = static_cast<uint8_t*>(MemAlloc(w * h + 16));
        f.u = static_cast<uint8_t*>(MemAlloc(w * h / 4 + 16));
        f.v = static_cast<uint8_t*>(MemAlloc(w * h / 4 + 16));
    }
    int64_t pictures = 0;
    for (auto _ : state) {
        AvcDecConfig cfg{};
        cfg.frameBuffers = frames.data();
        cfg.maxWidth = w;
        cfg.maxHeight = h;
        cfg.refFrameCount = refs;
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
        for (auto& u : units) {
            input.length = static_cast<uint32_t>(u.size() - 3);
            input.data = u.data();
            benchmark::DoNotOptimize(AvcDecFrame(&inst));
            ++pictures;
        }
        for (auto& b : blocks) {
            MemFree(b.pointer);
        }
    }
    state.counters["fps"] = benchmark::Counter(static_cast<double>(pictures), benchmark::Counter::kIsRate);
    for (auto& f : frames) {
        MemFree(f.y);
        MemFree(f.u);
        MemFree(f.v);
    }
}

void BM_H264Decode720p(benchmark::State& state) {
    DecodeStream(state, std::getenv("H720") ? std::getenv("H720") : "bench_720p.264", 1280, 720);
}

void BM_H264Decode1080p(benchmark::State& state) {
    DecodeStream(state, std::getenv("H1080") ? std::getenv("H1080") : "bench_1080p.264", 1920, 1088);
}

BENCHMARK(BM_H264Decode720p)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_H264Decode1080p)->Unit(benchmark::kMillisecond);

}  // namespace
