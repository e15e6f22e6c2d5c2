/*
 * Writes numbers and formatted text as UTF-16 into a buffer that the caller has made large enough.
 * WFormat walks the format once and appends each piece at out + n, adding the final terminator
 * after the loop. The zero-padded forms and %x are first built as 8 characters and then cut to the
 * wanted tail, while %d and %u write their digits directly. Arguments are taken strictly in order,
 * so a conversion that takes none leaves its argument for the next one.
 */
#include "engine/base/wide_format.h"

#include <cstdarg>

namespace {

constexpr char16_t kHexDigits[] = u"0123456789ABCDEF";

char16_t Lower(char16_t c) {
    return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + (u'a' - u'A')) : c;
}

// Writes the last `digits` characters of an 8-character form.
size_t WriteTail(const char16_t* form8, size_t digits, char16_t* out) {
    // digits must be at most 8; for 2 the characters at 6 and 7 are copied.
    for (size_t i = 0; i < digits; i++)
        out[i] = form8[8 - digits + i];
    return digits;
}

// Writes an 8-character form without its leading zeros (at least one digit).
size_t WriteTrimmed(const char16_t* form8, char16_t* out) {
    size_t first = 0;
    // Stopping at index 7 keeps one digit for the value 0. For 0000001F, first ends at 6 and "1F"
    // is written.
    while (first < 7 && form8[first] == u'0')
        first++;
    return WriteTail(form8, 8 - first, out);
}

size_t WriteUnsignedDecimal(uint32_t value, char16_t* out) {
    // Ten places hold the largest value, 4294967295. Digits come out lowest first and are turned
    // round below.
    char16_t reversed[10];
    size_t n = 0;
    // The body runs at least once, so 0 gives "0".
    do {
        reversed[n++] = static_cast<char16_t>(u'0' + value % 10);
        value /= 10;
    } while (value);
    for (size_t i = 0; i < n; i++)
        out[i] = reversed[n - 1 - i];
    return n;
}

}  // namespace

size_t WFmtUnsigned(uint32_t value, char16_t* out) {
    // Drops the digits above the eighth: 123456789 is written as "23456789".
    value %= 100000000u;
    for (int i = 7; i >= 0; i--) {
        out[i] = static_cast<char16_t>(u'0' + value % 10);
        value /= 10;
    }
    out[8] = 0;
    return 8;
}

size_t WFmtHex(uint32_t value, char16_t* out) {
    for (int i = 7; i >= 0; i--) {
        out[i] = kHexDigits[value & 0xF];
        value >>= 4;
    }
    out[8] = 0;
    return 8;
}

size_t WFmtSigned(int32_t value, char16_t* out) {
    size_t n = 0;
    uint32_t magnitude = static_cast<uint32_t>(value);
    if (value < 0) {
        out[n++] = u'-';
        // Unsigned negation also handles the lowest int32_t, whose magnitude 2147483648 does not
        // fit the signed type.
        magnitude = 0u - magnitude;
    }
    n += WriteUnsignedDecimal(magnitude, out + n);
    out[n] = 0;
    return n;
}

size_t WFormat(char16_t* out, const char16_t* format, ...) {
    va_list args;
    va_start(args, format);
    size_t n = 0;
    char16_t form8[9];
    const char16_t* f = format;
    while (*f) {
        if (*f != u'%') {
            out[n++] = *f++;
            continue;
        }
        f++;
        const char16_t conversion = Lower(*f);
        // A '%' at the very end writes nothing. Leaving before f advances keeps the loop from
        // reading past the terminator.
        if (conversion == 0)
            break;
        f++;
        switch (conversion) {
        case u'c':
            // The argument is read as a full 32-bit word, because a char16_t is promoted when
            // passed through "...".
            out[n++] = static_cast<char16_t>(va_arg(args, uint32_t) & 0xFFFF);
            break;
        case u'd':
            // The terminator written here is overwritten by the next piece.
            n += WFmtSigned(va_arg(args, int32_t), out + n);
            break;
        case u's':
            if (const char16_t* s = va_arg(args, const char16_t*)) {
                while (*s)
                    out[n++] = *s++;
            }
            break;
        case u'u':
            n += WriteUnsignedDecimal(va_arg(args, uint32_t), out + n);
            break;
        case u'x':
            WFmtHex(va_arg(args, uint32_t), form8);
            n += WriteTrimmed(form8, out + n);
            break;
        case u'0': {
            const char16_t width = *f;
            if (width != u'2' && width != u'4' && width != u'8') {
                // "%05u" writes "5u" and takes no argument. A terminator is not consumed, so the
                // outer loop still sees it.
                if (width != 0)
                    out[n++] = *f++;
                break;
            }
            f++;
            const char16_t letter = Lower(*f);
            if (letter == u'u' || letter == u'x') {
                f++;
                if (letter == u'u')
                    WFmtUnsigned(va_arg(args, uint32_t), form8);
                else
                    WFmtHex(va_arg(args, uint32_t), form8);
                n += WriteTail(form8, static_cast<size_t>(width - u'0'), out + n);
            } else if (letter != 0) {
                out[n++] = *f++;
            }
            break;
        }
        default:
            // f[-1] is the character as written in the format, before case folding.
            out[n++] = f[-1];
            break;
        }
    }
    va_end(args);
    out[n] = 0;
    return n;
}
