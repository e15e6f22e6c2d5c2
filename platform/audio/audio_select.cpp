// Backend selection: one ordered list, the user's choice first.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "platform/audio/audio_backend.h"
#include "platform/audio/output_mixer.h"
#include "platform/os/os_debug.h"

namespace audio {

struct Stream {
    const BackendOps* ops;
    BackendStream* backend;
    // The owner's pull; the backend calls MixedPull, which runs it through the mixer.
    PullFn pull;
    void* user;
    uint32_t channels;
};

namespace {

// Tried in this order; the virtual sink comes last and always opens.
const BackendOps* const kBackends[] = {&kSdlBackend, &kVirtualBackend};

// The forced backend's name (empty: none). Function-local, so that ForceBackend works
// from other files' static initialisers too.
struct Forced {
    std::mutex mutex;
    std::string name;
};
Forced& TheForced() {
    static Forced forced;
    return forced;
}

const BackendOps* FindBackend(const std::string& name) {
    for (const BackendOps* ops : kBackends) {
        if (name == ops->name)
            return ops;
    }
    return nullptr;
}

// The backend asked for by ForceBackend or RR_AUDIO, or null.
const BackendOps* ChosenBackend() {
    std::string name;
    {
        Forced& f = TheForced();
        std::lock_guard<std::mutex> lock(f.mutex);
        name = f.name;
    }
    if (name.empty()) {
        const char* env = std::getenv("RR_AUDIO");
        if (env)
            name = env;
    }
    if (name.empty())
        return nullptr;
    const BackendOps* ops = FindBackend(name);
    if (!ops)
        os::DebugLog("audio: unknown backend \"%s\", using the default order\n", name.c_str());
    return ops;
}

// Every stream's sound passes the process's mute switch and master volume.
void MixedPull(void* user, uint8_t* dst, uint32_t bytes) {
    auto* stream = static_cast<Stream*>(user);
    stream->pull(stream->user, dst, bytes);
    OutputMixerApply(dst, bytes, stream->channels);
}

}  // namespace

Stream* OpenStream(const StreamFormat& format, PullFn pull, void* user) {
    if (!pull || format.rate == 0 || format.channels < 1 || format.channels > 2)
        return nullptr;
    Stream* stream = new (std::nothrow) Stream{};
    if (!stream)
        return nullptr;
    stream->pull = pull;
    stream->user = user;
    stream->channels = format.channels;
    if (const BackendOps* chosen = ChosenBackend()) {
        stream->ops = chosen;
        stream->backend = chosen->open(format, MixedPull, stream, false);
    } else {
        for (const BackendOps* ops : kBackends) {
            stream->ops = ops;
            stream->backend = ops->open(format, MixedPull, stream, true);
            if (stream->backend)
                break;
        }
    }
    if (!stream->backend) {
        delete stream;
        return nullptr;
    }
    if (stream->ops == &kVirtualBackend && !ChosenBackend()) {
        // No sound device opened: said once per process, not at every stream.
        static std::once_flag said;
        std::call_once(said, [] {
            std::fputs("audio: no sound device could be opened; sound goes to the virtual device (not heard)\n",
                       stderr);
        });
    }
    os::DebugLog("audio: stream %u Hz x %u on %s\n", format.rate, format.channels, stream->ops->name);
    return stream;
}

void CloseStream(Stream* stream) {
    if (!stream)
        return;
    stream->ops->close(stream->backend);
    delete stream;
}

bool SetStreamRate(Stream* stream, uint32_t rate) {
    if (!stream || rate == 0)
        return false;
    return stream->ops->set_rate(stream->backend, rate);
}

const char* StreamBackendName(const Stream* stream) {
    return stream ? stream->ops->name : "";
}

uint32_t OutputDeviceCount() {
    const BackendOps* chosen = ChosenBackend();
    if (chosen)
        return chosen->device_count();
    uint32_t count = 0;
    for (const BackendOps* ops : kBackends)
        count += ops->device_count();
    return count;
}

void ForceBackend(const char* name) {
    Forced& f = TheForced();
    std::lock_guard<std::mutex> lock(f.mutex);
    f.name = name ? name : "";
}

}  // namespace audio
