/*
 * Checks the parsing of HTTP response heads, and the mapping from status codes to results, on
 * fixed strings without a network. The parser has three kinds of outcome here: a head with its
 * status and body framing, "not yet available" while the closing blank line is missing, and a
 * syntax error for a head that is malformed or has reached its size limit. Telling the last two
 * apart matters to a receiver, which goes on reading after the first and gives up after the
 * second.
 */
#include "engine/streaming/http/http_response.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The default limit is far above the length of the table's heads, so only the test that passes its
// own limit meets it.
SdkStatus Parse(const std::string& text, HttpResponseHead* head, size_t max = 30000) {
    return HttpParseHead(text.data(), text.size(), max, head);
}

TEST(HttpResponse, ReadsStatusAndBodyFraming) {
    struct Case {
        const char* text;
        SdkStatus result;
        uint32_t status;
        uint32_t has_length;
        uint64_t length;
        uint32_t chunked;
    };
    // Chunked coding overrides a length: with both present has_length is 0. A repeated length is
    // accepted if the values agree (5 and 5) and refused if they differ (5 and 6). Twenty nines do
    // not fit in 64 bits and are refused, not wrapped.
    const Case cases[] = {
        {"HTTP/1.1 200 OK\r\nContent-Length: 1234\r\n\r\nbody", kSdkOk, 200, 1, 1234, 0},
        {"HTTP/1.0 200 OK\r\ncontent-length:7  \r\nX: y\r\n\r\n", kSdkOk, 200, 1, 7, 0},
        {"HTTP/1.1 200 OK\r\nServer: x\r\n\r\n", kSdkOk, 200, 0, 0, 0},
        {"HTTP/1.1 200 OK\r\nContent-Length: 5\r\nTransfer-Encoding: gzip, Chunked\r\n\r\n", kSdkOk, 200, 0, 0, 1},
        {"HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\n\r\n", kSdkOk, 404, 1, 9, 0},
        {"HTTP/1.1 200 OK\r\nContent-Length: 5\r\nContent-Length: 5\r\n\r\n", kSdkOk, 200, 1, 5, 0},
        {"HTTP/1.1 200 OK\r\nContent-Length: 5\r\nContent-Length: 6\r\n\r\n", kSdkErrProtocolSyntax, 0, 0, 0, 0},
        {"HTTP/1.1 200 OK\r\nContent-Length: -5\r\n\r\n", kSdkErrProtocolSyntax, 0, 0, 0, 0},
        {"HTTP/1.1 200 OK\r\nContent-Length: 99999999999999999999\r\n\r\n", kSdkErrProtocolSyntax, 0, 0, 0, 0},
        {"HTTP/1.1 200 OK\r\nContent-Length:\r\n\r\n", kSdkErrProtocolSyntax, 0, 0, 0, 0},
        {"HTTP/1.1 2000 OK\r\n\r\n", kSdkErrProtocolSyntax, 0, 0, 0, 0},
        {"HTTP/1.1 OK\r\n\r\n", kSdkErrProtocolSyntax, 0, 0, 0, 0},
        {"HELLO THERE\r\n\r\n", kSdkErrProtocolSyntax, 0, 0, 0, 0},
        {"HTTP/1.1 200 OK\r\nContent-Length: 5\r\n", kSdkErrNotYetAvailable, 0, 0, 0, 0},
        {"HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r", kSdkErrNotYetAvailable, 0, 0, 0, 0},
        // Lines that end in a bare LF, alone or mixed with CR LF.
        {"HTTP/1.1 200 OK\nContent-Length: 12\nX: y\n\nbody", kSdkOk, 200, 1, 12, 0},
        {"HTTP/1.0 200 OK\r\nTransfer-Encoding: chunked\n\r\n", kSdkOk, 200, 0, 0, 1},
        {"HTTP/1.1 404 Not Found\n\n", kSdkOk, 404, 0, 0, 0},
        {"HTTP/1.1 200 OK\nContent-Length: 5\n", kSdkErrNotYetAvailable, 0, 0, 0, 0},
        {"HTTP/1.1 200 OK\nContent-Length: 5\n\r", kSdkErrNotYetAvailable, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        HttpResponseHead head;
        ASSERT_EQ(Parse(c.text, &head), c.result);
        // After a failure the fields of the head are not looked at, so the zeros in those rows are
        // only fillers.
        if (c.result != kSdkOk)
            continue;
        EXPECT_EQ(head.status, c.status);
        EXPECT_EQ(head.has_length, c.has_length);
        EXPECT_EQ(head.content_length, c.length);
        EXPECT_EQ(head.chunked, c.chunked);
        // head_bytes counts the blank line too, so what is left is the body or nothing.
        const std::string rest = std::string(c.text).substr(head.head_bytes);
        EXPECT_TRUE(rest.empty() || rest == "body") << rest;
    }
}

TEST(HttpResponse, HeadThatNeverEndsIsRefusedAtItsLimit) {
    const std::string head = "HTTP/1.1 200 OK\r\nX-Filler: " + std::string(200, 'y');
    HttpResponseHead parsed;
    EXPECT_EQ(Parse(head, &parsed, 1000), kSdkErrNotYetAvailable);
    // The text is 17 + 10 + 200 = 227 bytes. With a limit of 1000 more may still come, but with a
    // limit of 227 the unfinished head already fills it and is refused.
    EXPECT_EQ(Parse(head, &parsed, head.size()), kSdkErrProtocolSyntax);
    // The parser reads only the bytes it is given: a terminator beyond them is not seen.
    const std::string whole = "HTTP/1.1 200 OK\r\n\r\n";
    EXPECT_EQ(HttpParseHead(whole.data(), whole.size() - 1, 1000, &parsed), kSdkErrNotYetAvailable);
}

// Only 200 counts as success; even 206 is refused. 404 has a result of its own, and 400, 499 and
// 500 pin the edges of the ranges around it.
TEST(HttpResponse, StatusCodesGiveTheClientsResults) {
    const std::pair<uint32_t, SdkStatus> cases[] = {
        {200, kSdkOk}, {206, kSdkErrBadArgument}, {301, kSdkErrBadArgument}, {302, kSdkErrBadArgument},
        {100, kSdkErrBadArgument}, {400, kSdkErrInvalidRequest}, {403, kSdkErrInvalidRequest},
        {404, kSdkErrFileNotFound}, {499, kSdkErrInvalidRequest}, {500, kSdkErrServerInternal},
        {503, kSdkErrServerInternal},
    };
    for (const auto& [status, result] : cases)
        EXPECT_EQ(HttpStatusResult(status), result) << status;
}

}  // namespace
