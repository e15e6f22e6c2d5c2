// Built into every program of the AddressSanitizer configuration (see
// cmake/sanitizers.cmake): libraries that keep memory until the process ends, which the
// leak checker is told about instead of reporting them. They are the toolkit's
// fontconfig caches and D-Bus connection (X11 platform), the browser engine's
// process-wide objects, and SDL's error-text buffer for every thread that opened sound
// (the engine's status threads) and its device list.
extern "C" const char* __lsan_default_suppressions();
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n"
           "leak:libdbus-1.so\n"
           "leak:libQt6WebEngineCore.so\n"
           "leak:libSDL2\n";
}
