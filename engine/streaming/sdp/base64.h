// Base64 (standard alphabet, '=' padding) as SDP values carry it: H.264 parameter-set
// lists ("sprop-parameter-sets") and opaque headers.
//
// Contract: every function reads only the bytes it is given (a token, or up to a zero
// byte or line end for Base64TokenLength) and writes at most the capacity it is told.
#pragma once

#include <cstddef>
#include <cstdint>

// Skips bytes that are neither base64 characters nor ','; then the token is the run of
// base64 characters and commas. Returns the token's end, or null when CR, LF or the zero
// byte comes first.
const char* Base64TokenLength(const char* text, const char** start, size_t* length);
// Decodes quads of base64 characters from source (source_length bytes) into destination,
// which must hold 3 bytes for every 4 source bytes. Other bytes between characters are
// skipped. '=' as first character of a quad ends decoding, as third gives one byte, as
// fourth two. Decoding also ends at a ',' after a quad or when fewer than four bytes
// remain. Returns the position after the last byte read; *decoded gets the bytes written.
const char* Base64Decode(const char* source, uint8_t* destination, size_t source_length, size_t* decoded);
// A new MemAlloc buffer as long as the text holding its decoded bytes; null when memory
// runs out.
uint8_t* Base64DecodeAlloc(const char* text, size_t length, size_t* decoded);
// For each comma-separated element of the token: a 16-bit big-endian length and the
// decoded bytes. An element that does not fit in what remains of capacity ends the list.
// Returns the bytes written.
size_t Base64DecodeParameterSets(const char* token, size_t token_length, uint8_t* destination, size_t capacity);
// Encodes n bytes into destination with '=' padding and no line breaks: 4 characters for
// every 3 bytes begun ((n + 2) / 3 * 4 in all, no terminating zero). Returns that count.
size_t Base64Encode(const uint8_t* source, size_t n, char* destination);
