// Start-code searches over elementary-stream bytes, shared by the readers that find
// MPEG video and H.264 units in their payloads.
#pragma once

#include <cstddef>
#include <cstdint>

// Advance to the first 00 00 01 xx while at least 5 bytes remain; the pointer is left
// on the start code and *code = 0x100 | xx. 0 when fewer than 5 bytes remain.
int FindStartCode(const uint8_t** bytes, size_t* length, uint32_t* code);
// The same for one 32-bit big-endian value; a code in the last 4 bytes is not found.
int FindCode32(const uint8_t** bytes, size_t* length, uint32_t code);
