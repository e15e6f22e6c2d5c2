// Base64 decoding of SDP values.
#include "engine/streaming/sdp/base64.h"

#include "engine/base/mem.h"

namespace {

// The 6-bit value of a base64 character, or -1.
int Base64Value(char c) {
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

bool IsBase64Char(char c) {
    return Base64Value(c) >= 0 || c == '=';
}

}  // namespace

const char* Base64TokenLength(const char* text, const char** start, size_t* length) {
    while (*text && !IsBase64Char(*text) && *text != ',') {
        if (*text == '\r' || *text == '\n')
            return nullptr;
        text++;
    }
    if (!*text)
        return nullptr;
    const char* begin = text;
    while (IsBase64Char(*text) || *text == ',')
        text++;
    *start = begin;
    *length = static_cast<size_t>(text - begin);
    return text;
}

const char* Base64Decode(const char* source, uint8_t* destination, size_t source_length, size_t* decoded) {
    const char* p = source;
    const char* end = source + source_length;
    size_t out = 0;
    while (end - p >= 4) {
        char quad[4];
        int got = 0;
        while (got < 4 && p < end) {
            if (IsBase64Char(*p))
                quad[got++] = *p;
            p++;
        }
        if (got < 4 || quad[0] == '=')
            break;
        const int a = Base64Value(quad[0]);
        const int b = Base64Value(quad[1]);
        const int c = quad[2] == '=' ? 0 : Base64Value(quad[2]);
        const int d = quad[3] == '=' ? 0 : Base64Value(quad[3]);
        const uint32_t bits = static_cast<uint32_t>((a < 0 ? 0 : a) << 18 | (b < 0 ? 0 : b) << 12 |
                                                    (c < 0 ? 0 : c) << 6 | (d < 0 ? 0 : d));
        destination[out++] = static_cast<uint8_t>(bits >> 16);
        if (quad[2] == '=')
            break;
        destination[out++] = static_cast<uint8_t>(bits >> 8);
        if (quad[3] == '=')
            break;
        destination[out++] = static_cast<uint8_t>(bits);
        if (p < end && *p == ',')
            break;
    }
    *decoded = out;
    return p;
}

uint8_t* Base64DecodeAlloc(const char* text, size_t length, size_t* decoded) {
    *decoded = 0;
    auto* out = static_cast<uint8_t*>(MemAlloc(length ? length : 1, "base64"));
    if (out)
        Base64Decode(text, out, length, decoded);
    return out;
}

size_t Base64DecodeParameterSets(const char* token, size_t token_length, uint8_t* destination, size_t capacity) {
    size_t written = 0;
    const char* p = token;
    const char* end = token + token_length;
    while (p < end) {
        const char* element_end = p;
        while (element_end < end && *element_end != ',')
            element_end++;
        const size_t chars = static_cast<size_t>(element_end - p);
        // At most 3 bytes per 4 characters: refuse an element that might not fit.
        const size_t most = chars / 4 * 3;
        if (chars >= 4) {
            if (written + 2 + most > capacity)
                break;
            size_t n = 0;
            Base64Decode(p, destination + written + 2, chars, &n);
            if (n) {
                destination[written] = static_cast<uint8_t>(n >> 8);
                destination[written + 1] = static_cast<uint8_t>(n);
                written += 2 + n;
            }
        }
        p = element_end < end ? element_end + 1 : end;
    }
    return written;
}

size_t Base64Encode(const uint8_t* source, size_t n, char* destination) {
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    char* out = destination;
    for (size_t i = 0; i < n; i += 3) {
        const size_t left = n - i;
        const uint32_t group = static_cast<uint32_t>(source[i]) << 16 |
                               (left > 1 ? static_cast<uint32_t>(source[i + 1]) << 8 : 0) |
                               (left > 2 ? source[i + 2] : 0);
        *out++ = kAlphabet[group >> 18 & 63];
        *out++ = kAlphabet[group >> 12 & 63];
        *out++ = left > 1 ? kAlphabet[group >> 6 & 63] : '=';
        *out++ = left > 2 ? kAlphabet[group & 63] : '=';
    }
    return static_cast<size_t>(out - destination);
}
