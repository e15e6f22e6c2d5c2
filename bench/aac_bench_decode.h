// What the AAC decoding benchmarks share: a whole file read into memory, the decoder's
// memory blocks, one pass of the fixed-point core over an ADTS stream held in memory,
// and the CPU times of this process and of a child (FFmpeg) for the side-by-side runs.
// Header only: every benchmark is a program of its own.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <new>
#include <string>
#include <vector>

#include "engine/audio/aac/aac_decoder.h"

extern "C" char** environ;

namespace aacbench {

// The file's bytes; empty when it cannot be opened.
inline std::vector<uint8_t> LoadFile(const std::string& path) {
    std::vector<uint8_t> data;
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) return data;
    // Sized once: growing the vector chunk by chunk costs more than decoding a long file.
    if (fseek(f, 0, SEEK_END) == 0) {
        long size = ftell(f);
        if (size > 0) data.resize(static_cast<size_t>(size));
        rewind(f);
    }
    data.resize(fread(data.data(), 1, data.size(), f));
    fclose(f);
    return data;
}

// The decoder's memory blocks, 16-byte aligned, for as long as the object lives.
class DecoderBlocks {
public:
    DecoderBlocks() {
        AacGetMemSizes(blocks_);
        for (auto& b : blocks_) b.pointer = ::operator new(b.size, std::align_val_t{16});
    }
    ~DecoderBlocks() {
        for (auto& b : blocks_) ::operator delete(b.pointer, std::align_val_t{16});
    }
    DecoderBlocks(const DecoderBlocks&) = delete;
    DecoderBlocks& operator=(const DecoderBlocks&) = delete;
    AacMemBlock* get() { return blocks_; }

private:
    AacMemBlock blocks_[kAacMemBlockCount];
};

// A fresh decoder on the blocks decodes the stream frame after frame into pcm (4,096
// samples) until it consumes nothing or the stream ends; the frames decoded.
// ps_announced: the stream is HE-AAC v2 and plays in stereo (as the plug-in opens it).
inline int64_t DecodePass(DecoderBlocks& blocks, const std::vector<uint8_t>& stream, std::vector<int16_t>& pcm,
                          bool ps_announced = false) {
    int64_t frames = 0;
    AacStreamInfo info{};
    info.ps_announced = ps_announced ? 1 : 0;
    AacDecoderHandle* h = nullptr;
    AacInitDecoder(kAacCoreVersion, &h, &info, blocks.get());
    size_t pos = 0;
    while (pos < stream.size()) {
        AacInputBuffer in{static_cast<int32_t>(stream.size() - pos), static_cast<int32_t>(stream.size() - pos),
                          stream.data() + pos};
        AacOutputBuffer out{0, 8192, pcm.data()};
        AacDecodeFrame(h, &info, &in, &out);
        if (info.bytes_consumed <= 0) break;
        pos += static_cast<size_t>(info.bytes_consumed);
        ++frames;
    }
    return frames;
}


// CPU seconds (user + system) a child running argv used; negative when it failed.
inline double ChildCpuSeconds(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return -1;
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           1e-6 * static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
}

inline double ProcessCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

inline double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// `rounds` alternating runs over the ADTS file at `path`: this process reads and decodes
// it (ps_announced as for DecodePass), then `ffmpeg -threads 1 -i path -f null -` decodes
// it; the CPU seconds of each go to ours and theirs, the frames decoded to *frames.
// False when ffmpeg could not run.
inline bool RoundsVersusFfmpeg(const std::string& path, int rounds, bool ps_announced, std::vector<double>* ours,
                               std::vector<double>* theirs, int64_t* frames) {
    DecoderBlocks blocks;
    std::vector<int16_t> pcm(4096);
    for (int round = 0; round < rounds; ++round) {
        double t0 = ProcessCpuSeconds();
        std::vector<uint8_t> stream = LoadFile(path);
        *frames += DecodePass(blocks, stream, pcm, ps_announced);
        ours->push_back(ProcessCpuSeconds() - t0);
        double ff = ChildCpuSeconds({"ffmpeg", "-nostdin", "-threads", "1", "-i", path, "-f", "null", "-"});
        if (ff < 0) return false;
        theirs->push_back(ff);
    }
    return true;
}

// The side-by-side stream: the file $env_name names (else `fallback`) repeated `copies`
// times into `path`; false when it cannot be read or written.
inline bool WriteRepeatedStream(const char* env_name, const std::string& fallback, int copies,
                                const std::string& path) {
    const char* env = std::getenv(env_name);
    const std::vector<uint8_t> one = LoadFile(env && env[0] ? env : fallback);
    if (one.empty()) return false;
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = true;
    for (int i = 0; i < copies; ++i) ok = fwrite(one.data(), 1, one.size(), f) == one.size() && ok;
    return fclose(f) == 0 && ok;
}

// RoundsVersusFfmpeg over `path` as the benchmark's one iteration, with the counters:
// frames decoded, the medians of both CPU times and ratio = ours / FFmpeg's.
inline void RunVersusFfmpeg(benchmark::State& state, const std::string& path, int rounds, bool ps_announced) {
    std::vector<double> ours, theirs;
    int64_t frames = 0;
    for (auto _ : state) {
        if (!RoundsVersusFfmpeg(path, rounds, ps_announced, &ours, &theirs, &frames)) {
            state.SkipWithError("ffmpeg failed");
            return;
        }
    }
    state.counters["frames"] = static_cast<double>(frames);
    state.counters["ours_s"] = Median(ours);
    state.counters["ffmpeg_s"] = Median(theirs);
    state.counters["ratio"] = Median(ours) / Median(theirs);
}

}  // namespace aacbench
