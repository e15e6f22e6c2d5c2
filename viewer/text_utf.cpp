/*
 * Converts text between UTF-16 and UTF-8, one code point at a time. Malformed input never stops a
 * conversion: U+FFFD takes its place and decoding goes on behind it.
 */
#include "viewer/text_utf.h"

#include <cstdint>

std::string Utf16ToUtf8(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        uint32_t c = text[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
            // Each half carries ten bits above 0x10000: D83D DE00 gives 0x10000 + 0xF400 + 0x200 =
            // 0x1F600.
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c < 0xE000) {
            c = 0xFFFD;  // an unpaired surrogate
        }
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

std::u16string Utf8ToUtf16(std::string_view text) {
    std::u16string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        const auto b = static_cast<uint8_t>(text[i]);
        // These defaults stand for a stray continuation byte or a lead of 0xF8 and up: one
        // replacement, one byte consumed.
        uint32_t c = 0xFFFD;
        size_t n = 1;
        if (b < 0x80) {
            c = b;
        } else if ((b & 0xE0) == 0xC0) {
            n = 2;
        } else if ((b & 0xF0) == 0xE0) {
            n = 3;
        } else if ((b & 0xF8) == 0xF0) {
            n = 4;
        }
        if (n > 1) {
            if (i + n > text.size()) {
                // A sequence cut off by the end consumes only its lead, so the bytes left are
                // examined on their own.
                n = 1;
            } else {
                // Drops the length marker: for n = 3 the mask is 0x0F, so E2 82 AC starts at 2 and
                // ends as 0x20AC.
                c = b & (0x7F >> n);
                for (size_t k = 1; k < n; ++k) {
                    const auto t = static_cast<uint8_t>(text[i + k]);
                    if ((t & 0xC0) != 0x80) {
                        c = 0xFFFD;
                        // Consumes only the bytes before the mismatch, so E2 82 41 yields U+FFFD
                        // and then "A".
                        n = k;
                        break;
                    }
                    c = c << 6 | (t & 0x3F);
                }
            }
        }
        if (c >= 0x10000 && c < 0x110000) {
            c -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (c >> 10));
            out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
        } else {
            // Four-byte forms can reach past 0x10FFFF, which UTF-16 cannot express.
            out += static_cast<char16_t>(c < 0x110000 ? c : 0xFFFD);
        }
        i += n;
    }
    return out;
}
