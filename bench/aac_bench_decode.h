// What the AAC decoding benchmarks share: a whole file read into memory, the decoder's
// memory blocks, one pass of the fixed-point core over an ADTS stream held in memory,
// and the side-by-side runs against FFmpeg: both decoders as whole processes (our
// `mediatool decode-audio`, whose path the build passes as RR_MEDIATOOL) writing the
// same raw PCM to a memory file system, alternating, with the CPU time of each child.
// Header only: every benchmark is a program of its own.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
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

inline double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Where the side-by-side runs write: $RR_BENCH_OUT_DIR, else /dev/shm when it exists
// (a memory file system, so that neither decoder waits for a disk), else /tmp.
inline std::string OutputDir() {
    const char* env = std::getenv("RR_BENCH_OUT_DIR");
    if (env && env[0]) return env;
    FILE* probe = fopen("/dev/shm/.rr_bench_probe", "wb");
    if (probe) {
        fclose(probe);
        std::remove("/dev/shm/.rr_bench_probe");
        return "/dev/shm";
    }
    return "/tmp";
}

// A file of the repository's test data (RR_TEST_DATA_DIR/NAME, given by the build), or
// of $RR_TEST_DATA.
inline std::string TestDataPath(const std::string& name) {
    const char* env = std::getenv("RR_TEST_DATA");
    return (env && env[0] ? std::string(env) : std::string(RR_TEST_DATA_DIR)) + "/" + name;
}

inline long FileBytes(const std::string& path) {
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) return -1;
    fseek(f, 0, SEEK_END);
    const long size = ftell(f);
    fclose(f);
    return size;
}

struct VersusFfmpeg {
    std::vector<double> ours, theirs;  // CPU seconds per round
    long ours_bytes = 0, ffmpeg_bytes = 0;
};

// `rounds` alternating pairs of whole processes over the file at `path`, each writing
// raw 16-bit PCM to the output directory: `mediatool decode-audio FILE OUT` (the one
// built beside this program, or the one $RR_MEDIATOOL names, e.g. an older build) and `ffmpeg -v error -threads 1 -i FILE -f s16le OUT`. The
// children's user + system CPU seconds, start-up included on both sides, and the sizes
// of their outputs go to *r. False when either could not run.
inline bool RoundsVersusFfmpeg(const std::string& path, int rounds, VersusFfmpeg* r) {
    const std::string dir = OutputDir();
    const char* other = std::getenv("RR_MEDIATOOL");
    const std::string tool = other && other[0] ? other : RR_MEDIATOOL;
    // Named by this process, so that benchmarks run side by side do not write (and
    // measure) each other's files.
    const std::string id = std::to_string(getpid());
    const std::string a = dir + "/rr_bench_ours_" + id + ".pcm";
    const std::string b = dir + "/rr_bench_ffmpeg_" + id + ".pcm";
    for (int round = 0; round < rounds; ++round) {
        const double ours = ChildCpuSeconds({tool, "decode-audio", path, a});
        r->ours_bytes = FileBytes(a);
        std::remove(a.c_str());
        const double theirs =
            ChildCpuSeconds({"ffmpeg", "-nostdin", "-v", "error", "-threads", "1", "-y", "-i", path, "-f", "s16le", b});
        r->ffmpeg_bytes = FileBytes(b);
        std::remove(b.c_str());
        if (ours < 0 || theirs < 0) return false;
        r->ours.push_back(ours);
        r->theirs.push_back(theirs);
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

// RoundsVersusFfmpeg over `path` (five rounds) as the benchmark's one iteration, with
// the counters: the medians of both CPU times, ratio = ours / FFmpeg's (smaller is
// better) and the megabytes each wrote (the same work: equal unless FFmpeg writes two
// channels where we write one, as for a mono stream that could carry parametric stereo).
inline void RunVersusFfmpeg(benchmark::State& state, const std::string& path) {
    VersusFfmpeg r;
    for (auto _ : state) {
        if (!RoundsVersusFfmpeg(path, 5, &r)) {
            state.SkipWithError("mediatool or ffmpeg failed");
            return;
        }
    }
    state.counters["ours_s"] = Median(r.ours);
    state.counters["ffmpeg_s"] = Median(r.theirs);
    state.counters["ratio"] = Median(r.ours) / Median(r.theirs);
    state.counters["ours_MB"] = static_cast<double>(r.ours_bytes) / 1e6;
    state.counters["ffmpeg_MB"] = static_cast<double>(r.ffmpeg_bytes) / 1e6;
}

// A benchmark over `source` repeated `copies` times in the output directory (removed
// afterwards); `env_name` may name another source. Besides the whole processes' figures
// it runs both decoders over one copy, whose time is mostly each program's start-up
// (FFmpeg loads some two hundred libraries), and counts what the other copies cost:
// ours_one_s and ffmpeg_one_s, the medians over one copy, and extra_ratio, ours / FFmpeg's
// of the medians' differences: the decoding alone, start-up taken out on both sides.
inline void RunRepeatedVersusFfmpeg(benchmark::State& state, const char* env_name, const std::string& source,
                                    int copies, const std::string& name) {
    // Named by this process, like the outputs.
    const std::string path = OutputDir() + "/" + std::to_string(getpid()) + "_" + name;
    const std::string one = OutputDir() + "/" + std::to_string(getpid()) + "_one_" + name;
    if (!WriteRepeatedStream(env_name, source, copies, path) || !WriteRepeatedStream(env_name, source, 1, one)) {
        state.SkipWithError("source stream not found");
        std::remove(path.c_str());
        return;
    }
    RunVersusFfmpeg(state, path);
    VersusFfmpeg single;
    if (!state.error_occurred() && RoundsVersusFfmpeg(one, 5, &single)) {
        const double ours_one = Median(single.ours);
        const double ffmpeg_one = Median(single.theirs);
        state.counters["ours_one_s"] = ours_one;
        state.counters["ffmpeg_one_s"] = ffmpeg_one;
        state.counters["extra_ratio"] =
            (state.counters["ours_s"] - ours_one) / (state.counters["ffmpeg_s"] - ffmpeg_one);
    }
    std::remove(path.c_str());
    std::remove(one.c_str());
}

}  // namespace aacbench
