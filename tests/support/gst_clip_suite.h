// GstClipSuite<Clip>: a test suite sharing one GStreamer RTSP server
// (tests/tools/rtsp_test_server.py) that serves a clip it writes first to a file of /tmp.
// The server starts before the suite's first test and stops, its clip removed, after
// the last; every test is skipped when it could not start.
//
// Clip names the clip:
//   static bool Ready();                 whatever beyond the RTSP server the clip needs
//   static constexpr const char* kName;  the file's name before "_<pid>"
//   static constexpr const char* kExtension, kMakeOption, kFileOption;
//   static constexpr const char* kSkip;  why the tests are skipped
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <unistd.h>

#include "tests/support/script_peer.h"

namespace rrtest {

template <typename Clip>
class GstClipSuite : public testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!GstRtspServerAvailable() || !Clip::Ready())
            return;
        clip_ = std::string("/tmp/") + Clip::kName + "_" + std::to_string(getpid()) + Clip::kExtension;
        peer_ = new ScriptPeer("rtsp_test_server.py", {"--lifetime", "300", Clip::kMakeOption, Clip::kFileOption, clip_});
    }
    static void TearDownTestSuite() {
        delete peer_;
        peer_ = nullptr;
        unlink(clip_.c_str());
    }
    void SetUp() override {
        if (!peer_ || !peer_->started())
            GTEST_SKIP() << Clip::kSkip;
    }
    static inline ScriptPeer* peer_ = nullptr;
    static inline std::string clip_;
};

// The H.264 and AAC clip in MP4 that the server also plays live.
struct GstH264Clip {
    static bool Ready() { return true; }
    static constexpr const char* kName = "rr_rtsp_clip";
    static constexpr const char* kExtension = ".mp4";
    static constexpr const char* kMakeOption = "--make-clip";
    static constexpr const char* kFileOption = "--file";
    static constexpr const char* kSkip = "GStreamer's RTSP server is not available";
};

}  // namespace rrtest
