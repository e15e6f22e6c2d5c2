// A 16-bit PCM WAV file written piece by piece (internal to platform/audio).
#pragma once

#include <cstdint>
#include <cstdio>

namespace audio {

struct WavWriter {
    std::FILE* file;
    uint32_t data_bytes;
    bool seekable;   // false for a pipe: the sizes cannot be written back
    int error;       // the system's error number of the first write that failed, else 0
};

// Creates the file and writes a header with zero sizes (with the largest sizes, as for a
// stream of unknown length, when the file is a pipe); false when it cannot be made.
bool WavBegin(WavWriter* w, const char* path, uint32_t rate, uint32_t channels);
// Appends sound; after a write has failed (a full disk) nothing more is written and the
// answer is false.
bool WavAppend(WavWriter* w, const void* data, uint32_t bytes);
// Writes the final sizes (a pipe: only passes on what is buffered); the file stays open
// for more data.
bool WavPatchSizes(WavWriter* w);
// Patches the sizes and closes the file; false when any write, the patch or the close
// failed (w->error then says why).
bool WavEnd(WavWriter* w);

}  // namespace audio
