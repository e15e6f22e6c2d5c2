#include "engine/streaming/http/http_response.h"

#include <cstring>

#include "engine/base/text_util.h"

namespace {

// Bodies beyond 2^62 bytes are not believed.
constexpr uint64_t kMaxContentLength = uint64_t{1} << 62;

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

// Where the head in text[0..n) ends: the offset just past its empty line (0 when that
// has not arrived) and, in *fields_end, where the empty line starts. Every line ends in
// LF, with or without a CR before it.
size_t FindHeadEnd(const char* text, size_t n, size_t* fields_end) {
    for (size_t i = 0; i + 1 < n; i++) {
        if (text[i] != '\n')
            continue;
        if (text[i + 1] == '\n') {
            *fields_end = i + 1;
            return i + 2;
        }
        if (text[i + 1] == '\r' && i + 2 < n && text[i + 2] == '\n') {
            *fields_end = i + 1;
            return i + 3;
        }
    }
    return 0;
}

// A field line [line, end) whose name is `name`: the start of its value (blanks
// skipped), or null.
const char* FieldValue(const char* line, const char* end, const char* name) {
    const size_t length = std::strlen(name);
    if (static_cast<size_t>(end - line) <= length || line[length] != ':' || StrNCaseCmp(line, name, length) != 0)
        return nullptr;
    const char* p = line + length + 1;
    while (p < end && IsBlank(*p))
        p++;
    return p;
}

// A decimal number filling [p, end) up to trailing blanks; false when it is not one.
bool ParseLength(const char* p, const char* end, uint64_t* value) {
    while (end > p && IsBlank(end[-1]))
        end--;
    if (p == end)
        return false;
    uint64_t v = 0;
    for (; p < end; p++) {
        if (!IsDigit(*p))
            return false;
        v = v * 10 + static_cast<uint64_t>(*p - '0');
        if (v > kMaxContentLength)
            return false;
    }
    *value = v;
    return true;
}

bool ContainsChunked(const char* p, const char* end) {
    constexpr size_t kLength = 7;
    for (; end - p >= static_cast<ptrdiff_t>(kLength); p++)
        if (StrNCaseCmp(p, "chunked", kLength) == 0)
            return true;
    return false;
}

}  // namespace

SdkStatus HttpParseHead(const char* text, size_t n, size_t max_head_bytes, HttpResponseHead* head) {
    *head = HttpResponseHead{};
    size_t fields_end = 0;
    const size_t head_end = FindHeadEnd(text, n, &fields_end);
    if (head_end == 0)
        return n >= max_head_bytes ? kSdkErrProtocolSyntax : kSdkErrNotYetAvailable;
    // Status line: "HTTP/x.y NNN reason".
    if (head_end < 12 || std::strncmp(text, "HTTP/", 5) != 0)
        return kSdkErrProtocolSyntax;
    const char* p = static_cast<const char*>(std::memchr(text, ' ', head_end));
    if (!p || p + 4 > text + head_end || !IsDigit(p[1]) || !IsDigit(p[2]) || !IsDigit(p[3]) || IsDigit(p[4]))
        return kSdkErrProtocolSyntax;
    head->status = static_cast<uint32_t>((p[1] - '0') * 100 + (p[2] - '0') * 10 + (p[3] - '0'));

    bool has_length = false;
    uint64_t length = 0;
    const char* line = static_cast<const char*>(std::memchr(text, '\n', head_end)) + 1;
    const char* const last = text + fields_end;  // the empty line
    while (line < last) {
        const char* lf = static_cast<const char*>(std::memchr(line, '\n', static_cast<size_t>(last - line)));
        const char* end = lf ? lf : last;
        const char* line_end = end > line && end[-1] == '\r' ? end - 1 : end;
        if (const char* value = FieldValue(line, line_end, "Content-Length")) {
            uint64_t v;
            if (!ParseLength(value, line_end, &v) || (has_length && v != length))
                return kSdkErrProtocolSyntax;
            has_length = true;
            length = v;
        } else if (const char* coding = FieldValue(line, line_end, "Transfer-Encoding")) {
            if (ContainsChunked(coding, line_end))
                head->chunked = 1;
        }
        line = end + 1;
    }
    // A chunked coding overrides any Content-Length (RFC 9112, 6.3).
    if (has_length && !head->chunked) {
        head->has_length = 1;
        head->content_length = length;
    }
    head->head_bytes = head_end;
    return kSdkOk;
}

SdkStatus HttpStatusResult(uint32_t status) {
    if (status == 200)
        return kSdkOk;
    if (status >= 500)
        return kSdkErrServerInternal;
    if (status == 404)
        return kSdkErrFileNotFound;
    if (status >= 400)
        return kSdkErrInvalidRequest;
    return kSdkErrBadArgument;
}

bool HttpStatusRedirects(uint32_t status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}
