// What describing, starting and seeking recordings costs on a card reader: the engine
// reads through a modelled reader (tests/support/card_reader_model.h: 1.5 ms a request
// plus its size at 30 MB/s, the kernel's page cache and read-ahead in front of it), cold
// for every run. For each file: "describe" opens and describes it; "first_picture"
// also reads the first picture's and the first sound's samples; "seek_80" describes,
// seeks to 80 % of the duration and reads the samples there. Counters: device requests
// and MB read per run, and the engine's read calls. Wall time is the median of 3 runs.
//
// The files are made once into RR_BENCH_DIR (default /tmp/rr_card) from a 10 s clip
// (1080p H.264 at 16 Mbit/s with AAC) copied end to end, as these commands do (K + 1
// copies: 5 for 100 MB, 80 for 1.6 GB, 150 for the 3 GB MP4):
//   ffmpeg -f lavfi -i testsrc2=size=1920x1080:rate=30 -f lavfi -i sine=frequency=440:sample_rate=48000
//          -t 10 -c:v libx264 -preset ultrafast -b:v 16M -maxrate 16M -bufsize 8M -g 30 -pix_fmt yuv420p
//          -c:a aac -b:a 128k clip.mp4            (one command)
//   ffmpeg -i clip.mp4 -c:v mpeg4 -b:v 15M -maxrate 16M -bufsize 8M -g 30 -c:a mp2 -b:a 192k -f vob clip.mpg
//   ffmpeg -stream_loop K -i clip.mp4 -c copy card_SIZE.mp4
//   ffmpeg -stream_loop K -i clip.mp4 -c copy -f mpegts card_SIZE.ts
//   ffmpeg -stream_loop K -fflags +genpts -i clip.mpg -c copy -f vob card_SIZE.mpg
//   ffmpeg -i clip.mp4 -c:v copy -bsf:v h264_mp4toannexb -c:a pcm_s16le clip.avi
//   ffmpeg -stream_loop K -i clip.avi -c copy card_SIZE.avi
// The same work by FFmpeg on a real slow device: bench/card_reader_compare.py.
#include <benchmark/benchmark.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/player/reader_host.h"
#include "tests/support/card_reader_model.h"

