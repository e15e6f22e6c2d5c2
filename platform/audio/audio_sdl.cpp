// The real sound device through SDL2 audio (PipeWire, PulseAudio or ALSA underneath).
//
// SDL calls the stream's pull function on its audio thread. A rate change closes the
// device and opens it again at the new rate.
#include <SDL2/SDL.h>

#include <new>

#include "platform/audio/alsa_quiet.h"
#include "platform/audio/audio_backend.h"
#include "platform/os/os_debug.h"

namespace audio {

struct BackendStream {
    SDL_AudioDeviceID device;
    StreamFormat format;
    PullFn pull;
    void* user;
};

namespace {

void SdlCallback(void* arg, Uint8* dst, int len) {
    auto* s = static_cast<BackendStream*>(arg);
    s->pull(s->user, dst, static_cast<uint32_t>(len));
}

SDL_AudioDeviceID OpenDevice(BackendStream* s, uint32_t rate, bool probing) {
    SDL_AudioSpec want{};
    want.freq = static_cast<int>(rate);
    want.format = AUDIO_S16SYS;
    want.channels = static_cast<Uint8>(s->format.channels);
    want.samples = 1024;
    want.callback = SdlCallback;
    want.userdata = s;
    SDL_AudioSpec have{};
    const SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (device == 0) {
        if (!probing)
            os::DebugLog("audio: SDL cannot open a device: %s\n", SDL_GetError());
        return 0;
    }
    SDL_PauseAudioDevice(device, 0);
    return device;
}

BackendStream* SdlOpen(const StreamFormat& format, PullFn pull, void* user, bool probing) {
    QuietAlsaErrors();
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        if (!probing)
            os::DebugLog("audio: SDL audio is not available: %s\n", SDL_GetError());
        return nullptr;
    }
    auto* s = new (std::nothrow) BackendStream{0, format, pull, user};
    if (s)
        s->device = OpenDevice(s, format.rate, probing);
    if (!s || s->device == 0) {
        delete s;
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return nullptr;
    }
    return s;
}

void SdlClose(BackendStream* s) {
    if (!s)
        return;
    SDL_CloseAudioDevice(s->device);
    delete s;
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

// Some sound systems open one device at a time: close, then open at the new rate (a
// failure opens the old rate again). The pull function sees only a short gap.
bool SdlSetRate(BackendStream* s, uint32_t rate) {
    SDL_CloseAudioDevice(s->device);
    s->device = OpenDevice(s, rate, false);
    if (s->device != 0) {
        s->format.rate = rate;
        return true;
    }
    s->device = OpenDevice(s, s->format.rate, false);
    return false;
}

uint32_t SdlDeviceCount() {
    QuietAlsaErrors();
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
        return 0;
    const int count = SDL_GetNumAudioDevices(0);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return count > 0 ? static_cast<uint32_t>(count) : 0;
}

}  // namespace

const BackendOps kSdlBackend = {"sdl", SdlOpen, SdlClose, SdlSetRate, SdlDeviceCount};

}  // namespace audio
