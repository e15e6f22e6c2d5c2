// Container recognition: one test per container over a source's first bytes (at most
// 4,096, fewer for a short source). Each answers whether the bytes begin the way that
// container's files begin; the player's registry orders the tests and pairs each with
// its reader. A test never reads past n.
#pragma once

#include <cstddef>
#include <cstdint>

bool MagicMp4(const uint8_t* b, size_t n);
bool MagicAsf(const uint8_t* b, size_t n);
bool MagicAvi(const uint8_t* b, size_t n);
bool MagicMatroska(const uint8_t* b, size_t n);
bool MagicFlv(const uint8_t* b, size_t n);
// An MPEG program stream pack header, or a RIFF "CDXA" (Video CD) file.
bool MagicProgramStream(const uint8_t* b, size_t n);
bool MagicOgg(const uint8_t* b, size_t n);
bool MagicRealMedia(const uint8_t* b, size_t n);
bool MagicClf(const uint8_t* b, size_t n);
bool MagicTransportStream(const uint8_t* b, size_t n);
bool MagicWav(const uint8_t* b, size_t n);
bool MagicQcp(const uint8_t* b, size_t n);
// "cmid" ring-tone data, which the engine refuses.
bool MagicCmid(const uint8_t* b, size_t n);
bool MagicJpeg(const uint8_t* b, size_t n);
// Anything but a ring tone or MIDI file may be raw audio; the raw audio reader decides.
bool MagicRawAudioCandidate(const uint8_t* b, size_t n);
