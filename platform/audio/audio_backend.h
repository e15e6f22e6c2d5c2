// The contract of an audio backend (internal to platform/audio).
//
// A backend is one constant table of operations. open starts a stream that calls the
// pull function from the backend's own thread until close; close returns only after the
// last pull has returned. set_rate changes the playing rate of an open stream. With
// `probing` set a failing open stays quiet (the selection tries the next backend).
#pragma once

#include "platform/audio/audio_stream.h"

namespace audio {

struct BackendStream;

struct BackendOps {
    const char* name;
    BackendStream* (*open)(const StreamFormat& format, PullFn pull, void* user, bool probing);
    void (*close)(BackendStream* stream);
    bool (*set_rate)(BackendStream* stream, uint32_t rate);
    // Devices this backend offers (0 when its sound system is not available).
    uint32_t (*device_count)();
};

extern const BackendOps kSdlBackend;
extern const BackendOps kVirtualBackend;

}  // namespace audio
