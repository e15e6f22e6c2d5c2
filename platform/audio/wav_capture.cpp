/*
 * Writes sound to a WAV file whose length is not known at the start. WavBegin writes a 44-byte
 * header with provisional sizes, WavAppend adds sound and counts its bytes, and WavPatchSizes goes
 * back to fill in the sizes, as often as wanted, before WavEnd closes the file. The first error is
 * kept in the writer and stops all later writing, so the caller may check just the result of
 * WavEnd.
 */
#include "platform/audio/wav_capture.h"

#include <cerrno>

namespace audio {

namespace {

// WAV numbers are little-endian; writing byte by byte gives that order on any processor.
void PutU32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}

void PutU16(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

constexpr long kRiffSizeOffset = 4;
constexpr long kDataSizeOffset = 40;

// Records the first failure's error number (EIO when the system gave none).
bool Failed(WavWriter* w) {
    if (!w->error)
        w->error = errno ? errno : EIO;
    return false;
}

}  // namespace

bool WavBegin(WavWriter* w, const char* path, uint32_t rate, uint32_t channels) {
    w->data_bytes = 0;
    w->error = 0;
    w->file = std::fopen(path, "wb");
    if (!w->file)
        return Failed(w);
    // A seek that moves nowhere fails on a pipe, which tells the two kinds of output apart without
    // changing the position.
    w->seekable = std::fseek(w->file, 0, SEEK_CUR) == 0;
    uint8_t h[44] = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' '};
    PutU32(h + 16, 16);
    PutU16(h + 20, 1);  // PCM
    PutU16(h + 22, channels);
    PutU32(h + 24, rate);
    // Bytes per second: 44100 Hz stereo gives 176400.
    PutU32(h + 28, rate * channels * 2);
    PutU16(h + 32, channels * 2);
    PutU16(h + 34, 16);
    h[36] = 'd';
    h[37] = 'a';
    h[38] = 't';
    h[39] = 'a';
    // The RIFF size leaves out its own first 8 bytes, so a header without sound counts 44 - 8 =
    // 36.
    PutU32(h + 4, 36);
    if (!w->seekable) {
        PutU32(h + 4, 0xFFFFFFFFu);
        PutU32(h + 40, 0xFFFFFFFFu);
    }
    if (std::fwrite(h, 1, sizeof h, w->file) != sizeof h) {
        Failed(w);
        std::fclose(w->file);
        w->file = nullptr;
        return false;
    }
    return true;
}

bool WavAppend(WavWriter* w, const void* data, uint32_t bytes) {
    if (!w->file || w->error)
        return false;
    // Cleared so that Failed does not record a stale number from some earlier call.
    errno = 0;
    if (std::fwrite(data, 1, bytes, w->file) != bytes || std::ferror(w->file))
        return Failed(w);
    w->data_bytes += bytes;
    return true;
}

bool WavPatchSizes(WavWriter* w) {
    if (!w->file || w->error)
        return false;
    errno = 0;
    if (!w->seekable)
        return std::fflush(w->file) == 0 || Failed(w);
    uint8_t v[4];
    // Remembered so that the position returns to the end and the next append does not overwrite
    // sound. After 1000 bytes of sound the sizes written are 1036 and 1000.
    const long end = std::ftell(w->file);
    bool ok = std::fseek(w->file, kRiffSizeOffset, SEEK_SET) == 0;
    PutU32(v, 36 + w->data_bytes);
    ok = ok && std::fwrite(v, 1, 4, w->file) == 4;
    ok = ok && std::fseek(w->file, kDataSizeOffset, SEEK_SET) == 0;
    PutU32(v, w->data_bytes);
    ok = ok && std::fwrite(v, 1, 4, w->file) == 4;
    ok = ok && std::fseek(w->file, end, SEEK_SET) == 0;
    return (ok && std::fflush(w->file) == 0) || Failed(w);
}

bool WavEnd(WavWriter* w) {
    if (!w->file)
        return !w->error;  // a file that could not be created failed too
    const bool ok = WavPatchSizes(w);
    errno = 0;
    // The file is closed even when the patch failed. Buffered data may reach the disk only here,
    // so a full disk can first show in this result.
    const bool closed = std::fclose(w->file) == 0 || Failed(w);
    w->file = nullptr;
    return ok && closed && !w->error;
}

}  // namespace audio
