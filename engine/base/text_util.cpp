/*
 * Picks numbers, times and tokens out of single text lines, on top of plain string helpers. A
 * search step (LineFindKey, ValueAfterKey or ScanClass) finds a run of bytes, and a converter
 * turns a copied run into a number; the public Get and Scan functions mostly pair the two. A
 * byte-class table built at compile time decides which bytes belong to a run. The Get and Scan
 * functions return the position after what they read, so calls can be chained along a line, and a
 * null passed on as text gives null again. No state is kept between calls.
 */
#include "engine/base/text_util.h"

#include <array>
#include <cstring>

#include "engine/base/mem.h"

namespace {

constexpr size_t kValueScratch = 20;  // a value of at most 19 characters is converted

// Each class is one bit, so a byte can belong to several: 'a' carries kHex, kWord and kToken, 2 +
// 4 + 8 = 14.
enum CharClass : uint8_t {
    kDigit = 1,
    kHex = 2,
    kWord = 4,   // letters, digits, '.', '-', '_'
    kToken = 8,  // letters, digits and URL punctuation
};

// Bytes not named here keep 0 and belong to no class. That includes the zero byte, CR and LF, and
// the scans rely on it to stop at the end of a line.
constexpr std::array<uint8_t, 256> MakeClasses() {
    std::array<uint8_t, 256> t{};
    for (int c = '0'; c <= '9'; c++)
        t[c] = kDigit | kHex | kWord | kToken;
    for (int c = 'a'; c <= 'z'; c++) {
        t[c] = kWord | kToken;
        t[c - 'a' + 'A'] = kWord | kToken;
    }
    // The bit is added with |= because these letters already hold their word and token bits, which
    // a plain assignment would lose.
    for (int c = 'a'; c <= 'f'; c++) {
        t[c] |= kHex;
        t[c - 'a' + 'A'] |= kHex;
    }
    for (char c : {'.', '-', '_'})
        t[static_cast<uint8_t>(c)] |= kWord;
    for (char c : {'\'', '`', '-', '.', '/', ':', '?', '"', '#', '$', '&', '*', ',', '=', '@', '[', ']', '^', '_', '{',
                   '|', '}', '+', '~'})
        t[static_cast<uint8_t>(c)] |= kToken;
    return t;
}

constexpr std::array<uint8_t, 256> kClasses = MakeClasses();

// The cast matters where char is signed: a byte such as 0xE9 would otherwise be a negative index.
bool Is(char c, uint8_t cls) {
    return (kClasses[static_cast<uint8_t>(c)] & cls) != 0;
}

bool IsLineEnd(char c) {
    return c == 0 || c == '\r' || c == '\n';
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

// Returns an unsigned byte, so comparisons order bytes from 0x80 up after ASCII on every platform.
uint8_t FoldLower(char c) {
    const auto b = static_cast<uint8_t>(c);
    return (b >= 'A' && b <= 'Z') ? static_cast<uint8_t>(b + ('a' - 'A')) : b;
}

// The seconds form from p on: whole part before '.', then up to 3 fraction digits.
uint32_t SecondsToMs(const char* p) {
    uint32_t seconds = 0;
    for (; *p && *p != '.'; p++)
        seconds = seconds * 10u + static_cast<uint32_t>(*p - '0');
    uint32_t ms = seconds * 1000u;
    // A '.' at the very end has no fraction to read, so "10." stays at 10000.
    if (*p == '.' && p[1]) {
        p++;
        uint32_t fraction = 0;
        for (int i = 0; i < 3; i++) {
            // At the zero byte p stays put and the missing places count as '0'. "1.5" therefore
            // reads 5, 0, 0 and adds 500, while a fourth fraction digit is never reached.
            const char c = *p ? *p++ : '0';
            fraction = fraction * 10u + static_cast<uint32_t>(c - '0');
        }
        ms += fraction;
    }
    return ms;
}

// Two characters at p as a number, stopping at the zero byte.
uint32_t TwoDigits(const char* p) {
    uint32_t value = 0;
    for (int i = 0; i < 2 && p[i]; i++)
        value = value * 10u + static_cast<uint32_t>(p[i] - '0');
    return value;
}

// Common part of the Get*AfterKey functions: finds the key, skips to the first byte
// that may start a value, and copies the run of value bytes into scratch (at most 19).
// Returns the position after the run, or null.
const char* ValueAfterKey(const char* text, const char* key, bool (*starts)(char), bool (*continues)(char),
                          char* scratch) {
    if (!text)
        return nullptr;
    const char* p = text;
    if (key) {
        p = LineFindKey(text, key);
        if (!p)
            return nullptr;
        p += std::strlen(key);
    }
    // None of the start tests accepts a line end, so this loop cannot step beyond the current
    // line.
    while (!starts(*p)) {
        if (IsLineEnd(*p))
            return nullptr;
        p++;
    }
    size_t n = 0;
    for (; !IsLineEnd(*p) && continues(*p); p++) {
        // Characters past the nineteenth are dropped but p still moves on: of 25 digits the first
        // 19 are converted, and the position returned is after the 25th. The last slot is left for
        // the zero byte.
        if (n < kValueScratch - 1)
            scratch[n++] = *p;
    }
    scratch[n] = 0;
    return p;
}

bool IsDigitChar(char c) {
    return Is(c, kDigit);
}

bool IsHexChar(char c) {
    return Is(c, kHex);
}

bool IsDigitOrMinus(char c) {
    return Is(c, kDigit) || c == '-';
}

bool IsSecondsChar(char c) {
    return Is(c, kDigit) || c == '.';
}

bool IsClockChar(char c) {
    return Is(c, kDigit) || c == '.' || c == ':';
}

// Shared body of the Scan functions for words, hosts, hexadecimal digits and tokens. The outs are
// written only when a token is found; on null they keep their old values.
const char* ScanClass(const char* text, uint8_t cls, const char** start, size_t* length) {
    if (!text)
        return nullptr;
    const char* p = text;
    while (!Is(*p, cls)) {
        if (IsLineEnd(*p))
            return nullptr;
        p++;
    }
    const char* first = p;
    // Needs no line-end test, because no class contains the zero byte, CR or LF.
    while (Is(*p, cls))
        p++;
    if (start)
        *start = first;
    if (length)
        *length = static_cast<size_t>(p - first);
    return p;
}

}  // namespace

// The sum is unsigned so that long input wraps in a defined way: "4294967297" gives 1.
uint32_t StrToUInt(const char* text) {
    uint32_t value = 0;
    if (text) {
        for (; *text; text++)
            value = value * 10u + static_cast<uint32_t>(*text - '0');
    }
    return value;
}

int HexDigitValue(uint8_t c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Each step shifts the value by four bits, so only the last eight digits remain: "123456789" gives
// 0x23456789.
uint32_t HexStrToUInt(const char* text) {
    uint32_t value = 0;
    if (!text)
        return 0;
    for (; *text; text++) {
        const char c = *text;
        uint32_t digit;
        if (c >= 'A' && c <= 'F')
            digit = static_cast<uint32_t>(c - 'A' + 10);
        else if (c >= 'a' && c <= 'f')
            digit = static_cast<uint32_t>(c - 'a' + 10);
        else
            digit = static_cast<uint32_t>(c - '0');
        value = value * 16u + digit;
    }
    return value;
}

uint32_t NptSecondsToMs(const char* text) {
    return text ? SecondsToMs(text) : 0;
}

// The fields must be two digits wide, because the separators are skipped by position and not
// checked. "01:02:03.5" gives 3600000 + 120000 + 3500 = 3723500.
uint32_t NptClockToMs(const char* text) {
    if (!text)
        return 0;
    const size_t n = std::strlen(text);
    const uint32_t hours = TwoDigits(text);
    // The length tests keep text + 3 and text + 6 from pointing beyond the end of a short text.
    const uint32_t minutes = n > 3 ? TwoDigits(text + 3) : 0;
    const uint32_t seconds_ms = n > 6 ? SecondsToMs(text + 6) : 0;
    return hours * 3600000u + minutes * 60000u + seconds_ms;
}

// All n bytes must be readable and writable, since a zero byte does not end the loop.
char* StrToLowerN(char* text, int n) {
    if (text) {
        for (int i = 0; i < n; i++) {
            if (text[i] >= 'A' && text[i] <= 'Z')
                text[i] = static_cast<char>(text[i] + ('a' - 'A'));
        }
    }
    return text;
}

char* StrToUpperN(char* text, int n) {
    if (text) {
        for (int i = 0; i < n; i++) {
            if (text[i] >= 'a' && text[i] <= 'z')
                text[i] = static_cast<char>(text[i] - ('a' - 'A'));
        }
    }
    return text;
}

// With SIZE_MAX as the limit, the comparison ends at a difference or at the common zero byte.
int StrCaseCmp(const char* a, const char* b) {
    return StrNCaseCmp(a, b, SIZE_MAX);
}

int StrNCaseCmp(const char* a, const char* b, size_t n) {
    // The pointer test also makes two nulls equal; after it, a single null sorts before any text.
    if (n == 0 || a == b)
        return 0;
    if (!a || !b)
        return a ? 1 : -1;
    for (size_t i = 0; i < n; i++) {
        const int ca = FoldLower(a[i]);
        const int cb = FoldLower(b[i]);
        // The test for 0 ends the loop when both texts end together; without it the loop would
        // read past their zero bytes.
        if (ca != cb || ca == 0)
            return ca - cb;
    }
    return 0;
}

// Copies exactly n bytes and does not stop at a zero byte, so text must have at least n readable
// bytes. The caller owns the copy.
char* StrNDup(const char* text, size_t n) {
    if (!text)
        return nullptr;
    auto* copy = static_cast<char*>(MemAlloc(n + 1, "StrNDup", __LINE__));
    if (copy)
        std::memcpy(copy, text, n);
    return copy;
}

char* StrDup(const char* text) {
    return text ? StrNDup(text, std::strlen(text)) : nullptr;
}

// Only the first byte after the blanks is tested, so "12abc" counts as a number and "-5" does not.
int LineIsNumber(const char* text) {
    if (!text)
        return 0;
    while (IsBlank(*text))
        text++;
    return Is(*text, kDigit) ? 1 : 0;
}

const char* LineFindKey(const char* text, const char* key) {
    if (!text)
        return nullptr;
    if (!key || !key[0])
        return text;
    const size_t key_length = std::strlen(key);
    // Only the start of a match has to lie on the line. strncmp stops at the zero byte, so a key
    // longer than the remaining text is not read past its end.
    for (const char* p = text; !IsLineEnd(*p); p++) {
        if (std::strncmp(p, key, key_length) == 0)
            return p;
    }
    return nullptr;
}

// The next logical line starts at the returned pointer plus *length. For "A: b\r\n c\n" the CR and
// LF in the middle become blanks and the length is 9; no bytes are moved, so the text must be
// writable but keeps its size.
char* LineGetFolded(char* line, size_t* length) {
    if (!line)
        return nullptr;
    char* start = line;
    while (IsBlank(*start))
        start++;
    char* p = start;
    for (;;) {
        while (*p && *p != '\n')
            p++;
        if (!*p)
            break;  // the last line runs to the zero byte
        p++;
        // p is now just after the LF, at the first byte of the next line; a blank there means that
        // the logical line goes on.
        if (!IsBlank(*p))
            break;
        // A continuation line: the break becomes blanks and the line goes on.
        p[-1] = ' ';
        // The bound keeps the CR test inside the line when the LF is its first byte.
        if (p - 2 >= start && p[-2] == '\r')
            p[-2] = ' ';
    }
    if (length)
        *length = static_cast<size_t>(p - start);
    return start;
}

// *value is written only on success, so a default set by the caller survives a missing key.
const char* GetUIntAfterKey(const char* text, const char* key, uint32_t* value) {
    char scratch[kValueScratch];
    const char* end = ValueAfterKey(text, key, IsDigitChar, IsDigitChar, scratch);
    if (end && value)
        *value = StrToUInt(scratch);
    return end;
}

// Does its own search instead of using ValueAfterKey, because the sign is handled apart from the
// digits. A '-' without digits after it still counts as found and gives 0.
const char* GetIntAfterKey(const char* text, const char* key, int32_t* value) {
    if (!text)
        return nullptr;
    const char* p = text;
    if (key) {
        p = LineFindKey(text, key);
        if (!p)
            return nullptr;
        p += std::strlen(key);
    }
    while (!IsDigitOrMinus(*p)) {
        if (IsLineEnd(*p))
            return nullptr;
        p++;
    }
    const bool negative = *p == '-';
    if (negative)
        p++;
    char scratch[kValueScratch];
    size_t n = 0;
    for (; Is(*p, kDigit); p++) {
        if (n < kValueScratch - 1)
            scratch[n++] = *p;
    }
    scratch[n] = 0;
    if (value) {
        // Negating the unsigned magnitude avoids signed overflow: 2147483648 after a '-' becomes
        // the lowest int32_t.
        const uint32_t magnitude = StrToUInt(scratch);
        *value = static_cast<int32_t>(negative ? 0u - magnitude : magnitude);
    }
    return p;
}

// The run ends at the first byte that is not hexadecimal. For "0x1F" that is the 'x', so the key
// has to include the "0x" for 1F to be read.
const char* GetHexAfterKey(const char* text, const char* key, uint32_t* value) {
    char scratch[kValueScratch];
    const char* end = ValueAfterKey(text, key, IsHexChar, IsHexChar, scratch);
    if (end && value)
        *value = HexStrToUInt(scratch);
    return end;
}

const char* GetSecondsMsAfterKey(const char* text, const char* key, uint32_t* value) {
    char scratch[kValueScratch];
    const char* end = ValueAfterKey(text, key, IsSecondsChar, IsSecondsChar, scratch);
    if (end && value)
        *value = NptSecondsToMs(scratch);
    return end;
}

const char* GetClockMsAfterKey(const char* text, const char* key, uint32_t* value) {
    char scratch[kValueScratch];
    const char* end = ValueAfterKey(text, key, IsClockChar, IsClockChar, scratch);
    if (end && value)
        *value = NptClockToMs(scratch);
    return end;
}

const char* ScanWord(const char* text, const char** start, size_t* length) {
    return ScanClass(text, kWord, start, length);
}

const char* ScanHexToken(const char* text, const char** start, size_t* length) {
    return ScanClass(text, kHex, start, length);
}

// A ':' or '/' is not a word byte, so the token ends before a port or path. Without "://" on the
// line the scan starts at text itself.
const char* ScanHost(const char* text, const char** start, size_t* length) {
    if (!text)
        return nullptr;
    const char* scheme_end = LineFindKey(text, "://");
    return ScanClass(scheme_end ? scheme_end + 3 : text, kWord, start, length);
}

const char* ScanToken(const char* text, const char** start, size_t* length) {
    return ScanClass(text, kToken, start, length);
}

const char* ScanRestOfLine(const char* text, const char** start, size_t* length) {
    if (!text)
        return nullptr;
    while (IsBlank(*text))
        text++;
    const char* p = text;
    while (!IsLineEnd(*p))
        p++;
    // Only a line ended by CR is accepted; one that ends in a bare LF or at the zero byte gives
    // null. An empty rest before the CR is a valid result of length 0.
    if (*p != '\r')
        return nullptr;
    if (start)
        *start = text;
    if (length)
        *length = static_cast<size_t>(p - text);
    return p;
}

// The text must be writable over count bytes, and out needs room for count / 2.
size_t HexToBytes(char* text, size_t count, uint8_t* out) {
    // Folding first lets nibble handle a single range of letters.
    for (size_t i = 0; i < count; i++)
        if (text[i] >= 'A' && text[i] <= 'Z')
            text[i] = static_cast<char>(text[i] - 'A' + 'a');
    auto nibble = [](char c) { return c >= 'a' && c <= 'f' ? c - 'a' + 10 : c - '0'; };
    size_t n = 0;
    // The i + 1 bound drops an odd last character: "1AF" writes only 0x1A.
    for (size_t i = 0; i + 1 < count; i += 2)
        out[n++] = static_cast<uint8_t>(nibble(text[i]) << 4 | (nibble(text[i + 1]) & 0xF));
    return n;
}
