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
// Recordings whose head was lost (recovered from a card whose first clusters are gone):
// transport stream packets (188 bytes, or 192 with a 4-byte time code in front of each,
// as camcorders write .MTS files) found at any offset, and a program stream pack header
// or chained PES packets (ProgramStreamStartAt) found past the first byte. They are
// tried after every test of the first bytes.
bool MagicTransportStreamCut(const uint8_t* b, size_t n);
bool MagicProgramStreamCut(const uint8_t* b, size_t n);

// Where transport stream packets show in the bytes: the offset of the first sync byte
// and the distance from one packet's sync byte to the next (188 or 192). Packets back
// to back at that stride from that offset must all begin with the sync byte, and at
// least 4 of them (or every packet the bytes hold when they hold 2 or 3). False when
// no offset fits.
bool TransportStreamLayout(const uint8_t* b, size_t n, uint32_t* first, uint32_t* stride);
// The offset of the first program stream pack header in the bytes that another start
// code follows at once; n when there is none.
size_t ProgramStreamPackAt(const uint8_t* b, size_t n);
// Where a program stream whose head was lost can be read from: its first pack header
// (ProgramStreamPackAt), or an earlier PES packet (stream ids 0xBD-0xFF) whose length
// leads to another start code within the bytes; n when there is neither.
size_t ProgramStreamStartAt(const uint8_t* b, size_t n);
// Anything but a ring tone or MIDI file may be raw audio; the raw audio reader decides.
bool MagicRawAudioCandidate(const uint8_t* b, size_t n);
