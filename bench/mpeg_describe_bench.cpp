// What describing a 1.6 GB MPEG transport or program stream costs: the time of opening
// the file and getting its description, and the bytes read for it (the process's read
// count in /proc/self/io, page cache or not). The files are copies of the test clips
// (tests/data/mpegts/h264_aac_4s.ts, tests/data/mpegps/mpeg4_mp2_4s.mpg) joined with
// steady stamps, written once into RR_BENCH_DIR (default /tmp) and kept there: intact,
// with the sound stopping after 3 % of the file, and with a 300 s jump in the middle.
// Run warm (a second run, or after `cat FILE >/dev/null`) for the engine's own cost.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/player/reader_host.h"
#include "engine/readers/stamp_clock.h"
#include "tests/support/bytes_read.h"
#include "tests/support/pes_restamp.h"

namespace {

constexpr uint64_t kTarget = 1600ull << 20;

enum Shape { kIntact, kSoundStops, kJump };

std::vector<uint8_t> ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string MakeFile(bool transport, Shape shape) {
    const char* dir = std::getenv("RR_BENCH_DIR");
    static const char* const kNames[] = {"intact", "sound_stops", "jump"};
    const std::string path = std::string(dir ? dir : "/tmp") + "/rr_describe_" + kNames[shape] +
                             (transport ? ".ts" : ".mpg");
    const std::vector<uint8_t> clip = ReadBytes(
        std::string(RR_TEST_DATA_DIR) + (transport ? "/mpegts/h264_aac_4s.ts" : "/mpegps/mpeg4_mp2_4s.mpg"));
    const uint64_t copies = kTarget / clip.size();
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        std::fseek(f, 0, SEEK_END);
        const long size = std::ftell(f);
        std::fclose(f);
        if (static_cast<uint64_t>(size) == copies * clip.size())
            return path;
    }
    const uint64_t ticks = rrtest::ClipTicks(clip, transport);
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return path;
    for (uint64_t k = 0; k < copies; k++) {
        uint64_t shift = k * ticks + (shape == kJump && k >= copies / 2 ? 300 * 90000ull : 0);
        const size_t audio = shape == kSoundStops && k >= copies * 3 / 100 ? 0 : SIZE_MAX;
        const std::vector<uint8_t> copy = rrtest::JoinCopies(clip, transport, {shift & (kStampRange - 1)}, audio);
        std::fwrite(copy.data(), 1, copy.size(), f);
    }
    std::fclose(f);
    return path;
}

void Describe(benchmark::State& state, bool transport, Shape shape) {
    const std::string path = MakeFile(transport, shape);
    const std::u16string path16(path.begin(), path.end());  // the path is ASCII
    uint64_t bytes = 0, runs = 0;
    uint32_t duration = 0;
    for (auto _ : state) {
        const uint64_t before = rrtest::ProcessBytesRead();
        ReaderOpenParams params{};
        params.path = path16.c_str();
        Reader* reader = nullptr;
        MediaInfo info{};
        const bool described = !SdkFailed(ReaderOpen(&reader, &params)) && !SdkFailed(ReaderGetInfo(reader, &info));
        ReaderClose(reader);
        if (!described) {
            state.SkipWithError("no description");
            return;
        }
        bytes += rrtest::ProcessBytesRead() - before;
        runs++;
        duration = info.duration;
    }
    state.counters["MB_read"] = static_cast<double>(bytes) / static_cast<double>(runs ? runs : 1) / 1e6;
    state.counters["duration_s"] = duration / 1000.0;
}

BENCHMARK_CAPTURE(Describe, ts_intact, true, kIntact)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_CAPTURE(Describe, ts_sound_stops_at_3_percent, true, kSoundStops)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);
BENCHMARK_CAPTURE(Describe, ts_jump_300s, true, kJump)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_CAPTURE(Describe, ps_intact, false, kIntact)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_CAPTURE(Describe, ps_sound_stops_at_3_percent, false, kSoundStops)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);
BENCHMARK_CAPTURE(Describe, ps_jump_300s, false, kJump)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
