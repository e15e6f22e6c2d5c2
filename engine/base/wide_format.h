// A small formatter for UTF-16 text.
//
// The fixed forms write their digits and a terminator and return the characters
// written (terminator not counted).
//
// WFormat conversions (the letter in either case); integer arguments are passed as
// 32-bit words (int32_t or uint32_t), %s as const char16_t*:
//   %c      one character, the low 16 bits of the argument
//   %d      signed decimal
//   %s      a UTF-16 string (a null pointer writes nothing)
//   %u      unsigned decimal without leading zeros
//   %x      upper-case hexadecimal without leading zeros
//   %02u %04u %08u   the last 2, 4 or 8 digits of the 8-digit decimal form
//   %02x %04x %08x   the last 2, 4 or 8 digits of the 8-digit hexadecimal form
// Any other character after '%' is written as it is and takes no argument ("%%" gives
// "%"; in "%ld" both letters are written); after "%0" a width other than 2, 4 or 8 is
// written as it is, and so is a letter other than u or x after a valid width. out must
// be large enough; it is always terminated.
#pragma once

#include <cstddef>
#include <cstdint>

// Exactly 8 decimal digits with leading zeros: value modulo 100,000,000.
size_t WFmtUnsigned(uint32_t value, char16_t* out);
// Exactly 8 upper-case hexadecimal digits.
size_t WFmtHex(uint32_t value, char16_t* out);
// Decimal without leading zeros, '-' first for negative values.
size_t WFmtSigned(int32_t value, char16_t* out);
// Returns the characters written, terminator not counted.
size_t WFormat(char16_t* out, const char16_t* format, ...);
