/*
 * Cuts narrow URL text into parts by scanning it in place and copying each part into a newly
 * allocated string. Host, port and path all start from one ScanHost result, while the login is
 * found separately, between "://" and the last '@' ahead of the path. Because a host run stops at
 * ':' or '@', a URL with a login has to go through UrlTakeUserInfo first; otherwise the user name
 * is taken for the host. The functions keep no state between calls.
 */
#include "engine/streaming/net/url.h"

#include <cstring>

#include "engine/base/char_convert.h"
#include "engine/base/mem.h"
#include "engine/base/sdk_os.h"
#include "engine/base/text_util.h"
#include "engine/base/wide_format.h"

namespace {

// The end of the host in url, or null when it has none.
const char* HostEnd(const char* url) {
    const char* start = nullptr;
    size_t length = 0;
    if (!url || !ScanHost(url, &start, &length))
        return nullptr;
    return start + length;
}

// Plain comparisons make a negative char or the terminator simply a non-digit, so digit runs stop
// at the end of the text.
bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// The position just past the last '/' (or, without any, the last '\'), or null.
const char* AfterLastSeparator(const char* url) {
    const char* slash = std::strrchr(url, '/');
    if (!slash)
        slash = std::strrchr(url, '\\');
    return slash ? slash + 1 : nullptr;
}

// Length of the file-name part that starts at name: up to the last '?', or whole.
size_t FileNameLength(const char* name) {
    const char* query = std::strrchr(name, '?');
    return query ? static_cast<size_t>(query - name) : std::strlen(name);
}

// The login of url: from just after "://" up to the last '@' before the path (a '@' in
// the path is no login). False when url has none.
bool FindUserInfo(const char* url, const char** start, const char** at) {
    const char* from = url ? std::strstr(url, "://") : nullptr;
    if (!from)
        return false;
    from += 3;
    const size_t authority = std::strcspn(from, "/?#");
    const char* last = nullptr;
    // Going on to the last '@' lets a password contain one: "bob:p@ss@cam" gives the login
    // "bob:p@ss".
    for (const char* p = from; p < from + authority; p++)
        if (*p == '@')
            last = p;
    if (!last)
        return false;
    *start = from;
    *at = last;
    return true;
}

}  // namespace

char* UrlHidePassword(const char* url) {
    if (!url)
        return nullptr;
    const char* start = nullptr;
    const char* at = nullptr;
    const char* colon = nullptr;
    // The search stops at the '@', so the ':' before a port is never taken for the start of a
    // password.
    if (FindUserInfo(url, &start, &at))
        colon = static_cast<const char*>(std::memchr(start, ':', static_cast<size_t>(at - start)));
    if (!colon)
        return StrNDup(url, std::strlen(url));
    static const char kHidden[] = ":***";
    const size_t head = static_cast<size_t>(colon - url);
    const size_t tail = std::strlen(at);
    auto* out = static_cast<char*>(MemAlloc(head + sizeof kHidden - 1 + tail + 1, "url shown"));
    if (!out)
        return nullptr;
    std::memcpy(out, url, head);
    std::memcpy(out + head, kHidden, sizeof kHidden - 1);
    std::memcpy(out + head + sizeof kHidden - 1, at, tail + 1);
    return out;
}

char* UrlTakeUserInfo(char* url, size_t* length) {
    if (length)
        *length = 0;
    const char* found = nullptr;
    const char* found_at = nullptr;
    if (!FindUserInfo(url, &found, &found_at))
        return nullptr;
    // The offsets turn the const results back into writable pointers into the caller's buffer.
    char* start = url + (found - url);
    char* at = url + (found_at - url);
    const size_t n = static_cast<size_t>(at - start);
    char* login = static_cast<char*>(MemAlloc(n + 1, "url login"));
    if (!login)
        return nullptr;
    size_t out = 0;
    for (size_t i = 0; i < n; i++) {
        // An escape counts only if both its digits lie inside the login. "%40" becomes 4 << 4 | 0
        // = 64, '@'; an incomplete or non-hex one is copied as it stands. Decoding never lengthens
        // the text, so n + 1 bytes suffice.
        const int high = i + 2 < n ? HexDigitValue(static_cast<uint8_t>(start[i + 1])) : -1;
        const int low = i + 2 < n ? HexDigitValue(static_cast<uint8_t>(start[i + 2])) : -1;
        if (start[i] == '%' && high >= 0 && low >= 0) {
            login[out++] = static_cast<char>(high << 4 | low);
            i += 2;
        } else {
            login[out++] = start[i];
        }
    }
    login[out] = '\0';
    if (length)
        *length = out;
    // Source and destination overlap, hence memmove; the extra byte moves the terminator along.
    std::memmove(start, at + 1, std::strlen(at + 1) + 1);
    return login;
}

char* UrlGetHost(const char* url) {
    const char* start = nullptr;
    size_t length = 0;
    if (!url || !ScanHost(url, &start, &length))
        return nullptr;
    return StrNDup(start, length);
}

uint32_t UrlGetPort(const char* url) {
    const char* p = HostEnd(url);
    if (!p || *p != ':' || !IsDigit(p[1]))
        return 0;
    uint32_t port = 0;
    for (p++; IsDigit(*p); p++) {
        // With port held to 1,048,575, the next step gives at most 10,485,759, so the sum cannot
        // overflow.
        port = port * 10 + static_cast<uint32_t>(*p - '0');
        if (port > 0xFFFFF)
            port = 0xFFFFF;  // far out of range; stays refused however long the run
    }
    return port;
}

char* UrlGetPath(const char* url) {
    const char* p = HostEnd(url);
    if (!p)
        return nullptr;
    if (*p == ':') {
        p = std::strchr(p, '/');
        if (!p)
            return nullptr;
    }
    return *p ? StrDup(p) : nullptr;
}

char* UrlGetFileName(const char* url) {
    const char* name = url ? AfterLastSeparator(url) : nullptr;
    return name ? StrNDup(name, FileNameLength(name)) : nullptr;
}

char16_t* MakeTempFileName(const char* url) {
    const char* name = url ? AfterLastSeparator(url) : nullptr;
    if (!name)
        return nullptr;
    auto* out = static_cast<char16_t*>(MemAlloc(kTempFileNameChars * sizeof(char16_t), "MakeTempFileName", __LINE__));
    if (!out)
        return nullptr;
    // "_" and up to 10 digits follow the name.
    constexpr size_t kSuffixChars = 11;
    size_t length = FileNameLength(name);
    // At most 116 name characters stay: 116 + 11 for the suffix + 1 terminator = 128.
    if (length > kTempFileNameChars - 1 - kSuffixChars)
        length = kTempFileNameChars - 1 - kSuffixChars;
    AnsiToWide(name, length, out, length + 1);
    // Written from the name's end, over the terminator position.
    WFormat(out + length, u"_%u", RandomWord());
    return out;
}
