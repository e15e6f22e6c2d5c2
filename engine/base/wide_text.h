// UTF-16 string operations on zero-terminated char16_t text.
//
// Comparisons return the difference of the first differing characters (0 when equal).
// Lengths are in characters. Functions that scan lines stop at CR, LF or the
// terminator.
#pragma once

#include <cstddef>
#include <cstdint>

size_t WStrLen(const char16_t* s);
int WStrCmp(const char16_t* a, const char16_t* b);
// At most n characters; 0 for n = 0.
int WStrNCmp(const char16_t* a, const char16_t* b, size_t n);
// ASCII A-Z folded to lower case; other characters compared as they are.
int WStrICmp(const char16_t* a, const char16_t* b);
char16_t* WStrCpy(char16_t* dst, const char16_t* src);
// Copies at most n characters; when src ends first the rest of the n is zero-filled
// (like strncpy, dst is not terminated when src has n or more characters).
char16_t* WStrNCpy(char16_t* dst, const char16_t* src, size_t n);
char16_t* WStrCat(char16_t* dst, const char16_t* src);
// The last occurrence of c, or null.
const char16_t* WStrRChr(const char16_t* s, char16_t c);
// value := value * 10 + (c - '0') for every character up to the terminator, without
// sign or digit check (wrapping modulo 2^32).
int32_t WStrToInt(const char16_t* s);
// text itself when it starts with key; otherwise the first position on the first line
// where key starts; null when none or for a null text.
const char16_t* WStrFindInLine(const char16_t* text, const char16_t* key);
// Finds key on the first line (null key: the start of the text), skips to the first
// decimal digit after it and converts the digit run (its first 19 digits) with
// WStrToInt into *value when value is given. Returns the position after the run, or
// null when the key is missing or the line ends before a digit.
const char16_t* WStrGetNumberAfter(const char16_t* text, const char16_t* key, int32_t* value);
// Reverses s in place and returns it.
char16_t* WStrReverse(char16_t* s);
// Does nothing; fills optional operation slots.
int ReturnZero();