namespace {

struct CardFile {
    const char* name;     // in the bench folder
    const char* make;     // the ffmpeg arguments after the input that make it
    const char* clip;     // the clip it copies
    int copies;
};

const CardFile kFiles[] = {
    {"card_100M.ts", "-c copy -f mpegts", "clip.mp4", 5},
    {"card_1600M.ts", "-c copy -f mpegts", "clip.mp4", 80},
    {"card_100M.mpg", "-c copy -f vob", "clip.mpg", 5},
    {"card_1600M.mpg", "-c copy -f vob", "clip.mpg", 80},
    {"card_100M.mp4", "-c copy", "clip.mp4", 5},
    {"card_1600M.mp4", "-c copy", "clip.mp4", 80},
    {"card_100M.avi", "-c copy", "clip.avi", 5},
    {"card_1600M.avi", "-c copy", "clip.avi", 80},
    {"card_3000M.mp4", "-c copy", "clip.mp4", 150},
};

std::string Folder() {
    const char* dir = std::getenv("RR_BENCH_DIR");
    return dir ? dir : "/tmp/rr_card";
}

bool Exists(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && st.st_size > 0;
}

bool Run(const std::string& command) {
    return std::system(command.c_str()) == 0;
}

// Makes the clips and the file when missing; false when ffmpeg could not.
bool MakeFile(const CardFile& file) {
    const std::string dir = Folder();
    const std::string ff = "ffmpeg -hide_banner -loglevel error -y ";
    if (!Exists(dir + "/clip.mp4") &&
        !Run("mkdir -p " + dir + " && " + ff +
             "-f lavfi -i testsrc2=size=1920x1080:rate=30 -f lavfi -i sine=frequency=440:sample_rate=48000 -t 10 "
             "-c:v libx264 -preset ultrafast -b:v 16M -maxrate 16M -bufsize 8M -g 30 -pix_fmt yuv420p "
             "-c:a aac -b:a 128k " +
             dir + "/clip.mp4"))
        return false;
    if (!Exists(dir + "/clip.mpg") &&
        !Run(ff + "-i " + dir + "/clip.mp4 -c:v mpeg4 -b:v 15M -maxrate 16M -bufsize 8M -g 30 " +
             "-c:a mp2 -b:a 192k -f vob " + dir + "/clip.mpg"))
        return false;
    if (!Exists(dir + "/clip.avi") &&
        !Run(ff + "-i " + dir + "/clip.mp4 -c:v copy -bsf:v h264_mp4toannexb -c:a pcm_s16le " + dir + "/clip.avi"))
        return false;
    const std::string path = dir + "/" + file.name;
    if (Exists(path))
        return true;
    const std::string genpts = std::string(file.clip) == "clip.mpg" ? "-fflags +genpts " : "";
    return Run(ff + "-stream_loop " + std::to_string(file.copies - 1) + " " + genpts + "-i " + dir + "/" + file.clip +
               " " + file.make + " " + path);
}

enum Work { kDescribe, kFirstPicture, kSeek80 };

// Reads the next sample of a kind; false when there is none.
bool ReadOne(Reader* reader, uint32_t kind, std::vector<uint8_t>* buffer) {
    for (int attempt = 0; attempt < 2; attempt++) {
        SampleRequest request{};
        request.buffer = buffer->data();
        request.capacity = static_cast<uint32_t>(buffer->size());
        request.kind = kind;
        const SdkStatus status = ReaderRead(reader, &request);
        if (status == kSdkErrBufferTooSmall) {
            buffer->resize(request.capacity);
            continue;
        }
        return !SdkFailed(status);
    }
    return false;
}

// One cold run: false when the engine failed.
bool DoWork(const std::u16string& path, Work work, std::vector<uint8_t>* buffer) {
    ReaderOpenParams params{};
    params.path = path.c_str();
    Reader* reader = nullptr;
    MediaInfo info{};
    bool ok = !SdkFailed(ReaderOpen(&reader, &params)) && !SdkFailed(ReaderGetInfo(reader, &info));
    if (ok && work == kSeek80) {
        uint32_t ms = static_cast<uint32_t>(static_cast<uint64_t>(info.duration) * 8 / 10);
        ok = ReaderSeek(reader, &ms, 0) != 0;
    }
    if (ok && work != kDescribe)
        ok = ReadOne(reader, kTrackVideo, buffer) && ReadOne(reader, kTrackAudio, buffer);
    ReaderClose(reader);
    return ok;
}

void CardWork(benchmark::State& state, const CardFile& file, Work work) {
    if (!MakeFile(file)) {
        state.SkipWithError("could not make the file (is ffmpeg installed?)");
        return;
    }
    const std::string path8 = Folder() + "/" + file.name;
    const std::u16string path(path8.begin(), path8.end());  // the path is ASCII
    std::vector<uint8_t> buffer(1 << 20);
    rrtest::CardReaderInstall(rrtest::CardReaderModel{});
    uint64_t runs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        rrtest::CardReaderForget();
        state.ResumeTiming();
        if (!DoWork(path, work, &buffer)) {
            state.SkipWithError("the engine failed");
            break;
        }
        runs++;
    }
    const rrtest::CardReaderFigures figures = rrtest::CardReaderCounts();
    rrtest::CardReaderRemove();
    const double n = static_cast<double>(runs ? runs : 1);
    state.counters["reads"] = static_cast<double>(figures.reads) / n;
    state.counters["requests"] = static_cast<double>(figures.requests) / n;
    state.counters["MB"] = static_cast<double>(figures.bytes) / n / 1e6;
}

const int kRegistered = [] {
    static const char* const kWorkNames[] = {"describe", "first_picture", "seek_80"};
    for (const CardFile& file : kFiles)
        for (int w = kDescribe; w <= kSeek80; w++)
            benchmark::RegisterBenchmark((std::string(kWorkNames[w]) + "/" + file.name).c_str(), CardWork, file,
                                         static_cast<Work>(w))
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime()
                ->Iterations(1)
                ->Repetitions(3)
                ->ReportAggregatesOnly(true);
    return 0;
}();

}  // namespace
