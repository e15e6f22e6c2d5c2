/*
 * Basic string functions for zero-terminated UTF-16 text, plus a search for keys and numbers
 * within one line. Everything works on single 16-bit units, and only A-Z is folded where case is
 * ignored. The number search builds on the rest: WStrFindInLine locates the key, the digits after
 * it are copied to a local buffer, and WStrToInt converts them. Functions that write expect the
 * caller to provide enough room.
 */
#include "engine/base/wide_text.h"

namespace {

constexpr size_t kMaxNumberDigits = 19;

char16_t FoldAscii(char16_t c) {
    return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + (u'a' - u'A')) : c;
}

bool IsLineEnd(char16_t c) {
    return c == 0 || c == u'\r' || c == u'\n';
}

bool IsDigit(char16_t c) {
    return c >= u'0' && c <= u'9';
}

// A text shorter than the key fails at its own terminator, so nothing beyond it is read. An empty
// key matches.
bool StartsWith(const char16_t* text, const char16_t* key) {
    for (; *key; text++, key++) {
        if (*text != *key)
            return false;
    }
    return true;
}

}  // namespace

size_t WStrLen(const char16_t* s) {
    size_t n = 0;
    while (s[n])
        n++;
    return n;
}

int WStrCmp(const char16_t* a, const char16_t* b) {
    for (; *a && *a == *b; a++, b++) {
    }
    return static_cast<int>(*a) - static_cast<int>(*b);
}

int WStrNCmp(const char16_t* a, const char16_t* b, size_t n) {
    for (size_t i = 0; i < n; i++) {
        // The test for 0 stops at a common end before n is reached.
        if (a[i] != b[i] || a[i] == 0)
            return static_cast<int>(a[i]) - static_cast<int>(b[i]);
    }
    return 0;
}

int WStrICmp(const char16_t* a, const char16_t* b) {
    for (;; a++, b++) {
        const char16_t ca = FoldAscii(*a);
        const char16_t cb = FoldAscii(*b);
        if (ca != cb || ca == 0)
            return static_cast<int>(ca) - static_cast<int>(cb);
    }
}

// dst needs room for WStrLen(src) + 1 units, and the two must not overlap.
char16_t* WStrCpy(char16_t* dst, const char16_t* src) {
    char16_t* d = dst;
    while ((*d++ = *src++) != 0) {
    }
    return dst;
}

// Writes exactly n units. With n = 4, "ab" is filled up with two zeros, but "abcdef" gives "abcd"
// without a terminator.
char16_t* WStrNCpy(char16_t* dst, const char16_t* src, size_t n) {
    size_t i = 0;
    for (; i < n && src[i]; i++)
        dst[i] = src[i];
    for (; i < n; i++)
        dst[i] = 0;
    return dst;
}

char16_t* WStrCat(char16_t* dst, const char16_t* src) {
    WStrCpy(dst + WStrLen(dst), src);
    return dst;
}

const char16_t* WStrRChr(const char16_t* s, char16_t c) {
    const char16_t* last = nullptr;
    for (; *s; s++) {
        if (*s == c)
            last = s;
    }
    // s now stands on the terminator, which is the match when c is 0.
    return c == 0 ? s : last;
}

// Expects digits only and has no notion of a sign. The unsigned sum wraps on long input instead of
// overflowing a signed value.
int32_t WStrToInt(const char16_t* s) {
    uint32_t value = 0;
    for (; *s; s++)
        value = value * 10u + static_cast<uint32_t>(*s - u'0');
    return static_cast<int32_t>(value);
}

const char16_t* WStrFindInLine(const char16_t* text, const char16_t* key) {
    if (!text || !key)
        return nullptr;
    // Tested before the loop so that an empty key is found even when the line is empty.
    if (StartsWith(text, key))
        return text;
    for (const char16_t* p = text; !IsLineEnd(*p); p++) {
        if (StartsWith(p, key))
            return p;
    }
    return nullptr;
}

// Skips everything up to the first digit, a '-' included, so "x=-12" gives 12. *value is left
// alone when null is returned.
const char16_t* WStrGetNumberAfter(const char16_t* text, const char16_t* key, int32_t* value) {
    if (!text)
        return nullptr;
    const char16_t* p = text;
    if (key) {
        p = WStrFindInLine(text, key);
        if (!p)
            return nullptr;
        p += WStrLen(key);
    }
    while (!IsDigit(*p)) {
        if (IsLineEnd(*p))
            return nullptr;
        p++;
    }
    char16_t digits[kMaxNumberDigits + 1];
    size_t count = 0;
    for (; IsDigit(*p); p++) {
        // Digits past the nineteenth are not converted, yet p passes them, so the result points
        // after the whole number.
        if (count < kMaxNumberDigits)
            digits[count++] = *p;
    }
    digits[count] = 0;
    if (value)
        *value = WStrToInt(digits);
    return p;
}

char16_t* WStrReverse(char16_t* s) {
    size_t n = WStrLen(s);
    // Swaps pairs from the ends inwards; with an odd length the middle unit stays in place.
    for (size_t i = 0; i < n / 2; i++) {
        const char16_t t = s[i];
        s[i] = s[n - 1 - i];
        s[n - 1 - i] = t;
    }
    return s;
}

int ReturnZero() {
    return 0;
}
