#include "viewer/audio_devices.h"

#include <atomic>

#include "platform/audio/audio_stream.h"

namespace {

std::atomic<int32_t> g_test_count{-1};

}  // namespace

uint32_t ViewerAudioDeviceCount() {
    const int32_t forced = g_test_count.load();
    if (forced >= 0)
        return static_cast<uint32_t>(forced);
    // The audio output counts its virtual device besides any real one.
    return audio::OutputDeviceCount();
}

void SetViewerAudioDeviceCountForTest(int32_t count) { g_test_count.store(count); }
