// Character-set conversions between 8-bit ANSI text, UTF-8 and UTF-16 (char16_t).
//
// The ANSI code page is Windows-1252: bytes 0x80-0x9F map to its punctuation and
// letters (the five bytes it leaves undefined map to U+0081, U+008D, U+008F, U+0090,
// U+009D), every other byte to the same code point. A UTF-16 character with no
// Windows-1252 byte becomes '?'. Buffers from the *Alloc functions come from MemAlloc
// and are freed by the caller with MemFree. Capacities are in characters (UTF-16) or
// bytes (ANSI) and include the terminator unless said otherwise.
#pragma once

#include <cstddef>
#include <cstdint>

// Converts count bytes (or as many as fit before the terminator at out[capacity - 1])
// and terminates out after them. Returns the characters the whole text needs,
// terminator included, so text must be zero-terminated. A null out or capacity 0 only
// measures.
size_t AnsiToWide(const char* text, size_t count, char16_t* out, size_t capacity);
// Converts length characters (or as many as fit before the terminator at
// out[capacity - 1]) and terminates out after them. Returns the bytes the whole text
// needs, terminator included (text must be zero-terminated). A null out or capacity 0
// only measures.
size_t WideToAnsi(const char16_t* text, size_t length, char* out, size_t capacity);
// A new ANSI copy of the text; null for a null text or when memory runs out.
char* WideToAnsiAlloc(const char16_t* text);
// Length + 1 (bytes, characters); 0 for null.
size_t StrSizeA(const char* s);
size_t StrSizeW(const char16_t* s);

// UTF-8 to UTF-16 over count bytes (0: the zero-terminated text). Writes at most
// capacity characters and then a terminator, so out holds capacity + 1. Returns the
// characters written, terminator not counted. Sequences of 4 bytes become surrogate
// pairs; a sequence cut off by the end of the input ends the conversion; a stray
// continuation byte is taken as the character of the same value.
size_t Utf8ToWideN(const char* text, size_t count, char16_t* out, size_t capacity);
// A new buffer of count + 1 characters (count 0: the text's length + 1) holding the
// Utf8ToWideN conversion; null for a null text or when memory runs out.
char16_t* Utf8ToWideAlloc(const char* text, size_t count);
// Copies count UTF-16 characters (0: the zero-terminated text) into out, which holds
// capacity + 1: surrogate pairs are kept whole (dropped when only one position is
// left), an unpaired surrogate becomes U+FFFD. Terminates out; returns the characters
// written.
size_t Utf16FoldN(const char16_t* text, size_t count, char16_t* out, size_t capacity);
// UTF-16 bytes (count bytes, or 0: up to the 00 00 terminator at an even offset) with
// an optional byte-order mark (FF FE little-endian, FE FF big-endian, skipped) into a
// new native buffer; without a mark big_endian_default decides. When the first
// character's second byte is 0 and its first byte is not, the text is taken as
// little-endian whatever the mark said (ASCII text in the wrong order). The input is
// not changed and may sit at any address. Null for a null text or when memory runs out.
char16_t* Utf16BomToWideAlloc(const uint8_t* text, size_t count, bool big_endian_default);
