// Test peers for the RTSP client (GStreamer's RTSP server through
// tests/tools/rtsp_test_server.py, or our scripted servers), run as ScriptPeers, and the
// helpers that open the RTSP reader on them and read what it delivers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/base/media_types.h"
#include "engine/base/sdk_status.h"
#include "tests/support/script_peer.h"

namespace rrtest {

using RtspPeer = ScriptPeer;

// The RTSP reader opened on a URL; closed when it goes out of scope.
struct RtspOpened {
    void* handle = nullptr;
    SdkStatus status;
    explicit RtspOpened(const std::string& url);
    ~RtspOpened();
    RtspOpened(const RtspOpened&) = delete;
    RtspOpened& operator=(const RtspOpened&) = delete;
};

struct RtspSamples {
    std::vector<std::vector<uint8_t>> samples;
    std::vector<uint32_t> times;
};

// Reads until `want` samples of the track kind arrived or 10 s passed.
RtspSamples ReadRtspSamples(void* handle, uint32_t kind, size_t want);

// Decodes the video samples with the engine's decoder for the track: the number of
// pictures that came out with both dark and bright areas (the test sources' ball).
size_t CountPictures(const VideoTrackInfo& track, const RtspSamples& video);

// The threads of this process named "RTSP Task", "RTCP Task" or "RTP ... Task" (the RTSP
// reader's), from /proc/self/task.
size_t RtspReaderThreadCount();

// True when FFmpeg with its H.264 encoder can be run (tests/tools/ffmpeg_rtp_sender.py).
bool FfmpegAvailable();

// The whole text of a file ("" when missing).
std::string ReadTextFile(const std::string& path);
// Waits up to ms for the file to hold text; its content then.
std::string WaitForText(const std::string& path, const std::string& text, uint32_t ms);

}  // namespace rrtest
