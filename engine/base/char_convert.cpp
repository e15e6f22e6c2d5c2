#include "engine/base/char_convert.h"

#include <cstring>

#include "engine/base/mem.h"

namespace {

// Windows-1252 bytes 0x80-0x9F; the undefined ones keep their own value.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80-87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 88-8F
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90-97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  // 98-9F
};

char16_t AnsiByteToWide(uint8_t b) {
    return (b >= 0x80 && b <= 0x9F) ? kCp1252High[b - 0x80] : static_cast<char16_t>(b);
}

char WideToAnsiByte(char16_t c) {
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF))
        return static_cast<char>(c);
    for (int i = 0; i < 32; i++) {
        if (kCp1252High[i] == c)
            return static_cast<char>(0x80 + i);
    }
    return '?';
}

bool IsHighSurrogate(char16_t c) {
    return c >= 0xD800 && c <= 0xDBFF;
}

bool IsLowSurrogate(char16_t c) {
    return c >= 0xDC00 && c <= 0xDFFF;
}

size_t WLen(const char16_t* s) {
    size_t n = 0;
    while (s[n])
        n++;
    return n;
}

}  // namespace

size_t AnsiToWide(const char* text, size_t count, char16_t* out, size_t capacity) {
    if (!text)
        return 0;
    if (out && capacity) {
        const size_t n = count < capacity - 1 ? count : capacity - 1;
        for (size_t i = 0; i < n; i++)
            out[i] = AnsiByteToWide(static_cast<uint8_t>(text[i]));
        out[n] = 0;
    }
    return std::strlen(text) + 1;
}

size_t WideToAnsi(const char16_t* text, size_t length, char* out, size_t capacity) {
    if (!text)
        return 0;
    if (out && capacity) {
        const size_t n = length < capacity - 1 ? length : capacity - 1;
        for (size_t i = 0; i < n; i++)
            out[i] = WideToAnsiByte(text[i]);
        out[n] = 0;
    }
    return WLen(text) + 1;
}

char* WideToAnsiAlloc(const char16_t* text) {
    if (!text)
        return nullptr;
    const size_t length = WLen(text);
    auto* out = static_cast<char*>(MemAlloc(length + 1, "WideToAnsiAlloc", __LINE__));
    if (!out)
        return nullptr;
    WideToAnsi(text, length, out, length + 1);
    return out;
}

size_t StrSizeA(const char* s) {
    return s ? std::strlen(s) + 1 : 0;
}

size_t StrSizeW(const char16_t* s) {
    return s ? WLen(s) + 1 : 0;
}

size_t Utf8ToWideN(const char* text, size_t count, char16_t* out, size_t capacity) {
    if (!out)
        return 0;
    if (!text) {
        out[0] = 0;
        return 0;
    }
    if (count == 0)
        count = std::strlen(text);
    const auto* in = reinterpret_cast<const uint8_t*>(text);
    size_t i = 0;
    size_t written = 0;
    while (i < count && written < capacity) {
        const uint32_t b0 = in[i];
        if (b0 >= 0xF0) {
            if (count - i < 4)
                break;
            const uint32_t code = (b0 & 0x07) << 18 | (in[i + 1] & 0x3Fu) << 12 | (in[i + 2] & 0x3Fu) << 6 |
                                  (in[i + 3] & 0x3Fu);
            if (code >= 0x10000 && code <= 0x10FFFF) {
                if (capacity - written < 2)
                    break;
                out[written++] = static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10));
                out[written++] = static_cast<char16_t>(0xDC00 + ((code - 0x10000) & 0x3FF));
            } else {
                out[written++] = 0xFFFD;
            }
            i += 4;
        } else if (b0 >= 0xE0) {
            if (count - i < 3)
                break;
            out[written++] = static_cast<char16_t>(b0 << 12 | (in[i + 1] & 0x3Fu) << 6 | (in[i + 2] & 0x3Fu));
            i += 3;
        } else if (b0 >= 0xC0) {
            if (count - i < 2)
                break;
            out[written++] = static_cast<char16_t>((b0 & 0x1F) << 6 | (in[i + 1] & 0x3Fu));
            i += 2;
        } else {
            out[written++] = static_cast<char16_t>(b0);
            i++;
        }
    }
    out[written] = 0;
    return written;
}

char16_t* Utf8ToWideAlloc(const char* text, size_t count) {
    if (!text)
        return nullptr;
    const size_t capacity = count ? count : std::strlen(text) + 1;
    auto* out = static_cast<char16_t*>(MemAlloc((capacity + 1) * sizeof(char16_t), "Utf8ToWideAlloc", __LINE__));
    if (!out)
        return nullptr;
    Utf8ToWideN(text, count, out, capacity);
    return out;
}

size_t Utf16FoldN(const char16_t* text, size_t count, char16_t* out, size_t capacity) {
    if (!out)
        return 0;
    if (!text) {
        out[0] = 0;
        return 0;
    }
    if (count == 0)
        count = WLen(text);
    size_t i = 0;
    size_t written = 0;
    while (i < count && written < capacity) {
        const char16_t c = text[i];
        if (IsHighSurrogate(c) && i + 1 < count && IsLowSurrogate(text[i + 1])) {
            if (capacity - written < 2)
                break;
            out[written++] = c;
            out[written++] = text[i + 1];
            i += 2;
            continue;
        }
        out[written++] = (IsHighSurrogate(c) || IsLowSurrogate(c)) ? char16_t{0xFFFD} : c;
        i++;
    }
    out[written] = 0;
    return written;
}

char16_t* Utf16BomToWideAlloc(const uint8_t* text, size_t count, bool big_endian_default) {
    if (!text)
        return nullptr;
    if (count == 0) {
        while (text[count] || text[count + 1])
            count += 2;
    }
    count &= ~static_cast<size_t>(1);
    bool big_endian = big_endian_default;
    size_t start = 0;
    if (count >= 2 && text[0] == 0xFF && text[1] == 0xFE) {
        big_endian = false;
        start = 2;
    } else if (count >= 2 && text[0] == 0xFE && text[1] == 0xFF) {
        big_endian = true;
        start = 2;
    }
    if (count - start >= 2 && text[start] != 0 && text[start + 1] == 0)
        big_endian = false;
    const size_t length = (count - start) / 2;
    auto* native = static_cast<char16_t*>(MemAlloc((length + 1) * sizeof(char16_t), "Utf16BomToWideAlloc", __LINE__));
    if (!native)
        return nullptr;
    size_t n = 0;
    for (; n < length; n++) {
        const uint8_t b0 = text[start + 2 * n];
        const uint8_t b1 = text[start + 2 * n + 1];
        const auto c = static_cast<char16_t>(big_endian ? (b0 << 8 | b1) : (b1 << 8 | b0));
        if (c == 0)
            break;
        native[n] = c;
    }
    native[n] = 0;
    auto* out = static_cast<char16_t*>(MemAlloc((n + 1) * sizeof(char16_t), "Utf16BomToWideAlloc", __LINE__));
    if (out)
        Utf16FoldN(native, n, out, n);
    MemFree(native);
    return out;
}
