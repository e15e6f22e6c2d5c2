// Small functions on zero-terminated 8-bit text for protocol headers (RTSP, HTTP),
// SDP lines and URLs, also used for FourCCs, hexadecimal text, ID3 tags and timed text.
//
// Characters are compared as bytes; "letters" are ASCII A-Z and a-z, "blanks" are
// space and tab. The scanning functions stop at the end of the current line (CR or LF)
// or at the zero byte. Copies come from MemAlloc and are freed with MemFree.
#pragma once

#include <cstddef>
#include <cstdint>

// value := value * 10 + (c - '0') for every byte up to the zero byte, without a digit
// check (wrapping modulo 2^32); 0 for an empty or null text.
uint32_t StrToUInt(const char* text);
// value := value * 16 + digit, with 'A'-'F' and 'a'-'f' as 10-15 and every other byte
// counting c - '0'.
uint32_t HexStrToUInt(const char* text);
// The value of one hexadecimal digit (0-15), or -1 for any other byte.
int HexDigitValue(uint8_t c);
// Milliseconds of seconds with an optional fraction: "1.5" 1500, "1.05" 1050,
// "1.0005" 1000, "10." 10000. The whole part accumulates like StrToUInt.
uint32_t NptSecondsToMs(const char* text);
// Milliseconds of a clock time "hh:mm:ss[.fff]" at fixed positions (0-1 hours, 3-4
// minutes, from 6 on seconds as NptSecondsToMs). Parts cut off by the end of the text
// count as zero.
uint32_t NptClockToMs(const char* text);

// Change the case of the letters among the first n bytes in place (not stopping at a
// zero byte); a null text or n < 1 changes nothing. Return text.
char* StrToLowerN(char* text, int n);
char* StrToUpperN(char* text, int n);
// The difference of the first differing bytes after folding A-Z to a-z; 0 when equal.
int StrCaseCmp(const char* a, const char* b);
// The same over at most n bytes; 0 for n = 0.
int StrNCaseCmp(const char* a, const char* b, size_t n);
// The first n bytes and a zero byte; null for a null text or when memory runs out.
char* StrNDup(const char* text, size_t n);
char* StrDup(const char* text);

// 1 when the first byte after leading blanks is a decimal digit.
int LineIsNumber(const char* text);
// The first position at or after text, on the current line, where key begins
// (case-sensitive); null when the line ends first or text is null. An empty or null
// key is found at text.
const char* LineFindKey(const char* text, const char* key);
// Takes one logical line: returns its first non-blank byte and sets *length to the
// bytes from there through its LF (to the zero byte at the end of the text). A line
// break followed by a blank continues the line: that LF, and a CR before it, are
// overwritten with blanks in place. Null for a null line.
char* LineGetFolded(char* line, size_t* length);

// Values after a key: (text, key or null, out value or null) -> the position after the
// value, or null when the key is not on the line or the line ends before a value.
// With a key the search starts after it. Only the first 19 characters of a value are
// converted; the position returned is after the whole run.
// Skips to the first digit; reads digits (StrToUInt).
const char* GetUIntAfterKey(const char* text, const char* key, uint32_t* value);
// Skips to the first digit or '-'; a '-' makes the value negative; reads digits.
const char* GetIntAfterKey(const char* text, const char* key, int32_t* value);
// Skips to the first hexadecimal digit; reads hexadecimal digits (HexStrToUInt).
const char* GetHexAfterKey(const char* text, const char* key, uint32_t* value);
// Skips to the first digit or '.'; reads digits and '.' (NptSecondsToMs).
const char* GetSecondsMsAfterKey(const char* text, const char* key, uint32_t* value);
// Skips to the first digit, '.' or ':'; reads digits, '.' and ':' (NptClockToMs).
const char* GetClockMsAfterKey(const char* text, const char* key, uint32_t* value);

// Token scans: (text, out start, out length) -> the position after the token, or null
// when the line ends before a token byte (and for a null text). Bytes before the
// token that do not belong to it are skipped. The outs may be null.
// Letters, digits, '.', '-', '_'.
const char* ScanWord(const char* text, const char** start, size_t* length);
// Hexadecimal digits.
const char* ScanHexToken(const char* text, const char** start, size_t* length);
// As ScanWord, starting after "://" when the line holds it.
const char* ScanHost(const char* text, const char** start, size_t* length);
// Letters, digits and ' ` - . / : ? " # $ & * , = @ [ ] ^ _ { | } + ~
const char* ScanToken(const char* text, const char** start, size_t* length);
// Leading blanks skipped, then everything up to the next CR; returns the CR's
// position, or null when the line ends without a CR (and for a null text).
const char* ScanRestOfLine(const char* text, const char** start, size_t* length);

// Lower-cases the text in place, then turns each pair of characters into one byte,
// high nibble first ('a'..'f' are 10..15, any other c counts c - '0'). Returns the bytes
// written; an odd last character is dropped.
size_t HexToBytes(char* text, size_t count, uint8_t* out);
