#include "tests/streaming/rtsp/rtsp_peer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <sstream>

#include "engine/base/sdk_os.h"
#include "engine/streaming/http/http_client.h"
#include "engine/streaming/rtsp/rtsp_reader.h"
#include "engine/video/video_dec.h"

namespace rrtest {

namespace {

// The whole open's time limit that RtspSetTimeLimitsForTest(0, 0) restores.
constexpr uint32_t kDefaultOpenMs = 20000;

}  // namespace

RtspOpened::RtspOpened(const std::string& url) {
    const std::u16string path(url.begin(), url.end());
    ReaderOpenParams params{path.c_str(), nullptr, 0, 0, 0};
    // The test servers answer, though a loaded machine may make them slow to: unless the
    // test set limits of its own, the open waits a minute for each reply (RTSP, and HTTP
    // for a description fetched from a web server), not the 5 s that tell a camera that
    // does not answer.
    const bool patient = RtspOpenTimeLimit() == kDefaultOpenMs;
    if (patient) {
        RtspSetTimeLimitsForTest(60000, 120000);
        HttpSetReplyWaitForTest(60000);
    }
    status = RtspOpen(&handle, &params);
    if (patient) {
        RtspSetTimeLimitsForTest(0, 0);
        HttpSetReplyWaitForTest(0);
    }
}

RtspOpened::~RtspOpened() {
    RtspClose(handle);
}

RtspSamples ReadRtspSamples(void* handle, uint32_t kind, size_t want) {
    RtspSamples out;
    std::vector<uint8_t> buffer(256);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (out.samples.size() < want && std::chrono::steady_clock::now() < end) {
        SampleRequest request{buffer.data(), 0, static_cast<uint32_t>(buffer.size()), 0, 0, 0, kind, 0};
        const SdkStatus status = RtspReadSample(handle, &request);
        if (status == kSdkErrBufferTooSmall) {
            EXPECT_GT(request.capacity, buffer.size());
            buffer.resize(request.capacity);
            continue;
        }
        if (status == kSdkErrNotYetAvailable) {
            ThreadSleep(5);
            continue;
        }
        EXPECT_EQ(status, kSdkOk);
        if (status != kSdkOk)
            break;
        out.samples.emplace_back(buffer.begin(), buffer.begin() + request.length);
        out.times.push_back(request.time);
    }
    return out;
}

size_t CountPictures(const VideoTrackInfo& info, const RtspSamples& video) {
    if (video.samples.empty())
        return 0;
    VideoTrackInfo track = info;
    std::vector<uint8_t> first_bytes = video.samples[0];
    SampleRequest first{first_bytes.data(), static_cast<uint32_t>(first_bytes.size()), 0, 0, 0, 0, kTrackVideo, 0};
    VideoDec* dec = nullptr;
    if (VideoDecCreate(&dec, &first, &track, 1) != kSdkOk)
        return 0;
    size_t pictures = 0;
    for (size_t i = 0; i < video.samples.size(); i++) {
        // The decoder marks the end of a packet in the bytes after it, as the engine's
        // sample buffers allow.
        std::vector<uint8_t> bytes = video.samples[i];
        const uint32_t length = static_cast<uint32_t>(bytes.size());
        bytes.resize(length + 16);
        SampleRequest packet{bytes.data(), length, 0, video.times[i], 0, 0, kTrackVideo, 0};
        if (VideoDecProbe(dec, &packet) != kSdkOk)
            continue;
        VideoPicture picture{};
        if (VideoDecDecode(dec, &packet, &picture) != kSdkOk || !picture.y)
            continue;
        // A picture, not a flat plane: the test source draws a white ball on black.
        uint8_t low = 255, high = 0;
        for (uint32_t y = 0; y < track.height; y++)
            for (uint32_t x = 0; x < track.width; x++) {
                const uint8_t v = picture.y[y * picture.stride + x];
                low = v < low ? v : low;
                high = v > high ? v : high;
            }
        if (high - low > 100)
            pictures++;
    }
    VideoDecDestroy(dec);
    return pictures;
}

size_t RtspReaderThreadCount() {
    size_t n = 0;
    if (DIR* dir = opendir("/proc/self/task")) {
        while (const dirent* entry = readdir(dir)) {
            if (entry->d_name[0] == '.')
                continue;
            const std::string name = ReadTextFile(std::string("/proc/self/task/") + entry->d_name + "/comm");
            n += name.rfind("RTSP Task", 0) == 0 || name.rfind("RTCP Task", 0) == 0 || name.rfind("RTP ", 0) == 0;
        }
        closedir(dir);
    }
    return n;
}

bool FfmpegAvailable() {
    return system("ffmpeg -hide_banner -encoders 2>/dev/null | grep -q libx264") == 0;
}

std::string ReadTextFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string WaitForText(const std::string& path, const std::string& text, uint32_t ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    std::string seen = ReadTextFile(path);
    while (seen.find(text) == std::string::npos && std::chrono::steady_clock::now() < end) {
        ThreadSleep(20);
        seen = ReadTextFile(path);
    }
    return seen;
}

}  // namespace rrtest
