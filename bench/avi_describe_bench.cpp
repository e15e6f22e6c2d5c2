// The AVI reader's description of a file written to a pipe whose streams give no
// lengths, so that the description counts the chunks: tests/data/avi/pipe.avi with 64 MB
// or 512 MB of empty video chunks (dropped frames) ahead of its data, written to a
// temporary file at the start of each case. Reported: the time of one open and
// description, and the process's peak resident memory after it (counter peak_rss_mb).
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/player/reader_host.h"
#include "platform/os/os_file.h"

namespace {

std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// pipe.avi with megabytes of empty "00dc" chunks at the start of its "movi" data.
std::string WriteEmptyChunkFile(uint32_t megabytes) {
    const std::vector<uint8_t> pipe = ReadFile(std::string(RR_TEST_DATA_DIR) + "/avi/pipe.avi");
    const std::string movi = "movi";
    const auto at = std::search(pipe.begin(), pipe.end(), movi.begin(), movi.end()) + 4;
    const std::string path =
        (std::filesystem::temp_directory_path() / ("avi_describe_bench_" + std::to_string(megabytes) + ".avi")).string();
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(pipe.data()), at - pipe.begin());
    const std::string block = []() {
        std::string b;
        for (int i = 0; i < 1 << 17; i++)
            b.append("00dc\0\0\0\0", 8);
        return b;
    }();
    for (uint32_t i = 0; i < megabytes; i++)
        out.write(block.data(), static_cast<std::streamsize>(block.size()));
    out.write(reinterpret_cast<const char*>(&*at), pipe.end() - at);
    return path;
}

void BM_DescribeEmptyChunks(benchmark::State& state) {
    const std::string path = WriteEmptyChunkFile(static_cast<uint32_t>(state.range(0)));
    const std::u16string path16 = os::Utf8ToUtf16(path);
    uint32_t duration = 0;
    for (auto _ : state) {
        ReaderOpenParams params{};
        params.path = path16.c_str();
        Reader* reader = nullptr;
        MediaInfo info{};
        if (SdkFailed(ReaderOpen(&reader, &params)) || SdkFailed(ReaderGetInfo(reader, &info))) {
            state.SkipWithError("the file did not open");
            ReaderClose(reader);
            break;
        }
        duration = info.duration;
        ReaderClose(reader);
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["peak_rss_mb"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
    state.counters["duration_h"] = duration / 3600000.0;
    std::remove(path.c_str());
}

BENCHMARK(BM_DescribeEmptyChunks)->Arg(64)->Arg(512)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
