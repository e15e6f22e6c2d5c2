// ALSA's own error lines (internal to platform/audio). On a machine without a sound card
// the ALSA library prints several "ALSA lib ..." lines to stderr at every attempt to open
// a device, which SDL makes at every stream; they go to the debug log instead.
#pragma once

namespace audio {

// Installs the quiet error handler in the ALSA library, once per process, before SDL
// loads it. Does nothing where the library is not installed.
void QuietAlsaErrors();

}  // namespace audio
