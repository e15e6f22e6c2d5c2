#include "platform/audio/alsa_quiet.h"

#include <dlfcn.h>

#include <cstdarg>
#include <cstdio>
#include <mutex>

#include "platform/os/os_debug.h"

namespace audio {

namespace {

// The library's error handler type (snd_lib_error_handler_t), taken through dlsym so that
// the build does not need the ALSA headers: SDL itself loads the library at run time.
using ErrorHandler = void (*)(const char* file, int line, const char* function, int err, const char* format, ...);
using SetErrorHandler = int (*)(ErrorHandler handler);

[[gnu::format(printf, 5, 6)]] void ToDebugLog(const char* file, int line, const char* function, int, const char* format,
                                              ...) {
    if (!os::DebugLogEnabled())
        return;
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    os::DebugLog("audio: ALSA %s:%d (%s) %s\n", file ? file : "?", line, function ? function : "?", text);
}

}  // namespace

void QuietAlsaErrors() {
    static std::once_flag once;
    std::call_once(once, [] {
        // Kept loaded for the life of the process: SDL's own load of the library gets
        // this same instance, and with it the handler.
        void* library = dlopen("libasound.so.2", RTLD_NOW | RTLD_GLOBAL);
        if (!library)
            return;
        if (auto set = reinterpret_cast<SetErrorHandler>(dlsym(library, "snd_lib_error_set_handler")))
            set(ToDebugLog);
    });
}

}  // namespace audio
